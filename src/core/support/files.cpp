#include "support/files.hpp"

#include <atomic>
#include <cstdio>
#include <memory>

#include "platform/os.hpp"
#include "support/text.hpp"

namespace vortelin {
namespace fs = std::filesystem;

namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

Outcome<FileHandle> open(const fs::path& path, const char* mode) {
    std::error_code error;
    std::FILE* file = platform::open_file(path, mode, error);
    if (!file) return Failure(describe_os_error(error));
    return FileHandle(file);
}

Outcome<void> write_chunks(const fs::path& path, const ChunkSource& next, FileAccess access) {
    auto file = open(path, "wb");
    if (!file) return Failure(file.error());
    if (access == FileAccess::OwnerOnly) platform::restrict_to_owner(file->get());
    while (true) {
        auto chunk = next();
        if (!chunk) return Failure(std::move(chunk.error()));
        if (chunk->empty()) break;
        if (std::fwrite(chunk->data(), 1, chunk->size(), file->get()) != chunk->size()) {
            return Failure(describe_os_error(platform::last_io_error()));
        }
    }
    // Closing flushes: a full disk shows up here, not in fwrite.
    if (std::fclose(file->release()) != 0) return Failure(describe_os_error(platform::last_io_error()));
    return {};
}

Outcome<void> write_all(const fs::path& path, std::span<const std::uint8_t> bytes,
                        FileAccess access = FileAccess::Default) {
    bool handed_out = false;
    return write_chunks(
        path,
        [&]() -> Outcome<std::span<const std::uint8_t>> {
            if (handed_out) return std::span<const std::uint8_t>{};
            handed_out = true;
            return bytes;
        },
        access);
}

std::span<const std::uint8_t> as_bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

fs::path path_from_utf8(std::string_view utf8) {
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string utf8_from_path(const fs::path& path) {
    const auto text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::string describe_os_error(std::error_code error) {
    return platform::os_error_message(error) + " (os error " + std::to_string(error.value()) + ")";
}

Outcome<Bytes> read_file(const fs::path& path) {
    auto file = open(path, "rb");
    if (!file) return Failure(file.error());
    Bytes bytes;
    std::uint8_t buffer[64 * 1024];
    while (true) {
        const auto count = std::fread(buffer, 1, sizeof buffer, file->get());
        bytes.insert(bytes.end(), buffer, buffer + count);
        if (count < sizeof buffer) break;
    }
    if (std::ferror(file->get())) return Failure(describe_os_error(platform::last_io_error()));
    return bytes;
}

Outcome<std::string> read_text_file(const fs::path& path) {
    auto bytes = read_file(path);
    if (!bytes) return Failure(bytes.error());
    std::string text(bytes->begin(), bytes->end());
    if (!is_valid_utf8(text)) return Failure(std::string(kNotUtf8));
    return text;
}

Outcome<void> write_file_streamed(const fs::path& path, const ChunkSource& next) {
    return write_chunks(path, next, FileAccess::Default);
}

Outcome<void> write_file(const fs::path& path, std::span<const std::uint8_t> bytes) {
    return write_all(path, bytes);
}

Outcome<void> write_file(const fs::path& path, std::string_view text) {
    return write_all(path, as_bytes(text));
}

Outcome<void> replace_file(const fs::path& path, std::span<const std::uint8_t> bytes, FileAccess access) {
    const auto temporary = temporary_sibling(path);
    if (auto written = write_all(temporary, bytes, access); !written) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        return written;
    }
    std::error_code error;
    platform::replace_path(temporary, path, error);
    if (error) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        return Failure(describe_os_error(error));
    }
    return {};
}

Outcome<void> replace_file(const fs::path& path, std::string_view text, FileAccess access) {
    return replace_file(path, as_bytes(text), access);
}

fs::path temporary_sibling(const fs::path& path) {
    static std::atomic<unsigned> counter{0};
    auto name = path.filename();
    name += path_from_utf8(".part-" + std::to_string(platform::process_id()) + "-" +
                           std::to_string(counter.fetch_add(1)));
    return path.parent_path() / name;
}

Outcome<void> create_folders(const fs::path& path) {
    std::error_code error;
    fs::create_directories(platform::without_length_limit(path), error);
    if (error) return Failure(describe_os_error(error));
    return {};
}

bool file_exists(const fs::path& path) {
    std::error_code error;
    return fs::is_regular_file(path, error);
}

bool folder_exists(const fs::path& path) {
    std::error_code error;
    return fs::is_directory(path, error);
}

}  // namespace vortelin

#include "support/files.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <optional>

#include "platform/os.hpp"
#include "support/checked_read.hpp"
#include "support/text.hpp"

namespace vortelin {
namespace fs = std::filesystem;

namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// Whether a written file must be on the disk before it counts as written (it is about to be
// renamed over a file that readers rely on).
enum class Durability { Cached, OnDisk };

Outcome<void> write_chunks(const fs::path& path, const ChunkSource& next, FileAccess access,
                           Durability durability = Durability::Cached) {
    std::error_code error;
    std::FILE* opened = access == FileAccess::OwnerOnly ? platform::open_private_file(path, error)
                                                        : platform::open_file(path, "wb", error);
    if (!opened) return Failure(describe_os_error(error));
    auto file = FileHandle(opened);
    while (true) {
        auto chunk = VORTELIN_TRY(next());
        if (chunk.empty()) break;
        if (std::fwrite(chunk.data(), 1, chunk.size(), file.get()) != chunk.size()) {
            return Failure(describe_os_error(platform::last_io_error()));
        }
    }
    if (durability == Durability::OnDisk) {
        // Without this a power cut after the rename can leave an empty file under the real name.
        if (auto flushed = platform::flush_to_disk(file.get())) return Failure(describe_os_error(flushed));
    }
    // Closing flushes: a full disk shows up here, not in fwrite.
    if (std::fclose(file.release()) != 0) return Failure(describe_os_error(platform::last_io_error()));
    return {};
}

Outcome<void> write_all(const fs::path& path, std::span<const std::uint8_t> bytes,
                        FileAccess access = FileAccess::Default, Durability durability = Durability::Cached) {
    bool handed_out = false;
    return write_chunks(
        path,
        [&]() -> Outcome<std::span<const std::uint8_t>> {
            if (handed_out) return std::span<const std::uint8_t>{};
            handed_out = true;
            return bytes;
        },
        access, durability);
}

std::span<const std::uint8_t> as_bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

constexpr std::string_view kPartMarker = ".part-";

std::optional<unsigned long> leading_number(std::string_view& text) {
    std::size_t digits = 0;
    while (digits < text.size() && digits < 19 && text[digits] >= '0' && text[digits] <= '9') ++digits;
    if (digits == 0) return std::nullopt;
    const auto number = std::stoull(std::string(text.substr(0, digits)));
    text.remove_prefix(digits);
    return static_cast<unsigned long>(number);
}

struct Temporary {
    std::string_view target;
    unsigned long writer = 0;
};

// What a temporary sibling's name ("<target>.part-<pid>-<n>") says: its target and the process
// that wrote it; none when name is no such sibling.
std::optional<Temporary> temporary_of(std::string_view name) {
    const auto marker = name.rfind(kPartMarker);
    if (marker == std::string_view::npos || marker == 0) return std::nullopt;
    const auto target = name.substr(0, marker);
    name.remove_prefix(marker + kPartMarker.size());
    const auto pid = leading_number(name);
    if (!pid || !name.starts_with('-')) return std::nullopt;
    name.remove_prefix(1);
    if (!leading_number(name) || !name.empty()) return std::nullopt;
    return Temporary{target, *pid};
}

void remove_leftover_siblings(const fs::path& path) {
    const auto target = utf8_from_path(path.filename());
    remove_leftover_temporaries(path.parent_path(), [&](std::string_view name) { return name == target; });
}

std::unexpected<Fault> refused(ReadRefusal refusal, std::string_view text) {
    return std::unexpected(Fault{std::string(text), refusal});
}

std::unexpected<Fault> system_fault(std::error_code error) {
    return std::unexpected(Fault{describe_os_error(error), error});
}

Checked<Bytes> read_regular(const fs::path& path, std::size_t max_bytes, bool longer_fails) {
    const auto opened = platform::open_for_reading(path);
    if (opened.not_regular) return refused(ReadRefusal::NotRegularFile, kNotRegularFile);
    if (!opened.file) return system_fault(opened.error);
    const FileHandle file(opened.file);
    Bytes bytes;
    std::uint8_t buffer[64 * 1024];
    while (true) {
        // One byte past the cap tells a file of exactly max_bytes from a longer one.
        const auto left = max_bytes - bytes.size();
        const auto room = longer_fails && left < sizeof buffer ? left + 1 : left;
        if (room == 0) break;
        const auto count = std::fread(buffer, 1, std::min(sizeof buffer, room), file.get());
        if (longer_fails && count > max_bytes - bytes.size())
            return refused(ReadRefusal::TooBig, kTooBigToRead);
        bytes.insert(bytes.end(), buffer, buffer + count);
        if (count == 0) break;
    }
    if (std::ferror(file.get())) return system_fault(platform::last_io_error());
    return bytes;
}

class ReadRefusalCategory : public std::error_category {
  public:
    const char* name() const noexcept override { return "vortelin read"; }
    std::string message(int value) const override {
        switch (static_cast<ReadRefusal>(value)) {
            case ReadRefusal::NotRegularFile:
                return std::string(kNotRegularFile);
            case ReadRefusal::TooBig:
                return std::string(kTooBigToRead);
            case ReadRefusal::NotUtf8:
                return std::string(kNotUtf8);
        }
        return "read refused";
    }
};

}  // namespace

std::string naming(const fs::path& path, std::string_view description) {
    return utf8_from_path(path) + ": " + std::string(description);
}

std::string describe_os_error(std::error_code error) {
    return platform::os_error_message(error) + " (os error " + std::to_string(error.value()) + ")";
}

const std::error_category& read_refusal_category() {
    static const ReadRefusalCategory category;
    return category;
}

Outcome<Bytes> read_file(const fs::path& path, std::size_t max_bytes) {
    return as_outcome(read_regular(path, max_bytes, true));
}

Checked<std::string> read_text_file_checked(const fs::path& path, std::size_t max_bytes) {
    auto bytes = VORTELIN_TRY(read_regular(path, max_bytes, true));
    std::string text(bytes.begin(), bytes.end());
    if (!is_valid_utf8(text)) return refused(ReadRefusal::NotUtf8, kNotUtf8);
    return text;
}

Outcome<std::string> read_text_file(const fs::path& path, std::size_t max_bytes) {
    return as_outcome(read_text_file_checked(path, max_bytes));
}

Outcome<Bytes> read_file_start(const fs::path& path, std::size_t max_bytes) {
    return as_outcome(read_regular(path, max_bytes, false));
}

Outcome<Bytes> read_file_end(const fs::path& path, std::size_t max_bytes) {
    const auto opened = platform::open_for_reading(path);
    if (opened.not_regular) return Failure(std::string(kNotRegularFile));
    if (!opened.file) return Failure(describe_os_error(opened.error));
    const FileHandle file(opened.file);
    std::error_code error;
    const auto tail = platform::seek_to_tail(file.get(), max_bytes, error);
    if (!tail) return Failure(describe_os_error(error));
    const auto length = static_cast<std::size_t>(*tail);
    // Read up to length only: a file still being written may have grown since.
    Bytes bytes(length);
    std::size_t got = 0;
    while (got < length) {
        const auto count = std::fread(bytes.data() + got, 1, length - got, file.get());
        if (count == 0) break;
        got += count;
    }
    if (std::ferror(file.get())) return Failure(describe_os_error(platform::last_io_error()));
    bytes.resize(got);
    return bytes;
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
    remove_leftover_siblings(path);
    const auto temporary = temporary_sibling(path);
    if (auto written = write_all(temporary, bytes, access, Durability::OnDisk); !written) {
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
    platform::flush_folder(path.parent_path());
    return {};
}

Outcome<void> replace_file(const fs::path& path, std::string_view text, FileAccess access) {
    return replace_file(path, as_bytes(text), access);
}

// A crash between the write and the rename leaves the temporary file behind. Only those of
// processes that have ended go: one of a live process (another launcher, or another thread of
// this one) may be in the middle of its write.
void remove_leftover_temporaries(const fs::path& folder,
                                 const std::function<bool(std::string_view)>& is_target) {
    const auto self = platform::process_id();
    std::error_code error;
    const auto where = folder.empty() ? fs::path(".") : folder;
    // Listed by the platform: in a game folder deep in a library directory_iterator cannot.
    for (const auto& name : platform::folder_names(where, error)) {
        const auto text = utf8_from_path(name);  // the view below points into it
        const auto temporary = temporary_of(text);
        if (!temporary || !is_target(temporary->target)) continue;
        if (temporary->writer == self || platform::process_running(temporary->writer)) continue;
        if (platform::path_kind(where / name) == platform::PathKind::File)
            (void)platform::remove_path(where / name);
    }
}

fs::path temporary_sibling(const fs::path& path) {
    static std::atomic<unsigned> counter{0};
    auto name = path.filename();
    name += path_from_utf8(std::string(kPartMarker) + std::to_string(platform::process_id()) + "-" +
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

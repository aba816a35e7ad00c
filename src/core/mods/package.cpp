#include "mods/package.hpp"

#include "mods/download.hpp"
#include "mods/entry_path.hpp"
#include "mods/zip_archive.hpp"
#include "support/files.hpp"

namespace vortelin {
namespace fs = std::filesystem;

namespace {

bool is_directory_entry(std::string_view name) {
    return !name.empty() && (name.back() == '/' || name.back() == '\\');
}

// An empty folder text means the working folder, which exists.
Outcome<void> make_folder(const fs::path& path) {
    if (path.empty()) return {};
    return create_folders(path);
}

// Streams the entry into the file in chunks, so a big entry never exists twice in memory. Reads
// until libzip reports the end: only then has it compared the CRC.
Outcome<void> copy_entry(ZipEntryReader& entry, const fs::path& target, std::span<std::uint8_t> buffer) {
    return write_file_streamed(target, [&]() -> Outcome<std::span<const std::uint8_t>> {
        auto count = entry.read(buffer);
        if (!count) return Failure(std::move(count.error()));
        return std::span<const std::uint8_t>(buffer.data(), *count);
    });
}

}  // namespace

std::optional<std::string> safe_entry_name(std::string_view name) {
    if (!components_inside(name)) return std::nullopt;
    return std::string(name);
}

Outcome<std::vector<std::string>> extract_package(std::span<const std::uint8_t> bytes, std::string_view expected_sha256,
                                                  const fs::path& folder, const std::string& label) {
    if (!verify_sha256(bytes, expected_sha256)) return Failure(label + " failed the integrity check");
    auto archive = ZipArchive::open(bytes);
    if (!archive) return Failure("invalid package: " + archive.error());

    std::vector<std::string> written;
    std::vector<std::uint8_t> buffer(256 * 1024);
    const auto count = archive->entry_count();
    for (std::uint64_t index = 0; index < count; ++index) {
        auto entry = archive->open_entry(index);
        if (!entry) return Failure("invalid package: " + entry.error());
        auto name = archive->entry_name(index);
        if (!name) return Failure("invalid package: " + name.error());

        const auto components = components_inside(*name);
        if (!components) continue;
        const auto target = join_inside(folder, *components);
        if (!target) continue;

        if (is_directory_entry(*name)) {
            if (auto made = make_folder(*target); !made) return Failure(*name + ": " + made.error());
            continue;
        }
        const auto parent = components->empty() ? folder : target->parent_path();
        if (auto made = make_folder(parent); !made) return Failure(*name + ": " + made.error());
        if (auto copied = copy_entry(*entry, *target, buffer); !copied) return Failure(*name + ": " + copied.error());
        written.push_back(std::move(*name));
    }
    return written;
}

}  // namespace vortelin

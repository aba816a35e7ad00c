// Package unpacking from arbitrary bytes: nothing is created outside the target folder, no link is
// created at all, no more is written than the entries declare, and every name reported is a safe
// name whose file or folder is there, and none of the launcher's own.
#include <cstdint>

#include "archive/entry_path.hpp"
#include "archive/package.hpp"
#include "archive/zip_archive.hpp"
#include "fuzz_check.hpp"
#include "support/files.hpp"

using namespace vortelin;
namespace fs = std::filesystem;

namespace {

fs::path inside(const fs::path& folder, std::string_view relative) {
    const auto components = components_inside(relative);
    FUZZ_CHECK(components.has_value());
    const auto path = join_inside(folder, *components);
    FUZZ_CHECK(path.has_value());
    return *path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto root = fuzz::fresh_folder("package");
    const auto archive = root / "package.zip";
    const auto folder = root / "staging";
    FUZZ_CHECK(write_file(archive, std::span<const std::uint8_t>(data, size)).has_value());
    fs::create_directories(folder);

    // What the archive's entries declare, all of them: no more than that may reach the disk.
    std::uint64_t declared = 0;
    if (auto zip = ZipArchive::open(archive)) {
        for (std::uint64_t index = 0; index < zip->entry_count(); ++index) {
            auto info = zip->entry_info(index);
            if (!info) continue;
            declared = info->size > UINT64_MAX - declared ? UINT64_MAX : declared + info->size;
        }
    }

    // One thread: the same input must take the same path every time.
    const auto unpacked = unpack_package(archive, folder, "fuzz", nullptr, 1);

    for (const auto& entry : fs::directory_iterator(root))
        FUZZ_CHECK(entry.path() == archive || entry.path() == folder);
    std::uint64_t written = 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        FUZZ_CHECK(!entry.is_symlink());
        if (entry.is_regular_file()) written += entry.file_size();
    }
    FUZZ_CHECK(written <= declared);
    if (!unpacked) return 0;
    for (const auto& name : unpacked->names) {
        FUZZ_CHECK(safe_entry_name(name).has_value());
        // The launcher's own names are never a package's.
        FUZZ_CHECK(!is_reserved_name(*components_inside(name)));
    }
    for (const auto& file : unpacked->files)
        FUZZ_CHECK(fs::is_regular_file(fs::symlink_status(inside(folder, file))));
    for (const auto& made : unpacked->folders)
        FUZZ_CHECK(fs::is_directory(fs::symlink_status(inside(folder, made))));
    return 0;
}

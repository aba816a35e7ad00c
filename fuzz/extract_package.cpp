// Package extraction from arbitrary bytes (digest made to match): nothing is created outside the
// target folder, no link is created at all, and every name reported written is a safe name whose
// file is there.
#include "fuzz_check.hpp"
#include "mods/download.hpp"
#include "mods/entry_path.hpp"
#include "mods/package.hpp"

using namespace vortelin;
namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const auto root = fuzz::fresh_folder("package");
    const auto game = root / "game";
    fs::create_directories(game);

    const auto written = extract_package(bytes, sha256_hex(bytes), game, "fuzz");

    for (const auto& entry : fs::directory_iterator(root)) FUZZ_CHECK(entry.path() == game);
    for (const auto& entry : fs::recursive_directory_iterator(game)) FUZZ_CHECK(!entry.is_symlink());
    if (!written) return 0;
    for (const auto& name : *written) {
        FUZZ_CHECK(safe_entry_name(name).has_value());
        const auto target = join_inside(game, *components_inside(name));
        FUZZ_CHECK(target && fs::is_regular_file(fs::symlink_status(*target)));
    }
    return 0;
}

// The version scan of globalgamemanagers: whatever the bytes, a version is only ever reported when
// its text stands in the first 64 KiB ...
#include <algorithm>
#include <span>

#include "fuzz_check.hpp"
#include "game/game_folder.hpp"

using namespace vortelin;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t kWindow = 64 * 1024;
    const std::span<const std::uint8_t> bytes(data, size);
    const auto version = detect_game_version(bytes);
    if (version) {
        const auto text = version_text(*version);
        const auto window = fuzz::as_text(data, std::min(size, kWindow));
        const auto at = window.find(text);
        // ... and ends inside the window: a run cut off by its end might go on beyond it.
        FUZZ_CHECK(at != std::string_view::npos && at + text.size() < window.size());
    }
    // ... and nothing past 64 KiB changes the answer.
    if (size > kWindow) FUZZ_CHECK(detect_game_version(bytes.first(kWindow)) == version);
    return 0;
}

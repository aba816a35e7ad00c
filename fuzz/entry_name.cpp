// The safe-name rule for archive entries and recorded files: a name that is let in has clean
// components and joins to a path inside the folder; the plugin rule is stricter; two names land
// on one file exactly when their landing names are equal.
#include "archive/entry_path.hpp"
#include "archive/package.hpp"
#include "fuzz_check.hpp"

using namespace vortelin;
namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto name = fuzz::as_text(data, size);
    const auto components = components_inside(name);
    FUZZ_CHECK(safe_entry_name(name).has_value() == components.has_value());
    if (!leaves_folder(name)) FUZZ_CHECK(components.has_value());
    const auto landing = landing_name(name);
    FUZZ_CHECK(landing.has_value() == (components && !components->empty()));
    if (!components) return 0;

    const fs::path folder = "/game";
    for (const auto component : *components) {
        FUZZ_CHECK(!component.empty() && component != "." && component != "..");
        FUZZ_CHECK(component.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos);
        const bool drive =
            component.size() >= 2 && component[1] == ':' &&
            ((component[0] >= 'A' && component[0] <= 'Z') || (component[0] >= 'a' && component[0] <= 'z'));
        FUZZ_CHECK(!drive);
    }
    if (const auto joined = join_inside(folder, *components)) {
        const auto inside = joined->lexically_normal().lexically_relative(folder);
        FUZZ_CHECK(!inside.empty() && !inside.is_absolute() && *inside.begin() != "..");
    }
    if (landing) FUZZ_CHECK(landing_name(*landing) == landing);  // a landing name lands on itself
    return 0;
}

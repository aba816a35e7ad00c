#include "archive/entry_path.hpp"

#include "platform/os.hpp"
#include "support/files.hpp"
#include "support/text.hpp"

namespace vortelin {
namespace {

bool is_separator(char c) {
    return c == '/' || c == '\\';
}

std::vector<std::string_view> split(std::string_view name) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= name.size(); ++i) {
        if (i == name.size() || is_separator(name[i])) {
            parts.push_back(name.substr(start, i - start));
            start = i + 1;
        }
    }
    return parts;
}

// "C:x.dll" names a drive; on NTFS "ads.dll:evil" names a hidden stream of ads.dll, written beside
// the file nobody would look at. Neither is the file the name seems to be.
bool has_colon(std::string_view component) {
    return component.find(':') != std::string_view::npos;
}

// Windows opens a device instead of a file for these names, in any case and with any extension
// ("con.txt", "NUL .dll"); the superscript digits are UTF-8.
bool names_a_device(std::string_view component) {
    auto stem = component.substr(0, component.find('.'));
    while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
    for (std::string_view device : {"con", "prn", "aux", "nul", "conin$", "conout$"}) {
        if (equals_ignoring_ascii_case(stem, device)) return true;
    }
    if (stem.size() < 4) return false;
    const auto prefix = stem.substr(0, 3);
    if (!equals_ignoring_ascii_case(prefix, "com") && !equals_ignoring_ascii_case(prefix, "lpt"))
        return false;
    const auto number = stem.substr(3);
    return (number.size() == 1 && number[0] >= '0' && number[0] <= '9') || number == "\xc2\xb9" ||
           number == "\xc2\xb2" || number == "\xc2\xb3";
}

// Windows drops trailing dots and spaces from a name, so "x.dll." or "x.dll " would land on x.dll.
bool loses_its_end(std::string_view component) {
    if (component == "." || component == "..") return false;
    return !component.empty() && (component.back() == '.' || component.back() == ' ');
}

// What both rules refuse outright, whatever the components do afterwards: names that are rooted,
// broken, or that Windows would read as something else than the file they name.
bool rooted_or_broken(std::string_view name) {
    if (name.find('\0') != std::string_view::npos) return true;
    if (!name.empty() && is_separator(name.front())) return true;
    for (auto part : split(name)) {
        if (has_colon(part) || names_a_device(part) || loses_its_end(part)) return true;
    }
    return false;
}

bool starts_ignoring_case(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && equals_ignoring_ascii_case(text.substr(0, prefix.size()), prefix);
}

// "VORTEL~1", "VORTEL~12.JSO", "VO3F1A~1.JSO", "BEPINE~1": a short name Windows may have given a
// long name that starts with those two letters, and that it opens as the long name.
bool may_be_short_name_of(std::string_view component, std::string_view first_two) {
    if (!starts_ignoring_case(component, first_two)) return false;
    const auto tilde = component.find('~');
    if (tilde == std::string_view::npos || tilde > 6) return false;
    const auto dot = component.find('.', tilde);
    const auto digits = component.substr(tilde + 1, dot == std::string_view::npos ? dot : dot - tilde - 1);
    if (digits.empty()) return false;
    for (const char c : digits) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

bool is_ours_at_top(std::string_view component) {
    return starts_ignoring_case(component, ".vortelin-") || may_be_short_name_of(component, "vo");
}

bool is_bepinex(std::string_view component) {
    return equals_ignoring_ascii_case(component, "BepInEx") || may_be_short_name_of(component, "be");
}

bool is_ours_in_bepinex(std::string_view component) {
    return starts_ignoring_case(component, "vortelin-") || may_be_short_name_of(component, "vo");
}

}  // namespace

bool is_reserved_name(const std::vector<std::string_view>& components) {
    if (components.empty()) return false;
    if (is_ours_at_top(components[0])) return true;
    return components.size() >= 2 && is_bepinex(components[0]) && is_ours_in_bepinex(components[1]);
}

bool is_bookkeeping_file(const std::vector<std::string_view>& components) {
    if (components.size() != 2 || components[0] != "BepInEx") return false;
    const auto name = components[1];
    return name.starts_with("vortelin-") && name.ends_with(".json") && name.size() > 14;
}

std::optional<std::vector<std::string_view>> mod_file_components(std::string_view name) {
    auto components = components_inside(name);
    if (!components || components->empty() || is_reserved_name(*components)) return std::nullopt;
    return components;
}

std::optional<std::vector<std::string_view>> components_inside(std::string_view name) {
    if (rooted_or_broken(name)) return std::nullopt;
    std::vector<std::string_view> kept;
    for (auto part : split(name)) {
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (kept.empty()) return std::nullopt;
            kept.pop_back();
            continue;
        }
        kept.push_back(part);
    }
    return kept;
}

std::string landing_key(const std::vector<std::string_view>& components) {
    std::string key;
    for (auto component : components) {
        if (!key.empty()) key += '/';
        key += component;
    }
    return platform::file_names_ignore_case() ? ascii_lowercase(key) : key;
}

std::optional<std::string> landing_name(std::string_view name) {
    const auto components = components_inside(name);
    if (!components || components->empty()) return std::nullopt;
    return landing_key(*components);
}

bool leaves_folder(std::string_view name) {
    if (rooted_or_broken(name)) return true;
    for (auto part : split(name)) {
        if (part == "..") return true;
    }
    return false;
}

std::optional<std::filesystem::path> join_inside(const std::filesystem::path& folder,
                                                 const std::vector<std::string_view>& components) {
    auto path = folder;
    for (auto component : components) {
        const auto piece = path_from_utf8(component);
        // On Windows "x:" can be a root name even where the text rule saw no drive letter.
        if (piece.has_root_path() || piece.has_parent_path()) return std::nullopt;
        path /= piece;
    }
    return path;
}

}  // namespace vortelin

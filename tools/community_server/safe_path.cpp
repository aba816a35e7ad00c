#include "safe_path.hpp"

#include "support/files.hpp"

namespace vortelin::community {

std::optional<std::filesystem::path> path_below(const std::filesystem::path& root,
                                                std::string_view relative) {
    if (relative.empty()) return std::nullopt;
    for (unsigned char c : relative) {
        if (c < 0x20 || c == 0x7f || c == '\\' || c == ':') return std::nullopt;
    }
    std::filesystem::path result = root;
    std::size_t start = 0;
    while (start <= relative.size()) {
        const auto end = std::min(relative.find('/', start), relative.size());
        const auto component = relative.substr(start, end - start);
        // An empty component also catches a leading "/" (absolute) and "a//b".
        if (component.empty() || component == "." || component == "..") return std::nullopt;
        result /= path_from_utf8(component);
        start = end + 1;
    }
    return result;
}

std::optional<std::filesystem::path> catalog_path_below(const std::filesystem::path& root,
                                                        std::string_view relative) {
    std::string plain;
    bool first = true;
    for (std::size_t start = 0; start <= relative.size();) {
        const auto end = std::min(relative.find('/', start), relative.size());
        const auto component = relative.substr(start, end - start);
        start = end + 1;
        if (component == ".") continue;
        if (!first) plain += '/';
        plain += component;
        first = false;
    }
    return path_below(root, plain);
}

}  // namespace vortelin::community

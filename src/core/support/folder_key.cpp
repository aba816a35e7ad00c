#include "support/folder_key.hpp"

#include "support/text.hpp"

namespace vortelin {

std::string folder_key(std::string_view folder, bool windows) {
    std::string text(trim_white_space(folder));
    if (windows) {
        for (auto& c : text) {
            if (c == '\\') c = '/';
            c = ascii_lower(c);
        }
    }
    // A rooted text keeps its root; on Windows a network path keeps both of its leading slashes.
    std::string key;
    if (windows && text.starts_with("//")) {
        key = "//";
    } else if (text.starts_with("/")) {
        key = "/";
    }
    const auto root_size = key.size();
    std::size_t start = 0;
    while (start <= text.size()) {
        auto end = text.find('/', start);
        if (end == std::string::npos) end = text.size();
        const auto part = std::string_view(text).substr(start, end - start);
        if (!part.empty() && part != ".") {
            if (key.size() > root_size) key += '/';
            key += part;
        }
        start = end + 1;
    }
    return key;
}

bool same_folder_text(std::string_view a, std::string_view b, bool windows) {
    return folder_key(a, windows) == folder_key(b, windows);
}

}  // namespace vortelin

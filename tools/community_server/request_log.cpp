#include "request_log.hpp"

namespace vortelin::community {
namespace {

constexpr std::size_t kLongestTarget = 300;

// Query values may be credentials (token, code); only the harmless ones are shown.
bool is_shown(std::string_view key) {
    return key == "refresh";
}

std::string hide_secrets(std::string_view query) {
    std::string result;
    std::size_t start = 0;
    while (start <= query.size()) {
        const auto end = std::min(query.find('&', start), query.size());
        const auto pair = query.substr(start, end - start);
        const auto equals = pair.find('=');
        const auto key = pair.substr(0, equals);
        if (start > 0) result += '&';
        result +=
            equals == std::string_view::npos || is_shown(key) ? std::string(pair) : std::string(key) + "=***";
        start = end + 1;
    }
    return result;
}

}  // namespace

std::string request_log_line(std::string_view method, std::string_view raw_target, int status) {
    std::string target(raw_target.substr(0, raw_target.find('?')));
    if (auto question = raw_target.find('?'); question != std::string_view::npos) {
        target += "?" + hide_secrets(raw_target.substr(question + 1));
    }
    if (target.size() > kLongestTarget) target = target.substr(0, kLongestTarget) + "...";
    for (auto& c : target) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    }
    return std::string(method) + " " + target + " " + std::to_string(status);
}

}  // namespace vortelin::community

// community-server --content <folder> --port <n> [--host 127.0.0.1] [--public-url <url>]
//                  [--throttle <bytes per second>] [faults: see kUsage and README.md] [--help]
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "community_server.hpp"
#include "support/files.hpp"

namespace {

constexpr const char* kUsage =
    "usage: community-server --content <folder> --port <n> [--host 127.0.0.1] [--public-url <url>]\n"
    "                        [--throttle <bytes per second>]\n"
    "       faults on file answers, for tests and demos:\n"
    "                        [--drop-at <byte>] [--stall-at <byte> --stall-for <seconds>]\n"
    "                        [--ignore-range] [--fault-times <n>] [--fault-file <path below files/>]\n"
    "\n"
    "A reference server for development and tests. Its sign-in consent page stands in for Discord:\n"
    "whoever reaches it signs in as any user in users.json, with that user's roles. It listens on\n"
    "127.0.0.1 unless --host says otherwise; it must never face the internet.\n";

bool parse_port(std::string_view text, int& port) {
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
    return error == std::errc{} && end == text.data() + text.size() && port >= 0 && port <= 65535;
}

bool parse_number(std::string_view text, std::uint64_t& number) {
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    return error == std::errc{} && end == text.data() + text.size();
}

}  // namespace

int main(int argc, char** argv) {
    vortelin::community::ServerOptions options;
    bool has_port = false;
    std::uint64_t number = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string_view option = argv[i];
        if (option == "--help" || option == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (option == "--ignore-range") {
            options.faults.ignore_range = true;
            continue;
        }
        if (i + 1 >= argc) {
            std::fputs(kUsage, stderr);
            return 2;
        }
        const std::string_view value = argv[++i];
        if (option == "--content") {
            options.content = vortelin::path_from_utf8(value);
        } else if (option == "--port" && parse_port(value, options.port)) {
            has_port = true;
        } else if (option == "--host") {
            options.host = value;
        } else if (option == "--public-url") {
            options.public_url = value;
        } else if (option == "--throttle" && parse_number(value, options.throttle)) {
        } else if (option == "--drop-at" && parse_number(value, number)) {
            options.faults.drop_at = number;
        } else if (option == "--stall-at" && parse_number(value, number)) {
            options.faults.stall_at = number;
        } else if (option == "--stall-for" && parse_number(value, number)) {
            options.faults.stall_for = std::chrono::seconds(number);
        } else if (option == "--fault-times" && parse_number(value, number) && number < 1000000) {
            options.faults.times = static_cast<int>(number);
        } else if (option == "--fault-file") {
            options.faults.file = value;
        } else {
            std::fputs(kUsage, stderr);
            return 2;
        }
    }
    if (options.content.empty() || !has_port) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    if (!vortelin::folder_exists(options.content)) {
        std::fprintf(stderr, "Error: no content folder at %s\n",
                     vortelin::utf8_from_path(options.content).c_str());
        return 1;
    }

    if (options.host != "127.0.0.1" && options.host != "localhost" && options.host != "::1") {
        std::fprintf(stderr,
                     "warning: listening on %s: whoever reaches the consent page signs in as any user; "
                     "never let this server face the internet\n",
                     options.host.c_str());
    }
    vortelin::community::CommunityServer server(options);
    if (auto started = server.start(); !started) {
        std::fprintf(stderr, "Error: %s\n", started.error().c_str());
        return 1;
    }
    std::printf("community server: serving %s at %s\n", vortelin::utf8_from_path(options.content).c_str(),
                server.public_url().c_str());
    std::fflush(stdout);
    server.wait();
    return 0;
}

// Files as they are: the two published JSON documents at the top of the content folder, and
// every file below files/ (mod and game packages, plugins, launcher builds).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "access.hpp"
#include "content.hpp"
#include "platform/os.hpp"
#include "routes.hpp"
#include "safe_path.hpp"
#include "support/files.hpp"

namespace vortelin::community {
namespace {

std::string content_type(const std::filesystem::path& path) {
    const auto extension = path.extension();
    if (extension == ".json") return "application/json";
    if (extension == ".zip") return "application/zip";
    return "application/octet-stream";
}

// A restricted mod's package is only handed out through /download with a token that allows it;
// its plain path must not be a way around the roles.
Outcome<bool> is_restricted_package(const ServerContext& context, const std::filesystem::path& path) {
    auto catalog = load_catalog_source(context.content);
    if (!catalog) return Failure(catalog.error());
    for (const auto& mod : catalog->mods) {
        if (open_to_everyone(mod)) continue;
        if (path_below(context.content / "files", mod.file) == path) return true;
    }
    return false;
}

}  // namespace

// Files are sent in chunks straight from disk: a game package of hundreds of megabytes never has
// to fit in the server's memory, and the launcher sees the speed of the machine, not of a copy.
// A throttle sends them at a set rate instead, as a slow connection would.
void send_file(httplib::Response& response, const ServerContext& context, const std::filesystem::path& path) {
    if (!file_exists(path)) return answer_error(response, 404, "not found");
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    std::shared_ptr<std::FILE> file(error ? nullptr : platform::open_file(path, "rb", error),
                                    [](std::FILE* f) {
                                        if (f) std::fclose(f);
                                    });
    if (!file) {
        return answer_content_error(response, context,
                                    utf8_from_path(path) + ": " + describe_os_error(error));
    }
    // A tenth of a second's worth at a time when throttled, so the rate stays even.
    const std::size_t chunk = context.throttle ? std::max<std::size_t>(1, context.throttle / 10) : 256 * 1024;
    response.set_content_provider(
        static_cast<std::size_t>(size), content_type(path),
        [file, throttle = context.throttle, buffer = std::make_shared<std::vector<char>>(chunk),
         sent = std::make_shared<std::size_t>(0)](std::size_t offset, std::size_t length,
                                                  httplib::DataSink& sink) {
            // httplib asks for the body in order, so the file position is already at offset.
            if (offset != *sent) return false;
            const auto count = std::fread(buffer->data(), 1, std::min(length, buffer->size()), file.get());
            *sent += count;
            if (throttle)
                std::this_thread::sleep_for(std::chrono::microseconds(count * 1'000'000 / throttle));
            return count > 0 && sink.write(buffer->data(), count);
        });
}

void add_file_routes(httplib::Server& server, ServerContext& context) {
    for (const char* name : {"launcher.json", "manifest.json"}) {
        server.Get(std::string("/") + name,
                   [&context, name](const httplib::Request&, httplib::Response& response) {
                       send_file(response, context, context.content / name);
                   });
    }

    server.Get(R"(/(.+))", [&context](const httplib::Request& request, httplib::Response& response) {
        // request.path is already percent-decoded, so "%2e%2e" arrives here as "..".
        auto path = path_below(context.content / "files", std::string_view(request.path).substr(1));
        if (!path) return answer_error(response, 404, "not found");
        auto restricted = is_restricted_package(context, *path);
        if (!restricted) return answer_content_error(response, context, restricted.error());
        if (*restricted) return answer_error(response, 403, "this package needs a sign-in");
        send_file(response, context, *path);
    });
}

}  // namespace vortelin::community

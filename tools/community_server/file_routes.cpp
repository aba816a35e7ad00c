// Files as they are: the two published JSON documents at the top of the content folder, and
// every file below files/ (mod and game packages, plugins, launcher builds).
#include <cstdio>
#include <memory>
#include <vector>

#include "access.hpp"
#include "content.hpp"
#include "routes.hpp"
#include "safe_path.hpp"
#include "platform/os.hpp"
#include "support/files.hpp"

namespace vortelin::community {
namespace {

std::string content_type(const std::filesystem::path& path) {
    const auto extension = path.extension();
    if (extension == ".json") return "application/json";
    if (extension == ".zip") return "application/zip";
    return "application/octet-stream";
}

// Files are sent in chunks straight from disk: a game package of hundreds of megabytes never has
// to fit in the server's memory, and the launcher sees the speed of the machine, not of a copy.
void answer_file(httplib::Response& response, const ServerContext& context,
                 const std::filesystem::path& path) {
    if (!file_exists(path)) return answer_error(response, 404, "not found");
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    std::shared_ptr<std::FILE> file(error ? nullptr : platform::open_file(path, "rb", error),
                                    [](std::FILE* f) { if (f) std::fclose(f); });
    if (!file) {
        return answer_content_error(response, context, utf8_from_path(path) + ": " + describe_os_error(error));
    }
    response.set_content_provider(
        static_cast<std::size_t>(size), content_type(path),
        [file, buffer = std::make_shared<std::vector<char>>(256 * 1024), sent = std::make_shared<std::size_t>(0)](
            std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            // httplib asks for the body in order, so the file position is already at offset.
            if (offset != *sent) return false;
            const auto count = std::fread(buffer->data(), 1, std::min(length, buffer->size()), file.get());
            *sent += count;
            return count > 0 && sink.write(buffer->data(), count);
        });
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

void add_file_routes(httplib::Server& server, ServerContext& context) {
    for (const char* name : {"launcher.json", "manifest.json"}) {
        server.Get(std::string("/") + name,
                   [&context, name](const httplib::Request&, httplib::Response& response) {
                       answer_file(response, context, context.content / name);
                   });
    }

    server.Get(R"(/(.+))", [&context](const httplib::Request& request, httplib::Response& response) {
        // request.path is already percent-decoded, so "%2e%2e" arrives here as "..".
        auto path = path_below(context.content / "files", std::string_view(request.path).substr(1));
        if (!path) return answer_error(response, 404, "not found");
        auto restricted = is_restricted_package(context, *path);
        if (!restricted) return answer_content_error(response, context, restricted.error());
        if (*restricted) return answer_error(response, 403, "this package needs a sign-in");
        answer_file(response, context, *path);
    });
}

}  // namespace vortelin::community

// Files as they are: the published documents at the top of the content folder, and
// every file below files/ (mod and game packages, plugins, launcher builds).
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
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
// its plain path must not be a way around the roles. Judged on the file both paths reach, not on
// their text: a link inside files/ (symbolic or hard) or a catalog path spelled "mods/./x.zip"
// still reaches the restricted package.
Outcome<bool> is_restricted_package(const ServerContext& context, const std::filesystem::path& path) {
    auto catalog = load_catalog_source(context.content);
    if (!catalog) return Failure(catalog.error());
    for (const auto& mod : catalog->mods) {
        if (open_to_everyone(mod)) continue;
        std::error_code missing;  // a package that is not there is reached by no request
        if (std::filesystem::equivalent(context.content / "files" / path_from_utf8(mod.file), path, missing))
            return true;
    }
    return false;
}

}  // namespace

namespace {

constexpr std::array<const char*, 7> kWeekdays{"Thu", "Fri", "Sat", "Sun", "Mon", "Tue", "Wed"};
constexpr std::array<const char*, 12> kMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// "Sun, 06 Nov 1994 08:49:37 GMT", the one date form HTTP servers send.
std::string http_date(std::chrono::system_clock::time_point when) {
    using namespace std::chrono;
    const auto seconds = floor<std::chrono::seconds>(when);
    const auto day = floor<days>(seconds);
    const year_month_day date{day};
    const hh_mm_ss time{seconds - day};
    const auto weekday_index = static_cast<std::size_t>(((day.time_since_epoch().count() % 7) + 7) % 7);
    char text[40];
    std::snprintf(text, sizeof text, "%s, %02u %s %04d %02d:%02d:%02d GMT", kWeekdays[weekday_index],
                  static_cast<unsigned>(date.day()), kMonths[static_cast<unsigned>(date.month()) - 1],
                  static_cast<int>(date.year()), static_cast<int>(time.hours().count()),
                  static_cast<int>(time.minutes().count()), static_cast<int>(time.seconds().count()));
    return text;
}

// What identifies one version of a file: a new size or a new write time makes a new ETag, so a
// client never joins the bytes of two versions.
struct FileVersion {
    std::uint64_t size = 0;
    std::string etag;
    std::string last_modified;
};

std::optional<FileVersion> version_of(const std::filesystem::path& path) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    if (error) return std::nullopt;
    const auto written = std::filesystem::last_write_time(path, error);
    if (error) return std::nullopt;
    const auto since_epoch = std::chrono::file_clock::to_sys(written).time_since_epoch();
    char etag[64];
    std::snprintf(etag, sizeof etag, "\"%llx-%llx\"", static_cast<unsigned long long>(size),
                  static_cast<unsigned long long>(
                      std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count()));
    return FileVersion{size, etag, http_date(std::chrono::file_clock::to_sys(written))};
}

// If-Range: the range counts only for the version the client has; any other gets the whole file.
bool same_version(const httplib::Request& request, const FileVersion& version) {
    if (!request.has_header("If-Range")) return true;
    const auto value = request.get_header_value("If-Range");
    if (value.starts_with("W/")) return false;  // a weak ETag never matches here
    if (value.starts_with("\"")) return value == version.etag;
    return value == version.last_modified;
}

// The bytes an answer carries, first and last inclusive.
struct ByteSpan {
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    std::uint64_t length() const { return last - first + 1; }
};

enum class RangeAnswer { Whole, Part, Unsatisfiable };

// httplib parsed "bytes=a-b", "bytes=a-" and "bytes=-n" into (a, b), (a, -1) and (-1, n).
RangeAnswer range_of(const httplib::Ranges& ranges, std::uint64_t size, ByteSpan& span) {
    // Several ranges at once: the whole file, which a client asking for parts must also accept.
    if (ranges.size() != 1) return RangeAnswer::Whole;
    const auto [first, last] = ranges.front();
    if (first < 0) {
        if (last <= 0 || size == 0) return RangeAnswer::Unsatisfiable;
        const auto tail = std::min<std::uint64_t>(static_cast<std::uint64_t>(last), size);
        span = {size - tail, size - 1};
        return RangeAnswer::Part;
    }
    if (static_cast<std::uint64_t>(first) >= size) return RangeAnswer::Unsatisfiable;
    const auto end =
        last < 0 ? size - 1 : std::min<std::uint64_t>(static_cast<std::uint64_t>(last), size - 1);
    span = {static_cast<std::uint64_t>(first), end};
    return RangeAnswer::Part;
}

// Whether a fault that this answer has reached hits it: the fault has answers left to hit. Counted
// when it happens, so an answer that ends before the fault's byte leaves it for the next one.
bool fault_hits(ServerContext& context) {
    const int times = context.faults.times;
    if (times <= 0) return true;
    int used = context.faults_used.load();
    while (used < times) {
        if (context.faults_used.compare_exchange_weak(used, used + 1)) return true;
    }
    return false;
}

// What one answer sends and where it stands; shared by the provider and the releaser.
struct Sending {
    std::ifstream file;
    ByteSpan span;
    std::uint64_t position = 0;  // of the file, where the next read starts
    std::uint64_t sent = 0;
    std::optional<std::uint64_t> drop_at;
    std::optional<std::uint64_t> stall_at;
    std::vector<char> buffer;
};

void stall(const ServerContext& context, std::chrono::seconds duration) {
    const auto until = std::chrono::steady_clock::now() + duration;
    while (!context.stopping && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

}  // namespace

// Files are sent in chunks straight from disk: a game package of hundreds of megabytes never has
// to fit in the server's memory, and the launcher sees the speed of the machine, not of a copy.
// A throttle sends them at a set rate instead, as a slow connection would. httplib would apply a
// Range itself after the handler, unchecked and without If-Range; this answer decides alone.
void send_file(const httplib::Request& request, httplib::Response& response, ServerContext& context,
               const std::filesystem::path& path) {
    auto& ranges = const_cast<httplib::Request&>(request).ranges;
    const auto asked = std::move(ranges);
    ranges.clear();
    if (!file_exists(path)) return answer_error(response, 404, "not found");
    const auto version = version_of(path);
    auto sending = std::make_shared<Sending>();
    if (version) sending->file.open(path, std::ios::binary);
    if (!version || !sending->file) {
        return answer_content_error(response, context, utf8_from_path(path) + ": cannot be read");
    }
    response.set_header("ETag", version->etag);
    response.set_header("Last-Modified", version->last_modified);
    response.set_header("Accept-Ranges", "bytes");

    const auto size = version->size;
    if (size == 0) return response.set_content("", content_type(path));
    sending->span = {0, size - 1};
    const auto& faults = context.faults;
    if (!asked.empty() && !faults.ignore_range && same_version(request, *version)) {
        switch (range_of(asked, size, sending->span)) {
            case RangeAnswer::Unsatisfiable:
                response.status = 416;
                response.set_header("Content-Range", "bytes */" + std::to_string(size));
                return response.set_content("", "text/plain");
            case RangeAnswer::Part:
                response.status = 206;
                response.set_header("Content-Range", "bytes " + std::to_string(sending->span.first) + "-" +
                                                         std::to_string(sending->span.last) + "/" +
                                                         std::to_string(size));
                break;
            case RangeAnswer::Whole:
                break;
        }
    }
    // The faults this answer may meet: those of its file whose byte it carries.
    const bool faulty_file =
        faults.file.empty() || path_below(context.content / "files", faults.file) == path;
    const auto carries = [&](std::optional<std::uint64_t> at) {
        return faulty_file && at && *at >= sending->span.first && *at <= sending->span.last;
    };
    if (carries(faults.drop_at)) sending->drop_at = faults.drop_at;
    if (carries(faults.stall_at)) sending->stall_at = faults.stall_at;
    sending->position = sending->span.first;
    sending->file.seekg(static_cast<std::streamoff>(sending->position));
    // A tenth of a second's worth at a time when throttled, so the rate stays even.
    const std::size_t chunk = context.throttle ? std::max<std::size_t>(1, context.throttle / 10) : 256 * 1024;
    sending->buffer.resize(chunk);

    const auto stall_for = faults.stall_for;
    response.set_content_provider(
        static_cast<std::size_t>(sending->span.length()), content_type(path),
        [&context, sending, stall_for](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            auto& s = *sending;
            const auto at = s.span.first + offset;
            if (at != s.position) {
                s.file.clear();
                s.file.seekg(static_cast<std::streamoff>(at));
                s.position = at;
            }
            if (s.stall_at && at >= *s.stall_at) {
                s.stall_at.reset();
                if (fault_hits(context)) stall(context, stall_for);
            }
            if (s.drop_at && at >= *s.drop_at) {
                s.drop_at.reset();
                if (fault_hits(context)) return false;  // the connection closes, short of its length
            }
            std::uint64_t count = std::min<std::uint64_t>(length, s.buffer.size());
            if (s.drop_at) count = std::min(count, *s.drop_at - at);
            if (s.stall_at) count = std::min(count, *s.stall_at - at);
            s.file.read(s.buffer.data(), static_cast<std::streamsize>(count));
            const auto got = static_cast<std::uint64_t>(s.file.gcount());
            if (got == 0) return false;
            s.position += got;
            if (context.throttle)
                std::this_thread::sleep_for(std::chrono::microseconds(got * 1'000'000 / context.throttle));
            if (!sink.write(s.buffer.data(), static_cast<std::size_t>(got))) return false;
            s.sent += got;
            return true;
        },
        [&context, sending, target = request.path](bool) {
            context.log(target + ": sent " + std::to_string(sending->sent) + " bytes (" +
                        std::to_string(sending->span.first) + "-" + std::to_string(sending->span.last) + ")");
        });
}

void add_file_routes(httplib::Server& server, ServerContext& context) {
    for (const char* name : {"launcher.json", "manifest.json", "targets.json", "targets.json.minisig"}) {
        server.Get(std::string("/") + name,
                   [&context, name](const httplib::Request& request, httplib::Response& response) {
                       send_file(request, response, context, context.content / name);
                   });
    }

    server.Get(R"(/(.+))", [&context](const httplib::Request& request, httplib::Response& response) {
        // request.path is already percent-decoded, so "%2e%2e" arrives here as "..".
        auto path = path_below(context.content / "files", std::string_view(request.path).substr(1));
        if (!path) return answer_error(response, 404, "not found");
        auto restricted = is_restricted_package(context, *path);
        if (!restricted) return answer_content_error(response, context, restricted.error());
        if (*restricted) return answer_error(response, 403, "this package needs a sign-in");
        send_file(request, response, context, *path);
    });
}

}  // namespace vortelin::community

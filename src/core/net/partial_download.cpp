#include "net/partial_download.hpp"

#include <thread>

#include "platform/os.hpp"
#include "support/disk_space.hpp"
#include "support/files.hpp"
#include "support/redact.hpp"
#include "support/text.hpp"

namespace vortelin {
namespace {

// A weak ETag cannot make a range request conditional; the date serves then.
std::string validator_of(const AnswerHead& head) {
    if (!head.etag.empty() && !head.etag.starts_with("W/")) return head.etag;
    return head.last_modified;
}

Outcome<void> empty_file(PartialDownload& partial) {
    if (const auto error = platform::truncate_file(partial.file)) return Failure(describe_os_error(error));
    partial.size = 0;
    partial.digest = ThreadedSha256();
    partial.joined = false;
    return {};
}

HttpError cancelled() {
    return HttpError{HttpError::Stage::Cancelled, std::string(kCancelled)};
}

using Clock = std::chrono::steady_clock;

HttpError stopped_sending(const std::string& url, std::chrono::milliseconds stall) {
    HttpError error{HttpError::Stage::Request,
                    redact_url(url) + ": Network Error: the server stopped sending (nothing for " +
                        describe_duration(stall) + ")"};
    error.stalled = true;
    return error;
}

// How the head of one answer fits the bytes the file already has.
enum class Fit { Unchecked, Continues, OtherBytes, PartWhenAskedForAll };

}  // namespace

HttpOutcome<void> fetch_into(const std::string& url, PartialDownload& partial, const StreamOptions& options) {
    JobControl* control = options.control;
    const auto& limits = options.limits;
    int reconnects_used = 0;
    // The server answered with this file in this call: a break after that is a lost connection
    // worth reconnecting for, unlike a server that cannot be reached.
    bool answered = false;
    auto wait = limits.first_reconnect_wait;
    // The stall limit counts from the last body byte, across reconnects.
    auto last_byte = Clock::now();
    const auto quiet_left = [&] {
        return limits.stall - std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - last_byte);
    };
    // Whoever reads the file while it grows learns what it holds: pushed to the system first.
    const bool told = options.on_file_written && !partial.path.empty();
    const auto tell = [&]() -> Outcome<void> {
        if (!told) return {};
        if (std::fflush(partial.file) != 0)
            return Failure(write_failure_text(platform::last_io_error(), partial.folder));
        options.on_file_written(partial.path, partial.size, partial.total);
        return {};
    };
    if (partial.size > 0) {
        if (auto held = tell(); !held)
            return std::unexpected(HttpError{HttpError::Stage::Stopped, std::move(held.error())});
    }
    for (;;) {
        const bool continuing = partial.size > 0 && !partial.validator.empty();
        if (partial.size > 0 && !continuing) {
            auto emptied = empty_file(partial);
            if (emptied) emptied = tell();
            if (!emptied)
                return std::unexpected(HttpError{HttpError::Stage::Stopped, std::move(emptied.error())});
        }
        StreamOptions attempt = options;
        const auto left = quiet_left();
        if (left <= std::chrono::milliseconds(0)) return std::unexpected(stopped_sending(url, limits.stall));
        // The last try may wait for as long as the limit leaves; one before it gives a silent
        // connection up sooner for the next.
        attempt.limits.stall =
            reconnects_used < limits.reconnects ? std::min(left, limits.silent_connection) : left;
        attempt.limits.connect = std::min(left, limits.connect);
        if (continuing) {
            attempt.headers.push_back({"Range", "bytes=" + std::to_string(partial.size) + "-"});
            attempt.headers.push_back({"If-Range", partial.validator});
        }
        Fit fit = Fit::Unchecked;
        bool beyond_limit = false;
        const auto over_limit = [&](std::uint64_t size) -> Outcome<void> {
            if (options.size_limit == 0 || size <= options.size_limit) return {};
            beyond_limit = true;
            return Failure("the server sends more than the " + std::to_string(options.size_limit) +
                           " bytes expected");
        };
        attempt.on_head = [&](const AnswerHead& head) -> Outcome<void> {
            if (head.status == 206 && (continuing || head.range_start.value_or(0) != 0)) {
                if (!continuing) {
                    fit = Fit::PartWhenAskedForAll;
                    return Failure("the server sent part of the file when asked for all of it");
                }
                // The rest of exactly these bytes, or nothing of it.
                if (head.range_start != partial.size || validator_of(head) != partial.validator) {
                    fit = Fit::OtherBytes;
                    return Failure("the server sent other bytes than asked for");
                }
                fit = Fit::Continues;
                answered = true;
                partial.joined = true;
                if (head.complete_size > 0) partial.total = head.complete_size;
                if (control) control->set_done(partial.size);
                return over_limit(partial.total);
            }
            // Any other success is the whole file from its first byte.
            answered = true;
            const bool had_bytes = partial.size > 0;
            if (auto emptied = empty_file(partial); !emptied) return emptied;
            if (had_bytes) {
                if (auto told_empty = tell(); !told_empty) return told_empty;
            }
            partial.validator = validator_of(head);
            partial.total = head.status == 206 ? head.complete_size : head.content_length.value_or(0);
            if (control) control->set_done(0);
            if (partial.on_start) partial.on_start(partial);
            return over_limit(partial.total);
        };
        const BodySink sink = [&](std::span<const std::uint8_t> piece) -> Outcome<void> {
            if (auto within = over_limit(partial.size + piece.size()); !within) return within;
            if (std::fwrite(piece.data(), 1, piece.size(), partial.file) != piece.size()) {
                return Failure(write_failure_text(platform::last_io_error(), partial.folder));
            }
            partial.digest.update(piece);
            if (options.observe) options.observe(piece);
            partial.size += piece.size();
            if (!piece.empty()) last_byte = Clock::now();
            return tell();
        };
        auto answer = http_get_streamed(url, sink, attempt);
        if (answer) return {};

        auto& error = answer.error();
        if (beyond_limit) {
            error.beyond_size_limit = true;
            return answer;
        }
        if (fit == Fit::PartWhenAskedForAll) {
            return std::unexpected(HttpError{HttpError::Stage::Read, std::move(error.description), 206});
        }
        if (fit == Fit::OtherBytes || (continuing && error.status == 416)) {
            // Not the rest of these bytes: start over from the first byte, at once. The next request
            // asks for the whole file, so this cannot repeat without a new break.
            partial.validator.clear();
            continue;
        }
        if (error.stage == HttpError::Stage::Cancelled || error.stage == HttpError::Stage::Stopped) {
            return answer;
        }
        // A status is the server's word, not a lost connection. A silent connection is worth another try even
        // before any answer; a refused one is not.
        if (error.status != 0 || (!answered && !error.stalled)) return answer;
        // An attempt's own stall text names only the slice of the limit it was given; the player
        // reads the whole limit the silence used up.
        const bool out_of_tries = reconnects_used >= limits.reconnects;
        if (quiet_left() <= std::chrono::milliseconds(0) || out_of_tries) {
            if (error.stalled) return std::unexpected(stopped_sending(url, limits.stall));
            return answer;
        }

        ++reconnects_used;
        if (control) {
            control->reconnecting(static_cast<unsigned>(reconnects_used),
                                  static_cast<unsigned>(limits.reconnects));
            if (control->wait_unless_cancelled(std::min(wait, quiet_left())))
                return std::unexpected(cancelled());
        } else {
            std::this_thread::sleep_for(std::min(wait, quiet_left()));
        }
        wait *= 2;
    }
}

}  // namespace vortelin

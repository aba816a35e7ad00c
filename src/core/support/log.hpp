#pragma once

// The launcher's own log, launcher.log in the config folder: what happened, when, and every
// failure's full text, for the player to send when something went wrong. Callers hand a line to a
// bounded queue and return at once; a writer thread of the log's own redacts and appends it, so no
// frame ever waits on the disk. A full queue drops lines and the log says how many.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace vortelin {

inline constexpr std::string_view kLogFileName = "launcher.log";
inline constexpr std::string_view kOldLogFileName = "launcher.log.1";

struct LogOptions {
    // The file is renamed to launcher.log.1 (replacing the one before) once it would pass this.
    std::uintmax_t roll_bytes = 1024 * 1024;
    std::size_t queue_lines = 1024;
    // A longer text is cut: one line never floods the file.
    std::size_t line_limit = 4096;
};

class LogWriter {
  public:
    explicit LogWriter(std::filesystem::path folder, LogOptions options = {});
    LogWriter(const LogWriter&) = delete;
    LogWriter& operator=(const LogWriter&) = delete;
    // Writes what is queued and ends the writer (which waits while the file cannot be opened).
    ~LogWriter();

    // Queues a line ("<time> <kind> <text>"); never waits for the file.
    void add(std::string_view kind, std::string_view text);
    // Waits until every line queued so far is written, at most timeout. False when it was not.
    bool flush(std::chrono::milliseconds timeout);
    std::uint64_t dropped() const;

  private:
    struct Entry {
        std::chrono::system_clock::time_point time;
        std::string kind;
        std::string text;
    };
    void write_lines();

    std::filesystem::path folder_;
    LogOptions options_;
    mutable std::mutex mutex_;
    std::condition_variable queued_;
    std::condition_variable written_;
    std::deque<Entry> queue_;
    std::uint64_t dropped_ = 0;
    std::uint64_t added_ = 0;
    std::uint64_t done_ = 0;  // lines written or dropped
    bool stopping_ = false;
    std::thread writer_;
};

// The process's log: opened once at the start with the config folder; lines before that, or
// without a config folder, go nowhere.
void open_process_log(const std::filesystem::path& folder);
void log_line(std::string_view kind, std::string_view text);
// Tests: waits until the process log has written what was queued.
bool flush_process_log(std::chrono::milliseconds timeout);

}  // namespace vortelin

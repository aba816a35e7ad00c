#include "support/log.hpp"

#include <atomic>
#include <cstdio>
#include <utility>
#include <vector>

#include "platform/os.hpp"
#include "support/log_redact.hpp"

namespace vortelin {
namespace {

// "2027-01-04 16:55:00.123" in UTC.
std::string time_text(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    const auto milliseconds = time_point_cast<std::chrono::milliseconds>(time);
    const auto day = floor<days>(milliseconds);
    const year_month_day date{day};
    const hh_mm_ss clock{milliseconds - day};
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u %02ld:%02ld:%02ld.%03ld", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<long>(clock.hours().count()), static_cast<long>(clock.minutes().count()),
                  static_cast<long>(clock.seconds().count()), static_cast<long>(clock.subseconds().count()));
    return text;
}

// One entry is one line: a text's own line breaks become " | ".
std::string one_line(std::string_view text, std::size_t limit) {
    std::string out;
    out.reserve(std::min(text.size(), limit));
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (out.size() >= limit) {
            out += " [cut]";
            break;
        }
        const char c = text[at];
        if (c == '\r' && at + 1 < text.size() && text[at + 1] == '\n') continue;
        if (c == '\n' || c == '\r') {
            out += " | ";
        } else {
            out += c;
        }
    }
    return out;
}

// The open file and its size, rolled over before a line would take it past the bound.
class LogFile {
  public:
    LogFile(std::filesystem::path folder, std::uintmax_t roll_bytes)
        : folder_(std::move(folder)), roll_bytes_(roll_bytes) {}
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;
    ~LogFile() { close(); }

    void write(const std::string& line) {
        if (file_ && size_ > 0 && size_ + line.size() > roll_bytes_) roll_over();
        if (!file_ && !open()) return;
        if (std::fwrite(line.data(), 1, line.size(), file_) == line.size()) size_ += line.size();
    }
    void flush() {
        if (file_) std::fflush(file_);
    }

  private:
    bool open() {
        std::error_code error;
        // Opening a FIFO in the file's place waits here, on the writer, never on a caller.
        file_ = platform::open_file(folder_ / kLogFileName, "ab", error);
        if (!file_) return false;
        const auto at = std::ftell(file_);
        size_ = at > 0 ? static_cast<std::uintmax_t>(at) : 0;
        if (size_ == 0) {
            std::fseek(file_, 0, SEEK_END);
            const auto end = std::ftell(file_);
            size_ = end > 0 ? static_cast<std::uintmax_t>(end) : 0;
        }
        return true;
    }
    void close() {
        if (file_) std::fclose(file_);
        file_ = nullptr;
    }
    void roll_over() {
        close();
        std::error_code error;
        platform::replace_path(folder_ / kLogFileName, folder_ / kOldLogFileName, error);
        size_ = 0;
    }

    std::filesystem::path folder_;
    std::uintmax_t roll_bytes_;
    std::FILE* file_ = nullptr;
    std::uintmax_t size_ = 0;
};

}  // namespace

LogWriter::LogWriter(std::filesystem::path folder, LogOptions options)
    : folder_(std::move(folder)), options_(options), writer_([this] { write_lines(); }) {}

LogWriter::~LogWriter() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    queued_.notify_all();
    writer_.join();
}

void LogWriter::add(std::string_view kind, std::string_view text) {
    Entry entry{std::chrono::system_clock::now(), std::string(kind), one_line(text, options_.line_limit)};
    {
        std::lock_guard lock(mutex_);
        ++added_;
        if (queue_.size() >= options_.queue_lines) {
            ++dropped_;
            ++done_;
            return;
        }
        queue_.push_back(std::move(entry));
    }
    queued_.notify_one();
}

bool LogWriter::flush(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    const auto target = added_;
    return written_.wait_for(lock, timeout, [&] { return done_ >= target; });
}

std::uint64_t LogWriter::dropped() const {
    std::lock_guard lock(mutex_);
    return dropped_;
}

void LogWriter::write_lines() {
    LogFile file(folder_, options_.roll_bytes);
    std::uint64_t dropped_written = 0;
    for (;;) {
        std::deque<Entry> batch;
        std::uint64_t dropped = 0;
        bool stopping = false;
        {
            std::unique_lock lock(mutex_);
            queued_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
            batch.swap(queue_);
            dropped = dropped_;
            stopping = stopping_;
        }
        if (dropped > dropped_written) {
            file.write(time_text(std::chrono::system_clock::now()) + " log      " +
                       std::to_string(dropped - dropped_written) +
                       " lines dropped: the log could not keep up\n");
            dropped_written = dropped;
        }
        for (const auto& entry : batch) {
            auto kind = entry.kind;
            if (kind.size() < 8) kind.resize(8, ' ');
            file.write(redact_log_line(time_text(entry.time) + " " + kind + " " + entry.text) + "\n");
        }
        file.flush();
        {
            std::lock_guard lock(mutex_);
            done_ += batch.size();
        }
        written_.notify_all();
        if (stopping) return;
    }
}

namespace {
std::atomic<LogWriter*> process_log{nullptr};
}  // namespace

void open_process_log(const std::filesystem::path& folder) {
    static std::once_flag once;
    // Never destroyed: the process ends with workers still running, which may still log.
    std::call_once(once, [&] { process_log.store(new LogWriter(folder)); });
}

void log_line(std::string_view kind, std::string_view text) {
    if (auto* log = process_log.load(std::memory_order_acquire)) log->add(kind, text);
}

bool flush_process_log(std::chrono::milliseconds timeout) {
    auto* log = process_log.load(std::memory_order_acquire);
    return !log || log->flush(timeout);
}

}  // namespace vortelin

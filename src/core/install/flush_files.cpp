#include "install/flush_files.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

#include "platform/os.hpp"
#include "platform/threads.hpp"
#include "support/files.hpp"

namespace vortelin {
namespace fs = std::filesystem;

namespace {

// A flush mostly waits for the disk: many at once keep its queue full, and the system gathers the
// cache flushes of many files into one (6,000 small files: about 1 s with 64 threads, 5-8 s with 8).
constexpr unsigned kThreads = 64;
// How often the waiting job looks at the cancel flag.
constexpr auto kCancelPoll = std::chrono::milliseconds(10);

// The folders that hold the files, up to folder and the one it is in: their entries name the files
// and folder, and a journal that finishes the move after a power cut needs them there.
std::vector<fs::path> folders_holding(const fs::path& folder, const std::vector<FileToFlush>& files) {
    std::set<fs::path> folders{folder, folder.parent_path()};
    for (const auto& file : files) {
        for (auto parent = file.path.parent_path(); parent != folder && parent.has_relative_path();
             parent = parent.parent_path()) {
            if (!folders.insert(parent).second) break;
        }
    }
    return {folders.begin(), folders.end()};
}

// What the flushing threads share with the job. First every file's data is written out, then each
// file and folder is flushed: with the data on the disk already, one commit of the file system's
// journal serves the flushes of many files, where a flush between writes would commit once per
// file and wait each time for whatever else the disk is writing. A cancelled job does not wait
// for the threads: a call in the system's hands cannot be called back, so they end the one they
// are in on their own, issue no other, and let go of this.
struct Flushes {
    std::vector<FileToFlush> files;
    std::vector<fs::path> folders;
    JobControl* control = nullptr;
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t next = 0;     // of the write-outs, then the flushes of files, then of folders
    std::size_t written = 0;  // write-outs that have returned
    unsigned running = 0;
    bool stopped = false;                                        // a cancel, or a failure
    std::optional<std::pair<std::size_t, std::string>> failure;  // the earliest file that failed

    std::size_t steps() const { return 2 * files.size() + folders.size(); }

    // The next step; none when there is nothing left to issue. A flush waits until every
    // write-out has returned.
    std::optional<std::size_t> take() {
        std::unique_lock lock(mutex);
        if (stopped || next >= steps()) return std::nullopt;
        const auto step = next++;
        if (step >= files.size()) changed.wait(lock, [&] { return stopped || written == files.size(); });
        if (stopped) return std::nullopt;
        return step;
    }

    void fail(std::size_t file, std::error_code error) {
        std::lock_guard lock(mutex);
        if (!failure || file < failure->first)
            failure.emplace(file, files[file].name + ": " + describe_os_error(error));
        stopped = true;
        changed.notify_all();
    }
};

void flush_some(const std::shared_ptr<Flushes>& flushes) {
    auto& shared = *flushes;
    const auto go_on = [&shared] {
        std::lock_guard lock(shared.mutex);
        return !shared.stopped;
    };
    const auto files = shared.files.size();
    while (const auto step = shared.take()) {
        if (*step < files) {
            const auto error = platform::write_out_file_data(shared.files[*step].path, go_on);
            if (error == std::errc::operation_canceled) break;
            if (error) {
                shared.fail(*step, error);
                break;
            }
            std::lock_guard lock(shared.mutex);
            if (++shared.written == files) shared.changed.notify_all();
        } else if (*step < 2 * files) {
            const auto at = *step - files;
            if (const auto error = platform::flush_file_data(shared.files[at].path)) {
                shared.fail(at, error);
                break;
            }
            std::lock_guard lock(shared.mutex);
            if (!shared.stopped && shared.control) shared.control->advance(1);
        } else {
            platform::flush_folder(shared.folders[*step - 2 * files]);
        }
    }
    std::lock_guard lock(shared.mutex);
    --shared.running;
    shared.changed.notify_all();
}

}  // namespace

Outcome<void> flush_files(const fs::path& folder, const std::vector<FileToFlush>& files,
                          const std::string& label, JobControl* control) {
    if (control) control->begin(JobStage::Flushing, label, files.size());
    auto flushes = std::make_shared<Flushes>();
    flushes->files = files;
    flushes->folders = folders_holding(folder, files);
    flushes->control = control;
    // Everything was written before the first flush, so their order does not matter; what does is
    // that every one has returned before this does, and with it before the journal is written.
    const auto threads = static_cast<unsigned>(std::clamp<std::size_t>(files.size(), 1, kThreads));
    std::unique_lock lock(flushes->mutex);
    for (unsigned i = 0; i < threads; ++i) {
        try {
            platform::start_detached_thread("flush-files", [flushes] { flush_some(flushes); });
            ++flushes->running;
        } catch (const std::system_error&) {
            break;  // fewer threads only make it slower
        }
    }
    if (flushes->running == 0) {
        lock.unlock();
        ++flushes->running;
        flush_some(flushes);
        lock.lock();
    }
    while (flushes->running > 0) {
        if (control && control->cancelled()) {
            flushes->stopped = true;
            flushes->changed.notify_all();
            return Failure(std::string(kCancelled));
        }
        flushes->changed.wait_for(lock, kCancelPoll);
    }
    if (control && control->cancelled()) return Failure(std::string(kCancelled));
    if (flushes->failure) return Failure(std::move(flushes->failure->second));
    return {};
}

}  // namespace vortelin

#include "install/flush_files.hpp"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/os.hpp"
#include "support/files.hpp"

namespace vortelin {
namespace fs = std::filesystem;

namespace {

// Waiting threads cost little; more of them let the disk take more flushes in one go.
constexpr unsigned kThreads = 8;

}  // namespace

Outcome<void> flush_files(const fs::path& folder, const std::vector<FileToFlush>& files,
                          const std::string& label, JobControl* control) {
    if (control) control->begin(JobStage::Flushing, label, files.size());
    const auto flushed = platform::flush_volume(folder);
    if (!flushed) {
        if (control) control->advance(files.size());
        return {};
    }
    if (flushed != std::errc::function_not_supported)
        return Failure(naming(folder, describe_os_error(flushed)));
    std::atomic<std::size_t> next{0};
    std::mutex failure_mutex;
    std::optional<std::pair<std::size_t, std::string>> failure;  // the earliest file that failed
    const auto work = [&] {
        if (!checkpoint(control)) return;
        for (;;) {
            const auto at = next.fetch_add(1);
            if (at >= files.size()) return;
            if (auto error = platform::flush_file_data(files[at].path)) {
                std::lock_guard lock(failure_mutex);
                if (!failure || at < failure->first)
                    failure.emplace(at, files[at].name + ": " + describe_os_error(error));
                next = files.size();
                return;
            }
            if (!checkpoint(control, 1)) return;
        }
    };
    std::vector<std::thread> helpers;
    const auto count = static_cast<unsigned>(std::min<std::size_t>(kThreads, files.size()));
    try {
        for (unsigned i = 1; i < count; ++i) helpers.emplace_back(work);
    } catch (const std::system_error&) {
        // Fewer threads only make it slower.
    }
    work();
    for (auto& helper : helpers) helper.join();
    if (control && control->cancelled()) return Failure(std::string(kCancelled));
    if (failure) return Failure(std::move(failure->second));
    return {};
}

}  // namespace vortelin

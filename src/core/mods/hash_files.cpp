#include "mods/hash_files.hpp"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <numeric>
#include <thread>

#include "platform/os.hpp"
#include "support/files.hpp"
#include "support/sha256.hpp"

namespace vortelin {
namespace fs = std::filesystem;

namespace {

// Large reads keep the disk streaming; progress moves once per block.
constexpr std::size_t kBlock = 1024 * 1024;

unsigned thread_count(unsigned asked, std::size_t files) {
    unsigned threads = asked;
    if (threads == 0) threads = std::clamp(std::thread::hardware_concurrency(), 2u, 4u);
    return static_cast<unsigned>(std::max<std::size_t>(1, std::min<std::size_t>(threads, files)));
}

struct Sized {
    std::size_t index = 0;
    std::optional<std::uint64_t> size;  // none: no regular file there
};

std::optional<std::uint64_t> regular_size(const fs::path& path) {
    std::error_code error;
    const auto status = fs::status(path, error);
    if (error || !fs::is_regular_file(status)) return std::nullopt;
    const auto size = fs::file_size(path, error);
    if (error) return std::nullopt;
    return size;
}

// False when cancelled.
bool hash_one(const fs::path& path, HashedFile& result, std::vector<char>& buffer, JobControl* control) {
    std::ifstream in;
    in.rdbuf()->pubsetbuf(nullptr, 0);  // our block is the buffer
    in.open(path, std::ios::binary);
    if (!in) {
        result.state = HashedFile::State::Unreadable;
        result.error = "could not be opened";
        return true;
    }
    Sha256 digest;
    std::uint64_t size = 0;
    for (;;) {
        if (!checkpoint(control)) return false;
        const auto got = in.rdbuf()->sgetn(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        if (got <= 0) break;
        const auto count = static_cast<std::size_t>(got);
        digest.update({reinterpret_cast<const std::uint8_t*>(buffer.data()), count});
        size += count;
        if (!checkpoint(control, count)) return false;
    }
    result.state = HashedFile::State::Hashed;
    result.digest = FileDigest{digest.hex(), size};
    return true;
}

}  // namespace

Outcome<std::vector<HashedFile>> hash_files(const std::vector<FileToHash>& files, const std::string& subject,
                                            JobControl* control, unsigned threads) {
    std::vector<HashedFile> results(files.size());
    std::vector<Sized> to_read;
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const auto path = platform::without_length_limit(files[i].path);
        const auto size = regular_size(path);
        if (!size) continue;  // Missing
        if (files[i].expected_size && *files[i].expected_size != *size) {
            results[i].state = HashedFile::State::OtherSize;
            results[i].digest.size = *size;
            continue;
        }
        to_read.push_back({i, size});
        total += *size;
    }
    std::stable_sort(to_read.begin(), to_read.end(),
                     [](const Sized& a, const Sized& b) { return a.size > b.size; });
    if (control) control->begin(JobStage::Checking, subject, total);

    std::atomic<std::size_t> next{0};
    std::atomic<bool> cancelled{false};
    const auto work = [&] {
        std::vector<char> buffer(kBlock);
        for (;;) {
            const auto taken = next.fetch_add(1);
            if (taken >= to_read.size() || cancelled) return;
            const auto index = to_read[taken].index;
            if (!hash_one(platform::without_length_limit(files[index].path), results[index], buffer,
                          control)) {
                cancelled = true;
                return;
            }
        }
    };
    std::vector<std::thread> workers;
    const auto count = thread_count(threads, to_read.size());
    for (unsigned i = 1; i < count; ++i) workers.emplace_back(work);
    work();
    for (auto& worker : workers) worker.join();
    if (cancelled) return Failure(std::string(kCancelled));
    return results;
}

}  // namespace vortelin

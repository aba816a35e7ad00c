#include "archive/early_unpack.hpp"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <system_error>

#include "archive/write_back.hpp"
#include "platform/os.hpp"
#include "support/sha256.hpp"

namespace vortelin {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kChunk = 256 * 1024;
// The download's own thread is busy receiving and hashing; past a few the disk is the limit.
constexpr unsigned kMaxWorkers = 3;
constexpr std::uint32_t kLocalHeader = 0x04034b50;
constexpr std::size_t kLocalHeaderSize = 30;
constexpr std::uint16_t kEncrypted = 1;
constexpr std::uint16_t kSizesAfterData = 8;
constexpr std::uint32_t kZip64Size = 0xffffffff;
constexpr std::uint64_t kReserve = 256ull * 1024 * 1024;

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

std::uint16_t u16(const std::uint8_t* at) {
    return static_cast<std::uint16_t>(at[0] | (at[1] << 8));
}

std::uint32_t u32(const std::uint8_t* at) {
    return static_cast<std::uint32_t>(at[0]) | (static_cast<std::uint32_t>(at[1]) << 8) |
           (static_cast<std::uint32_t>(at[2]) << 16) | (static_cast<std::uint32_t>(at[3]) << 24);
}

bool read_at(std::FILE* file, std::uint64_t offset, std::uint8_t* into, std::size_t count) {
    if (platform::seek_file(file, offset) != 0) return false;
    return std::fread(into, 1, count, file) == count;
}

File open_unbuffered(const fs::path& path) {
    std::error_code error;
    File file(platform::open_file(path, "rb", error));
    // Unbuffered: the file grows under it, and the entries' data is read in large pieces anyway.
    if (file) std::setvbuf(file.get(), nullptr, _IONBF, 0);
    return file;
}

struct Task {
    std::uint64_t data_offset = 0;
    std::uint64_t size = 0;
    EarlyFile file;
};

struct Inflater {
    z_stream stream{};
    bool ready = false;
    Inflater() { ready = inflateInit2(&stream, -MAX_WBITS) == Z_OK; }
    ~Inflater() {
        if (ready) inflateEnd(&stream);
    }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;
};

}  // namespace

struct EarlyUnpack::State {
    fs::path folder;
    JobControl* control = nullptr;

    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Task> tasks;
    std::vector<EarlyFile> done;
    bool stopping = false;             // no more tasks are taken
    std::atomic<bool> dropped{false};  // the files under way are not wanted either
    std::unique_ptr<WriteBack> write_back;

    // The download's thread alone reads these.
    fs::path package;
    File reader;
    std::uint64_t parsed = 0;  // where the next local header begins
    std::uint64_t size = 0;
    std::uint64_t waiting_for = 0;  // where the data of the last header read ends
    // What files may still take before the volume is asked again: its free space when last asked,
    // less the rest of the download and the reserve.
    std::uint64_t room = 0;
    bool gave_up = false;  // no more headers to read: the local headers ended, or could not be read
    bool folder_made = false;
    unsigned numbered = 0;
    std::map<std::string, unsigned> names;  // how many local headers carry each name

    bool go_on() const { return !dropped.load(std::memory_order_relaxed) && checkpoint(control); }

    // Reads as many local headers as the bytes so far hold; false when it cannot read on.
    bool parse(std::uint64_t total, std::vector<Task>& found) {
        if (!reader) reader = open_unbuffered(package);
        if (!reader) return false;
        std::array<std::uint8_t, kLocalHeaderSize> head{};
        // The header read last time waits for its data: nothing to read until that is here.
        if (size < waiting_for) return true;
        while (parsed + kLocalHeaderSize <= size) {
            if (!read_at(reader.get(), parsed, head.data(), head.size())) return false;
            // The central directory, or anything else: the local headers are over.
            if (u32(head.data()) != kLocalHeader) return false;
            const auto flags = u16(&head[6]);
            const auto method = u16(&head[8]);
            const auto crc = u32(&head[14]);
            const auto compressed = u32(&head[18]);
            const auto unpacked = u32(&head[22]);
            const auto name_length = u16(&head[26]);
            const auto extra_length = u16(&head[28]);
            // Where the sizes are not here the next header cannot be found without the central
            // directory.
            if ((flags & kSizesAfterData) || compressed == kZip64Size || unpacked == kZip64Size) return false;
            const auto data_offset = parsed + kLocalHeaderSize + name_length + extra_length;
            const auto data_end = data_offset + compressed;
            if (data_end > size) {
                waiting_for = data_end;
                return true;
            }
            std::string name(name_length, '\0');
            if (!read_at(reader.get(), parsed + kLocalHeaderSize,
                         reinterpret_cast<std::uint8_t*>(name.data()), name.size()))
                return false;
            parsed = data_end;
            const bool folder_entry = !name.empty() && (name.back() == '/' || name.back() == '\\');
            if (++names[name] > 1 || folder_entry || (flags & kEncrypted) || (method != 0 && method != 8) ||
                (method == 0 && compressed != unpacked))
                continue;
            // Room for this file, the rest of the download and a good reserve: the download must
            // never be the one to find the volume full, and on a volume short of room the unpack
            // after the download meets (and words) the shortage as it always did.
            if (unpacked > room) {
                std::error_code error;
                const auto space = fs::space(platform::without_length_limit(folder.parent_path()), error);
                const std::uint64_t keep = (total > size ? total - size : 0) + kReserve;
                room = !error && space.available > keep ? space.available - keep : 0;
                if (unpacked > room) return false;
            }
            room -= unpacked;
            if (!folder_made) {
                std::error_code error;
                fs::create_directory(folder, error);
                if (error) return false;
                folder_made = true;
            }
            Task task{data_offset, unpacked, {}};
            task.file =
                EarlyFile{std::move(name), method, crc, compressed, folder / std::to_string(numbered++), {}};
            found.push_back(std::move(task));
        }
        return true;
    }

    // Writes one entry; false (and no file) when anything is not as its header said.
    bool unpack(std::FILE* in, Task& task, std::vector<std::uint8_t>& input,
                std::vector<std::uint8_t>& output) {
        if (!go_on()) return false;
        std::error_code error;
        File out(platform::open_file(task.file.file, "wb", error));
        if (!out) return false;
        Sha256 digest;
        auto crc = crc32_z(0, nullptr, 0);
        std::uint64_t written = 0;
        const auto emit = [&](const std::uint8_t* bytes, std::size_t count) {
            if (written + count > task.size) return false;
            written += count;
            crc = crc32_z(crc, bytes, count);
            digest.update({bytes, count});
            return std::fwrite(bytes, 1, count, out.get()) == count;
        };
        bool ok = platform::seek_file(in, task.data_offset) == 0;
        std::uint64_t left = task.file.compressed_size;
        Inflater inflater;
        auto& stream = inflater.stream;
        ok = ok && inflater.ready;
        bool ended = task.file.method == 0 && left == 0;
        while (ok && !ended) {
            if (!go_on()) {
                ok = false;
                break;
            }
            if (stream.avail_in == 0) {
                if (left == 0) {
                    ok = false;  // the data ends before its stream does
                    break;
                }
                const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(left, input.size()));
                if (std::fread(input.data(), 1, count, in) != count) {
                    ok = false;
                    break;
                }
                left -= count;
                stream.next_in = input.data();
                stream.avail_in = static_cast<uInt>(count);
            }
            if (task.file.method == 0) {
                ok = emit(stream.next_in, stream.avail_in);
                stream.avail_in = 0;
                ended = left == 0;
                continue;
            }
            stream.next_out = output.data();
            stream.avail_out = static_cast<uInt>(output.size());
            const auto result = inflate(&stream, Z_NO_FLUSH);
            if (result != Z_OK && result != Z_STREAM_END) {
                ok = false;
                break;
            }
            ok = emit(output.data(), output.size() - stream.avail_out);
            ended = result == Z_STREAM_END;
        }
        // Exactly the bytes the header promised, and not one compressed byte left over.
        ok = ok && written == task.size && crc == task.file.crc && left == 0 && stream.avail_in == 0;
        const bool closed = std::fclose(out.release()) == 0;
        if (!ok || !closed) {
            fs::remove(task.file.file, error);
            return false;
        }
        task.file.digest = WrittenDigest{digest.hex(), written};
        return true;
    }

    // Takes tasks until told to stop; with until_empty, also returns once none is waiting.
    void work(bool until_empty = false) {
        File in;
        std::vector<std::uint8_t> input(kChunk);
        std::vector<std::uint8_t> output(kChunk);
        std::unique_lock lock(mutex);
        for (;;) {
            if (until_empty && tasks.empty()) return;
            wake.wait(lock, [this] { return stopping || !tasks.empty(); });
            if (stopping || !go_on()) return;
            auto task = std::move(tasks.front());
            tasks.pop_front();
            lock.unlock();
            if (!in) in = open_unbuffered(package);
            const bool unpacked = in && unpack(in.get(), task, input, output);
            if (unpacked && write_back) write_back->add(task.file.file);
            lock.lock();
            if (unpacked) done.push_back(std::move(task.file));
        }
    }
};

EarlyUnpack::EarlyUnpack(fs::path folder, JobControl* control) : state_(std::make_shared<State>()) {
    state_->folder = std::move(folder);
    state_->control = control;
}

EarlyUnpack::~EarlyUnpack() {
    state_->dropped = true;
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
        state_->tasks.clear();
    }
    state_->wake.notify_all();
    for (auto& worker : workers_) worker.join();
}

void EarlyUnpack::written(const fs::path& package, std::uint64_t size, std::uint64_t total) {
    auto& state = *state_;
    // A download that starts over, or goes to another file, may bring other bytes than were read.
    if ((!state.package.empty() && state.package != package) || size < state.size) {
        state.gave_up = true;
        state.dropped = true;
        return;
    }
    if (state.gave_up) return;
    // Set once, before any task: the threads read it.
    if (state.package.empty()) state.package = package;
    state.size = size;
    if (total == 0) return;  // no room can be kept for the rest of a download of unknown size
    std::vector<Task> found;
    state.gave_up = !state.parse(total, found);
    if (found.empty()) return;
    if (workers_.empty()) {
        state.write_back = std::make_unique<WriteBack>();
        const auto count = std::max(1u, std::min(std::thread::hardware_concurrency(), kMaxWorkers));
        try {
            while (workers_.size() < count) workers_.emplace_back([state = state_] { state->work(); });
        } catch (const std::system_error&) {
            // Fewer threads only do less ahead.
        }
        if (workers_.empty()) {
            state.gave_up = true;
            return;
        }
    }
    {
        std::lock_guard lock(state.mutex);
        for (auto& task : found) state.tasks.push_back(std::move(task));
    }
    state.wake.notify_all();
}

std::vector<EarlyFile> EarlyUnpack::finish() {
    auto& state = *state_;
    // Every entry found has all its bytes here: this thread helps with those still waiting.
    if (!workers_.empty()) state.work(true);
    {
        std::lock_guard lock(state.mutex);
        state.stopping = true;
        state.tasks.clear();
    }
    state.wake.notify_all();
    for (auto& worker : workers_) worker.join();
    workers_.clear();
    if (state.dropped) return {};
    std::vector<EarlyFile> files;
    for (auto& file : state.done) {
        if (state.names[file.name] == 1) files.push_back(std::move(file));
    }
    state.done.clear();
    return files;
}

}  // namespace vortelin

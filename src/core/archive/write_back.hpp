#pragma once

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>

namespace vortelin {

// Starts writing unpacked files to the disk while the unpack goes on, on a thread of its own: the
// threads that inflate never wait for the disk, and the flush before the move step finds the data
// mostly written. Files still waiting when it is dropped are left to that flush (or to the staging
// folder's removal, after a cancel). Does nothing where the system cannot start a write-back.
class WriteBack {
  public:
    WriteBack();
    ~WriteBack();
    WriteBack(const WriteBack&) = delete;
    WriteBack& operator=(const WriteBack&) = delete;

    // A written, closed file.
    void add(std::filesystem::path file);

  private:
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::filesystem::path> waiting_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace vortelin

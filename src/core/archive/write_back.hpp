#pragma once

#include <filesystem>
#include <memory>

namespace vortelin {

// Starts writing unpacked files to the disk while the unpack goes on, on a thread of its own: the
// threads that inflate never wait for the disk, and the flush before the move step finds the data
// mostly written. Dropping it waits for nothing: files still waiting are left to that flush (or to
// the staging folder's removal, after a cancel), and the thread ends the call it is in (on a busy
// disk one can wait a long while for room in the disk's queue) on its own. Does nothing where the
// system cannot start a write-back.
class WriteBack {
  public:
    WriteBack();
    ~WriteBack();
    WriteBack(const WriteBack&) = delete;
    WriteBack& operator=(const WriteBack&) = delete;

    // A written, closed file.
    void add(std::filesystem::path file);

  private:
    struct Queue;
    std::shared_ptr<Queue> queue_;  // shared with the thread; none when it did not start
};

}  // namespace vortelin

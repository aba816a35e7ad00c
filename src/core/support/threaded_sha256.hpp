#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace vortelin {

// A SHA-256 taken on a thread of its own: update() only copies the bytes into a bounded queue, so
// the thread that receives a download and the hash of it run side by side. The thread starts with
// the first bytes; where it cannot start, update() hashes them itself.
class ThreadedSha256 {
  public:
    ThreadedSha256();
    ~ThreadedSha256();  // drops what is still queued
    ThreadedSha256(ThreadedSha256&&) noexcept;
    ThreadedSha256& operator=(ThreadedSha256&&) noexcept;

    void update(std::span<const std::uint8_t> bytes);
    // 64 lowercase hexadecimal digits, once every byte given is hashed. Ends the digest.
    std::string hex();

  private:
    struct Worker;
    std::unique_ptr<Worker> worker_;
};

}  // namespace vortelin

#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace vortelin {

// A SHA-256 digest computed piece by piece, so a download is hashed while it arrives.
class Sha256 {
  public:
    Sha256();
    ~Sha256();
    Sha256(Sha256&&) noexcept;
    Sha256& operator=(Sha256&&) noexcept;

    void update(std::span<const std::uint8_t> bytes);
    // 64 lowercase hexadecimal digits, the high digit of each byte first. Ends the digest.
    std::string hex();

  private:
    struct Context;
    std::unique_ptr<Context> context_;
};

std::string sha256_hex(std::span<const std::uint8_t> bytes);

}  // namespace vortelin

#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include "support/outcome.hpp"

struct zip;
struct zip_file;

namespace vortelin {

// One entry opened for reading. Reading to the end (until 0) is what makes libzip compare the CRC.
class ZipEntryReader {
  public:
    // The number of bytes placed in buffer; 0 at the end of the entry.
    Outcome<std::size_t> read(std::span<std::uint8_t> buffer);

  private:
    friend class ZipArchive;
    struct Close {
        void operator()(zip_file* file) const;
    };
    explicit ZipEntryReader(zip_file* file) : file_(file) {}
    std::unique_ptr<zip_file, Close> file_;
};

struct ZipEntryInfo {
    std::string name;  // as libzip reports it: UTF-8, legacy code-page names converted
    std::uint64_t size = 0;
    // As the central directory has them; what an entry unpacked from elsewhere must match.
    std::uint64_t compressed_size = 0;
    std::uint32_t crc = 0;
    std::uint16_t method = 0;  // 0 stored, 8 deflated
    bool encrypted = false;
};

// A read-only ZIP archive over bytes held by the caller (which must outlive it) or over a file.
// Failure texts are descriptions beginning "invalid Zip archive: ", "unsupported Zip archive: " or
// "i/o error: ". One archive must not be used by two threads at once; open one per thread.
class ZipArchive {
  public:
    static Outcome<ZipArchive> open(std::span<const std::uint8_t> bytes);
    static Outcome<ZipArchive> open(const std::filesystem::path& file);

    std::uint64_t entry_count() const;
    // Name and uncompressed size, from the central directory.
    Outcome<ZipEntryInfo> entry_info(std::uint64_t index) const;
    // The name as libzip reports it: UTF-8, legacy code-page names converted.
    Outcome<std::string> entry_name(std::uint64_t index) const;
    // Opens the entry without a password: encrypted entries and unknown methods fail here.
    Outcome<ZipEntryReader> open_entry(std::uint64_t index) const;

  private:
    struct Discard {
        void operator()(zip* archive) const;
    };
    explicit ZipArchive(zip* archive) : archive_(archive) {}
    std::unique_ptr<zip, Discard> archive_;
};

}  // namespace vortelin

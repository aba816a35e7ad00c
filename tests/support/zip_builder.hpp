#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vortelin::testing {

// Builds a real ZIP archive in memory with libzip's writer. Entries keep the order they were added
// in and their names exactly as given (a name ending in "/" or "\" makes a directory entry).
class ZipBuilder {
  public:
    ZipBuilder& file(std::string name, std::string content);    // deflated
    ZipBuilder& stored(std::string name, std::string content);  // no compression
    ZipBuilder& folder(std::string name);
    ZipBuilder& encrypted(std::string name, std::string content);  // AES-256 behind a password
    std::string build() const;

  private:
    enum class Kind { Deflated, Stored, Encrypted };
    struct Entry {
        std::string name;
        std::string content;
        Kind kind;
    };
    std::vector<Entry> entries_;
};

// Replaces every occurrence of from by to (same length), to damage an archive on purpose.
std::string patched(std::string bytes, std::string_view from, std::string_view to);

// Sets the compression method of every entry in both the local and the central headers.
std::string with_method(std::string bytes, unsigned method);

// Sets the uncompressed size that every entry declares, in both the local and the central headers,
// leaving its data as it is: an archive that lies about what its data inflates to.
std::string with_declared_size(std::string bytes, std::uint32_t size);

}  // namespace vortelin::testing

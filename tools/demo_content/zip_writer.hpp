#pragma once

#include <span>
#include <string>

#include "support/outcome.hpp"

namespace vortelin::demo {

// A name ending in "/" is a directory entry; any other is a file with the given bytes.
struct ZipEntry {
    std::string name;
    std::string content;
};

// A ZIP archive in memory, entries in the given order, files deflated. Every entry carries the
// same fixed time and Unix mode, so the same entries always give the same bytes.
Outcome<Bytes> make_zip(std::span<const ZipEntry> entries);

}  // namespace vortelin::demo

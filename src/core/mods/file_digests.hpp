#pragma once

// What each file a mod placed held when it was installed, kept by the launcher beside the installed
// record: BepInEx/vortelin-digests.json,
//   {"<mod id>": {"order": N, "files": {"<file as recorded>": {"sha256": "...", "size": N}}}}.
// "order" grows with every install, so of two mods that placed one file the higher one's copy is
// the file's. A mod without an entry (installed by an older launcher, or cut off between the steps
// below) is simply not checkable; an entry is only ever there for the install it describes: an
// install takes the mod's entry away before its move step and writes the new one with the record.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "support/outcome.hpp"

namespace vortelin {

struct FileDigest {
    std::string sha256;  // 64 lowercase hex digits
    std::uint64_t size = 0;
    friend bool operator==(const FileDigest&, const FileDigest&) = default;
};

struct ModDigests {
    std::uint64_t order = 0;
    std::map<std::string, FileDigest> files;  // keyed by the file as the record spells it
    friend bool operator==(const ModDigests&, const ModDigests&) = default;
};

using DigestBook = std::map<std::string, ModDigests>;  // mod id -> its digests

std::filesystem::path digests_path(const std::filesystem::path& folder);

// Never fails: a missing or unreadable file reads as no digests; entries that are not of the form
// above are left out.
DigestBook read_digests(const std::filesystem::path& folder);
std::string digests_text(const DigestBook& book);
// Written beside and renamed over.
Outcome<void> write_digests_text(const std::filesystem::path& folder, std::string_view text);

// The file's text with the mod's entry set to these files. A new install goes on top of every other
// mod (order none: one above the highest); a repair keeps the order the mod had, as it puts back
// only what was its own.
std::string digests_text_with(const std::filesystem::path& folder, const std::string& id,
                              std::map<std::string, FileDigest> files, std::optional<std::uint64_t> order);
// The file's text without the mod's entry.
std::string digests_text_without(const std::filesystem::path& folder, const std::string& id);
// Takes the mod's entry away; nothing is written when it has none.
Outcome<void> forget_digests(const std::filesystem::path& folder, const std::string& id);

}  // namespace vortelin

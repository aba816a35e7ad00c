#pragma once

// The community's signed list of targets: what catalog.json and manifest.json of a content folder
// publish (every mod package, game package and plugin file), each with its path below files/,
// SHA-256 and size, a number one higher than the list it replaces, and an expiry. Launchers that
// trust the release key install only what it names (src/core/mods/signed_targets.hpp reads it).

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "signing.hpp"
#include "support/outcome.hpp"

namespace vortelin::signing {

struct TargetFile {
    std::string path;  // below files/, as catalog.json or manifest.json spells it
    std::string sha256;
    std::uint64_t size = 0;
};

// The files the content folder's catalog.json (mods and games) and manifest.json (plugins) name,
// read from files/ and hashed. A digest in the catalog or manifest that is not the file's fails,
// naming both: the list is made of the files, and launchers would refuse the mismatch.
Outcome<std::vector<TargetFile>> published_targets(const std::filesystem::path& content);

// targets.json's text: {"expires", "targets": {path: {"sha256", "size"}}, "version"}, keys in byte
// order, two-space indentation, a final line end.
std::string targets_document(const std::vector<TargetFile>& targets, std::uint64_t version,
                             std::int64_t expires);

// One more than the number of the content folder's targets.json; 1 when there is none.
Outcome<std::uint64_t> next_targets_version(const std::filesystem::path& content);

// "YYYY-MM-DDTHH:MM:SSZ"
std::string utc_time(std::int64_t seconds);

// Writes targets.json and targets.json.minisig into the content folder (each replaced whole), the
// signature's trusted comment naming targets.json.
Outcome<void> write_signed_targets(const SecretKey& key, const std::filesystem::path& content,
                                   const std::vector<TargetFile>& targets, std::uint64_t version,
                                   std::int64_t expires, std::int64_t signing_time);

}  // namespace vortelin::signing

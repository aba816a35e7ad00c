#include "check_command.hpp"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "mods/file_check.hpp"
#include "mods/file_digests.hpp"
#include "mods/hash_files.hpp"
#include "mods/installed_record.hpp"
#include "support/files.hpp"

namespace vortelin::bench {
namespace {

// Bytes that do not compress, in blocks of one random megabyte shifted per file.
std::string block(std::mt19937& random, std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i + 4 <= size; i += 4) {
        const auto value = random();
        std::memcpy(bytes.data() + i, &value, 4);
    }
    return bytes;
}

}  // namespace

int check_setup_command(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: vortelin-bench check-setup FOLDER MB\n");
        return 2;
    }
    const auto folder = path_from_utf8(argv[2]);
    const std::uint64_t total = std::stoull(argv[3]) * 1'000'000;
    std::mt19937 random(7);
    std::vector<std::pair<std::string, std::uint64_t>> files;
    // Half in four large files (a game copy's data), half in files of 64 KB to 4 MB.
    for (int i = 0; i < 4; ++i)
        files.emplace_back("Among Us_Data/data" + std::to_string(i) + ".assets", total / 8);
    std::uint64_t small = 0;
    for (int i = 0; small < total / 2; ++i) {
        const std::uint64_t size = 64'000ull << (i % 7);
        files.emplace_back("BepInEx/plugins/mod/part" + std::to_string(i) + ".dll", size);
        small += size;
    }
    const auto megabyte = block(random, 1 << 20);
    std::vector<std::string> names;
    for (const auto& [name, size] : files) {
        const auto path = folder / path_from_utf8(name);
        if (!create_folders(path.parent_path())) return 1;
        std::string bytes;
        bytes.reserve(size);
        for (std::uint64_t at = 0; at < size; at += megabyte.size()) {
            const auto shift = (at / megabyte.size() + names.size()) % megabyte.size();
            bytes.append(megabyte.substr(shift) + megabyte.substr(0, shift), 0,
                         std::min<std::uint64_t>(megabyte.size(), size - at));
        }
        if (!write_file(path, bytes)) return 1;
        names.push_back(name);
    }
    if (!record_installed_files(folder, "bench", names)) return 1;
    std::vector<FileToHash> to_hash;
    for (const auto& name : names) to_hash.push_back({folder / path_from_utf8(name), std::nullopt});
    auto hashed = hash_files(to_hash, "bench", nullptr);
    if (!hashed) return 1;
    std::map<std::string, FileDigest> digests;
    for (std::size_t i = 0; i < names.size(); ++i) digests[names[i]] = (*hashed)[i].digest;
    if (!write_digests_text(folder, digests_text_with(folder, "bench", std::move(digests), std::nullopt)))
        return 1;
    std::printf("%zu files, %.1f MB\n", names.size(), static_cast<double>(total) / 1e6);
    return 0;
}

int check_command(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: vortelin-bench check FOLDER\n");
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    JobControl control;
    const auto checked = check_installed_files(path_from_utf8(argv[2]), &control);
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!checked) {
        std::fprintf(stderr, "%s\n", checked.error().c_str());
        return 1;
    }
    for (const auto& [id, check] : *checked) std::printf("%s: %s\n", id.c_str(), check.text().c_str());
    std::printf("check: %.3f s\n", seconds);
    return 0;
}

}  // namespace vortelin::bench

#include "install/jobs_in_flight.hpp"

#include <algorithm>
#include <charconv>
#include <optional>

#include "platform/os.hpp"
#include "support/files.hpp"
#include "support/folder_key.hpp"
#include "support/sha256.hpp"

namespace vortelin {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kNotesFolder = "jobs-in-flight";
constexpr std::string_view kNoteSuffix = ".txt";
// A note holds one path.
constexpr std::size_t kNoteLimit = 64 * 1024;

std::string absolute_text(const fs::path& folder) {
    std::error_code error;
    const auto absolute = fs::absolute(folder, error);
    return utf8_from_path(error ? folder : absolute);
}

fs::path note_of(const fs::path& config, const fs::path& folder) {
    const auto key = folder_key(absolute_text(folder), platform::kWindows);
    const auto digest = sha256_hex({reinterpret_cast<const std::uint8_t*>(key.data()), key.size()});
    return config / path_from_utf8(kNotesFolder) /
           path_from_utf8(digest.substr(0, 32) + std::string(kNoteSuffix));
}

// The writer of "<note>.part-<pid>-<n>", a note being written beside its place.
std::optional<unsigned long> writer_of_part(std::string_view name) {
    const auto part = name.find(".part-");
    if (part == std::string_view::npos) return std::nullopt;
    name.remove_prefix(part + 6);
    unsigned long pid = 0;
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
    if (error != std::errc() || end == name.data()) return std::nullopt;
    return pid;
}

}  // namespace

void note_job_in_flight(const ConfigFolder& config, const fs::path& folder) {
    if (!config) return;
    const auto note = note_of(*config, folder);
    if (!create_folders(note.parent_path())) return;
    (void)replace_file(note, absolute_text(folder));
}

void clear_job_in_flight(const ConfigFolder& config, const fs::path& folder) {
    if (!config) return;
    std::error_code ignored;
    fs::remove(note_of(*config, folder), ignored);
}

std::vector<fs::path> folders_with_jobs_in_flight(const ConfigFolder& config) {
    std::vector<fs::path> folders;
    if (!config) return folders;
    std::error_code error;
    for (fs::directory_iterator entry(*config / path_from_utf8(kNotesFolder), error), end;
         !error && entry != end; entry.increment(error)) {
        const auto name = utf8_from_path(entry->path().filename());
        if (!name.ends_with(kNoteSuffix)) {
            // A note cut off while it was written beside its place, by a launcher that has ended.
            if (const auto writer = writer_of_part(name); writer && !platform::process_running(*writer)) {
                std::error_code ignored;
                fs::remove(entry->path(), ignored);
            }
            continue;
        }
        const auto text = read_text_file(entry->path(), kNoteLimit);
        if (!text || text->empty()) continue;
        folders.push_back(path_from_utf8(*text));
    }
    std::sort(folders.begin(), folders.end());
    return folders;
}

}  // namespace vortelin

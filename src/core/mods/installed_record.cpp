#include "mods/installed_record.hpp"

#include <chrono>
#include <nlohmann/json.hpp>

#include "archive/entry_path.hpp"
#include "install/placement.hpp"
#include "platform/missing.hpp"
#include "platform/os.hpp"
#include "support/checked_read.hpp"
#include "support/files.hpp"
#include "support/json_text.hpp"
#include "support/text.hpp"

namespace vortelin {
namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

struct RecordRead {
    json value = json::object();
    bool unreadable = false;  // a file is there, but it did not read or parse
};

// Far more than any real record (thousands of files); a longer file reads as unreadable.
constexpr std::size_t kRecordLimit = 16 * 1024 * 1024;

RecordRead read_record(const fs::path& folder) {
    const auto path = installed_record_path(folder);
    auto text = read_text_file_checked(path, kRecordLimit);
    if (!text) {
        // Nothing there, or no file (a folder, a FIFO): nothing to keep aside. A file that would
        // not read is.
        const auto code = text.error().code;
        return {json::object(), !platform::is_missing(code) && code != ReadRefusal::NotRegularFile};
    }
    // Numbers under keys of others are written back as they came, even where JSON cannot hold them.
    auto value = parse_json_keeping_numbers(*text);
    if (!value) return {json::object(), true};
    return {std::move(*value), false};
}

std::int64_t seconds_now() {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
}

// A name beside the record that no file has yet, for an unreadable record kept aside.
std::string free_unreadable_name(const fs::path& folder) {
    const auto stem = "vortelin-installed.unreadable-" + std::to_string(seconds_now());
    for (int attempt = 1;; ++attempt) {
        auto name = attempt == 1 ? stem + ".json" : stem + "-" + std::to_string(attempt) + ".json";
        std::error_code error;
        if (!fs::exists(fs::symlink_status(installed_record_path(folder).parent_path() / path_from_utf8(name),
                                           error)))
            return name;
    }
}

// Moves an unreadable record aside under a name no other file has, rather than overwriting it.
Outcome<void> keep_unreadable_record(const fs::path& folder) {
    const auto record = installed_record_path(folder);
    const auto backup = record.parent_path() / path_from_utf8(free_unreadable_name(folder));
    std::error_code error;
    fs::rename(record, backup, error);
    if (error) return Failure("could not write the register: " + describe_os_error(error));
    return {};
}

// Why a recorded file cannot go, or none when it can; gone (or never there) when nothing stands at
// it. A link on the way is never followed: what lies behind it is not the game folder's.
struct Standing {
    bool there = false;
    std::optional<std::string> blocked;
};
Standing standing_of(const fs::path& folder, const std::vector<std::string_view>& components) {
    auto path = folder;
    for (std::size_t i = 0; i < components.size(); ++i) {
        path /= path_from_utf8(components[i]);
        const auto kind = platform::path_kind(path);
        const bool last = i + 1 == components.size();
        if (kind == platform::PathKind::Missing) return {};
        if (kind == platform::PathKind::Link) return {true, link_refusal(path)};
        if (!last && kind == platform::PathKind::File) return {};
        // Folders are never deleted, not even empty ones, so a folder where a recorded file was
        // stays in the way of the removal.
        if (last && kind == platform::PathKind::Folder)
            return {true, std::string("a folder is in its place")};
    }
    return {true, std::nullopt};
}

}  // namespace

fs::path installed_record_path(const fs::path& folder) {
    return folder / "BepInEx" / "vortelin-installed.json";
}

json read_installed_record(const fs::path& folder) {
    return read_record(folder).value;
}

Outcome<void> write_installed_record(const fs::path& folder, const json& record) {
    const auto path = installed_record_path(folder);
    if (auto made = create_folders(path.parent_path()); !made) {
        return Failure("could not write the register: " + naming(path.parent_path(), made.error()));
    }
    // Written beside and renamed over: a crash or a full disk never leaves half a record.
    if (auto written = replace_file(path, to_pretty_json(record)); !written) {
        return Failure("could not write the register: " + naming(path, written.error()));
    }
    return {};
}

std::set<std::string> installed_mod_ids(const fs::path& folder) {
    std::set<std::string> ids;
    const auto record = read_installed_record(folder);
    if (!record.is_object()) return ids;
    for (const auto& [key, value] : record.items()) ids.insert(key);
    return ids;
}

Outcome<void> record_installed_files(const fs::path& folder, const std::string& id,
                                     const std::vector<std::string>& files) {
    auto text = merged_record_text(folder, id, files);
    if (!text) return Failure(std::move(text.error()));
    return write_installed_record_text(folder, *text);
}

Outcome<std::string> merged_record_text(const fs::path& folder, const std::string& id,
                                        const std::vector<std::string>& files) {
    auto record = read_record(folder);
    // Left as it is, such a record would hold the mod nowhere: its files could never be removed.
    if (!record.value.is_object()) {
        return Failure("could not write the register: " +
                       naming(installed_record_path(folder), "it holds JSON that is not an object"));
    }
    record.value[id] = files;
    return to_pretty_json(record.value);
}

Outcome<void> write_installed_record_text(const fs::path& folder, std::string_view text) {
    if (read_record(folder).unreadable) {
        if (auto kept = keep_unreadable_record(folder); !kept) return kept;
    }
    const auto path = installed_record_path(folder);
    if (auto made = create_folders(path.parent_path()); !made) {
        return Failure("could not write the register: " + naming(path.parent_path(), made.error()));
    }
    if (auto written = replace_file(path, text); !written) {
        return Failure("could not write the register: " + naming(path, written.error()));
    }
    return {};
}

Outcome<FinalFile> record_final_file(const fs::path& folder, const std::string& id,
                                     const std::vector<std::string>& files) {
    auto text = merged_record_text(folder, id, files);
    if (!text) return Failure(std::move(text.error()));
    FinalFile file{"BepInEx/vortelin-installed.json",
                   std::move(*text),
                   FinalFile::OnFailure::FailCommit,
                   {},
                   "could not write the register: "};
    if (read_record(folder).unreadable) file.keep_old_as = "BepInEx/" + free_unreadable_name(folder);
    return file;
}

Outcome<FinalFile> record_final_file(const fs::path& folder,
                                     const std::map<std::string, std::vector<std::string>>& files,
                                     const std::vector<std::string>& gone) {
    auto record = read_record(folder);
    if (!record.value.is_object()) {
        return Failure("could not write the register: " +
                       naming(installed_record_path(folder), "it holds JSON that is not an object"));
    }
    for (const auto& id : gone) record.value.erase(id);
    for (const auto& [id, names] : files) record.value[id] = names;
    FinalFile file{"BepInEx/vortelin-installed.json",
                   to_pretty_json(record.value),
                   FinalFile::OnFailure::FailCommit,
                   {},
                   "could not write the register: "};
    if (record.unreadable) file.keep_old_as = "BepInEx/" + free_unreadable_name(folder);
    return file;
}

std::string removal_text(const ModRemoval& removal) {
    auto text = counted(removal.removed, "file", "files") + " removed";
    if (removal.complete()) return text;
    return text + ", " + std::to_string(removal.not_removed) + " could not be removed (" +
           removal.first_failure + ")";
}

Outcome<RemovalPlan> plan_mod_removal(const std::string& id, const fs::path& folder) {
    auto record = read_installed_record(folder);
    const auto not_recorded = [&] { return Failure(id + " is not in the register"); };
    if (!record.is_object()) return not_recorded();
    const auto entry = record.find(id);
    if (entry == record.end() || !entry->is_array()) return not_recorded();

    std::vector<std::string> files;
    for (const auto& element : *entry) {
        if (element.is_string()) files.push_back(element.get<std::string>());
    }
    if (files.empty()) return not_recorded();

    // Two spellings of one file ("a\b.dll", "a/./b.dll") are one claim.
    std::set<std::string> shared;
    for (const auto& [key, value] : record.items()) {
        if (key == id || !value.is_array()) continue;
        for (const auto& element : value) {
            if (!element.is_string()) continue;
            if (auto landing = landing_name(element.get<std::string>())) shared.insert(std::move(*landing));
        }
    }

    RemovalPlan plan;
    std::set<std::string> taken;
    auto kept = json::array();
    for (const auto& file : files) {
        const auto landing = landing_name(file);
        if (!landing || shared.contains(*landing)) continue;
        // The record is a file in the game folder anyone can edit: a recorded name that would
        // leave the folder, or that names the launcher's own files, is not followed.
        const auto components = mod_file_components(file);
        if (!components || !join_inside(folder, *components)) continue;
        const auto standing = standing_of(folder, *components);
        if (standing.blocked) {
            // Still there: it stays recorded, so the player is told and a later removal can take it.
            if (plan.stays.not_removed++ == 0) plan.stays.first_failure = file + ": " + *standing.blocked;
            kept.push_back(file);
        } else if (standing.there && taken.insert(*landing).second) {
            plan.files.push_back(file);
        }
    }
    if (kept.empty()) {
        record.erase(id);
    } else {
        record[id] = std::move(kept);
    }
    plan.record = to_pretty_json(record);
    return plan;
}

}  // namespace vortelin

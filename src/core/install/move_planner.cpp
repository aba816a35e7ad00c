#include "install/move_planner.hpp"

#include <map>
#include <set>
#include <string_view>

#include "archive/entry_path.hpp"
#include "platform/os.hpp"
#include "support/files.hpp"

namespace vortelin {
namespace fs = std::filesystem;

namespace {

using Components = std::vector<std::string_view>;

Components first(const Components& components, std::size_t count) {
    return Components(components.begin(), components.begin() + static_cast<std::ptrdiff_t>(count));
}

std::string joined(const Components& components) {
    std::string text;
    for (const auto component : components) {
        if (!text.empty()) text += '/';
        text += component;
    }
    return text;
}

std::optional<platform::FileIdentity> identity_of(const fs::path& path) {
    return platform::file_identity(platform::without_length_limit(path));
}

// The folders a move step needs, each looked at once however many files it holds: those missing
// are made by the step (and taken away again if it is undone), a file in the way of one fails the
// job before anything has changed.
class FolderSurvey {
  public:
    explicit FolderSurvey(const fs::path& target) : target_(target) {}

    // The first `count` components must be a folder. name starts the failure text.
    Outcome<void> need(const Components& components, std::size_t count, const std::string& name) {
        for (std::size_t depth = 1; depth <= count; ++depth) {
            const auto prefix = first(components, depth);
            const auto key = landing_key(prefix);
            if (missing_.contains(key)) continue;
            bool missing = depth > 1 && is_missing(components, depth - 1);
            if (!missing) {
                const auto path = join_inside(target_, prefix);
                if (!path) return Failure(name + ": not a path inside the folder");
                std::error_code error;
                // The move step follows no link: one where a folder belongs fails the job at once.
                if (platform::path_kind(*path) == platform::PathKind::Link)
                    return Failure(link_refusal(*path));
                const auto status = fs::status(platform::without_length_limit(*path), error);
                if (!fs::is_directory(status)) {
                    if (fs::exists(status) || fs::exists(fs::symlink_status(*path, error))) {
                        return Failure(name + ": " +
                                       describe_os_error(std::make_error_code(std::errc::file_exists)));
                    }
                    missing = true;
                }
            }
            missing_.emplace(key, missing);
            if (missing) made_.push_back(joined(prefix));
        }
        return {};
    }
    // Whether the folder of the first `count` components is one the step makes.
    bool is_missing(const Components& components, std::size_t count) const {
        if (count == 0) return false;
        const auto found = missing_.find(landing_key(first(components, count)));
        return found != missing_.end() && found->second;
    }
    // In the order found: each after its parent.
    const std::vector<std::string>& made() const { return made_; }

  private:
    const fs::path& target_;
    std::map<std::string, bool> missing_;  // landing key -> missing
    std::vector<std::string> made_;
};

// The package's folders as a tree, by landing key ("" is the target itself), and its files.
class PackageTree {
  public:
    struct Folder {
        std::string relative;
        std::vector<std::string> children;  // keys, in the order found
    };

    PackageTree() { folders_.emplace("", Folder{}); }

    void add_folder(const Components& components, std::size_t count) {
        std::string parent;
        for (std::size_t depth = 1; depth <= count; ++depth) {
            const auto prefix = first(components, depth);
            auto key = landing_key(prefix);
            if (folders_.emplace(key, Folder{joined(prefix), {}}).second)
                folders_.at(parent).children.push_back(key);
            parent = std::move(key);
        }
    }
    void add_file(const Components& components) {
        add_folder(components, components.size() - 1);
        files_.insert(landing_key(components));
    }
    const Folder& folder(const std::string& key) const { return folders_.at(key); }
    bool has_folder(const std::string& key) const { return folders_.contains(key); }
    bool has_file(const std::string& key) const { return files_.contains(key); }

  private:
    std::map<std::string, Folder> folders_;
    std::set<std::string> files_;
};

// Whether a folder of the target holds nothing but files the step replaces or takes away, and
// folders of which the same is true: swapped whole, it loses nothing of anyone else's.
class Ownership {
  public:
    Ownership(const fs::path& target, const PackageTree& tree, const std::set<std::string>& retired)
        : target_(target), tree_(tree), retired_(retired) {}

    bool owned(const std::string& key) {
        if (const auto known = owned_.find(key); known != owned_.end()) return known->second;
        const bool result = look(key);
        owned_.emplace(key, result);
        return result;
    }

  private:
    bool look(const std::string& key) {
        const auto& relative = tree_.folder(key).relative;
        const auto components = components_inside(relative);
        if (!components || components->empty()) return false;
        const auto path = join_inside(target_, *components);
        if (!path) return false;
        // A link is not a folder of ours to swap.
        const auto identity = identity_of(*path);
        if (!identity || !identity->folder) return false;
        std::error_code error;
        for (fs::directory_iterator entry(platform::without_length_limit(*path), error), end;
             !error && entry != end; entry.increment(error)) {
            const auto name = utf8_from_path(entry->path().filename());
            auto child = *components;
            child.push_back(name);
            const auto child_key = landing_key(child);
            std::error_code status_error;
            const auto status = entry->symlink_status(status_error);
            if (fs::is_regular_file(status)) {
                if (!tree_.has_file(child_key) && !retired_.contains(child_key)) return false;
            } else if (fs::is_directory(status)) {
                if (!tree_.has_folder(child_key) || !owned(child_key)) return false;
            } else {
                return false;
            }
        }
        return !error;
    }

    const fs::path& target_;
    const PackageTree& tree_;
    const std::set<std::string>& retired_;
    std::map<std::string, bool> owned_;
};

}  // namespace

Outcome<MovePlan> plan_move_step(const MoveRequest& request) {
    MovePlan plan;
    auto& journal = plan.journal;
    journal.label = request.label;
    journal.final_files = request.final_files;
    const auto staged_files = request.staging / "files";
    // What stands at a path. The identity only matters for a swap; without swaps the cheaper look
    // serves (on Windows, reading an identity opens the file).
    const auto look_at = [&](const fs::path& path) -> std::optional<platform::FileIdentity> {
        if (request.can_swap) return identity_of(path);
        std::error_code error;
        const auto status = fs::symlink_status(platform::without_length_limit(path), error);
        if (!fs::exists(status)) return std::nullopt;
        return platform::FileIdentity{0, fs::is_directory(status)};
    };
    std::size_t asides = 0;
    const auto next_aside = [&] { return "replaced/" + std::to_string(asides++); };

    FolderSurvey survey(request.target);
    PackageTree tree;
    for (const auto& relative : request.folders) {
        const auto components = components_inside(relative);
        if (!components || components->empty()) continue;
        if (auto needed = survey.need(*components, components->size(), relative); !needed) {
            return Failure(std::move(needed.error()));
        }
        tree.add_folder(*components, components->size());
    }
    for (const auto& relative : request.files) {
        const auto components = components_inside(relative);
        if (!components || components->empty()) continue;
        if (auto needed = survey.need(*components, components->size() - 1, relative); !needed) {
            return Failure(std::move(needed.error()));
        }
        tree.add_file(*components);
    }
    std::set<std::string> retired_keys;
    for (const auto& relative : request.retired) {
        if (auto key = landing_name(relative)) retired_keys.insert(std::move(*key));
    }

    // Whole folders first, from the top: one that is missing moves in; one the step owns entirely
    // is swapped; otherwise its own folders are looked at.
    Ownership ownership(request.target, tree, retired_keys);
    std::set<std::string> moved;
    const auto decide = [&](const auto& self, const std::string& key) -> void {
        const auto& folder = tree.folder(key);
        const auto components = components_inside(folder.relative);
        if (!components || components->empty()) return;
        if (survey.is_missing(*components, components->size())) {
            journal.moves.push_back({"files/" + folder.relative, folder.relative, {}, std::nullopt});
            plan.move_names.push_back(folder.relative);
            moved.insert(key);
            return;
        }
        if (request.can_swap && ownership.owned(key)) {
            const auto staged = join_inside(staged_files, *components);
            const auto original = join_inside(request.target, *components);
            const auto staged_identity = staged ? identity_of(*staged) : std::nullopt;
            const auto original_identity = original ? identity_of(*original) : std::nullopt;
            if (staged_identity && original_identity && staged_identity->folder) {
                journal.moves.push_back({"files/" + folder.relative,
                                         folder.relative,
                                         {},
                                         JournalMove::Swap{staged_identity->id, original_identity->id}});
                plan.move_names.push_back(folder.relative);
                moved.insert(key);
                return;
            }
        }
        for (const auto& child : folder.children) self(self, child);
    };
    for (const auto& child : tree.folder("").children) decide(decide, child);
    const auto under_moved = [&](const Components& components, std::size_t count) {
        for (std::size_t depth = 1; depth <= count; ++depth) {
            if (moved.contains(landing_key(first(components, depth)))) return true;
        }
        return false;
    };

    for (const auto& relative : request.files) {
        const auto components = components_inside(relative);
        if (!components || components->empty()) continue;
        const auto parent = components->size() - 1;
        if (under_moved(*components, parent)) continue;
        JournalMove move{"files/" + relative, relative, {}, std::nullopt};
        // In a folder the step makes nothing is in the way: no need to look.
        if (!survey.is_missing(*components, parent)) {
            const auto to = join_inside(request.target, *components);
            if (!to) continue;
            // A folder in the way is not ours to move: the rename fails on it and names it.
            const auto original = look_at(*to);
            if (original && !original->folder) {
                if (auto refused = platform::refuses_replacement(*to)) {
                    return Failure(relative + ": " + describe_os_error(refused));
                }
                const auto staged = join_inside(staged_files, *components);
                const auto staged_identity = request.can_swap && staged ? identity_of(*staged) : std::nullopt;
                if (staged_identity) {
                    move.swap = JournalMove::Swap{staged_identity->id, original->id};
                } else {
                    move.aside = next_aside();
                }
            }
        }
        journal.moves.push_back(std::move(move));
        plan.move_names.push_back(relative);
    }
    for (const auto& relative : request.retired) {
        const auto components = components_inside(relative);
        // Also those in a folder swapped whole: taken aside first, they are not among what the
        // swapped-out folder must hold, so anything else found there after the swap is a stranger's.
        if (!components || components->empty()) continue;
        const auto path = join_inside(request.target, *components);
        if (!path) continue;
        // Folders stay, as a removal leaves them: other files may live in them.
        const auto identity = look_at(*path);
        if (!identity || identity->folder) continue;
        journal.retired.push_back({relative, next_aside()});
    }
    for (const auto& folder : survey.made()) {
        const auto components = components_inside(folder);
        if (components && !under_moved(*components, components->size())) journal.folders.push_back(folder);
    }
    if (asides > 0) {
        if (auto made = create_folders(request.staging / "replaced"); !made) {
            return Failure(naming(request.staging / "replaced", made.error()));
        }
    }
    return plan;
}

}  // namespace vortelin

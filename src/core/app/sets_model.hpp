#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/account_model.hpp"
#include "app/button_look.hpp"
#include "app/folder_model.hpp"
#include "app/installed_mods.hpp"
#include "app/job_view.hpp"
#include "app/mods_model.hpp"
#include "app/play_model.hpp"
#include "app/region_model.hpp"
#include "app/services.hpp"
#include "app/status_line.hpp"
#include "mods/set_plan.hpp"
#include "tasks/job_queue.hpp"

namespace vortelin {

// The sets section of the Mods tab, as the drawing shows it.
struct SetsLook {
    std::string name;
    std::string starts;  // "Starts 2027-01-08 19:00 UTC"; empty when the set names no time
    std::string note;
    // "Tonight: <set> — ready", "<set>: 3 to do (...)" or "<set>: cannot be had: ..."
    std::string line;
    Rgb line_colour;
    // Every reason the set cannot be had, when there is more than the line names.
    std::vector<std::string> cannot_have;
    // More than one set published: the player picks which one the section is about.
    std::vector<std::string> choices;
    std::size_t chosen = 0;
    // A pasted set is shown: this goes back to the server's ("Back to <set>").
    std::string back_text;
    ButtonLook get_ready;
    // The installed mods the set does not name, by name; and the tick box that removes them too.
    std::vector<std::string> not_in_set;
    bool remove_extras = false;
    bool remove_extras_enabled = false;
    // The folder matches the set and nothing is left to do: Play in Get ready's place, and "Ready
    // for <set>" once Get ready brought it there.
    bool offers_play = false;
    std::optional<std::string> ready_for;
    ButtonLook play;
    bool copy_enabled = false;
    bool paste_enabled = false;
};

// The short line the Region tab shows about the set.
struct SetLine {
    std::string text;
    Rgb colour;
    friend bool operator==(const SetLine&, const SetLine&) = default;
};

// One bar for a job of several steps: each step's own fraction placed in its share of the bar, the
// move step at the end. Cancel as the step allows.
JobView whole_job_view(const JobProgress& progress, bool cancel_requested);

// The community's sets (from the catalog answer) against the game folder: where the folder stands,
// "Get ready" that brings it to the chosen set in one job, and a host's set passed on as a code.
// Nothing here reads files: the plan is made from what the folder and mods models hold.
class SetsModel {
  public:
    // The models it reads and holds while "Get ready" changes the folder.
    struct Neighbours {
        FolderModel& folder;
        PlayModel& play;
        RegionModel& region;
        AccountModel& account;
        ModsModel& mods;
    };
    SetsModel(const Services& services, JobQueue& jobs, std::optional<StatusLine>& status,
              Neighbours neighbours);

    // --- views ---
    // The server published sets for this player: the Mods tab shows the section, the Region tab its
    // line. Without sets nothing shows anywhere.
    bool shown() const { return !account_.catalog_sets().empty(); }
    // The set the section is about: a pasted one, or the chosen server set. Only while shown().
    const ModSet* current_set() const;
    // The plan for the current set and the folder as the models hold it; recomputed only when the
    // catalog, the installed mods, the folder check or the set changed. None while not shown.
    const SetPlan* plan();
    SetsLook look();
    std::optional<SetLine> region_line();
    bool job_running() const { return job_.has_value(); }
    std::optional<JobView> job_view() const;

    // --- actions ---
    void choose_set(std::size_t index);
    void press_get_ready();
    void cancel_job();
    void set_remove_extras(bool remove) { remove_extras_ = remove; }
    // "Copy set code": the code of what this folder runs, for the clipboard; none when there is
    // nothing to copy (the status says why).
    std::optional<std::string> press_copy_code();
    // "Paste set code" with the clipboard's text: the pasted set replaces the shown one and is planned
    // like it; nothing changes in the folder until Get ready. A text that is no set code only sets
    // the status.
    void paste_code(std::string_view text);
    void forget_pasted();
    void press_play() { play_.press_play(); }

    // --- results ---
    // name: the set the job was for; folder: the folder text it was started from.
    void on_set_job(const std::string& name, const std::string& folder, Outcome<SetJobDone> message);

  private:
    FolderState folder_state();

    struct PlanKey {
        std::uint64_t catalog = 0;
        const InstalledMods* installed = nullptr;
        GameCheck check = GameCheck::NotChecked;
        std::optional<GameVersion> version;
        std::uint64_t set = 0;  // changes with the chosen or pasted set
        friend bool operator==(const PlanKey&, const PlanKey&) = default;
    };
    struct SetJobHandle {
        std::string name;
        std::string folder;
        JobHandle job;
    };

    const Services& services_;
    JobQueue& jobs_;
    std::optional<StatusLine>& status_;
    FolderModel& folder_;
    PlayModel& play_;
    RegionModel& region_;
    AccountModel& account_;
    ModsModel& mods_;
    std::size_t chosen_ = 0;
    std::optional<ModSet> pasted_;
    std::uint64_t set_generation_ = 0;
    bool remove_extras_ = false;
    // The set the last Get ready brought the folder to, and the folder: "Ready for <set>" shows
    // while that set is shown for that folder and the plan says it is ready.
    struct ReadyFor {
        std::string set;
        std::string folder;
    };
    std::optional<ReadyFor> ready_for_;
    // The set's name when the last Get ready's folder matches it now.
    std::optional<std::string> ready_for(const SetPlan& plan) const;
    Rgb line_colour(const SetPlan& plan) const;
    std::optional<PlanKey> plan_key_;
    // Keeps the installed mods the plan was made from alive, so their address keys nothing else.
    std::shared_ptr<const InstalledMods> planned_from_;
    SetPlan plan_;
    std::optional<SetJobHandle> job_;
};

}  // namespace vortelin

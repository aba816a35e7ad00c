#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/outcome.hpp"
#include "tasks/job_control.hpp"

namespace vortelin {

// The launcher replaced by a verified new version where it is, with a way back. Windows lets a
// running program's file be renamed (not deleted), so the running file goes aside, the new one takes
// its name (the installed path and its shortcuts stay right), and the new launcher removes the old
// file once its first frame is on screen. A new version that does not get that far is taken out and
// the old file put back, so the player is never left without a launcher that starts.

// The running program's file, kept aside beside it while the new version starts.
inline constexpr std::string_view kOldVersionSuffix = ".old";
// The new version's file after it failed to start, beside the program until an update takes over.
inline constexpr std::string_view kFailedVersionSuffix = ".failed";
// How the old launcher starts the new one: "<program> --finish-update". The option carries no path:
// the new launcher finds the old file beside itself and the marker in its settings folder, so no
// other program can start it to delete a file of its choosing.
inline constexpr std::string_view kFinishUpdateOption = "--finish-update";
std::filesystem::path old_version_file(const std::filesystem::path& program);
// The marker's name in the settings folder.
inline constexpr std::string_view kHandOffMarker = "update-hand-off";

struct SwappedIn {
    std::filesystem::path program;  // where the launcher is, now the new version
    std::filesystem::path aside;    // the old version's file
};

// Puts the verified file in the running program's place: the running file is renamed aside, the
// verified one renamed (or, from another volume, copied) in. Either it is done or the program is
// as it was.
Outcome<SwappedIn> swap_in_update(const std::filesystem::path& running,
                                  const std::filesystem::path& verified);
// Takes the new version out again (renamed to kFailedVersionSuffix) and the old file back into its place.
Outcome<void> put_back(const SwappedIn& swapped);

// The two launchers meet in a marker file in the settings folder, created once by whichever gets
// there first: the new one after its first frame ("ready"), or the old one when it stops waiting
// ("gave up"). So a new version that comes up late finds it was given up on and ends, instead of
// running beside the old one put back.
// Ended: the old one gave up early, as the new one ended before its first frame.
enum class HandOff { Ready, GaveUp, Ended };
// Whether the started new version has ended since; empty where that cannot be told.
using HasEnded = std::function<bool()>;
// The new launcher, after its first frame: true when it may go on; false when the old one gave up.
bool announce_first_frame(const std::filesystem::path& marker);
// The old launcher: waits for the new one's first frame until the bound, or until it has ended
// without one, then gives up.
HandOff wait_for_first_frame(const std::filesystem::path& marker, std::chrono::milliseconds bound,
                             JobControl* control, const HasEnded& ended = {});
// The new launcher: removes the old file once the old process has let go of it (Windows refuses to
// delete a running program's file), trying until the bound.
bool remove_when_free(const std::filesystem::path& file, std::chrono::milliseconds bound);

// Starts a program with arguments, not waiting for it; none when it could not start.
using StartProgram = std::function<std::optional<HasEnded>(const std::filesystem::path& program,
                                                           const std::vector<std::string>& arguments)>;

// The new launcher's side once its first frame is on screen: false when the old one gave up (this
// one should end at once); else the old file goes as soon as the old process lets go of it, and a
// version that failed at an earlier update goes too.
bool finish_update(const std::filesystem::path& program, const std::filesystem::path& marker,
                   std::chrono::milliseconds bound);

// The whole hand-off of the old launcher: swap, start the new version, wait for its first frame;
// when it does not come, the old file goes back and the text says why.
Outcome<void> restart_into_update(const std::filesystem::path& running, const std::filesystem::path& verified,
                                  const std::filesystem::path& marker, const std::string& version,
                                  const StartProgram& start, std::chrono::milliseconds bound,
                                  JobControl* control);

}  // namespace vortelin

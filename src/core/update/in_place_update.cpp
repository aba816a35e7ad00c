/*
 * Swaps the launcher's program file for a new version by renaming, and undoes the swap when the
 * new version does not show itself. The old process runs restart_into_update: it clears the
 * marker, swaps the files, starts the new program and polls for the marker. The new process runs
 * finish_update, which makes the marker and then tidies up. The two share nothing but the file
 * names beside the program and that marker, and whichever creates the marker first settles which
 * version stays.
 */
#include "update/in_place_update.hpp"

#include <system_error>
#include <thread>

#include "support/files.hpp"
#include "support/text.hpp"

namespace vortelin {
namespace fs = std::filesystem;

namespace {

// Appends to the file name itself: "app.exe" with ".old" gives "app.exe.old" in the same folder,
// where operator/ would give a path below the program.
fs::path with_suffix(const fs::path& program, std::string_view suffix) {
    auto path = program;
    path += path_from_utf8(suffix);
    return path;
}

std::string describe(const fs::path& path, const std::error_code& error) {
    return naming(path, describe_os_error(error));
}

// A leftover of an earlier update (a failed version, an old file that could not go yet).
Outcome<void> clear(const fs::path& path) {
    std::error_code error;
    fs::remove(path, error);
    // A file that is not there is no error to fs::remove, so a missing leftover counts as cleared.
    if (error) return Failure(describe(path, error));
    return {};
}

}  // namespace

fs::path old_version_file(const fs::path& program) {
    return with_suffix(program, kOldVersionSuffix);
}

Outcome<SwappedIn> swap_in_update(const fs::path& running, const fs::path& verified) {
    SwappedIn swapped{running, old_version_file(running)};
    std::error_code error;
    // Checked before anything moves, so a missing update leaves the running file under its name.
    if (!fs::is_regular_file(verified, error))
        return Failure(naming(verified, "the saved update is not there"));
    // The aside name has to be free before the running file takes it; a leftover that cannot be
    // removed stops the swap here.
    VORTELIN_TRY(clear(swapped.aside));
    fs::rename(running, swapped.aside, error);
    if (error) return Failure(describe(running, error));
    // Between the last rename and this one no file has the program's name, so each failure from
    // here on has to bring the aside file back.
    fs::rename(verified, running, error);
    if (error) {
        // Saved on another volume: copied beside the program first, so the program's name only
        // ever holds a whole file.
        const auto copy = with_suffix(running, ".new");
        std::error_code copied;
        fs::copy_file(verified, copy, fs::copy_options::overwrite_existing, copied);
        // The copy is in the program's own folder, so this rename stays on one volume. It is
        // skipped when the copy failed, and copied then holds the first error for the text.
        if (!copied) fs::rename(copy, running, copied);
        if (copied) {
            std::error_code ignored;
            // A half-written copy goes first, then the old file gets its name back. Errors here
            // are dropped so that the player reads the cause, not the clean-up.
            fs::remove(copy, ignored);
            fs::rename(swapped.aside, running, ignored);
            return Failure(describe(verified, copied));
        }
        fs::remove(verified, error);
    }
    return swapped;
}

Outcome<void> put_back(const SwappedIn& swapped) {
    const auto failed = with_suffix(swapped.program, kFailedVersionSuffix);
    // The new version can only move out once the failed name is free, and the old file can only
    // return once the new one has moved out.
    if (auto cleared = clear(failed); !cleared) return cleared;
    std::error_code error;
    fs::rename(swapped.program, failed, error);
    if (error) return Failure(describe(swapped.program, error));
    fs::rename(swapped.aside, swapped.program, error);
    if (error) return Failure(describe(swapped.aside, error));
    return {};
}

bool announce_first_frame(const fs::path& marker) {
    std::error_code error;
    // The marker is a directory because creating one is a single step: of two processes trying at
    // once, one gets true and the other finds it there and gets false.
    return fs::create_directory(marker, error) && !error;
}

HandOff wait_for_first_frame(const fs::path& marker, std::chrono::milliseconds bound, JobControl* control,
                             const HasEnded& ended) {
    // The steady clock keeps the bound right when the system time is changed during the wait.
    const auto deadline = std::chrono::steady_clock::now() + bound;
    constexpr auto kPoll = std::chrono::milliseconds(100);
    std::error_code error;
    while (!fs::exists(marker, error)) {
        // With a control the pause can end early on a cancel; without one it is a plain sleep that
        // counts as not cancelled. The bound is looked at after each pause, so 250 ms gives up at
        // about 300 ms, and a bound of zero still waits once.
        const bool cancelled =
            control ? control->wait_unless_cancelled(kPoll) : (std::this_thread::sleep_for(kPoll), false);
        const bool gone = ended && ended();
        if (cancelled || gone || std::chrono::steady_clock::now() >= deadline) {
            // Whoever makes the marker first decides: the new launcher may have come up just now (and
            // one that ended after its first frame had taken over).
            if (!announce_first_frame(marker)) return HandOff::Ready;
            // A cancel outranks an ended program, so the caller reports the cancel.
            return gone && !cancelled ? HandOff::Ended : HandOff::GaveUp;
        }
    }
    return HandOff::Ready;
}

bool remove_when_free(const fs::path& file, std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
        std::error_code error;
        fs::remove(file, error);
        // Success also when the file was already gone. The first try comes before the deadline is
        // looked at, so even a bound of zero tries once.
        if (!error) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
}

bool finish_update(const fs::path& program, const fs::path& marker, std::chrono::milliseconds bound) {
    if (!announce_first_frame(marker)) return false;
    (void)remove_when_free(old_version_file(program), bound);
    std::error_code ignored;
    // A version that failed to start at an earlier update is of no more use once one has taken over.
    fs::remove(with_suffix(program, kFailedVersionSuffix), ignored);
    // The marker goes last, since the old launcher looks for it only every 100 ms. Removed before
    // the wait for the old file, it could be missed and the old launcher would put itself back.
    fs::remove_all(marker, ignored);
    return true;
}

Outcome<void> restart_into_update(const fs::path& running, const fs::path& verified, const fs::path& marker,
                                  const std::string& version, const StartProgram& start,
                                  std::chrono::milliseconds bound, JobControl* control) {
    // A marker left behind would read as Ready at the first look, and the new launcher, unable to
    // create it, would take itself for given up.
    std::error_code ignored;
    fs::remove_all(marker, ignored);  // a hand-off of an earlier update
    auto swapped = swap_in_update(running, verified);
    if (!swapped) return Failure("could not put version " + version + " in place: " + swapped.error());
    // Gives a failure in both cases; only the end of the text depends on whether put_back worked.
    // The swap's own failure above does not come here, as swap_in_update undoes its steps itself.
    const auto back = [&](const std::string& why) -> Outcome<void> {
        if (auto restored = put_back(*swapped); !restored) {
            return Failure(why + ", and this version could not be put back: " + restored.error());
        }
        return Failure(why + ", so this version was put back");
    };
    if (control) control->begin(JobStage::Starting, version);
    const auto started = start(swapped->program, {std::string(kFinishUpdateOption)});
    // None means the program did not start. An empty function inside means it did, but its end
    // cannot be told, and the wait then relies on the marker and the bound.
    if (!started) return back("Version " + version + " could not be started");
    switch (wait_for_first_frame(marker, bound, control, *started)) {
        case HandOff::Ready:
            return {};
        case HandOff::Ended:
            return back("Version " + version + " ended before it opened its window");
        case HandOff::GaveUp:
            break;
    }
    // GaveUp stands for a cancel and for a passed bound alike; the control tells them apart.
    if (control && control->cancelled())
        return back("The restart into version " + version + " was cancelled");
    return back("Version " + version + " did not open its window within " + describe_duration(bound));
}

}  // namespace vortelin

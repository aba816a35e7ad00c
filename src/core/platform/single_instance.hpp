#pragma once

// One launcher per settings folder. A second start (a double-click, a shortcut) asks the running
// launcher to come to the front and ends, so two windows never work on one game folder. Keyed on
// the settings folder, so launchers with separate settings (tests, other users) never meet.
// The claim dies with its process: a launcher that was killed never blocks the next start.
//
// POSIX: flock(2) on "launcher.lock" in the folder, and a FIFO "launcher.raise" beside it that the
// running launcher reads. Windows: a named mutex and a named event in the session's namespace.

#include <filesystem>
#include <functional>
#include <memory>

namespace vortelin::platform {

class SingleInstance {
  public:
    enum class Claim {
        First,         // this start is the running launcher for the folder
        OtherRunning,  // another launcher runs for the folder and was asked to come to the front
        Unknown,       // the folder could not be used, or the other launcher did not answer: run anyway
    };

    // Becomes the running launcher for the folder, or hands over to the one that is.
    static SingleInstance claim(const std::filesystem::path& config_folder);

    SingleInstance(SingleInstance&&) noexcept;
    SingleInstance& operator=(SingleInstance&&) noexcept;
    ~SingleInstance();

    Claim result() const { return result_; }

    // While this start is the first, calls on_raise from a thread of its own each time a later
    // start asks it to come to the front.
    void watch(std::function<void()> on_raise);

    // Stops being the running launcher (before starting another version of it, which would otherwise
    // find this one and hand over to it).
    void release();

    // After release(), when the version it started did not take over: becomes the running launcher
    // again, watching as before, so a later start hands over to it instead of running beside it.
    // Waits a while for that version to end (one that came up late ends by itself). False when
    // another launcher holds the folder after all, or this start never was the first.
    bool reclaim();

    struct State;

  private:
    SingleInstance(Claim result, std::shared_ptr<State> state, std::filesystem::path folder)
        : result_(result), state_(std::move(state)), folder_(std::move(folder)) {}
    Claim result_;
    std::shared_ptr<State> state_;
    std::filesystem::path folder_;
    std::function<void()> on_raise_;
};

}  // namespace vortelin::platform

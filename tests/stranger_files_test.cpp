// A folder the update swaps whole must not take along a file someone else (the mod loader writing
// its config, the player) made in it after the plan looked.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "install/jobs_in_flight.hpp"
#include "install/move_journal.hpp"
#include "install/move_planner.hpp"
#include "install/placement.hpp"
#include "install/recovery.hpp"
#include "mods/mod_job.hpp"
#include "platform/os.hpp"
#include "support/files.hpp"
#include "support/loopback_server.hpp"
#include "support/small_disk.hpp"
#include "support/temp_folder.hpp"
#include "support/zip_builder.hpp"

namespace vortelin {
namespace {

namespace fs = std::filesystem;
using testing::read_whole_file;
using testing::TempFolder;

bool can_swap() {
    TempFolder probe;
    probe.write("a", "a");
    probe.write("b", "b");
    std::error_code error;
    platform::exchange_paths(probe / "a", probe / "b", error);
    return !error;
}

const std::string kMod = "BepInEx/plugins/Harness";

// An update of an installed mod whose folders hold only the mod's files (so they are swapped
// whole), or also a file of the player's (so they move file by file). At the k-th stage of the job
// a writer makes a file in the updated folder, in its subfolder or in a folder of its own there:
// wherever the job stands then, the file is there afterwards, and so is the update. At least 24 of
// the placements fall inside the move step (plan, journal, files, commit, clean up).
TEST(StrangerFiles, AFileMadeInTheUpdatedFolderAtAnyStageIsKept) {
    if (!can_swap())
        GTEST_SKIP() << "this system cannot swap two files in one step: nothing is swapped whole";
    const auto v1 = testing::ZipBuilder()
                        .file(kMod + "/a.dll", "a1")
                        .file(kMod + "/sub/b.dll", "b1")
                        .file(kMod + "/old.dll", "old")
                        .build();
    const auto v2 = testing::ZipBuilder()
                        .file(kMod + "/a.dll", "a2")
                        .file(kMod + "/sub/b.dll", "b2")
                        .file(kMod + "/sub/c.dll", "c2")
                        .build();
    testing::LoopbackServer server;
    server.serve_bytes("/v1.zip", v1);
    server.serve_bytes("/v2.zip", v2);
    server.start();
    const auto install = [&](const fs::path& game, const std::string& file, bool update,
                             JobControl& control) {
        return install_packages(
            {game, std::nullopt, {server.base_url() + file, "", "Harness"}, "harness", "1", update}, control);
    };

    // On a tmpfs of its own where there is one: flushing a busy machine's /tmp at every job's end
    // would make this test take minutes.
    const auto disk = testing::SmallDisk::mount(64 * 1024 * 1024);
    TempFolder temp;
    const auto base = disk ? disk->path() : temp.path();
    const auto template_folder = base / "template";
    JobControl first;
    ASSERT_TRUE(install(template_folder, "/v1.zip", false, first));
    ASSERT_TRUE(testing::staging_settles(template_folder));

    int placements = 0;
    int round = 0;
    for (const bool player_file : {false, true}) {
        // The updated folder, its subfolder, and a folder of the writer's own inside it.
        for (const auto& folder : {kMod, kMod + "/sub", kMod + "/made-by-the-loader"}) {
            for (int k = 0;; ++k) {
                SCOPED_TRACE((player_file ? "file by file, " : "whole folders, ") + folder + ", stage " +
                             std::to_string(k));
                const auto game = base / ("game-" + std::to_string(round++));
                fs::copy(template_folder, game, fs::copy_options::recursive);
                if (player_file) std::ofstream(game / kMod / "sub/notes.txt") << "the player's";
                const auto read = [&](const std::string& name) { return read_whole_file(game / name); };

                const auto stranger = folder + "/stranger.txt";
                int stage = -1;
                JobProgress last;
                std::string written_in;
                bool in_move_step = false;
                std::shared_ptr<JobControl> control;
                control = std::make_shared<JobControl>([&] {
                    const auto now = control->progress();
                    if (now.stage == last.stage && now.subject == last.subject) return;
                    last = now;
                    if (++stage != k) return;
                    fs::create_directories(game / folder);
                    std::ofstream(game / stranger) << "made at stage " << k;
                    written_in = std::to_string(static_cast<int>(now.stage)) + " " + now.subject;
                    in_move_step = now.stage == JobStage::Moving;
                });
                auto updated = install(game, "/v2.zip", true, *control);
                ASSERT_TRUE(updated) << updated.error();
                ASSERT_TRUE(testing::staging_settles(game));
                if (written_in.empty()) break;  // the job had fewer stages: every one was tried
                SCOPED_TRACE("made during " + written_in);
                if (in_move_step) ++placements;
                ASSERT_TRUE(fs::exists(game / stranger));
                EXPECT_EQ(read(stranger), "made at stage " + std::to_string(k));
                EXPECT_EQ(read(kMod + "/a.dll"), "a2");
                EXPECT_EQ(read(kMod + "/sub/c.dll"), "c2");
                EXPECT_FALSE(fs::exists(game / kMod / "old.dll"));
                if (player_file) {
                    EXPECT_EQ(read(kMod + "/sub/notes.txt"), "the player's");
                }
                fs::remove_all(game);
            }
        }
    }
    EXPECT_GE(placements, 24);
}

// Killed between the swap and the return of a stranger's file: the recovery puts the file back
// into place either way (finishing the step, or undoing it with the original folder).
TEST(StrangerFiles, AKillBetweenTheSwapAndTheReturnKeepsTheFile) {
    if (!can_swap()) GTEST_SKIP() << "this system cannot swap two files in one step";
    for (const bool committed : {false, true}) {
        SCOPED_TRACE(committed ? "committed" : "not committed");
        TempFolder game;
        const std::string staging_name = ".vortelin-staging-4194999-0";
        const auto staging = game / staging_name;
        game.write("mod/a.dll", "a1");
        game.write(staging_name + "/files/mod/a.dll", "a2");
        TempFolder config;
        auto plan = plan_move_step(MoveRequest{game.path(), staging, {"mod/a.dll"}, {}, {}, true, "Mod", {}});
        ASSERT_TRUE(plan) << plan.error();
        ASSERT_EQ(plan->journal.moves.size(), 1u);
        ASSERT_TRUE(plan->journal.moves[0].swap);
        // As the job writes it: its identity noted in the config folder first.
        plan->journal.identity = *new_journal_identity();
        ASSERT_TRUE(note_journal(config.path(), game.path(), plan->journal.identity));
        ASSERT_TRUE(write_journal(staging, plan->journal));
        game.write("mod/BepInEx.cfg", "written by the loader after the plan");
        // The job's first rename, and then the kill.
        std::error_code error;
        platform::exchange_paths(staging / "files/mod", game / "mod", error);
        ASSERT_FALSE(error) << error.message();
        if (committed) {
            ASSERT_TRUE(mark_committed(staging));
        }

        const auto recovered = recover_folder(game.path(), config.path());
        EXPECT_FALSE(recovered.failure) << *recovered.failure;
        EXPECT_EQ(game.read("mod/BepInEx.cfg"), "written by the loader after the plan");
        EXPECT_EQ(game.read("mod/a.dll"), committed ? "a2" : "a1");
    }
}

}  // namespace
}  // namespace vortelin

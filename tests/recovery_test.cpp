#include "install/recovery.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <stdexcept>

#include "app/launcher_app.hpp"
#include "install/jobs_in_flight.hpp"
#include "install/move_journal.hpp"
#include "install/move_planner.hpp"
#include "install/placement.hpp"
#include "mods/installed_record.hpp"
#include "mods/mod_versions.hpp"
#include "platform/os.hpp"
#include "support/fake_services.hpp"
#include "support/files.hpp"
#include "support/temp_folder.hpp"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace vortelin {
namespace {

namespace fs = std::filesystem;
using testing::read_whole_file;
using testing::TempFolder;

using FolderState = std::map<std::string, std::string>;  // relative path -> content, "/" for folders

FolderState state_of(const fs::path& folder) {
    FolderState state;
    for (const auto& item : fs::recursive_directory_iterator(folder)) {
        const auto relative = item.path().lexically_relative(folder).generic_string();
        if (item.is_directory()) {
            state[relative] = "/";
        } else if (!item.is_regular_file()) {
            state[relative] = "(not a file)";  // a FIFO would block a read
        } else if (item.file_size() > 1024 * 1024) {
            state[relative] = "(" + std::to_string(item.file_size()) + " bytes)";
        } else {
            state[relative] = read_whole_file(item.path());
        }
    }
    return state;
}

// Whether this system swaps two files in one step (a move step then plans swaps).
bool can_swap() {
    TempFolder probe;
    probe.write("a", "a");
    probe.write("b", "b");
    std::error_code error;
    platform::exchange_paths(probe / "a", probe / "b", error);
    return !error;
}

// How the scene's journal is made: written out by hand (files moved one by one, originals kept
// aside), or planned as a job plans it, with or without swaps.
enum class Planning { ByHand, Planned, PlannedWithSwaps };

// A game folder with an installed mod, and the staging folder an update of it left: what the
// update brings, and its journal. The update replaces a.dll and the player's edited config, takes
// old.dll away, and brings c.dll and new/b.dll (in a folder it makes).
class UpdateScene {
  public:
    explicit UpdateScene(Planning planning = Planning::ByHand) {
        game.write("a.dll", "old a");
        game.write("BepInEx/config/mod.cfg", "volume = 3  # the player's");
        game.write("old.dll", "old");
        game.write("player.txt", "not the mod's");
        game.write("BepInEx/vortelin-installed.json", "{\n  \"mod\": [\"a.dll\"]\n}");
        before = state_of(game.path());

        game.write(kStaging + "/files/a.dll", "new a");
        game.write(kStaging + "/files/BepInEx/config/mod.cfg", "volume = 1");
        game.write(kStaging + "/files/new/b.dll", "new b");
        game.write(kStaging + "/files/c.dll", "new c");
        const std::string record = "{\n  \"mod\": [\"a.dll\", \"c.dll\"]\n}";
        const std::string versions = "{\n  \"mod\": \"2.0\"\n}";

        if (planning == Planning::ByHand) {
            game.make_folder(kStaging + "/replaced");
            plan.journal.label = "Mod";
            plan.journal.folders = {"new"};
            plan.journal.retired = {{"old.dll", "replaced/0"}};
            plan.journal.moves = {{"files/a.dll", "a.dll", "replaced/1"},
                                  {"files/BepInEx/config/mod.cfg", "BepInEx/config/mod.cfg", "replaced/2"},
                                  {"files/new/b.dll", "new/b.dll", ""},
                                  {"files/c.dll", "c.dll", ""}};
            plan.journal.final_files = final_files(record, versions);
        } else {
            auto planned =
                plan_move_step(MoveRequest{game.path(),
                                           staging(),
                                           {"a.dll", "BepInEx/config/mod.cfg", "new/b.dll", "c.dll"},
                                           {},
                                           {"old.dll"},
                                           planning == Planning::PlannedWithSwaps,
                                           "Mod",
                                           final_files(record, versions)});
            if (!planned) throw std::runtime_error(planned.error());
            plan = std::move(*planned);
        }

        after = before;
        after.erase("old.dll");
        after["a.dll"] = "new a";
        after["BepInEx/config/mod.cfg"] = "volume = 1";
        after["new"] = "/";
        after["new/b.dll"] = "new b";
        after["c.dll"] = "new c";
        after["BepInEx/vortelin-installed.json"] = record;
        after["BepInEx/vortelin-versions.json"] = versions;
    }

    fs::path staging() const { return game / kStaging; }

    static std::vector<FinalFile> final_files(const std::string& record, const std::string& versions) {
        return {{"BepInEx/vortelin-installed.json",
                 record,
                 FinalFile::OnFailure::FailCommit,
                 {},
                 "could not write the register: "},
                {"BepInEx/vortelin-versions.json", versions, FinalFile::OnFailure::Ignore, {}, {}}};
    }
    const std::string& record() const { return plan.journal.final_files.at(0).text; }

    // The forward run cut off after `steps` renames (the folders it makes count as the first).
    void forward(std::size_t steps) {
        MovePlan prefix;
        const auto& journal = plan.journal;
        std::size_t left = steps;
        if (left == 0) return;
        prefix.journal.folders = journal.folders;
        --left;
        for (const auto& retire : journal.retired) {
            if (left == 0) break;
            prefix.journal.retired.push_back(retire);
            --left;
        }
        for (const auto& move : journal.moves) {
            const std::size_t renames = move.aside.empty() ? 1 : 2;
            if (left >= renames) {
                prefix.journal.moves.push_back(move);
                left -= renames;
            } else if (left == 1) {
                // Half a move: the original is aside, the new file not yet in.
                fs::rename(game / move.to, staging() / move.aside);
                left = 0;
            }
            if (left == 0) break;
        }
        ASSERT_TRUE(redo_moves(prefix, game.path(), staging(), Redo::Fresh, nullptr));
    }
    // The whole forward run, then an undo cut off after `moves` files went back.
    void backward(std::size_t moves) {
        forward(total_steps());
        MoveJournal suffix;
        const auto& all = plan.journal.moves;
        suffix.moves.assign(all.end() - static_cast<std::ptrdiff_t>(std::min(moves, all.size())), all.end());
        ASSERT_TRUE(undo_moves(suffix, game.path(), staging()));
    }
    // The folders it makes count as one step, a file kept aside and moved in as two.
    std::size_t total_steps() const {
        std::size_t steps = 1 + plan.journal.retired.size();
        for (const auto& move : plan.journal.moves) steps += move.aside.empty() ? 1 : 2;
        return steps;
    }

    // Noted in config first, as a job of this launcher does.
    void write_journal_as_the_job_did(bool committed) {
        plan.journal.identity = *new_journal_identity();
        ASSERT_TRUE(note_journal(config.path(), game.path(), plan.journal.identity));
        ASSERT_TRUE(write_journal(staging(), plan.journal));
        if (committed) {
            ASSERT_TRUE(mark_committed(staging()));
        }
    }

    Recovered recover() const { return recover_folder(game.path(), config.path()); }

    static inline const std::string kStaging = ".vortelin-staging-4194999-0";
    TempFolder config;
    TempFolder game;
    MovePlan plan;
    FolderState before;
    FolderState after;
};

// Wherever a job was cut off, the folder ends exactly as before (no commit mark yet) or exactly as
// after (the commit mark is on the disk), and the staging folder goes only then.
TEST(Recovery, FinishesOrUndoesAMoveStepCutOffAtAnyStep) {
    struct Cut {
        std::string what;
        std::function<void(UpdateScene&, std::size_t)> state;
        std::function<std::size_t(const UpdateScene&)> cut_points;
    };
    const std::vector<Cut> cuts = {
        {"the forward run stopped after k renames", [](UpdateScene& s, std::size_t k) { s.forward(k); },
         [](const UpdateScene& s) { return s.total_steps() + 1; }},
        {"an undo stopped after k moves", [](UpdateScene& s, std::size_t k) { s.backward(k); },
         [](const UpdateScene& s) { return s.plan.journal.moves.size() + 1; }},
    };
    std::vector<Planning> plannings = {Planning::ByHand, Planning::Planned};
    if (can_swap()) plannings.push_back(Planning::PlannedWithSwaps);
    for (const auto planning : plannings) {
        for (const auto& cut : cuts) {
            const auto points = cut.cut_points(UpdateScene(planning));
            for (std::size_t k = 0; k < points; ++k) {
                for (const bool committed : {false, true}) {
                    SCOPED_TRACE(cut.what + ", k = " + std::to_string(k) + (committed ? ", committed" : "") +
                                 ", planning " + std::to_string(static_cast<int>(planning)));
                    UpdateScene scene(planning);
                    scene.write_journal_as_the_job_did(false);
                    cut.state(scene, k);
                    if (committed) {
                        ASSERT_TRUE(mark_committed(scene.staging()));
                        // The commit may have got as far as the record.
                        if (k % 2 == 1) {
                            ASSERT_TRUE(write_installed_record_text(scene.game.path(), scene.record()));
                        }
                    }
                    const auto recovered = scene.recover();
                    EXPECT_FALSE(recovered.failure) << *recovered.failure;
                    ASSERT_EQ(recovered.notes.size(), 1u);
                    EXPECT_EQ(recovered.notes[0], committed ? "An interrupted install of Mod was finished"
                                                            : "An interrupted install of Mod was undone");
                    EXPECT_EQ(state_of(scene.game.path()), committed ? scene.after : scene.before);
                    // Run again (a kill during the recovery itself): nothing left to do.
                    EXPECT_FALSE(scene.recover().did_something());
                }
            }
        }
    }
}

// The plan moves whole folders where it can: one the package brings new moves in at once, one that
// holds only files the update replaces is swapped at once (where the system swaps); a folder with
// anyone else's file in it is never swapped whole.
TEST(MovePlanner, MovesWholeFoldersWhereNothingElseLivesInThem) {
    const auto moves_of = [](const MovePlan& plan) {
        std::map<std::string, std::string> moves;  // to -> how
        for (const auto& move : plan.journal.moves) {
            moves[move.to] = move.swap ? "swap" : move.aside.empty() ? "move" : "aside";
        }
        return moves;
    };
    EXPECT_EQ(
        moves_of(UpdateScene(Planning::Planned).plan),
        (std::map<std::string, std::string>{
            {"a.dll", "aside"}, {"BepInEx/config/mod.cfg", "aside"}, {"new", "move"}, {"c.dll", "move"}}));
    if (!can_swap()) GTEST_SKIP() << "this system cannot swap two files in one step";
    EXPECT_EQ(moves_of(UpdateScene(Planning::PlannedWithSwaps).plan),
              (std::map<std::string, std::string>{
                  {"a.dll", "swap"}, {"BepInEx/config", "swap"}, {"new", "move"}, {"c.dll", "move"}}));

    UpdateScene shared;
    shared.game.write("BepInEx/config/other.cfg", "another mod's");
    auto planned = plan_move_step(MoveRequest{
        shared.game.path(), shared.staging(), {"BepInEx/config/mod.cfg"}, {}, {}, true, "Mod", {}});
    ASSERT_TRUE(planned) << planned.error();
    EXPECT_EQ(moves_of(*planned), (std::map<std::string, std::string>{{"BepInEx/config/mod.cfg", "swap"}}));
}

// A commit mark left by a job that never wrote its commit is taken back before the undo; when it
// cannot be, the failure names both the redo's cause and the mark's.
TEST(Recovery, AMarkThatCannotBeTakenBackIsNamed) {
    UpdateScene scene;
    scene.write_journal_as_the_job_did(false);
    // The redo meets a folder where a file goes; the mark is a folder that holds something.
    scene.game.write("c.dll/x", "in the way");
    const auto mark = scene.staging() / path_from_utf8(kCommittedName);
    scene.game.write(UpdateScene::kStaging + "/" + std::string(kCommittedName) + "/x", "x");

    const auto recovered = scene.recover();
    ASSERT_TRUE(recovered.failure);
    const std::string start = "An interrupted install of Mod could not be finished: c.dll: ";
    EXPECT_EQ(recovered.failure->rfind(start, 0), 0u) << *recovered.failure;
    EXPECT_NE(recovered.failure->find("; nor undone: " + utf8_from_path(mark) + ": "), std::string::npos)
        << *recovered.failure;
    EXPECT_TRUE(has_journal(scene.staging()));
}

// An undo that cannot put an original back keeps the journal, the staging folder and the file,
// names the file, and the next try finishes the job once the way is free.
TEST(Recovery, AnUndoThatCannotPutAFileBackKeepsItForTheNextTry) {
    UpdateScene scene;
    scene.write_journal_as_the_job_did(false);
    scene.forward(3);  // a.dll's original is aside, the new one not yet in
    // Something took the original's place meanwhile and will not make way: a folder with a file.
    scene.game.write("a.dll/held", "in the way");

    auto recovered = scene.recover();
    ASSERT_TRUE(recovered.failure);
    EXPECT_EQ(recovered.failure->rfind(
                  "An interrupted install of Mod could not be undone: could not put back a.dll: ", 0),
              0u)
        << *recovered.failure;
    EXPECT_TRUE(has_journal(scene.staging()));
    EXPECT_EQ(read_whole_file(scene.staging() / "replaced/1"), "old a");

    fs::remove_all(scene.game / "a.dll");
    recovered = scene.recover();
    EXPECT_FALSE(recovered.failure);
    EXPECT_EQ(recovered.text(), "An interrupted install of Mod was undone");
    EXPECT_EQ(state_of(scene.game.path()), scene.before);
}

// A journal that cannot be read, that no note of this launcher holds, or whose files are not the
// ones it names is set aside with its staging folder whole, under a name no sweep removes; the rest
// of the folder stays as it is, and nothing blocks the next recovery. A staging folder without a
// journal held only a download and goes.
TEST(Recovery, JournalsThatCannotBeCarriedOutAreSetAsideWhole) {
    struct Kind {
        std::string what;
        std::function<void(UpdateScene&)> spoil;
        bool needs_swaps = false;
    };
    const auto journal_file = [](UpdateScene& s) { return s.staging() / "journal.json"; };
    const auto rewrite = [journal_file](UpdateScene& s, const std::string& text) {
        fs::remove(journal_file(s));
        s.game.write(UpdateScene::kStaging + "/journal.json", text);
    };
    std::vector<Kind> kinds = {
        {"truncated", [&](UpdateScene& s) { rewrite(s, journal_text(s.plan.journal).substr(0, 40)); }},
        {"garbled",
         [&](UpdateScene& s) {
             auto text = journal_text(s.plan.journal);
             text.replace(10, 6, "\xff\xfe\x01{{{");
             rewrite(s, text);
         }},
        {"empty", [&](UpdateScene& s) { rewrite(s, ""); }},
        {"an array", [&](UpdateScene& s) { rewrite(s, "[]"); }},
        {"a folder",
         [&](UpdateScene& s) {
             fs::remove(journal_file(s));
             s.game.write(UpdateScene::kStaging + "/journal.json/x", "x");
         }},
        {"100 MiB",
         [&](UpdateScene& s) {
             rewrite(s, journal_text(s.plan.journal));
             fs::resize_file(journal_file(s), 100 * 1024 * 1024);
         }},
        {"not noted by this launcher", [](UpdateScene& s) { fs::remove_all(s.config / "jobs-in-flight"); }},
        {"of a launcher before journal identities",
         [&](UpdateScene& s) {
             rewrite(s,
                     "{\"format\": 1, \"label\": \"Mod\", \"folders\": [], \"retired\": [], \"moves\": [], "
                     "\"record\": null, \"versions\": null}");
         }},
        {"naming the launcher's own files",
         [&](UpdateScene& s) {
             auto journal = s.plan.journal;
             journal.retired.push_back({".vortelin-lock", "replaced/9"});
             journal.final_files.push_back({"Among Us.exe", "", FinalFile::OnFailure::Ignore, {}, {}});
             rewrite(s, journal_text(journal));
         }},
        {"copied with its folder (cp -a)",
         [](UpdateScene& s) {
             // Copied while the original is still there (so no file can get an old identity back),
             // then put in its place.
             auto copy = s.game.path();
             copy += "-copy";
             ASSERT_EQ(
                 std::system(("cp -a '" + utf8_from_path(s.game.path()) + "' '" + utf8_from_path(copy) + "'")
                                 .c_str()),
                 0);
             fs::remove_all(s.game.path());
             fs::rename(copy, s.game.path());
         },
         true},
    };
#ifndef _WIN32
    kinds.push_back({"a FIFO", [&](UpdateScene& s) {
                         fs::remove(journal_file(s));
                         ASSERT_EQ(mkfifo(journal_file(s).c_str(), 0600), 0);
                     }});
#endif
    for (const auto& kind : kinds) {
        if (kind.needs_swaps && !can_swap()) continue;
#ifdef _WIN32
        if (kind.needs_swaps) continue;  // no cp here
#endif
        SCOPED_TRACE(kind.what);
        UpdateScene scene(kind.needs_swaps ? Planning::PlannedWithSwaps : Planning::ByHand);
        scene.write_journal_as_the_job_did(false);
        scene.forward(3);
        scene.game.write(".vortelin-staging-4194999-1/files/x.dll", "a download cut off");
        kind.spoil(scene);
        auto game_before = state_of(scene.game.path());
        FolderState staging_before;
        for (auto& [name, content] : game_before) {
            if (name.starts_with(UpdateScene::kStaging + "/")) {
                staging_before[name.substr(UpdateScene::kStaging.size() + 1)] = content;
            }
        }
        std::erase_if(game_before,
                      [](const auto& item) { return item.first.starts_with(".vortelin-staging-"); });

        const auto recovered = scene.recover();
        EXPECT_FALSE(recovered.failure) << *recovered.failure;
        const auto kept = scene.game / ".vortelin-kept-1";
        EXPECT_EQ(recovered.notes, std::vector<std::string>{std::string(kKeptText) + utf8_from_path(kept)});
        EXPECT_EQ(recovered.text(), "An interrupted install could not be finished; its files are kept in " +
                                        utf8_from_path(kept));
        auto game_after = state_of(scene.game.path());
        FolderState kept_after;
        for (auto& [name, content] : game_after) {
            if (name.starts_with(".vortelin-kept-1/")) kept_after[name.substr(17)] = content;
        }
        std::erase_if(game_after,
                      [](const auto& item) { return item.first.starts_with(".vortelin-kept-1"); });
        EXPECT_EQ(kept_after, staging_before);
        EXPECT_EQ(game_after, game_before);
        // Kept, not swept: the next recovery has nothing to do.
        EXPECT_FALSE(scene.recover().did_something());
        EXPECT_TRUE(fs::exists(kept / "replaced"));
    }
}

// The live move step: a failure half way puts everything back and leaves no journal; a record that
// cannot be written after the commit mark undoes the step too.
TEST(Placement, AFailureHalfWayPutsEverythingBack) {
    struct Case {
        std::string what;
        std::function<void(UpdateScene&)> spoil;
        std::string error_start;
    };
    const std::vector<Case> cases = {
        {"a folder stands where a file goes", [](UpdateScene& s) { s.game.write("c.dll/x", "in the way"); },
         "c.dll: "},
        {"the record cannot be written",
         [](UpdateScene& s) {
             fs::remove(s.game / "BepInEx/vortelin-installed.json");
             s.game.make_folder("BepInEx/vortelin-installed.json/x");
         },
         "could not write the register: "},
    };
    for (const auto& [what, spoil, error_start] : cases) {
        SCOPED_TRACE(what);
        UpdateScene scene;
        spoil(scene);
        auto before = state_of(scene.game.path());
        std::erase_if(before, [](const auto& item) { return item.first.starts_with(UpdateScene::kStaging); });
        Placement placement(scene.game.path(), scene.staging());
        auto done = placement.move(scene.plan, nullptr);
        if (done) done = placement.finish();
        ASSERT_FALSE(done);
        EXPECT_EQ(done.error().rfind(error_start, 0), 0u) << done.error();
        EXPECT_FALSE(placement.must_keep());
        EXPECT_FALSE(has_journal(scene.staging()));
        EXPECT_FALSE(is_committed(scene.staging()));
        fs::remove_all(scene.staging());
        EXPECT_EQ(state_of(scene.game.path()), before);
    }
}

TEST(MoveJournal, ReadsBackWhatWasWrittenAndRefusesOtherText) {
    UpdateScene scene;
    scene.plan.journal.identity = *new_journal_identity();
    const auto text = journal_text(scene.plan.journal);
    const auto read = parse_journal(text);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(*read, scene.plan.journal);
    MoveJournal no_record = scene.plan.journal;
    no_record.final_files.clear();
    EXPECT_EQ(*parse_journal(journal_text(no_record)), no_record);
    const std::string id = "\"identity\": \"0123456789abcdef0123456789abcdef\"";
    const auto with_id = [&](const std::string& rest) { return "{\"format\": 2, " + id + rest + "}"; };
    EXPECT_TRUE(parse_journal(with_id(", \"folders\": [], \"retired\": [], \"moves\": [], \"final\": []")));
    for (const auto& bad :
         {std::string("[]"), std::string("{\"format\": 3}"),
          with_id(", \"folders\": [], \"retired\": [], \"moves\": [[\"a\"]], \"final\": []"),
          with_id(", \"folders\": [1], \"retired\": [], \"moves\": [], \"final\": []"),
          with_id(", \"folders\": [], \"retired\": [], \"moves\": [], \"final\": [[\"a\", \"b\", \"maybe\", "
                  "\"\", \"\"]]"),
          // A launcher before journal identities: not this one's to carry out.
          std::string("{\"format\": 1, \"folders\": [], \"retired\": [], \"moves\": []}"),
          std::string("{\"format\": 2, \"identity\": \"x\", \"folders\": [], \"retired\": [], \"moves\": [], "
                      "\"final\": []}")}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(parse_journal(bad));
    }
}

// A journal is a file in the game folder anyone can edit: a path that climbs out is not followed.
TEST(MoveJournal, PathsThatLeaveTheFolderAreNotFollowed) {
    TempFolder root;
    root.write("outside.txt", "keep me");
    root.write("game/.vortelin-staging-4194999-0/files/x", "x");
    MovePlan plan;
    plan.journal.moves = {{"files/x", "../outside.txt", ""}};
    const auto game = root / "game";
    EXPECT_FALSE(redo_moves(plan, game, game / ".vortelin-staging-4194999-0", Redo::Resume, nullptr));
    plan.journal.moves = {{"../../outside.txt", "x", ""}};
    EXPECT_FALSE(undo_moves(plan.journal, game, game / ".vortelin-staging-4194999-0"));
    EXPECT_EQ(root.read("outside.txt"), "keep me");
}

TEST(JobsInFlight, NotesComeAndGoPerFolder) {
    TempFolder config;
    TempFolder games;
    const auto one = games.make_folder("one");
    const auto two = games.make_folder("two games");
    note_job_in_flight(config.path(), one);
    note_job_in_flight(config.path(), two);
    note_job_in_flight(config.path(), one);
    EXPECT_EQ(folders_with_jobs_in_flight(config.path()), (std::vector<fs::path>{one, two}));
    clear_job_in_flight(config.path(), one);
    EXPECT_EQ(folders_with_jobs_in_flight(config.path()), (std::vector<fs::path>{two}));
    EXPECT_TRUE(folders_with_jobs_in_flight(std::nullopt).empty());

    // The start: a folder that is gone loses its note; one recovered with nothing left loses it too.
    fs::remove_all(two);
    note_job_in_flight(config.path(), one);
    const auto recovered = recover_folders(config.path(), folders_with_jobs_in_flight(config.path()));
    EXPECT_FALSE(recovered.did_something());
    EXPECT_TRUE(folders_with_jobs_in_flight(config.path()).empty());
}

// The start: an install the last run left half way is undone before anything looks at the folder,
// and meanwhile nothing reads it or starts a job on it.
TEST(LauncherStart, UndoesAnInterruptedInstallBeforeTheFolderIsChecked) {
    UpdateScene scene;
    scene.write_journal_as_the_job_did(false);
    scene.forward(5);
    const auto& config = scene.config;
    save_settings(config.path(), utf8_from_path(scene.game.path()));
    LauncherApp app(testing::fake_services(config.path()));
    ASSERT_TRUE(app.mods().recovering());
    EXPECT_EQ(app.folder().last_check(), GameCheck::NotChecked);
    EXPECT_FALSE(app.region().main_button().enabled);
    const CatalogMod mod{.id = "mod", .name = "Mod", .version = "2.0", .game_versions = {"2021.4.12"}};
    app.account().set_catalog_mods_for_test(std::vector<CatalogMod>{mod});
    EXPECT_TRUE(app.mods().installed_mods()->ids.empty());
    EXPECT_FALSE(app.mods().mod_row(mod, *app.mods().installed_mods()).enabled);

    testing::finish_tasks(app);
    EXPECT_FALSE(app.mods().recovering());
    EXPECT_EQ(app.status(), StatusLine::ok("An interrupted install of Mod was undone"));
    EXPECT_EQ(app.folder().last_check(), GameCheck::ExeMissing);  // checked once it was whole again
    EXPECT_EQ(state_of(scene.game.path()), scene.before);
    EXPECT_EQ(app.mods().installed_mods()->ids, std::set<std::string>{"mod"});
}

TEST(LauncherStart, FinishesAnInstallInAFolderThePlayerHasSinceLeft) {
    UpdateScene scene;
    scene.write_journal_as_the_job_did(true);
    scene.forward(scene.total_steps());
    const auto& config = scene.config;
    TempFolder chosen_now;
    note_job_in_flight(config.path(), scene.game.path());
    save_settings(config.path(), utf8_from_path(chosen_now.path()));
    LauncherApp app(testing::fake_services(config.path()));
    ASSERT_TRUE(app.mods().recovering());
    testing::finish_tasks(app);
    EXPECT_EQ(app.status(), StatusLine::ok("An interrupted install of Mod was finished"));
    EXPECT_EQ(state_of(scene.game.path()), scene.after);
    EXPECT_TRUE(folders_with_jobs_in_flight(config.path()).empty());
}

// A journal the start could not carry out blocks the folder until it is: the window says so and
// offers no install meanwhile.
TEST(LauncherStart, AFolderWhoseRecoveryFailedIsNotReadyToInstall) {
    UpdateScene scene;
    scene.game.write("Among Us.exe", "MZ");
    scene.game.write("Among Us_Data/globalgamemanagers", "unity 2021.4.12 data");
    scene.write_journal_as_the_job_did(false);
    scene.forward(3);
    scene.game.write("a.dll/held", "in the way");  // the original cannot go back
    const auto& config = scene.config;
    save_settings(config.path(), utf8_from_path(scene.game.path()));
    LauncherApp app(testing::fake_services(config.path()));
    testing::finish_tasks(app);
    ASSERT_TRUE(app.status());
    EXPECT_EQ(app.status()->kind, StatusKind::Error);
    EXPECT_EQ(app.status()->text.rfind("An interrupted install of Mod could not be undone: ", 0), 0u);
    EXPECT_EQ(app.folder().last_check(), GameCheck::ReadyToInstall);
    EXPECT_EQ(app.folder().state_line(false).text, "Interrupted install waits");
    EXPECT_FALSE(app.region().main_button().enabled);

    // Once the way is free, the next look finishes it and the folder is ready again.
    fs::remove_all(scene.game / "a.dll");
    EXPECT_FALSE(scene.recover().failure);
    app.folder().check_game_folder();
    EXPECT_EQ(app.folder().state_line(false).text, "Ready to install");
    EXPECT_TRUE(app.region().main_button().enabled);
}

TEST(LauncherStart, WithNothingToRecoverTheFolderIsCheckedAtOnce) {
    TempFolder config;
    TempFolder game;
    save_settings(config.path(), utf8_from_path(game.path()));
    LauncherApp app(testing::fake_services(config.path()));
    EXPECT_FALSE(app.mods().recovering());
    EXPECT_EQ(app.folder().last_check(), GameCheck::ExeMissing);
    testing::finish_tasks(app);
}

}  // namespace
}  // namespace vortelin

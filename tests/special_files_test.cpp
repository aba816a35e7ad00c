// Every file the launcher reads may be replaced by something that is no plain file: a FIFO (opening
// one for reading waits for a writer), a link to an endless device, or a file past its size cap.
// Each reads as unreadable or absent, never a hang and never an allocation without end.

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <thread>

#include "game/game_folder.hpp"
#include "game/region_config.hpp"
#include "mods/installed_record.hpp"
#include "store/store.hpp"
#include "support/temp_folder.hpp"

namespace vortelin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::TempFolder;

constexpr std::string_view kAddress = "127.0.0.1";

enum class Kind { Fifo, EndlessDevice, PastTheCap };
// FIFOs and links to /dev/zero are POSIX things; on Windows only the size cap applies here (device
// names there are refused by name, see WindowsRules).
#ifdef _WIN32
constexpr Kind kKinds[] = {Kind::PastTheCap};
#else
constexpr Kind kKinds[] = {Kind::Fifo, Kind::EndlessDevice, Kind::PastTheCap};
#endif

std::string_view name_of(Kind kind) {
    switch (kind) {
        case Kind::Fifo:
            return "FIFO";
        case Kind::EndlessDevice:
            return "link to /dev/zero";
        case Kind::PastTheCap:
            return "past the cap";
    }
    return "";
}

std::string name_of(GameCheck check) {
    switch (check) {
        case GameCheck::UnsupportedVersion:
            return "unsupported version";
        case GameCheck::ReadyToInstall:
            return "ready to install";
        case GameCheck::RegionInstalled:
            return "region installed";
        default:
            return "check " + std::to_string(static_cast<int>(check));
    }
}

// A game folder with the region installed and one mod recorded, and a config folder with a
// session and a game folder: what each reader finds when it can read its file.
struct Folders {
    Folders() {
        game.write("Among Us.exe", "MZ");
        game.write("Among Us_Data/globalgamemanagers", "unity 2021.4.12 data");
        game.write("BepInEx/config/daemon.unify.cfg", kInstalled);
        game.write("BepInEx/vortelin-installed.json", R"({"m": ["a.dll"]})");
        config.write("settings.json", R"({"gameFolder":"x"})");
        config.write("session.json", R"({"token":"t","user":"ann"})");
    }
    static constexpr std::string_view kInstalled =
        "[Region 1]\nName = Vortelin 2021.4.12\nIP = 127.0.0.1\nPort = 22030\n";
    TempFolder game;
    TempFolder config;
};

struct Reader {
    std::string label;
    std::string file;  // "game/..." or "config/..."
    std::size_t cap;   // 0: only the start is read
    std::function<std::string(const Folders&)> read;
    std::string when_readable;
    std::string otherwise;
};

// Runs read on a thread of its own and gives up waiting after a generous time; a thread that hangs
// is left behind (the test has failed by then).
std::optional<std::string> returns_within(std::function<std::string()> read) {
    auto result = std::make_shared<std::promise<std::string>>();
    auto future = result->get_future();
    std::thread([result, read = std::move(read)] { result->set_value(read()); }).detach();
    if (future.wait_for(60s) != std::future_status::ready) return std::nullopt;
    return future.get();
}

// Replaces the file by the special kind; past the cap, the readable content is kept at its start.
void make_special(const fs::path& path, Kind kind, std::size_t cap) {
#ifndef _WIN32
    if (kind == Kind::Fifo) {
        fs::remove(path);
        ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
        return;
    }
#endif
    if (kind == Kind::EndlessDevice) {
        fs::remove(path);
        fs::create_symlink("/dev/zero", path);
    } else {
        // White space keeps the text valid, so only the size can make it unreadable.
        std::ofstream(path, std::ios::app) << std::string(cap + 1 - fs::file_size(path), ' ');
    }
}

TEST(SpecialFiles, ReadAsUnreadableOrAbsentAtOnce) {
    const Reader readers[] = {
        {"version file", "game/Among Us_Data/globalgamemanagers", 0,
         [](const Folders& s) { return name_of(check_game_folder(s.game.path().string(), kAddress).check); },
         "region installed", "unsupported version"},
        {"region config, checked", "game/BepInEx/config/daemon.unify.cfg", kRegionConfigLimit,
         [](const Folders& s) { return name_of(check_game_folder(s.game.path().string(), kAddress).check); },
         "region installed", "ready to install"},
        {"installed record", "game/BepInEx/vortelin-installed.json", 16 * 1024 * 1024,
         [](const Folders& s) { return std::to_string(installed_mod_ids(s.game.path()).size()) + " mods"; },
         "1 mods", "0 mods"},
        {"settings", "config/settings.json", 1024 * 1024,
         [](const Folders& s) { return load_settings(s.config.path()).value_or("none"); }, "x", "none"},
        {"session", "config/session.json", 1024 * 1024,
         [](const Folders& s) {
             const auto session = load_session(s.config.path());
             return session ? session->user : "none";
         },
         "ann", "none"},
    };
    for (const auto& reader : readers) {
        SCOPED_TRACE(reader.label);
        {
            Folders setup;
            EXPECT_EQ(reader.read(setup), reader.when_readable);
        }
        for (const auto kind : kKinds) {
            if (kind == Kind::PastTheCap && reader.cap == 0) continue;
            SCOPED_TRACE(name_of(kind));
            auto setup = std::make_shared<Folders>();
            const auto& root = reader.file.starts_with("game/") ? setup->game : setup->config;
            make_special(root / reader.file.substr(reader.file.find('/') + 1), kind, reader.cap);
            const auto outcome = returns_within([setup, read = reader.read] { return read(*setup); });
            ASSERT_TRUE(outcome) << "the read did not return";
            EXPECT_EQ(*outcome, reader.otherwise);
        }
    }
}

TEST(SpecialFiles, ApplyingTheRegionOverOne) {
    for (const auto kind : kKinds) {
        SCOPED_TRACE(name_of(kind));
        auto setup = std::make_shared<Folders>();
        const auto config = setup->game / "BepInEx/config/daemon.unify.cfg";
        make_special(config, kind, kRegionConfigLimit);
        const auto outcome = returns_within([setup] {
            RegionChange change{GameVersion::V2021_4_12, true, std::string(kAddress), 1700000000};
            const auto applied = apply_region(setup->game.path().string(), change);
            return applied ? *applied : "error: " + applied.error();
        });
        ASSERT_TRUE(outcome) << "the region write did not return";
        if (kind == Kind::PastTheCap) {
            EXPECT_EQ(*outcome, "error: config not readable: " + fs::path(config).make_preferred().string() +
                                    ": the file is too big to read");
            EXPECT_EQ(fs::file_size(config), kRegionConfigLimit + 1);
        } else {
            // Not a file: as when there is none, a fresh config takes its place; the device stays.
            EXPECT_EQ(*outcome, "Region installed");
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(config)));
        }
    }
}

}  // namespace
}  // namespace vortelin

// Renames that never pass through a link: a symbolic link (on Windows a junction) planted where a
// folder or a file is expected stops every call, and nothing behind it changes.
#include "platform/no_follow.hpp"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#include <winioctl.h>

#include <cstring>
#endif

#include <functional>
#include <map>

#include "install/move_planner.hpp"
#include "install/placement.hpp"
#include "support/files.hpp"
#include "support/temp_folder.hpp"

namespace vortelin {
namespace {

namespace fs = std::filesystem;
using platform::Below;
using platform::EntryKind;
using platform::NoFollowRoot;
using testing::read_whole_file;
using testing::TempFolder;

#ifdef _WIN32
// A junction, which any user may make: a mount-point reparse point naming the target.
bool make_junction(const fs::path& link, const fs::path& target) {
    if (!CreateDirectoryW(link.c_str(), nullptr)) return false;
    const HANDLE handle = CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    const std::wstring substitute = L"\\??\\" + fs::absolute(target).wstring();
    const std::wstring print = fs::absolute(target).wstring();
    const auto sub_bytes = static_cast<WORD>(substitute.size() * sizeof(wchar_t));
    const auto print_bytes = static_cast<WORD>(print.size() * sizeof(wchar_t));
    // REPARSE_DATA_BUFFER's mount-point form: tag, length, reserved, then four offsets and lengths.
    std::vector<std::uint8_t> buffer(8 + 8 + sub_bytes + 2 + print_bytes + 2, 0);
    const DWORD tag = 0xA0000003UL;
    const auto data_length = static_cast<WORD>(buffer.size() - 8);
    const WORD offsets[4] = {0, sub_bytes, static_cast<WORD>(sub_bytes + 2), print_bytes};
    std::memcpy(buffer.data(), &tag, 4);
    std::memcpy(buffer.data() + 4, &data_length, 2);
    std::memcpy(buffer.data() + 8, offsets, 8);
    std::memcpy(buffer.data() + 16, substitute.data(), sub_bytes);
    std::memcpy(buffer.data() + 16 + sub_bytes + 2, print.data(), print_bytes);
    DWORD returned = 0;
    const bool made =
        DeviceIoControl(handle, FSCTL_SET_REPARSE_POINT, buffer.data(), static_cast<DWORD>(buffer.size()),
                        nullptr, 0, &returned, nullptr) != FALSE;
    CloseHandle(handle);
    if (!made) RemoveDirectoryW(link.c_str());
    return made;
}
#endif

// A link to a folder as a player without special rights can make one; false where the system
// cannot (the test then skips).
bool plant_link(const fs::path& link, const fs::path& target) {
#ifdef _WIN32
    if (make_junction(link, target)) return true;
    // Where junctions cannot be made (Wine), a symbolic link, which a player in developer mode
    // may make.
    constexpr DWORD kDirectory = 0x1;
    constexpr DWORD kUnprivileged = 0x2;
    return CreateSymbolicLinkW(link.c_str(), fs::absolute(target).c_str(), kDirectory | kUnprivileged) !=
           FALSE;
#else
    std::error_code error;
    fs::create_directory_symlink(target, link, error);
    return !error;
#endif
}

using Tree = std::map<std::string, std::string>;
Tree tree_of(const fs::path& folder) {
    Tree tree;
    for (const auto& item : fs::recursive_directory_iterator(folder)) {
        tree[item.path().lexically_relative(folder).generic_string()] =
            item.is_directory() ? "/" : read_whole_file(item.path());
    }
    return tree;
}

class NoFollow : public ::testing::Test {
  protected:
    void SetUp() override {
        temp.write("game/a/b/file.dll", "plain");
        temp.write("outside/file.dll", "the player's");
        temp.write("outside/sub/x", "the player's too");
        if (!plant_link(temp / "game/l", temp / "outside")) GTEST_SKIP() << "no links can be made here";
        // Wine makes a link that leads nowhere when followed either: nothing to refuse.
        if (!fs::exists(temp / "game/l/file.dll")) GTEST_SKIP() << "the link made here leads nowhere";
        outside_before = tree_of(temp / "outside");
    }
    void expect_outside_unchanged() const { EXPECT_EQ(tree_of(temp / "outside"), outside_before); }

    TempFolder temp;
    Tree outside_before;
};

TEST_F(NoFollow, EveryCallStopsAtALink) {
    NoFollowRoot root(temp / "game");
    const auto refused_at_l = [](const platform::NoFollowError& error) {
        EXPECT_TRUE(platform::is_link_refusal(error)) << error.error.message();
        EXPECT_EQ(error.link, "l");
    };
    EXPECT_EQ(root.look({"l"}).kind, EntryKind::Link);
    refused_at_l(root.look({"l", "file.dll"}).error);
    refused_at_l(root.rename({"l", "file.dll"}, root, {"taken.dll"}));
    refused_at_l(root.rename({"a", "b", "file.dll"}, root, {"l", "file.dll"}));
    refused_at_l(root.rename({"l"}, root, {"moved"}));  // the link itself is no folder of the game's
    refused_at_l(root.make_folder({"l", "new"}));
    refused_at_l(root.remove_folder({"l"}));
    platform::NoFollowError error;
    (void)root.names_in({"l", "sub"}, error);
    refused_at_l(error);
    expect_outside_unchanged();
    EXPECT_EQ(read_whole_file(temp / "game/a/b/file.dll"), "plain");

    // Plain folders work as ever.
    EXPECT_FALSE(root.rename({"a", "b", "file.dll"}, root, {"a", "file.dll"}));
    EXPECT_FALSE(root.make_folder({"a", "c"}));
    EXPECT_EQ(read_whole_file(temp / "game/a/file.dll"), "plain");
    EXPECT_TRUE(fs::is_directory(temp / "game/a/c"));
}

// The live move step with a link where the mod's folder was (made between the plan and the
// renames): it stops, puts back what it did, names the link, and writes nothing behind it.
TEST_F(NoFollow, TheMoveStepStopsAtALinkAndNamesIt) {
    const auto game = temp / "game";
    const auto staging = game / ".vortelin-staging-4194999-0";
    temp.write("game/mod/part.dll", "v1");
    temp.write("game/.vortelin-staging-4194999-0/files/mod/part.dll", "v2");
    temp.write("game/.vortelin-staging-4194999-0/files/mod/new.dll", "v2 new");
    auto plan =
        plan_move_step(MoveRequest{game, staging, {"mod/part.dll", "mod/new.dll"}, {}, {}, false, "Mod", {}});
    ASSERT_TRUE(plan) << plan.error();
    fs::rename(game / "mod", temp / "moved-away");
    ASSERT_TRUE(plant_link(game / "mod", temp / "outside"));
    ASSERT_TRUE(fs::exists(game / "mod/file.dll"));

    Placement placement(game, staging);
    auto moved = placement.move(std::move(*plan), nullptr);
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.error(), link_refusal(game / "mod"));
    EXPECT_FALSE(placement.must_keep());
    expect_outside_unchanged();
    EXPECT_EQ(read_whole_file(staging / "files/mod/part.dll"), "v2");

    // Planned with the link already there, the job fails before anything moves.
    auto refused =
        plan_move_step(MoveRequest{game, staging, {"mod/part.dll", "mod/new.dll"}, {}, {}, false, "Mod", {}});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), link_refusal(game / "mod"));
}

}  // namespace
}  // namespace vortelin

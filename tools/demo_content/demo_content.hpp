#pragma once

// The demo that scripts/run-demo.sh serves: a complete content folder for the community server
// and a game folder to point the launcher at, all made here from the project's own files.
//
//   <output>/content/  launcher.json (launcher 1.5.0, signed with the demo key), manifest.json,
//                      catalog.json (with the set "Friday night"), users.json, files/..., and targets.json
//                      with its targets.json.minisig: every package and plugin, signed with the demo key
//   <output>/game/     Among Us.exe, Among Us_Data/globalgamemanagers (2021.4.12), BepInEx/ with
//                      Region Tools 1.1.0 installed (the catalog has 1.2.0: the Mods tab offers an
//                      update)
//   <output>/home/     a home folder with a Steam library holding Among Us 2021.4.12
//                      (.local/share/Steam), for the launcher to find

#include <filesystem>
#include <string_view>

#include "signing.hpp"
#include "support/outcome.hpp"

namespace vortelin::demo {

// The demo users in users.json (Discord ids) and what their roles allow.
inline constexpr std::string_view kNewcomerId = "310000000000000001";   // no roles
inline constexpr std::string_view kMemberId = "310000000000000002";     // Member
inline constexpr std::string_view kModeratorId = "310000000000000003";  // Member, Moderator

// The demo mods: one open to everybody (2021.4.12 and 2021.4.14), one for Members made for
// 2021.3.5 only (it needs the game package), one for Moderators. The demo game has an older version
// of the first installed.
inline constexpr std::string_view kOpenModId = "region-tools";
inline constexpr std::string_view kMemberModId = "classic-lobby";
inline constexpr std::string_view kModeratorModId = "staff-tools";
inline constexpr std::string_view kInstalledOpenModVersion = "1.1.0";

// The set the demo's catalog publishes to members: Region Tools and Staff Tools at their current
// versions on the demo game's version, with the region.
inline constexpr std::string_view kDemoSetName = "Friday night";

// The demo's release key (demo_release_key.minisign beside this file). It is published with the
// source: anyone can sign with it, so only demo and test builds trust it, never a players' build.
Outcome<signing::SecretKey> demo_release_key();
// Its public key's base64 line, for VORTELIN_RELEASE_KEYS of a demo build.
std::string demo_release_public_key();

// Writes the demo into output, creating it; files of the same names are overwritten, others kept.
// The same bytes every run.
Outcome<void> make_demo_content(const std::filesystem::path& output);

}  // namespace vortelin::demo

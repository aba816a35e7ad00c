#!/usr/bin/env bash
# The players' installer under Wine: made with makensis from the built .exe, then in silent mode it
# installs into the per-user programs folder with a Start-menu shortcut that starts the launcher and
# an uninstall entry; the uninstaller removes the program and its entry, keeps the settings unless
# asked (/REMOVESETTINGS), and never touches a game folder or its mods. Every wait polls.
# Usage: installer_check_wine.sh <windows-wine.sh> <launcher.exe> <launcher.nsi> <version> <artefact folder>
set -euo pipefail
wine_run=$1
launcher=$2
script=$(cd "$(dirname "$3")" && pwd)/$(basename "$3")  # absolute: makensis reads it from its folder
version=$4
artefacts=$5
here=$(cd "$(dirname "$0")" && pwd)
source "$here/prefix_copy.sh"
command -v makensis >/dev/null || { echo "SKIP: makensis is not installed"; exit 77; }
[ -n "${DISPLAY:-}" ] || { echo "FAIL: no X display (run under xvfb-run)" >&2; exit 1; }
mkdir -p "$artefacts"

wine=${VORTELIN_WINE:-/usr/lib/wine/wine64}
wineserver=${VORTELIN_WINESERVER:-/usr/lib/wine/wineserver}
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d" WINEARCH=win64
work=$(mktemp -d)
prefix=""
cleanup() {
  [ -n "$prefix" ] && WINEPREFIX=$prefix "$wineserver" -k 2>/dev/null || true
  [ -n "$prefix" ] && rm -rf "$prefix"
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
source "$here/../window/waits.sh"
in_prefix() { WINEPREFIX=$prefix "$wine" "$@"; }

setup=$work/Vortelin-Launcher-Setup-$version.exe
makensis -V2 -DVERSION="$version" -DPROGRAM="$launcher" -DOUTFILE="$setup" "$script" >"$work/makensis.txt" 2>&1 ||
  fail "makensis: $(cat "$work/makensis.txt")"
cp "$setup" "$artefacts/"

prefix=$(copy_prefix "$("$wine_run")" installer-check)
user=$prefix/drive_c/users/$(id -un)
installed=$user/AppData/Local/Programs/Vortelin\ Launcher
program=$installed/Vortelin\ Launcher.exe
shortcut=$user/AppData/Roaming/Microsoft/Windows/Start\ Menu/Programs/Vortelin\ Launcher.lnk
settings=$user/AppData/Roaming/Vortelin\ Launcher
uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\VortelinLauncher'

# A game folder with a mod installed, and the launcher's settings with a stored session: the
# uninstaller must leave the first as it is, and the second unless the player asks.
game=$prefix/drive_c/Games/Among\ Us
mkdir -p "$game/BepInEx/plugins" "$settings"
echo MZ >"$game/Among Us.exe"
echo mod >"$game/BepInEx/plugins/Mod.dll"
echo '{"planted":["BepInEx/plugins/Mod.dll"]}' >"$game/BepInEx/vortelin-installed.json"
echo '{"token":"x"}' >"$settings/session.json"
game_before=$(cd "$game" && find . -type f -exec sha256sum {} + | sort)

install() {
  in_prefix "Z:$setup" /S "$@" >"$work/setup.txt" 2>&1 || fail "the installer failed: $(cat "$work/setup.txt")"
  wait_until 60 test -f "$program" || fail "nothing installed at $program"
  cmp -s "$launcher" "$program" || fail "the installed program is not the launcher"
  [ -f "$installed/uninstall.exe" ] || fail "no uninstaller"
  [ -f "$shortcut" ] || fail "no Start-menu shortcut"
  in_prefix reg query "$uninstall_key" /v DisplayVersion 2>/dev/null | grep -q "$version" ||
    fail "no uninstall entry with version $version"
}
# The uninstaller copies itself aside and runs from there, so it is waited for by its effect.
uninstall() {
  in_prefix "C:\\users\\$(id -un)\\AppData\\Local\\Programs\\Vortelin Launcher\\uninstall.exe" /S "$@" \
    >"$work/uninstall.txt" 2>&1 || fail "the uninstaller failed: $(cat "$work/uninstall.txt")"
  wait_until 60 test ! -e "$installed" || fail "the program folder is still there after uninstalling"
  [ ! -e "$shortcut" ] || fail "the Start-menu shortcut is still there"
  if in_prefix reg query "$uninstall_key" >/dev/null 2>&1; then fail "the uninstall entry is still there"; fi
  [ "$(cd "$game" && find . -type f -exec sha256sum {} + | sort)" = "$game_before" ] ||
    fail "uninstalling changed the game folder"
}

install
[ ! -e "$user/Desktop/Vortelin Launcher.lnk" ] || fail "a desktop shortcut without /DESKTOP"
echo "installed in the per-user programs folder, with a Start-menu shortcut and an uninstall entry"

# The shortcut starts the installed launcher.
in_prefix start /unix "$shortcut" >"$work/start.txt" 2>&1 || fail "the shortcut did not start: $(cat "$work/start.txt")"
launcher_window 60 >/dev/null || fail "no window after the shortcut"
pgrep -af 'Vortelin Launcher\.exe' | grep -q 'Programs' || fail "the window is not the installed program's"
echo "the Start-menu shortcut starts the installed launcher"
WINEPREFIX=$prefix "$wineserver" -k 2>/dev/null || true
wait_until 30 sh -c "! pgrep -f 'Vortelin Launcher\.exe' >/dev/null" || fail "the launcher did not end"

# The installed launcher taking over from an older one that replaced itself with it (what "Restart
# to update" leaves: the old file beside it, the program started with --finish-update): once its
# window is up it removes the old file and the hand-off marker. Given up on by the old one (the
# marker is there already), it ends by itself and leaves the old file alone.
marker=$settings/update-hand-off
hand_off() {
  echo "old version" >"$installed/Vortelin Launcher.exe.old"
  in_prefix "C:\\users\\$(id -un)\\AppData\\Local\\Programs\\Vortelin Launcher\\Vortelin Launcher.exe" \
    --finish-update >"$work/hand-off.txt" 2>&1 &
}
hand_off
launcher_window 60 >/dev/null || fail "no window after --finish-update"
wait_until 60 test ! -e "$installed/Vortelin Launcher.exe.old" || fail "the new launcher left the old file"
wait_until 30 test ! -e "$marker" || fail "the hand-off marker stayed"
echo "started with --finish-update, the launcher removes the old version's file once its window is up"
WINEPREFIX=$prefix "$wineserver" -k 2>/dev/null || true
wait_until 30 sh -c "! pgrep -f 'Vortelin Launcher\.exe' >/dev/null" || fail "the launcher did not end"
mkdir -p "$marker"
hand_off
wait_until 60 sh -c "! pgrep -f 'Vortelin Launcher\.exe' >/dev/null" || fail "a launcher given up on kept running"
[ -f "$installed/Vortelin Launcher.exe.old" ] || fail "a launcher given up on removed the old file"
rm -rf "$marker" "$installed/Vortelin Launcher.exe.old"
echo "given up on by the old launcher, the new one ends by itself"

uninstall
[ -f "$settings/session.json" ] || fail "the settings went without /REMOVESETTINGS"
echo "uninstalled: program, shortcut and entry gone; settings and game folder kept"

install /DESKTOP
[ -f "$user/Desktop/Vortelin Launcher.lnk" ] || fail "no desktop shortcut with /DESKTOP"
uninstall /REMOVESETTINGS
[ ! -e "$settings" ] || fail "the settings are still there after /REMOVESETTINGS"
[ ! -e "$user/Desktop/Vortelin Launcher.lnk" ] || fail "the desktop shortcut is still there"
echo "uninstalled with /REMOVESETTINGS: settings gone, game folder kept"
echo "PASS"

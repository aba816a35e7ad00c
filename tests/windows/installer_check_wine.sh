#!/usr/bin/env bash
# The players' installer under Wine: made with makensis from the built .exe, then in silent mode it
# installs into the per-user programs folder with a Start-menu shortcut that starts the launcher and
# an uninstall entry; the uninstaller removes the program and its entry, keeps the settings unless
# asked (/REMOVESETTINGS), and never touches a game folder or its mods.
# Between the two, the installed launcher updates itself in place from the reference server: a real
# newer build of this source, signed with the demo release key, taken with Update and "Restart to
# update" in the window; before it a broken one (signed, but not a whole program) and one that ends
# at once, which must each leave this version in place and running. Every wait polls.
# Usage: installer_check_wine.sh <windows-wine.sh> <launcher.exe> <launcher.nsi> <version> <artefact folder>
#                                <Linux tools folder> <server URL> <source folder> <MinGW build folder>
set -euo pipefail
wine_run=$1
launcher=$2
script=$(cd "$(dirname "$3")" && pwd)/$(basename "$3")  # absolute: makensis reads it from its folder
version=$4
artefacts=$5
tools=$6
server_url=$7
source_dir=$8
build_dir=$9
here=$(cd "$(dirname "$0")" && pwd)
source "$here/prefix_copy.sh"
command -v makensis >/dev/null || { echo "SKIP: makensis is not installed"; exit 77; }
[ -n "${DISPLAY:-}" ] || { echo "FAIL: no X display (run under xvfb-run)" >&2; exit 1; }
[[ "$server_url" =~ ^http://127\.0\.0\.1:([0-9]+)$ ]] || { echo "SKIP: the launcher was not built for a loopback server"; exit 77; }
port=${BASH_REMATCH[1]}
for tool in community-server make-demo-content sign/vortelin-sign; do
  [ -x "$tools/$tool" ] || { echo "FAIL: $tools/$tool is not there (the Linux build makes it)" >&2; exit 1; }
done
mkdir -p "$artefacts"

wine=${VORTELIN_WINE:-/usr/lib/wine/wine64}
wineserver=${VORTELIN_WINESERVER:-/usr/lib/wine/wineserver}
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d" WINEARCH=win64
work=$(mktemp -d)
prefix=""
server_pid=""
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
  [ -n "$prefix" ] && WINEPREFIX=$prefix "$wineserver" -k 2>/dev/null || true
  [ -n "$prefix" ] && rm -rf "$prefix"
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  import -window root "$artefacts/installer-failure.png" 2>/dev/null || true
  echo "--- launcher log"; tail -n 20 "${settings:-}/launcher.log" 2>/dev/null || true
  echo "--- server log"; tail -n 20 "$work/server.log" 2>/dev/null || true
  exit 1
}
source "$here/../window/waits.sh"
in_prefix() { WINEPREFIX=$prefix "$wine" "$@"; }

# The newer version, built from this source while the installer is made and the prefix copied.
newer_version=$(echo "$version" | awk -F. '{ printf "%d.%d.0", $1, $2 + 1 }')
newer=$work/newer/Vortelin-Launcher-$newer_version.exe
mkdir -p "$work/newer"
"$here/build_newer_version.sh" "$source_dir" "$build_dir" "$newer_version" "$newer" >"$work/newer.txt" 2>&1 &
newer_pid=$!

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

install() {
  in_prefix "Z:$setup" /S "$@" >"$work/setup.txt" 2>&1 || fail "the installer failed: $(cat "$work/setup.txt")"
  wait_until 60 test -f "$program" || fail "nothing installed at $program"
  cmp -s "$launcher" "$program" || fail "the installed program is not the launcher"
  [ -f "$installed/uninstall.exe" ] || fail "no uninstaller"
  [ -f "$shortcut" ] || fail "no Start-menu shortcut"
  in_prefix reg query "$uninstall_key" /v DisplayVersion 2>/dev/null | grep -q "$version" ||
    fail "no uninstall entry with version $version"
}
# The uninstaller copies itself aside and runs from there, so it is waited for by its effect: the
# entry goes last.
uninstall() {
  in_prefix "C:\\users\\$(id -un)\\AppData\\Local\\Programs\\Vortelin Launcher\\uninstall.exe" /S "$@" \
    >"$work/uninstall.txt" 2>&1 || fail "the uninstaller failed: $(cat "$work/uninstall.txt")"
  entry_gone() { ! in_prefix reg query "$uninstall_key" >/dev/null 2>&1; }
  wait_until 60 entry_gone || fail "the uninstall entry is still there"
  [ ! -e "$installed" ] || fail "the program folder is still there after uninstalling: $(ls -A "$installed")"
  [ ! -e "$shortcut" ] || fail "the Start-menu shortcut is still there"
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

# --- The update in place, from the reference server (the demo content, its launcher release replaced
# by the ones below, signed with the demo release key).
wait "$newer_pid" || fail "the newer version did not build: $(cat "$work/newer.txt")"
sign=$tools/sign/vortelin-sign
release_key=$source_dir/tools/demo_content/demo_release_key.minisign
"$tools/make-demo-content" "$work/data" >/dev/null
content=$work/data/content
game=$work/data/game
published=$content/files/launcher/Vortelin-Launcher-$newer_version.exe
# publish <file>: the server offers it as the newer version from its next launcher.json answer.
publish() {
  rm -f "$content"/files/launcher/*
  cp "$1" "$published"
  "$sign" release "$release_key" "$published" "$newer_version" >/dev/null
  "$sign" entry "$published" "$newer_version" "launcher/$(basename "$published")" >"$content/launcher.json.new"
  mv "$content/launcher.json.new" "$content/launcher.json"
}
# A broken release: the first 64 KiB of the newer program (a download cut short before it was
# signed), signed all the same. It verifies, but Windows cannot start it.
broken=$work/newer/broken.exe
head -c 65536 "$newer" >"$broken"
ends_at_once=$build_dir/tests/vortelin-stand-in-game.exe
[ -f "$ends_at_once" ] || fail "$ends_at_once is not there (the Windows build of the tests makes it)"
publish "$broken"
"$tools/community-server" --content "$content" --host 127.0.0.1 --port "$port" >"$work/server.log" 2>&1 &
server_pid=$!
wait_for 30 "the community server did not start" curl -fs -o /dev/null "$server_url/launcher.json"

program_windows="C:\\users\\$(id -un)\\AppData\\Local\\Programs\\Vortelin Launcher\\Vortelin Launcher.exe"
saved=$installed/Vortelin-Launcher-$newer_version.exe
log=$settings/launcher.log
marker=$settings/update-hand-off
launchers() { pgrep -f 'Vortelin Launcher\.exe' | wc -l; }
no_launcher() { [ "$(launchers)" = 0 ]; }
end_launchers() {
  WINEPREFIX=$prefix "$wineserver" -k 2>/dev/null || true
  wait_for 30 "the launcher did not end" no_launcher
}
click() { xdotool mousemove "$((X + $1))" "$((Y + $2))" click 1; }
rest_pointer() { xdotool mousemove "$((X + 300))" "$((Y + 505))"; }
# update_from_shortcut <name>: starts the installed launcher from its shortcut, takes the offered
# version with Update, and once the card offers it presses "Restart to update". The card sits above
# the Region tab's rows; its button is on its right, blue.
update_from_shortcut() {
  local name=$1
  in_prefix start /unix "$shortcut" >"$work/start.txt" 2>&1 || fail "the shortcut did not start: $(cat "$work/start.txt")"
  wid=$(launcher_window 60) || fail "no window after the shortcut"
  eval "$(xdotool getwindowgeometry --shell "$wid")"
  rest_pointer  # not over the button, where the last session's click left it (a hovered fill)
  wait_shot 60 "no update card offering $newer_version" "$name-offered" 700 221 "56,189,248"
  if [ -n "${typed_folder:-}" ]; then type_folder; fi
  click 673 221
  wait_for 120 "the update was not saved beside the program" test -f "$saved"
  rest_pointer
  wait_shot 60 "the card does not offer \"Restart to update\"" "$name-ready" 700 221 "56,189,248"
  click 700 221
}
# The Region tab's folder field (the card above moves it down), its text selected and typed over;
# the keys have arrived once the field shows that much more text, the same in two pictures on end
# (but for the blinking caret). Typed only: neither checked nor saved by the launcher.
# (The field's text is a light grey: a lower threshold than the focus ring's white.)
field_box=(38 314 591 32)
type_folder() {
  local before last=-1000
  click 600 330
  xdotool key ctrl+a
  before=$(lit_pixels "${field_box[@]}" 60)
  xdotool type --delay 20 "$typed_folder"
  typed() {
    local now
    now=$(lit_pixels "${field_box[@]}" 60)
    [ "$now" -gt $((before + 100)) ] && [ $((now - last)) -le 25 ] && [ $((last - now)) -le 25 ] && return 0
    last=$now
    return 1
  }
  wait_for 60 "the typed folder did not show in the field" typed
}

# 1. The broken release: once Windows refuses to start it, this version takes its place back and
#    stays on screen, saying why; the broken file lies beside it as .failed.
rm -rf "$settings"
update_from_shortcut update-broken
put_back() { grep -Eqs " failure +Version $newer_version could not be started, so this version was put back" "$log"; }
wait_for 90 "no line saying that $version was put back" put_back
window_picture "$artefacts/update-broken-put-back.png"
cmp -s "$launcher" "$program" || fail "after the broken update the installed program is not $version"
cmp -s "$broken" "$program.failed" || fail "the broken version is not kept aside as .failed"
[ ! -e "$program.old" ] || fail "an old copy is left after the way back"
[ ! -e "$saved" ] || fail "the broken download is still offered beside the program"
[ "$(launchers)" = 1 ] || fail "$(launchers) launchers run after the way back, not the one put back"
xdotool getwindowname "$wid" >/dev/null 2>&1 || fail "the launcher put back is not on screen"
# Put back, it is again the launcher for its settings: a second start hands over to it and ends.
timeout 60 env WINEPREFIX="$prefix" "$wine" "$program_windows" >"$work/second.txt" 2>&1 ||
  fail "a second start after the way back did not hand over to the running launcher (it ran on, or failed)"
[ "$(launchers)" = 1 ] || fail "a second start after the way back runs beside the first"
echo "a broken $newer_version leaves $version in place and running, saying why; a second start hands over to it"
end_launchers

# 2. A release that is a program but ends at once (the tests' stand-in game, which ends when the
#    file its argument names is not there): not waited for until the bound, this version comes back.
publish "$ends_at_once"
update_from_shortcut update-ends
ended_put_back() {
  grep -Eqs " failure +Version $newer_version ended before it opened its window, so this version was put back" "$log"
}
wait_for 60 "no line saying that $newer_version ended and $version was put back" ended_put_back
cmp -s "$launcher" "$program" || fail "after an update that ended at once the installed program is not $version"
cmp -s "$ends_at_once" "$program.failed" || fail "the version that ended is not kept aside as .failed"
one_launcher() { [ "$(launchers)" = 1 ]; }
wait_for 30 "$(launchers) launchers run after the way back, not the one put back" one_launcher
echo "a $newer_version that ends at once leaves $version in place and running, at once"
end_launchers

# 3. The real newer version, with a game folder typed just before: the file at the installed path is
#    then the newer build, the old copy goes once the new window is up, the old launcher ends, and the
#    new one shows the typed folder checked (the demo game: "Ready to install", a blue state dot).
publish "$newer"
# The field shows a short folder at first (the one of an earlier session), typed over with the game's.
printf '{"gameFolder":"C:\\\\x"}' >"$settings/settings.json"
typed_folder="Z:${game//\//\\}"
update_from_shortcut update-newer
folder_kept() {
  python3 -c 'import json, sys; sys.exit(json.load(open(sys.argv[1]))["gameFolder"] != sys.argv[2])' \
    "$settings/settings.json" "$typed_folder" 2>/dev/null
}
wait_for 30 "the typed game folder was not kept for the new version" folder_kept
updated() { grep -Eqs " status +Updated to version $newer_version\$" "$log"; }
wait_for 90 "the new version did not say it took over" updated
wait_for 60 "the old copy is still beside the program" test ! -e "$program.old"
wait_for 30 "the hand-off marker stayed" test ! -e "$marker"
wait_for 30 "the old launcher did not end" one_launcher
cmp -s "$newer" "$program" || fail "the installed program is not the $newer_version build"
grep -qx "$newer_version" <(strings -el "$program") || fail "the installed program's version resource does not say $newer_version"
left=$(find "$installed" -mindepth 1 -maxdepth 1 ! -name 'Vortelin Launcher.exe' ! -name uninstall.exe -printf '%f ')
[ -z "$left" ] || fail "left beside the program after the update: $left"
wid=$(launcher_window 30) || fail "no window of the new version"
eval "$(xdotool getwindowgeometry --shell "$wid")"
blue_dot() {
  window_picture "$artefacts/update-newer-folder.png"
  grep -q '(56,189,248)' <(convert "$artefacts/update-newer-folder.png" -crop "1x140+42+280" +repage -depth 8 txt:-)
}
wait_for 60 "the new version does not show the typed folder ready (no blue state dot)" blue_dot
echo "Update and \"Restart to update\" put $newer_version at the installed path; the old copy went, the typed folder stayed"
end_launchers

# 4. The shortcut now starts the new version.
starts() { grep -Ec " start +Vortelin Launcher $newer_version," "$log" 2>/dev/null || true; }
before=$(starts)
in_prefix start /unix "$shortcut" >"$work/start.txt" 2>&1 || fail "the shortcut did not start: $(cat "$work/start.txt")"
launcher_window 60 >/dev/null || fail "no window after the shortcut"
started_newer() { [ "$(starts)" -gt "$before" ]; }
wait_for 60 "the shortcut did not start $newer_version" started_newer
echo "the Start-menu shortcut starts $newer_version"
end_launchers
kill "$server_pid" 2>/dev/null || true
server_pid=""

# A newer version that comes up only after the old one gave up on it (the marker is there already)
# ends by itself and leaves the old file alone.
mkdir -p "$marker"
echo "old version" >"$program.old"
in_prefix "$program_windows" --finish-update >"$work/hand-off.txt" 2>&1 &
wait_until 60 no_launcher || fail "a launcher given up on kept running"
[ -f "$program.old" ] || fail "a launcher given up on removed the old file"
rm -rf "$marker" "$program.old"
echo "given up on by the old launcher, the new one ends by itself"

# A game folder with a mod installed, and the launcher's settings with a stored session: the
# uninstaller must leave the first as it is, and the second unless the player asks.
game=$prefix/drive_c/Games/Among\ Us
mkdir -p "$game/BepInEx/plugins" "$settings"
echo MZ >"$game/Among Us.exe"
echo mod >"$game/BepInEx/plugins/Mod.dll"
echo '{"planted":["BepInEx/plugins/Mod.dll"]}' >"$game/BepInEx/vortelin-installed.json"
echo '{"token":"x"}' >"$settings/session.json"
game_before=$(cd "$game" && find . -type f -exec sha256sum {} + | sort)

# What an update can leave beside the program goes with it: a version that failed to start, a
# saved update not applied yet, a download's temporary file.
echo failed >"$program.failed"
echo saved >"$installed/Vortelin-Launcher-$newer_version.exe"
echo part >"$installed/Vortelin-Launcher-$newer_version.exe.part-123-1"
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

#!/usr/bin/env bash
# A player's session in the real window, against the reference community server with demo content:
# update, check the game, install the region, sign in through the consent page, update a mod and
# remove it, install a mod with its game copy and open its folder, find the game in a Steam library
# and play it, close. Driven by mouse clicks at the places the launcher draws its buttons; checked on
# disk, by colours on screen and by what the launcher asked the system to open.
# Usage: end_to_end.sh <launcher> <community-server> <make-demo-content> <server base URL> <artefact folder>
#                      <vortelin-bench>
set -euo pipefail
launcher_source=$1
server=$2
make_content=$3
server_url=$4
artefacts=$5
bench=$6
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$artefacts"

[[ "$server_url" =~ ^http://127\.0\.0\.1:([0-9]+)$ ]] || { echo "SKIP: the launcher was not built for a loopback server"; exit 77; }
port=${BASH_REMATCH[1]}
[ -n "${DISPLAY:-}" ] || { echo "FAIL: no X display (run under xvfb-run)" >&2; exit 1; }

work=$(mktemp -d)
server_pid=""
launcher_pid=""
cleanup() {
  [ -n "$launcher_pid" ] && kill "$launcher_pid" 2>/dev/null || true
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && kill -CONT "$server_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  import -window root "$artefacts/e2e-failure.png" 2>/dev/null || true
  echo "--- launcher output"; cat "$work/launcher.log" 2>/dev/null || true
  echo "--- server log"; tail -n 20 "$work/server.log" 2>/dev/null || true
  echo "--- browser log"; cat "$work/browser.log" 2>/dev/null || true
  echo "--- opened"; cat "$work/opened.log" 2>/dev/null || true
  exit 1
}
source "$here/waits.sh"

# The demo content, a copy of the launcher in a folder of its own (the update lands beside it),
# and a config folder that points at the demo game.
"$make_content" "$work/data" >/dev/null
without_sets "$work/data/content"
game=$work/data/game
steam_game="$work/data/home/.local/share/Steam/steamapps/common/Among Us"
mkdir -p "$work/bin" "$work/config/Vortelin Launcher"
cp "$launcher_source" "$work/bin/vortelin-launcher"
printf '{"gameFolder":"%s"}' "$game" >"$work/config/Vortelin Launcher/settings.json"
# The system's opener, replaced: it records what the launcher opens (addresses, folders) and hands
# web addresses to the fake browser.
mkdir -p "$work/opener"
ln -s "$here/fake_xdg_open.sh" "$work/opener/xdg-open"

# Files at 1 MB/s, as over a slow connection: the 4 MB game package takes long enough to watch its
# progress and to cancel it. The 2 MB launcher update loses its connection at 1 MB, and once more
# right at the reconnect, so the launcher shows for a few seconds that it resumes.
update_file=launcher/Vortelin-Launcher-1.5.0.exe
"$server" --content "$work/data/content" --host 127.0.0.1 --port "$port" --throttle 1000000 \
  --drop-at 1000000 --fault-times 2 --fault-file "$update_file" >"$work/server.log" 2>&1 &
server_pid=$!
wait_for 30 "the community server did not start" curl -fs -o /dev/null "$server_url/launcher.json"

# HOME is the demo home: its Steam library holds a copy of the game for the launcher to find.
env -u APPDATA XDG_CONFIG_HOME="$work/config" HOME="$work/data/home" PATH="$work/opener:$PATH" \
  FAKE_OPENER_LOG="$work/opened.log" FAKE_BROWSER_LOG="$work/browser.log" \
  "$work/bin/vortelin-launcher" >"$work/launcher.log" 2>&1 &
launcher_pid=$!
wid=$(launcher_window 20) || fail "no window appeared"
xdotool windowfocus --sync "$wid" 2>/dev/null || true
sized() { eval "$(xdotool getwindowgeometry --shell "$wid")" && [ "$WIDTH" = 760 ] && [ "$HEIGHT" = 520 ]; }
wait_for 30 "the window did not take its size" sized

# A click lands in the frames after it, at wherever the pointer is by then: the pointer stays on the
# button until what the click does shows (each click below is followed by a wait for it).
click() { xdotool mousemove "$((X + $1))" "$((Y + $2))" click 1; }
rest_pointer() { xdotool mousemove "$((X + 300))" "$((Y + ${1:-480}))"; }

main_button_inside() {  # main_button_inside <shot>: the main button's lower edge, then the panel below it
  expect_colour "$1" 40 450 "52,211,153" "the main button's lower edge"
  expect_colour "$1" 340 450 "52,211,153" "the main button's lower right"
  expect_colour "$1" 40 458 "11,18,32" "the panel under the main button"
}

# 1. The server publishes launcher 1.5.0, signed with the demo key (which the test build trusts):
#    the update card offers it above the folder card and the buttons, all in view, the folder
#    already checked ("Ready to install", a blue dot). "Update" shows the download's progress in
#    the card, the buttons still in view; the connection is lost midway and the bar greys
#    ("Connection lost, resuming (1 of 3)..."); the download continues where it broke and is saved
#    verified. Then the card hands over: what to do now and where the file is; here on Linux without
#    a start button (the .exe cannot run), and the file manager shows the folder.
wait_shot 60 "no update card, or the state dot is not blue after the check at start" e2e-1-update-card \
  700 221 "56,189,248" 42 370 "56,189,248"
main_button_inside e2e-1-update-card
click 673 221
# Once the server has broken the connection the first time it is held still (stopped) until a
# picture has shown the lost connection: the launcher's reconnects then get no answer, so the card
# stays at "resuming" however slowly the pictures come. The buttons are judged in that picture.
first_break() { grep -q "^/$update_file: sent 1000000 bytes" "$work/server.log"; }
wait_for 60 "the update's download did not break off at 1 MB" first_break
kill -STOP "$server_pid"
wait_shot 60 "the lost connection was not shown" e2e-1-update-progress 40 232 "147,164,188"
kill -CONT "$server_pid"
main_button_inside e2e-1-update-progress
wait_for 60 "the update was not saved beside the launcher" test -f "$work/bin/Vortelin-Launcher-1.5.0.exe"
cmp -s "$work/bin/Vortelin-Launcher-1.5.0.exe" "$work/data/content/files/$update_file" ||
  fail "the saved launcher differs from the published one"
grep -q "^GET /$update_file 206" "$work/server.log" || fail "the update was not resumed with a range"
rest_pointer 500
wait_shot 60 "the update card did not hand over (the Update button is still there)" e2e-1-hand-off 700 221 "18,28,46"
# White text on the card's first line, muted grey on its second (the folder).
[ "$(convert "$artefacts/e2e-1-hand-off.png" -crop 400x14+46+205 -format "%[fx:int(255*maxima.r)]" info:)" -gt 200 ] ||
  fail "the hand-off card shows no text"
main_button_inside e2e-1-hand-off
wait_for 30 "the file manager did not show the saved update's folder" grep -qsx "$work/bin" "$work/opened.log"
ls "$work/bin" | grep -q '\.part-' && fail "a temporary download was left beside the launcher"
# The card stays for the rest of the run: the Region tab's rows sit this much lower than without it.
card=16

# 2. Check game: after the delay the state line reads "Ready to install" (a blue dot). The state
#    was that before, so the click itself is watched: held, the outline button loses its border;
#    released, it reads "Checking..." (disabled) and then "Check game" again (its border hovered).
xdotool mousemove "$((X + 678))" "$((Y + 416 + card))" mousedown 1
wait_shot 60 "Check game did not take the press" e2e-2-held 678 $((397 + card)) "26,40,62"
xdotool mouseup 1
released() { ! shows e2e-2-released 678 $((397 + card)) "26,40,62"; }
wait_for 60 "Check game did not take the release" released
wait_shot 60 "the state dot is not blue with Check game back after the check" e2e-2-checked \
  42 $((354 + card)) "56,189,248" 678 $((397 + card)) "39,57,83"

# 3. Install region: the plugins are written, then the region entry; the state dot turns green.
click 315 $((416 + card))
wait_for 60 "the region was not written" grep -qs "Name = Vortelin 2021.4.12" "$game/BepInEx/config/daemon.unify.cfg"
for plugin in VortelinRegions.dll VortelinNetFix.dll; do
  cmp -s "$game/BepInEx/plugins/$plugin" "$work/data/content/files/$plugin" || fail "plugin $plugin not written"
done
grep -q "IP = 127.0.0.1" "$game/BepInEx/config/daemon.unify.cfg" || fail "the region has the wrong address"
ls "$game/BepInEx/config"/daemon.unify.backup-*.cfg >/dev/null 2>&1 || fail "no backup of the region config"
rest_pointer
wait_shot 60 "the state dot did not turn green after the install" e2e-3-region-installed 42 $((354 + card)) "52,211,153"

# 4. Sign in: the launcher opens the consent page in the "browser", which consents and follows the
#    redirect to the loopback callback; the session is stored.
click 657 67
wait_for 60 "the sign-in did not store a session" grep -qs '"user":"demo.member"' "$work/config/Vortelin Launcher/session.json"
wait_for 30 "the browser did not get the success page" grep -qs "Login completato" "$work/browser.log"

# 5. Mods tab: the member's catalog. The demo game has Region Tools 1.1.0; the catalog has 1.2.0:
#    the row offers "Update", which replaces the recorded files and takes away the one 1.2.0 no
#    longer has. 1.1.0's package is kept (the demo home's download cache): the row then offers
#    "Roll back to 1.1.0", which puts 1.1.0's files back byte for byte and offers the update again;
#    then "Remove" deletes the mod's files.
record="$game/BepInEx/vortelin-installed.json"
versions="$game/BepInEx/vortelin-versions.json"
(cd "$game" && sha256sum BepInEx/plugins/RegionTools.dll BepInEx/plugins/RegionToolsLegacy.dll \
  BepInEx/plugins/RegionTools/regions.txt BepInEx/config/demo.regiontools.cfg) >"$work/1.1.0.sha256"
click 167 67
wait_shot 60 "the Mods tab shows no Update button for Region Tools" e2e-4-mods 526 268 "56,189,248"
click 555 279
wait_for 60 "the update was not recorded" grep -qs '"1.2.0"' "$game/BepInEx/vortelin-versions.json"
grep -q '"BepInEx/plugins/RegionTools.dll"' "$record" || fail "the record misses the mod's file"
grep -q 'RegionToolsLegacy' "$record" && fail "the record still lists the old version's file"
test ! -e "$game/BepInEx/plugins/RegionToolsLegacy.dll" || fail "the old version's file is still there"
grep -q "Region Tools 1.2.0" "$game/BepInEx/plugins/RegionTools.dll" || fail "the mod's file is not the new one"
rest_pointer
# The card grows by the Roll back button under its versions; Remove stays in its middle.
wait_shot 60 "the row still offers Update, or shows no Remove or Roll back button" e2e-5-mod-updated \
  526 268 "18,28,46" 626 296 "248,113,113" 45 327 "14,22,38"
click 90 327
wait_for 60 "the roll back was not recorded" grep -qs '"1.1.0"' "$versions"
(cd "$game" && sha256sum --quiet -c "$work/1.1.0.sha256") || fail "the rolled back files are not 1.1.0's"
grep -q 'RegionToolsLegacy' "$record" || fail "the record misses 1.1.0's own file after the roll back"
rest_pointer
wait_shot 60 "the rolled back row does not offer Update again with Remove" e2e-5-rolled-back \
  526 268 "56,189,248" 626 268 "248,113,113"
click 656 279
wait_for 60 "the mod was not removed" bash -c "! grep -q region-tools '$record'"
test ! -e "$game/BepInEx/plugins/RegionTools.dll" || fail "the mod's file is still there"
test -f "$game/BepInEx/plugins/VortelinRegions.dll" || fail "removing the mod took a plugin with it"
# The version is forgotten once the files and their record are gone, a moment after.
wait_for 30 "the removed mod's version is still remembered" bash -c "! grep -q region-tools '$game/BepInEx/vortelin-versions.json'"

# 6. "Install + game": the mod made for 2021.3.5 comes with its own game copy in a subfolder. The
#    game package downloads slowly: its row shows the progress and a Cancel, which ends the job and
#    leaves nothing behind in the game folder; the second try continues the download where the
#    first stopped (the cancelled part waits in the launcher's download cache) and goes through.
copy="$game/2021.3.5-Classic-Lobby-0.9.0"
# The server is held still (stopped) from the picture that shows the progress until the job has
# ended: however long the Cancel takes to arrive, the download cannot finish before it. The row's
# button takes clicks once the removal's job has ended (bright green), a moment after its files.
wait_shot 60 "Install + game is not enabled after the removal" e2e-5-removed 686 391 "52,211,153"
click 656 381
progress_held() { shows e2e-6-progress 40 440 "56,189,248" && kill -STOP "$server_pid"; }
wait_until 60 progress_held || fail "no progress bar for the game package's download: $mismatches"
expect_colour e2e-6-progress 641 432 "14,22,38" "the Cancel button"
click 670 432
# The row's button is enabled (bright green) again once the job has ended (the pointer, still on
# where Cancel was, is off that button); then it is judged without the pointer.
wait_for 60 "Cancel did not end the job" shows e2e-6-cancelled 686 391 "52,211,153"
kill -CONT "$server_pid"
rest_pointer 500
wait_shot 60 "the row's button is not enabled after Cancel" e2e-6-cancelled 686 391 "52,211,153"
wait_for 30 "a cancelled job left files behind" bash -c "[ ! -e '$copy' ] && ! ls -d '$game'/.vortelin-staging-* >/dev/null 2>&1"
cache="$work/data/home/.cache/vortelin-launcher/downloads"
ls "$cache"/*.part >/dev/null 2>&1 || fail "the cancelled download was not kept in the download cache"
click 656 381
wait_for 60 "the game copy was not recorded" grep -qs '"classic-lobby"' "$copy/BepInEx/vortelin-installed.json"
grep -q "^GET /games/among-us-2021.3.5.zip 206" "$work/server.log" || fail "the second try started over"
# The build trusts the demo key: every install first verified the community's signed list.
grep -q "^GET /targets.json.minisig 200" "$work/server.log" || fail "no install fetched the signed list"
# The cached download goes once the install that used it is done, a moment after the record (the
# mods' kept packages, the way back from an update, stay: kept-*.part).
cache_empty() { ! find "$cache" -maxdepth 1 -name '*.part' ! -name 'kept-*' | grep -q .; }
wait_for 30 "the download cache still holds the installed package" cache_empty
test -f "$copy/Among Us.exe" || fail "the game copy has no Among Us.exe"
rest_pointer
# The row now says where the copy went and offers its folder (and Play, disabled here: a copy
# that is not Steam's cannot start on Linux) instead of the same download again.
wait_shot 60 "the row of the copy shows no disabled Play button" e2e-6-game-copy 626 390 "35,100,137"
click 555 400
wait_for 30 "Open folder did not open the game copy" grep -qsx "$copy" "$work/opened.log"

# 7. Find the game: a folder without the game shows the Steam library's copy of the demo home; one
#    click takes it, and Play starts it through Steam.
click 67 67
wait_shot 60 "the Region tab did not come back (its state dot, green)" e2e-7-region-tab 42 $((354 + card)) "52,211,153"
# A click at the end of the folder field's text, then "/nowhere" typed there: the field shows more
# text once the keys have arrived.
field_box=(38 $((298 + card)) 591 32 50)
before=$(lit_pixels "${field_box[@]}")
click 300 $((314 + card))
xdotool type --delay 20 "/nowhere"
typed() { [ "$(lit_pixels "${field_box[@]}")" -gt $((before + 50)) ]; }
wait_for 60 "the typed folder did not show in the field" typed
click 678 $((416 + card))
# (The banner gives up what it can for the offered copy's row; the rest moves the rows down.)
wait_shot 60 "the check of a folder without the game did not end with a copy offered" e2e-7-found \
  42 365 "248,113,113" 236 365 "14,22,38"
click 400 365
wait_for 30 "the found copy was not saved as the game folder" \
  grep -q "\"gameFolder\":\"$steam_game\"" "$work/config/Vortelin Launcher/settings.json"
rest_pointer 505
wait_shot 60 "the found copy's state dot is not blue" e2e-7-chosen 42 $((354 + card)) "56,189,248"
click 557 $((416 + card))
wait_for 30 "Play did not open the Steam address" grep -qsx "steam://rungameid/945360" "$work/opened.log"

# 8. Close: the window goes and the process ends with code 0.
click 739 17
wait_for 30 "the launcher did not exit" bash -c "! kill -0 $launcher_pid 2>/dev/null"
set +e
wait "$launcher_pid"
code=$?
set -e
launcher_pid=""
[ "$code" = 0 ] || fail "exit code $code"

# 9. The session's log: well under its bound, and no credential in it (the stored token, or a
# code, state, verifier or challenge value left in an address).
log="$work/config/Vortelin Launcher/launcher.log"
[ -s "$log" ] || fail "the launcher wrote no launcher.log"
cp "$log" "$artefacts/e2e-launcher.log"
log_size=$(stat -c %s "$log")
echo "launcher.log after the session: $log_size bytes, $(wc -l <"$log") lines"
[ "$log_size" -le 204800 ] || fail "the session's log is $log_size bytes, over 200 KiB"
token=$(grep -o '"token": *"[^"]*"' "$work/config/Vortelin Launcher/session.json" | sed 's/.*"\([^"]*\)"$/\1/')
[ -n "$token" ] || fail "no stored token to look for in the log"
if grep -qF "$token" "$log"; then fail "the session's token is in the log"; fi
if grep -qE '(token|code|state|code_verifier|code_challenge)=[^*&" ]' "$log"; then
  fail "a credential's value is in the log: $(grep -E '(token|code|state|code_verifier|code_challenge)=[^*&" ]' "$log" | head -3)"
fi
# The report "Copy report" copies, as the tool prints it from the same folders: within its bound,
# and no credential in it either.
report=$artefacts/e2e-report.txt
"$bench" report "$steam_game" "$work/config/Vortelin Launcher" >"$report" || fail "vortelin-bench report failed"
report_size=$(stat -c %s "$report")
[ "$report_size" -le 8192 ] || fail "the report is $report_size bytes, over 8 KiB"
grep -q "^Last log lines:" "$report" || fail "the report has no log lines"
if grep -qF "$token" "$report"; then fail "the session's token is in the report"; fi
if grep -qE '(token|code|state|code_verifier|code_challenge)=[^*&" ]' "$report"; then
  fail "a credential's value is in the report: $(grep -E '(token|code|state|code_verifier|code_challenge)=[^*&" ]' "$report" | head -3)"
fi
echo "end-to-end check passed"

#!/usr/bin/env bash
# The launcher driven from the keyboard alone in the real window, against the reference community
# server: the game folder pasted with Ctrl+V, "Check game", "Install region", the sign-in, the Mods
# tab, a mod's update, and a game package's download cancelled with Escape. Tab moves the focus;
# the check sees where by the ring it draws (bright pixels that appear around the item) and presses
# Enter or Space there. Every wait polls what it waits for.
# Usage: keyboard_check.sh <launcher> <community-server> <make-demo-content> <server base URL> <artefact folder>
set -euo pipefail
launcher=$1
server=$2
make_content=$3
server_url=$4
artefacts=$5
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$artefacts"

[[ "$server_url" =~ ^http://127\.0\.0\.1:([0-9]+)$ ]] || { echo "SKIP: the launcher was not built for a loopback server"; exit 77; }
port=${BASH_REMATCH[1]}
[ -n "${DISPLAY:-}" ] || { echo "FAIL: no X display (run under xvfb-run)" >&2; exit 1; }

work=$(mktemp -d)
server_pid=""
launcher_pid=""
clipboard_pid=""
cleanup() {
  for pid in "$launcher_pid" "$server_pid" "$clipboard_pid"; do
    [ -n "$pid" ] && kill "$pid" 2>/dev/null && kill -CONT "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  import -window root "$artefacts/keys-failure.png" 2>/dev/null || true
  echo "--- launcher output"; cat "$work/launcher.log" 2>/dev/null || true
  echo "--- server log"; tail -n 20 "$work/server.log" 2>/dev/null || true
  exit 1
}
source "$here/waits.sh"

# The demo content without a newer launcher (no update card: the layout of the end-to-end check
# after its update) and without the kept package of the installed mod (no "Roll back" in its row
# once updated, so the rows below keep their places), a game folder that is empty until the demo
# game's path is pasted.
"$make_content" "$work/data" >/dev/null
without_sets "$work/data/content"
rm -f "$work/data/content/launcher.json"
rm -rf "$work/data/home/.cache"
game=$work/data/game
mkdir -p "$work/config/Vortelin Launcher" "$work/empty" "$work/opener"
printf '{"gameFolder":"%s"}' "$work/empty" >"$work/config/Vortelin Launcher/settings.json"
ln -s "$here/fake_xdg_open.sh" "$work/opener/xdg-open"

"$server" --content "$work/data/content" --host 127.0.0.1 --port "$port" --throttle 1000000 >"$work/server.log" 2>&1 &
server_pid=$!
wait_for 30 "the community server did not start" curl -fs -o /dev/null "$server_url/manifest.json"

# Another program holds the demo game's path on the clipboard, as a file manager would.
hold_clipboard() {
  [ -n "$clipboard_pid" ] && kill "$clipboard_pid" 2>/dev/null || true
  rm -f "$work/clipboard-ready"
  python3 -c "
import sys, tkinter
root = tkinter.Tk(); root.withdraw()
root.clipboard_clear(); root.clipboard_append(sys.argv[1]); root.update()
open(sys.argv[2], 'w').close()
root.mainloop()
" "$game" "$work/clipboard-ready" &
  clipboard_pid=$!
  wait_for 30 "nothing holds the clipboard" test -f "$work/clipboard-ready"
  holder=$(clipboard_owner)
}
# The X window that owns the clipboard now (0: none).
clipboard_owner() {
  python3 -c '
import ctypes
x = ctypes.CDLL("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XGetSelectionOwner.restype = ctypes.c_ulong
x.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
display = x.XOpenDisplay(None)
print(x.XGetSelectionOwner(display, x.XInternAtom(display, b"CLIPBOARD", 0)))
'
}
hold_clipboard

env -u APPDATA XDG_CONFIG_HOME="$work/config" HOME="$work/data/home" PATH="$work/opener:$PATH" \
  FAKE_OPENER_LOG="$work/opened.log" FAKE_BROWSER_LOG="$work/browser.log" \
  "$launcher" >"$work/launcher.log" 2>&1 &
launcher_pid=$!
wid=$(launcher_window 20) || fail "no window appeared"
xdotool windowfocus --sync "$wid" 2>/dev/null || true
sized() { eval "$(xdotool getwindowgeometry --shell "$wid")" && [ "$WIDTH" = 760 ] && [ "$HEIGHT" = 520 ]; }
wait_for 30 "the window did not take its size" sized
# The pointer rests on the panel, away from every button.
xdotool mousemove "$((X + 300))" "$((Y + 505))"
banner_drawn() { ! shows keys-0-start 380 200 "11,18,32"; }
wait_for 60 "the banner was not drawn" banner_drawn

# focus <what> <x y w h of the item> [back]: presses Tab (Shift+Tab) until the ring shows around the
# item; the picture that found it is keys-focus-<what>.png.
focus() {
  local key=Tab
  [ "${6:-}" = back ] && key=shift+Tab
  focus_ring "keys-focus-$1" "$key" "$2" "$3" "$4" "$5"
}
key() { xdotool key --window "$wid" "$@"; }

# 1. The folder field: Tab selects its text, Ctrl+V puts the clipboard's path in its place.
focus folder 38 298 591 32
# SDL gives up on a clipboard owner that takes more than a second to answer (a busy machine),
# pastes nothing, and from then on holds an empty clipboard itself (the clipboard changes owner).
# Such a try is repeated: the path is put on the clipboard again, Ctrl+A selects the whole field and
# Ctrl+V pastes again (a repeat cannot double the path). A paste of nothing while the owner kept
# the clipboard and answers is the launcher's own fault (keys of one batch it lost) and fails.
selection() {
  import -window root -crop "560x24+$((X + 44))+$((Y + 302))" +repage "$work/field.png"
  convert "$work/field.png" -fx "(b-r>0.15)&&(b>0.22)?1:0" -format "%[fx:int(mean*w*h+0.5)]" info:
}
text_selected() { [ "$(selection)" -gt 500 ]; }
replaced() { [ "$(selection)" -lt 100 ]; }
owner_changed() { [ "$(clipboard_owner)" != "$holder" ]; }
paste_handled() { replaced || owner_changed; }
# What another program reads from the clipboard now (whether its owner answers).
clipboard_text() {
  timeout 20 python3 -c 'import tkinter; r = tkinter.Tk(); r.withdraw(); print(r.clipboard_get())' 2>&1 | head -c 300
}
wait_for 30 "Tab did not select the folder field's text" text_selected
# Earlier programs on the same X display may have left a modifier down, which would turn the
# shortcut into another: the keys go with the others cleared.
pasted=""
for attempt in 1 2 3 4 5; do
  if [ "$attempt" != 1 ]; then
    hold_clipboard
    key --clearmodifiers ctrl+a
  fi
  key --clearmodifiers ctrl+v
  wait_until 15 paste_handled && replaced && { pasted=yes; break; }
  owner_changed || fail "Ctrl+V pasted nothing (try $attempt), though the clipboard kept its owner, which gives another program: $(clipboard_text)"
  echo "NOTE: Ctrl+V pasted nothing (try $attempt); the launcher took the clipboard over (it gave up on its owner)"
done
if [ -z "$pasted" ]; then
  # The rest of the session does not depend on how the path got into the field.
  echo "NOTE: SDL gave up on the clipboard's owner in 5 tries (X clients below); the path is typed instead"
  xlsclients -l 2>&1 | head -n 40 || true
  key --clearmodifiers ctrl+a
  xdotool type --window "$wid" --delay 20 "$game"
  wait_for 60 "neither Ctrl+V nor typing replaced the folder field's text" replaced
fi

# 2. "Check game" with Enter: the state turns "Ready to install" (a blue dot).
focus check-game 618 396 120 40
key Return
wait_shot 60 "Enter on Check game did not check the pasted folder" keys-2-checked 42 354 "56,189,248"

# 3. "Install region" with Space, back from "Check game" (Play, disabled here, is no stop).
focus install-region 22 396 476 40 back
key space
wait_for 60 "Space on Install region wrote no region" grep -q "Name = Vortelin 2021.4.12" "$game/BepInEx/config/daemon.unify.cfg"
wait_shot 60 "the state did not turn to Region installed" keys-3-region-installed 42 354 "52,211,153"

# 4. Sign in with Enter; the browser consents.
focus sign-in 578 52 160 30
key Return
wait_for 60 "Enter on Sign in stored no session" grep -q '"user":"demo.member"' "$work/config/Vortelin Launcher/session.json"

# 5. The Mods tab with Enter, then Region Tools' "Update" with Enter: version 1.2.0 is recorded.
focus mods-tab 122 52 92 30
key Return
wait_shot 60 "the Mods tab shows no Update for Region Tools" keys-5-mods 526 268 "56,189,248"
focus update 506 264 90 32
key Return
wait_for 60 "Enter on Update installed nothing" grep -q '"1.2.0"' "$game/BepInEx/vortelin-versions.json"
grep -q '"BepInEx/plugins/RegionTools.dll"' "$game/BepInEx/vortelin-installed.json" || fail "the record misses the mod's file"

# 6. Classic Lobby's "Install + game" with Enter starts the slow game package; Escape cancels it.
#    The server is held still (stopped) from the picture that shows the progress until the job has
#    ended: however long the key takes to arrive, the download cannot finish before it.
focus install-game 606 365 118 32
key Return
progress_held() { shows keys-6-progress 40 440 "56,189,248" && kill -STOP "$server_pid"; }
wait_until 60 progress_held || fail "no progress for the game package: $mismatches"
key Escape
wait_shot 60 "Escape did not cancel the download" keys-6-cancelled 702 381 "52,211,153"
kill -CONT "$server_pid"
wait_for 30 "the cancelled job left files behind" bash -c "[ ! -e '$game/2021.3.5-Classic-Lobby-0.9.0' ] && ! ls -d '$game'/.vortelin-staging-* >/dev/null 2>&1"

kill "$launcher_pid"
wait "$launcher_pid" 2>/dev/null || true
launcher_pid=""
echo "keyboard check passed"

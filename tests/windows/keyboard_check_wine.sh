#!/usr/bin/env bash
# The Windows .exe under Wine driven from the keyboard: Tab to "Check game" and Enter checks the
# folder (the default one holds no game: the status line turns red), Tab to the title bar's close
# and Enter ends the program with code 0. Tab moves the focus; the check finds the ring around the
# item before it presses. Every wait polls what it waits for. (Ctrl+V into the folder field is
# checked on Linux: Wine here does not hand another X program's clipboard to Windows programs.)
# Usage: keyboard_check_wine.sh <windows-wine.sh> <launcher.exe> <artefact folder>
set -euo pipefail
wine_run=$1
launcher=$2
artefacts=$3
mkdir -p "$artefacts"

work=$(mktemp -d)
launcher_pid=""
cleanup() {
  for pid in "$launcher_pid"; do
    [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  import -window root "$artefacts/windows-keys-failure.png" 2>/dev/null || true
  exit 1
}
# Polling waits and the focus-ring search, shared with the Linux window checks.
source "$(dirname "$0")/../window/waits.sh"

[ -n "${DISPLAY:-}" ] || fail "no X display (run under xvfb-run)"
prefix=$("$wine_run")

rm -rf "$prefix/drive_c/users/$(id -un)/AppData/Roaming/Vortelin Launcher"
"$wine_run" run "$launcher" >"$work/out.txt" 2>&1 &
launcher_pid=$!
wid=$(launcher_window 60) || fail "no window appeared"
xdotool windowfocus --sync "$wid" 2>/dev/null || true
eval "$(xdotool getwindowgeometry --shell "$wid")"
WIDTH=760 HEIGHT=520  # the client area the pictures are taken of
xdotool mousemove "$((X + 300))" "$((Y + 505))"

shot() { import -window root -crop "760x520+$X+$Y" +repage "$artefacts/$1.png"; }
shows_pixel() {  # shows_pixel <x> <y> <r,g,b>
  shot windows-keys-now
  [ "$(convert "$artefacts/windows-keys-now.png" -format "%[fx:int(255*p{$1,$2}.r)],%[fx:int(255*p{$1,$2}.g)],%[fx:int(255*p{$1,$2}.b)]" info:)" = "$3" ]
}
# The first frames may still be loading the banner.
wait_for 30 "the window was not drawn" shows_pixel 40 270 "18,28,46"
# focus <what> <x y w h of the item>: presses Tab until the ring shows around the item (the same
# search as on Linux); the picture that found it is windows-keys-focus-<what>.png.
focus() { focus_ring "windows-keys-focus-$1" Tab "$2" "$3" "$4" "$5"; }

# The status line: red once the check has run, the grey reason why Play is disabled before.
status_is_red() {
  shot windows-keys-now
  # Red text is far redder than green; the grey reason is not.
  awk -v most="$(convert "$artefacts/windows-keys-now.png" -crop 380x20+22+451 +repage -fx "r-g" \
    -format "%[fx:maxima]" info:)" 'BEGIN { exit !(most > 0.3) }'
}
status_is_red && fail "the status line is red before any check"
focus check-game 618 396 120 40
xdotool key --window "$wid" Return
wait_for 20 "Enter on Check game did not check the folder" status_is_red
shot windows-keys-checked

focus close 718 0 42 34
xdotool key --window "$wid" Return
launcher_gone() { ! kill -0 "$launcher_pid" 2>/dev/null; }
wait_for 20 "Enter on the close button did not end the program" launcher_gone
set +e
wait "$launcher_pid"
code=$?
set -e
launcher_pid=""
[ "$code" = 0 ] || fail "exit code $code after close; output: $(cat "$work/out.txt")"
echo "windows keyboard check passed"

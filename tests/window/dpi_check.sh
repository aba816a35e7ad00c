#!/usr/bin/env bash
# The window at a display scale of 150%: 1140 x 780 pixels, the colours of the 100% window at the
# same points scaled, and text rasterised at its size, sharper than the 100% window stretched by 1.5.
# The shots go to the artefacts. Two kinds of program:
#   dpi_check.sh linux <launcher> <artefact folder>
#       the display at 144 DPI as an X desktop sets it: Xft.dpi in the X server's resources
#   dpi_check.sh wine <windows-wine.sh> <launcher.exe> <artefact folder>
#       the .exe under Wine with the system's DPI at 144 (LogPixels), in a copy of the shared prefix
#       that the setting never leaves
# It runs its own X server: large enough for the scaled window, and one that keeps its resources
# while no program is connected.
set -Eeuo pipefail
# A command that fails without a word of its own (a Wine program whose output goes nowhere) still
# says where the check stopped.
trap 'echo "FAIL: line $LINENO: \"$BASH_COMMAND\" exited $?" >&2' ERR
if [ -z "${VORTELIN_DPI_CHECK_DISPLAY:-}" ]; then
  exec env VORTELIN_DPI_CHECK_DISPLAY=1 xvfb-run -a -s "-screen 0 1600x1000x24 -noreset" "$0" "$@"
fi
kind=$1
shift
case $kind in
  linux) launcher=$1 artefacts=$2 ;;
  wine) wine_run=$1 launcher=$2 artefacts=$3 ;;
  *) echo "usage: dpi_check.sh linux|wine ..." >&2; exit 2 ;;
esac
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$artefacts"
source "$here/scale_compare.sh"

work=$(mktemp -d)
launcher_pid=""
prefix=""
cleanup() {
  [ -n "$launcher_pid" ] && kill "$launcher_pid" 2>/dev/null || true
  [ -n "$prefix" ] && WINEPREFIX=$prefix "$wineserver" -k 2>/dev/null || true
  [ -n "$prefix" ] && rm -rf "$prefix"
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
source "$here/waits.sh"

# Sets Xft.dpi in the X server's resources, as the desktop's settings daemon does.
set_xft_dpi() {
  python3 - "$1" <<'PY'
import ctypes, sys
x = ctypes.CDLL("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XDefaultRootWindow.restype = ctypes.c_ulong
x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XCloseDisplay.argtypes = [ctypes.c_void_p]
x.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong,
                              ctypes.c_int, ctypes.c_int, ctypes.c_char_p, ctypes.c_int]
display = x.XOpenDisplay(None)
text = ("Xcursor.size:\t24\nXft.dpi:\t%s\n" % sys.argv[1]).encode()
x.XChangeProperty(display, x.XDefaultRootWindow(display), x.XInternAtom(display, b"RESOURCE_MANAGER", 0),
                  31, 8, 0, text, len(text))  # a STRING, replacing what was there
x.XCloseDisplay(display)
PY
}

# Wine: a copy of the prepared prefix, its files hard links but for the registry and the settings
# files Wine rewrites; it is thrown away at the end. It lies beside the shared prefix, not in the
# temporary folder: hard links cannot reach across file systems or mounts (a /tmp in memory).
# Copies a killed check left behind go at the next one.
if [ "$kind" = wine ]; then
  shared=$("$wine_run")
  wine=${VORTELIN_WINE:-/usr/lib/wine/wine64}
  wineserver=${VORTELIN_WINESERVER:-/usr/lib/wine/wineserver}
  export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d" WINEARCH=win64
  find "$(dirname "$shared")" -maxdepth 1 -name '.dpi-check-*' -mmin +60 -exec rm -rf {} + 2>/dev/null || true
  prefix=$(mktemp -d "$(dirname "$shared")/.dpi-check-XXXXXX")
  cp -al "$shared/." "$prefix/"
  for file in "$prefix"/*.reg; do cp --remove-destination "$shared/$(basename "$file")" "$file"; done
  find "$prefix/drive_c/windows" -maxdepth 1 -name '*.ini' | while read -r file; do
    cp --remove-destination "$shared/drive_c/windows/$(basename "$file")" "$file"
  done
  rm -rf "$prefix/drive_c/users/$(id -un)/AppData/Roaming/Vortelin Launcher"
  mkdir -p "$prefix/drive_c/users/$(id -un)/AppData/Roaming"
fi
start_launcher() {
  if [ "$kind" = wine ]; then
    WINEPREFIX=$prefix "$wine" "$launcher" >"$work/out.txt" 2>&1 &
  else
    env -u APPDATA XDG_CONFIG_HOME="$work/config" HOME="$work/home" "$launcher" >"$work/out.txt" 2>&1 &
  fi
  launcher_pid=$!
}
# The display at this DPI, as the system's settings set it.
set_dpi() {
  if [ "$kind" = wine ]; then
    WINEPREFIX=$prefix "$wine" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f \
      >"$work/reg.txt" 2>&1 || fail "LogPixels $1 was not set: $(cat "$work/reg.txt")"
  else
    set_xft_dpi "$1"
  fi
}

# The points of the window check, in points: <x> <y> <r,g,b> <what>.
expected=(
  "4 4 15,21,34 title bar"
  "20 12 52,211,153 logo, upper bar"
  "20 22 248,113,113 logo, lower bar"
  "6 300 11,18,32 central panel"
  "754 510 11,18,32 central panel, bottom right"
  "40 270 18,28,46 folder card"
)
# shoot <scale in percent> <shot>: starts the launcher, checks its size and colours once its banner
# is drawn, keeps the window's picture, closes it.
shoot() {
  local percent=$1 shot=$2 width height
  width=$((760 * percent / 100))
  height=$((520 * percent / 100))
  start_launcher
  local wid
  wid=$(timeout 20 xdotool search --sync --name '^Vortelin Launcher$' | head -n 1) || fail "no window appeared"
  sized() { eval "$(xdotool getwindowgeometry --shell "$wid")" && [ "$WIDTH" = "$width" ] && [ "$HEIGHT" = "$height" ]; }
  wait_until 30 sized ||
    fail "at $percent% the window is ${WIDTH}x${HEIGHT}, not ${width}x${height}"
  pixel() {
    convert "$shot" -format "%[fx:int(255*p{$1,$2}.r)],%[fx:int(255*p{$1,$2}.g)],%[fx:int(255*p{$1,$2}.b)]" info:
  }
  mismatches=""
  drawn() {
    import -window root -crop "${WIDTH}x${HEIGHT}+$X+$Y" +repage "$shot"
    mismatches=""
    local x y colour what got
    for point in "${expected[@]}"; do
      read -r x y colour what <<<"$point"
      got=$(pixel $((x * percent / 100)) $((y * percent / 100)))
      [ "$got" = "$colour" ] || mismatches+="$what at ($x,$y) is ($got), expected ($colour); "
    done
    local banner
    banner=$(pixel $((380 * percent / 100)) $((200 * percent / 100)))
    [ "$banner" != "11,18,32" ] && [ "$banner" != "18,28,46" ] || mismatches+="no picture in the banner; "
    [ -z "$mismatches" ]
  }
  # The picture that showed every colour is the one compared (the fonts' full glyphs, which come a
  # frame later, draw these texts with the same pixels).
  wait_until 60 drawn || fail "at $percent%: $mismatches"
  kill "$launcher_pid"
  wait "$launcher_pid" 2>/dev/null || true
  launcher_pid=""
  no_window() { ! xdotool search --name '^Vortelin Launcher$' >/dev/null 2>&1; }
  wait_until 30 no_window || fail "the window at $percent% did not close"
}

name=dpi
[ "$kind" = wine ] && name=windows-dpi
shoot 100 "$artefacts/$name-96.png"
set_dpi 144
shoot 150 "$artefacts/$name-144.png"
compare_text_sharpness "$artefacts/$name-96.png" "$artefacts/$name-144.png" "$artefacts/$name-96"
echo "display scale check passed"

# shellcheck shell=bash
# Sourced by the window checks: waits that poll for what they need, and pictures of the window that
# the checks then judge. A wait's deadline only bounds a failure; a busy machine makes a check slower,
# never wrong. A layout is judged in the very picture a wait accepted, so a state that has moved on
# since (a download that finished) cannot fail a check about the state that was seen.
#
# The caller defines fail <text> (it ends the check), and for the picture functions the window's
# place and size (X Y WIDTH HEIGHT, as `xdotool getwindowgeometry --shell` sets them) and $artefacts;
# focus_ring also needs the window's id in $wid and a scratch folder in $work.

# wait_until <seconds> <command...>: runs the command until it succeeds; status 1 once the seconds
# have passed. The deadline is on the clock: a command that is slow itself does not stretch it.
wait_until() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.1
  done
}

# wait_for <seconds> <what failed> <command...>: as wait_until, and fails with the text at the deadline.
wait_for() {
  local seconds=$1 what=$2
  shift 2
  wait_until "$seconds" "$@" || fail "$what"
}

# launcher_window <seconds> [title]: prints the id of the first window with that title ("Vortelin
# Launcher" unless given); status 1 once the seconds have passed. Polled rather than `search --sync`:
# a window that goes while xdotool reads it (the launcher's hidden probe window) makes xdotool exit
# with BadWindow, which must mean "not yet", not "never".
launcher_window() {
  local title=${2:-Vortelin Launcher} found=""
  find_it() { found=$(xdotool search --name "^${title}\$" 2>/dev/null | head -n 1) && [ -n "$found" ]; }
  wait_until "$1" find_it || return 1
  echo "$found"
}

# window_picture <file>: the window's picture now.
window_picture() { import -window root -crop "${WIDTH}x${HEIGHT}+$X+$Y" +repage "$1"; }

# colours_at <file> <x> <y> [<x> <y>...]: "r,g,b" of each point of the picture, one a line.
colours_at() {
  local file=$1 format=""
  shift
  while [ $# -ge 2 ]; do
    format+="%[fx:int(255*p{$1,$2}.r)],%[fx:int(255*p{$1,$2}.g)],%[fx:int(255*p{$1,$2}.b)]\n"
    shift 2
  done
  convert "$file" -format "$format" info:
}

# shows <name> <x> <y> <r,g,b> [<x> <y> <r,g,b>...]: takes the window's picture as
# $artefacts/<name>.png and says whether every point has its colour there. What differs is left in
# $mismatches for the failure's text.
mismatches=""
shows() {
  local name=$1 points=() colours=() got i=0 x y want
  shift
  while [ $# -ge 3 ]; do
    points+=("$1" "$2")
    colours+=("$1 $2 $3")
    shift 3
  done
  window_picture "$artefacts/$name.png"
  mismatches=""
  while read -r got; do
    read -r x y want <<<"${colours[$i]}"
    [ "$got" = "$want" ] || mismatches+="($got) at ($x,$y), expected ($want); "
    i=$((i + 1))
  done < <(colours_at "$artefacts/$name.png" "${points[@]}")
  [ "$i" = "${#colours[@]}" ] || mismatches+="the picture could not be read; "
  [ -z "$mismatches" ]
}

# wait_shot <seconds> <what failed> <name> <x> <y> <r,g,b> [...]: takes pictures until one shows
# every point in its colour; that picture stays as $artefacts/<name>.png for the checks that follow.
wait_shot() {
  local seconds=$1 what=$2
  shift 2
  wait_until "$seconds" shows "$@" || fail "$what: $mismatches"
}

# expect_colour <name> <x> <y> <r,g,b> <what>: the point has that colour in the picture taken before.
expect_colour() {
  local got
  got=$(colours_at "$artefacts/$1.png" "$2" "$3")
  [ "$got" = "$4" ] || fail "$5: ($got) at ($2,$3), expected ($4)"
}

# lit_pixels <x> <y> <w> <h> [percent]: how many pixels of a box of the window are brighter than that
# (80: near-white, as the focus ring; the folder field's text is greyer) in every channel now.
lit_pixels() {
  import -window root -crop "$3x$4+$((X + $1))+$((Y + $2))" +repage "png:-" |
    convert png:- -separate -evaluate-sequence min -threshold "${5:-80}%" -format "%[fx:int(mean*w*h+0.5)]" info:
}

# focus_ring <picture name> <key> <x y w h of the item>: presses the key (Tab or shift+Tab) until the
# ring shows around the item: at least a ring's worth of near-white pixels more than before. After
# each press the picture changes once the launcher has taken the key (the ring moves), and settles in
# the frames right after; the item is judged in the settled picture, so a slow frame cannot make the
# check press past it. Past the item by mistake, the presses go round to it again. The picture that
# found it stays as $artefacts/<name>.png.
focus_ring() {
  local name=$1 key=$2 x=$3 y=$4 w=$5 h=$6 base now shown
  snap() {  # the window's pixels into $work/snap.rgb; prints their digest
    import -window root -crop "${WIDTH}x${HEIGHT}+$X+$Y" +repage -depth 8 "rgb:$work/snap.rgb"
    md5sum <"$work/snap.rgb" | cut -c1-32
  }
  snap_lit() {  # snap_lit <x y w h>: near-white pixels of that box in the last snap
    convert -size "${WIDTH}x${HEIGHT}" -depth 8 "rgb:$work/snap.rgb" -crop "$3x$4+$1+$2" +repage \
      -separate -evaluate-sequence min -threshold 80% -format "%[fx:int(mean*w*h+0.5)]" info:
  }
  changed() { [ "$(snap)" != "$shown" ]; }
  settled() {
    local previous=$shown
    shown=$(snap)
    [ "$shown" = "$previous" ]
  }
  shown=$(snap)
  base=$(snap_lit "$x" "$y" "$w" "$h")
  for _ in $(seq 40); do
    xdotool key --window "$wid" "$key"
    wait_for 60 "the window did not change after $key" changed
    shown=$(md5sum <"$work/snap.rgb" | cut -c1-32)
    wait_for 60 "the window did not settle after $key" settled
    now=$(snap_lit "$x" "$y" "$w" "$h")
    [ "$now" -gt $((base + (w + h) / 2)) ] && { window_picture "$artefacts/$name.png"; return 0; }
  done
  fail "$key never brought the focus ring to $name (lit pixels $base, then $now)"
}

# without_sets <content folder>: the demo content as a server without sets publishes it, so a check
# sees the tabs laid out as they are without them (sets_check.sh is the one that shows the set).
without_sets() {
  python3 - "$1/catalog.json" <<'EOF' || fail "could not take the sets out of the demo content"
import json, sys
with open(sys.argv[1]) as f:
    catalog = json.load(f)
catalog.pop("sets", None)
with open(sys.argv[1], "w") as f:
    json.dump(catalog, f, indent=2)
EOF
}

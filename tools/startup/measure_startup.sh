#!/usr/bin/env bash
# Start to the banner on screen, against a bare SDL2 + OpenGL window of the same size, in one run.
#   tools/startup/measure_startup.sh BUILD_DIR [RUNS]   (needs an X display: run under xvfb-run)
# Prints the median of each and their ratio. All windows open centred on the screen; the launcher
# counts once a pixel inside the banner shows the picture, the bare window once its pixel there
# shows its clear colour. A third yardstick, the bare window plus Dear ImGui drawing one rectangle
# there, shows what the toolkit and the renderer cost before any of the launcher's own work.
set -euo pipefail
build=${1:?usage: measure_startup.sh BUILD_DIR [RUNS]}
runs=${2:-15}
probe=$build/tools/time_to_pixel
read -r width height < <(xdpyinfo | awk '/dimensions:/ { split($2, size, "x"); print size[1], size[2] }')
# The banner's middle, in window coordinates (380, 170), on a screen where the window is centred.
x=$(( (width - 760) / 2 + 380 ))
y=$(( (height - 520) / 2 + 170 ))
config=$(mktemp -d)
trap 'rm -rf "$config"' EXIT

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

bare=() imgui=() launcher=()
for _ in $(seq "$runs"); do
  bare+=("$("$probe" "$x" "$y" is 11,18,32 -- "$build/tools/bare-window")")
  imgui+=("$("$probe" "$x" "$y" is 60,70,90 -- "$build/tools/imgui-window")")
  # A fresh config folder each time: no stored game folder, no session; the release check goes to a
  # port where nothing listens and fails quietly.
  rm -rf "$config"/*
  launcher+=("$(env -u APPDATA XDG_CONFIG_HOME="$config" HOME="$config" \
    "$probe" "$x" "$y" isnt 0,0,0 11,18,32 -- "$build/src/vortelin-launcher")")
done
b=$(printf '%s\n' "${bare[@]}" | median)
i=$(printf '%s\n' "${imgui[@]}" | median)
l=$(printf '%s\n' "${launcher[@]}" | median)
echo "bare SDL2 + OpenGL window: ${b} ms (median of $runs)"
awk -v i="$i" -v b="$b" -v n="$runs" \
  'BEGIN { printf "bare window + Dear ImGui, one rectangle: %s ms (median of %s), ratio %.2f\n", i, n, i / b }'
echo "launcher, banner on screen: ${l} ms (median of $runs)"
awk -v l="$l" -v b="$b" 'BEGIN { printf "ratio: %.2f\n", l / b }'

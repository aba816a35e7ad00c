#!/usr/bin/env bash
# Keeps the arrows of the source tree pointing one way: window -> ui -> core, and inside core from
# each room only to the rooms below it (kCoreRooms, lowest first).
#   check_layers.sh SOURCE_DIR
# core/ knows no drawing and no window; ui/ knows no window, SDL or OpenGL; the feature models in
# core/app do not reach into the app that composes them.
set -uo pipefail
cd "${1:?usage: check_layers.sh SOURCE_DIR}" || exit 1

failed=0
refuse() {
  local folder=$1 pattern=$2 why=$3 own=${4:-} hits
  hits=$(grep -rnE "^[[:space:]]*#[[:space:]]*include[[:space:]]*[<\"]($pattern)" "$folder" 2>/dev/null)
  # A model's source includes its own header.
  [ -n "$own" ] && hits=$(grep -v "app/$own\.hpp" <<<"$hits")
  if [ -n "$hits" ]; then
    echo "$folder must not include $why:"
    echo "$hits"
    failed=1
  fi
}

refuse core 'ui/|window/|imgui|SDL|GL/|gtk/' 'drawing or window headers'
refuse ui 'window/|SDL|GL/|gtk/' 'window headers'
# The feature models know the app that composes them not at all, and each other only one way:
# sets -> mods -> region -> play -> folder, found copies; the folder row -> folder, found copies. The
# update, account, folder and found-copies models stand alone.
models='launcher_app|folder_model|folder_row_model|found_copies|play_model|region_model|account_model|mods_model|sets_model|update_model'
allow_only() {
  local file=$1 allowed=$2 why=$3 banned
  banned=$(tr '|' '\n' <<<"$models" | grep -vxE "$allowed|$(basename "${file%.*}")" | paste -sd'|')
  refuse "$file" "app/($banned)\.hpp" "$why"
}
for file in core/app/update_model.* core/app/account_model.* core/app/folder_model.* core/app/found_copies.*; do
  allow_only "$file" 'none' 'another model or the app'
done
for file in core/app/folder_row_model.* core/app/play_model.*; do
  allow_only "$file" 'folder_model|found_copies' 'a model other than the folder and the copies found'
done
for file in core/app/region_model.*; do
  allow_only "$file" 'folder_model|play_model' 'a model other than the folder and play'
done
for file in core/app/mods_model.*; do
  allow_only "$file" 'folder_model|found_copies|play_model|region_model|account_model' 'the app, the sets or the update model'
done
for file in core/app/sets_model.*; do
  allow_only "$file" 'folder_model|found_copies|play_model|region_model|account_model|mods_model' 'the app or the update model'
done
# The safety net is a part of the mods model: it is handed the folder and the queue, and knows no model.
for file in core/app/safety_net.*; do
  allow_only "$file" 'none' 'a model or the app'
done

# The rooms of the core, lowest first: each includes only itself and the rooms before it. The
# README's layout section lists them in this order.
core_rooms=(platform support tasks store assets game server net archive install mods update app)
for index in "${!core_rooms[@]}"; do
  room=${core_rooms[$index]}
  above=("${core_rooms[@]:$((index + 1))}")
  [ ${#above[@]} -eq 0 ] && continue
  pattern=$(IFS='|'; echo "${above[*]}")
  refuse "core/$room" "($pattern)/" "a room above it (${above[*]})"
done

[ $failed -eq 0 ] && echo "layers ok: window -> ui -> core, core's rooms ${core_rooms[*]}"
exit $failed

#!/usr/bin/env bash
# Keeps the arrows of the source tree pointing one way: window -> ui -> core.
#   check_layers.sh SOURCE_DIR
# core/ knows no drawing and no window; ui/ knows no window, SDL or OpenGL.
set -uo pipefail
cd "${1:?usage: check_layers.sh SOURCE_DIR}" || exit 1

failed=0
refuse() {
  local folder=$1 pattern=$2 why=$3 hits
  hits=$(grep -rnE "^[[:space:]]*#[[:space:]]*include[[:space:]]*[<\"]($pattern)" "$folder" 2>/dev/null)
  if [ -n "$hits" ]; then
    echo "$folder must not include $why:"
    echo "$hits"
    failed=1
  fi
}

refuse core 'ui/|window/|imgui|SDL|GL/|gtk/' 'drawing or window headers'
refuse ui 'window/|SDL|GL/|gtk/' 'window headers'

[ $failed -eq 0 ] && echo "layers ok: window -> ui -> core"
exit $failed

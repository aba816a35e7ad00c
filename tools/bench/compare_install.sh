#!/usr/bin/env bash
# One package installed three ways in one run, each into an empty folder: curl, sha256sum and unzip
# one after the other; curl piped through tee into sha256sum and bsdtar; and the launcher's own
# install path (vortelin-bench install). Prints wall times, the ratios, and the benchmark's peak RSS.
#   tools/bench/compare_install.sh BUILD_DIR URL SHA256 WORK_FOLDER [ROUNDS]
# Serve the package with the reference server, e.g.
#   BUILD_DIR/tools/community-server --content CONTENT --port 47700   (package in CONTENT/files/)
set -euo pipefail
build=${1:?usage: compare_install.sh BUILD_DIR URL SHA256 WORK_FOLDER [ROUNDS]}
url=${2:?missing URL}
sha=${3:?missing SHA256}
# Absolute: the script changes into it and writes there.
work=$(realpath -m "${4:?missing WORK_FOLDER}")
rounds=${5:-5}
bench=$(realpath "$build/tools/vortelin-bench")
mkdir -p "$work"
cd "$work"

seconds() {
  local start end
  # Each starts on a disk with nothing of the others left to write: the two pipelines end with
  # their files still in the page cache, whose write-back would land in the next one's time.
  sync
  start=$(date +%s.%N)
  "$@" >/dev/null 2>"$work/stderr" || { echo "failed: $*" >&2; cat "$work/stderr" >&2; exit 1; }
  end=$(date +%s.%N)
  echo "$end - $start" | bc
}

for round in $(seq "$rounds"); do
  rm -rf serial piped launcher package.zip
  mkdir serial piped launcher
  sync
  a=$(seconds bash -c "curl -s -o package.zip '$url' && sha256sum package.zip && unzip -q package.zip -d serial")
  b=$(seconds bash -c "curl -s '$url' | tee >(sha256sum >/dev/null) | bsdtar -xf - -C piped")
  c=$(seconds /usr/bin/time -f %M -o rss "$bench" install "$url" "$sha" launcher)
  printf 'round %d: curl+sha256sum+unzip %.2f s | curl|tee|bsdtar %.2f s | vortelin-bench %.2f s (%.2fx, %.2fx; peak RSS %d KiB)\n' \
    "$round" "$a" "$b" "$c" "$(echo "$c / $a" | bc -l)" "$(echo "$c / $b" | bc -l)" "$(cat rss)"
done
rm -rf serial piped launcher package.zip rss stderr

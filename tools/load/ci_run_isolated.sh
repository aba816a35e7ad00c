#!/usr/bin/env bash
# Times one whole CI run (.ci/run) on a fresh clone, the way CI runs it, in a sandbox of its own so
# several can run on one machine at once without meeting: its own network namespace (the fixed
# ports), its own /tmp (the displays, Wine's server sockets), its own caches and HOME, and
# optionally only some of the machine's cores, with a CPU hog (`yes`) on each of them.
#   tools/load/ci_run_isolated.sh -d RUN_DIR [-c CPUS] [-b] [-k CACHE_DIR] [-r REV] [-x COMMAND]
#     -d RUN_DIR    the run's folder (made; must not hold a clone yet): clone/, tmp/, home/, run.log
#     -c CPUS       a CPU list for taskset, e.g. 2,3 (default: every core)
#     -b            busy: one `yes` per core of the list, for the whole run
#     -k CACHE_DIR  the compiler, clang-tidy, Windows-prefix and Wine caches (default RUN_DIR/cache,
#                   new and so empty: a cold run); name an earlier run's for a warm one
#     -r REV        what to clone from this repository (default HEAD)
#     -x COMMAND    run in the clone before CI (e.g. a one-line change, committed)
# e.g. tools/load/ci_run_isolated.sh -d /work/runs/cold-busy -c 2,3 -b
# Prints the result and the wall time; the stage lines are at the end of RUN_DIR/run.log.
# Needs root (the namespaces and the bind mount).
set -euo pipefail
run_dir="" cpus="" busy=false cache="" rev=HEAD prepare=""
while getopts "d:c:bk:r:x:" option; do
  case $option in
    d) run_dir=$OPTARG ;;
    c) cpus=$OPTARG ;;
    b) busy=true ;;
    k) cache=$OPTARG ;;
    r) rev=$OPTARG ;;
    x) prepare=$OPTARG ;;
    *) sed -n '2,16p' "$0" >&2; exit 2 ;;
  esac
done
[ -n "$run_dir" ] || { sed -n '2,16p' "$0" >&2; exit 2; }
[ "$(id -u)" -eq 0 ] || { echo "needs root: the namespaces and the bind mount" >&2; exit 2; }
repo=$(git -C "$(dirname "$0")" rev-parse --show-toplevel)
[ -e "$run_dir/clone" ] && { echo "$run_dir/clone exists: pick a new RUN_DIR" >&2; exit 2; }
mkdir -p "$run_dir"/{tmp,home}
run_dir=$(realpath "$run_dir")
cache=$(realpath -m "${cache:-$run_dir/cache}")
mkdir -p "$cache"
chmod 1777 "$run_dir/tmp"

git clone -q "$repo" "$run_dir/clone"
git -C "$run_dir/clone" checkout -q --detach "$(git -C "$repo" rev-parse "$rev")"
if [ -n "$prepare" ]; then (cd "$run_dir/clone" && bash -c "$prepare"); fi

[ -n "$cpus" ] || cpus=0-$(($(nproc --all) - 1))
hog_pids=()
stop_hogs() {
  for pid in "${hog_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${hog_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
}
trap stop_hogs EXIT
if $busy; then
  # One hog pinned to each core of the list.
  for core in $(python3 -c '
import sys
cores = set()
for part in sys.argv[1].split(","):
    a, _, b = part.partition("-")
    cores.update(range(int(a), int(b or a) + 1))
print(" ".join(map(str, sorted(cores))))' "$cpus"); do
    taskset -c "$core" yes >/dev/null &
    hog_pids+=("$!")
  done
fi

echo "run in $run_dir: $(git -C "$run_dir/clone" log --oneline -1), cpus $cpus, $($busy && echo "${#hog_pids[@]} hogs" || echo quiet), caches $cache"
started=$SECONDS
code=0
env -i PATH="$PATH" HOME="$run_dir/home" CI=true LANG=C.UTF-8 TERM=dumb \
  VORTELIN_CCACHE_DIR="$cache/ccache" VORTELIN_TIDY_CACHE="$cache/tidy" \
  VORTELIN_WINDOWS_DEPS_CACHE="$cache/windows-deps" VORTELIN_WINE_CACHE="$cache/wine" \
  unshare -n -m --propagation private bash -c '
    set -e
    ip link set lo up
    mount --bind "$1/tmp" /tmp
    cd "$1/clone"
    exec taskset -c "$2" bash .ci/run' _ "$run_dir" "$cpus" </dev/null >"$run_dir/run.log" 2>&1 || code=$?
wall=$((SECONDS - started))
echo "run in $run_dir: $([ "$code" = 0 ] && echo passed || echo "FAILED (exit $code)") in $wall s"
grep -E '^stage ' "$run_dir/run.log" || true
exit "$code"

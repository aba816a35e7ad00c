#!/usr/bin/env bash
# Times one whole CI run (.ci/run) on a fresh clone, the way CI runs it, in a sandbox of its own so
# several can run on one machine at once without meeting: its own network namespace (the fixed
# ports), its own /tmp (the displays, Wine's server sockets), its own caches and HOME, and
# optionally only some of the machine's cores, with a CPU hog (`yes`) on each of them. The
# namespace reaches nothing but this machine's side of a veth pair, where a proxy (tinyproxy, from
# Debian) takes APT's requests: the Windows libraries' source packages are fetched as in CI.
#   tools/measure/ci_run_isolated.sh -d RUN_DIR [-c CPUS] [-b] [-k CACHE_DIR] [-r REV] [-x COMMAND]
#     -d RUN_DIR    the run's folder (made; must not hold a clone yet): clone/, tmp/, home/, run.log
#     -c CPUS       a CPU list for taskset, e.g. 2,3 (default: every core)
#     -b            busy: one `yes` per core of the list, for the whole run
#     -k CACHE_DIR  the compiler, clang-tidy, Windows-prefix and Wine caches (default RUN_DIR/cache,
#                   new and so empty: a cold run); name an earlier run's for a warm one
#     -r REV        what to clone from this repository (default HEAD)
#     -x COMMAND    run in the clone before CI (e.g. a one-line change, committed)
# e.g. tools/measure/ci_run_isolated.sh -d /work/runs/cold-busy -c 2,3 -b
# Prints the result and the wall time; the stage lines are at the end of RUN_DIR/run.log.
# Needs root (the namespaces, the veth pair and the bind mounts) and tinyproxy.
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
[ "$(id -u)" -eq 0 ] || { echo "needs root: the namespaces, the veth pair and the bind mounts" >&2; exit 2; }
command -v tinyproxy >/dev/null || { echo "needs tinyproxy (apt-get install tinyproxy)" >&2; exit 2; }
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
proxy_pid=""
net=""
stop() {
  for pid in "${hog_pids[@]}" $proxy_pid; do kill "$pid" 2>/dev/null || true; done
  for pid in "${hog_pids[@]}" $proxy_pid; do wait "$pid" 2>/dev/null || true; done
  [ -z "$net" ] || ip netns del "$net" 2>/dev/null || true
}
trap stop EXIT

# The run's network: a namespace with loopback and one veth link to this machine (10.201.N.0/30),
# N the first number no other run holds.
for n in $(seq 1 250); do
  if ip netns add "vortelin-ci-$n" 2>/dev/null; then
    net=vortelin-ci-$n
    break
  fi
done
[ -n "$net" ] || { echo "no free network namespace name" >&2; exit 1; }
ip link add "vci$n-host" type veth peer name "vci$n-run"
ip link set "vci$n-run" netns "$net"
ip addr add "10.201.$n.1/30" dev "vci$n-host"
ip link set "vci$n-host" up
ip -n "$net" addr add "10.201.$n.2/30" dev "vci$n-run"
ip -n "$net" link set "vci$n-run" up
ip -n "$net" link set lo up
cat >"$run_dir/proxy.conf" <<EOF
User nobody
Group nogroup
Listen 10.201.$n.1
Port 3128
Allow 10.201.$n.2
Timeout 600
LogLevel Warning
EOF
tinyproxy -d -c "$run_dir/proxy.conf" >"$run_dir/proxy.log" 2>&1 &
proxy_pid=$!
# APT in the run (setup, the Windows libraries' sources) goes through the proxy; nothing else does.
mkdir -p "$run_dir/apt.conf.d"
cp -a /etc/apt/apt.conf.d/. "$run_dir/apt.conf.d/"
echo "Acquire::http::Proxy \"http://10.201.$n.1:3128\";" >"$run_dir/apt.conf.d/99-run-proxy"
if $busy; then
  # One hog pinned to each core of the list ("2,3", "0-11", "1,4-6").
  for part in ${cpus//,/ }; do
    for core in $(seq "${part%-*}" "${part#*-}"); do
      taskset -c "$core" yes >/dev/null &
      hog_pids+=("$!")
    done
  done
fi

echo "run in $run_dir: $(git -C "$run_dir/clone" log --oneline -1), network $net, cpus $cpus, $($busy && echo "${#hog_pids[@]} hogs" || echo quiet), caches $cache"
started=$SECONDS
code=0
env -i PATH="$PATH" HOME="$run_dir/home" CI=true LANG=C.UTF-8 TERM=dumb \
  VORTELIN_CCACHE_DIR="$cache/ccache" VORTELIN_TIDY_CACHE="$cache/tidy" \
  VORTELIN_WINDOWS_DEPS_CACHE="$cache/windows-deps" VORTELIN_WINE_CACHE="$cache/wine" \
  ip netns exec "$net" unshare -m --propagation private bash -c '
    set -e
    mount --bind "$1/tmp" /tmp
    mount --bind "$1/apt.conf.d" /etc/apt/apt.conf.d
    cd "$1/clone"
    exec taskset -c "$2" bash .ci/run' _ "$run_dir" "$cpus" </dev/null >"$run_dir/run.log" 2>&1 || code=$?
wall=$((SECONDS - started))
echo "run in $run_dir: $([ "$code" = 0 ] && echo passed || echo "FAILED (exit $code)") in $wall s"
grep -E '^stage ' "$run_dir/run.log" || true
exit "$code"

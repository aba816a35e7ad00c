#!/usr/bin/env bash
# Sets up the machine, checks the code's shape (formatting, layers, clang-tidy), builds everything
# with warnings as errors and runs every test (unit, loopback-server, headless UI, real window under
# Xvfb), the logic and UI tests again under the sanitizers, a short fuzzing pass, then the Windows
# launcher's build, its tests under Wine and the release command. Each stage is a CMake preset
# whose work ninja and CTest run side by side (CTest's resource locks keep the window checks apart).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/stage-times.sh  # stage, stage_beside, stage_join; the stage times at the end

stage setup
./scripts/setup.sh
# Every build goes through the compiler cache, kept outside the clone (its hit rate: at the end).
source scripts/compiler-cache.sh
ccache --zero-stats >/dev/null
jobs=$(nproc)

# The sign-in listener's port and the reference server's lie in Linux's range for outgoing
# connections: reserved, so no unrelated connection holds one when the tests bind them.
if [ "$(id -u)" -eq 0 ]; then sysctl -q -w net.ipv4.ip_local_reserved_ports=41720,47631 || true; fi

# The Windows libraries are cross-built only when their cached prefix is missing (a first run, or a
# changed recipe): beside the Linux stages, at the lowest priority.
stage_beside "windows deps" nice -n 19 ./scripts/windows-deps.sh

# Every C and C++ file follows .clang-format (fails fast, before any build).
stage format
./scripts/check-format.sh

# The test build is a demo build: it trusts the demo release key (the reference server's 1.5.0 is
# signed with it) and wants its sign-in state back, as the reference server gives it. CTest runs
# two entries at a time, so a real-window check never shares the machine with a core's worth of
# tests: clang-tidy (tidy_check) among them, and the window checks one at a time beside the rest.
stage build
cmake --preset test "${compiler_cache_args[@]}"
cmake --build --preset test -j "$jobs"
stage ctest
xvfb-run -a -s "-screen 0 1024x768x24" ctest --preset test

# The logic and UI tests once more under the address and undefined-behaviour sanitizers, and under
# the thread sanitizer (the tests that start workers: jobs, downloads, unpacking threads, the
# sign-in listener, the window's tasks), each case in a process of its own. Both runs go on side by
# side and beside the Windows stages, at normal priority: they mostly wait, as the Wine tests do.
stage "sanitizer builds"
for preset in sanitize tsan; do
  cmake --preset "$preset" "${compiler_cache_args[@]}"
  cmake --build --preset "$preset" -j "$jobs"
done
stage_beside "asan tests" ctest --preset sanitize -j $((jobs / 2 + 1))
stage_beside "tsan tests" ctest --preset tsan -j $((jobs / 2 + 1))

# The Windows launcher: its libraries (cached outside the clone), the static .exe, and its tests
# and real window under Wine in Xvfb; then the release command.
stage "deps wait"
stage_join "windows deps"
export VORTELIN_WINDOWS_DEPS=$stage_join_last
stage "windows build"
# Trusting the demo key like the test build: the installer check updates it to a newer build signed
# with that key.
cmake --preset windows-mingw --fresh -DVORTELIN_SERVER_URL=http://127.0.0.1:47631 -DVORTELIN_GAME_SERVER_ADDRESS=127.0.0.1 \
  -DVORTELIN_RELEASE_KEYS_FILE="$PWD/tools/demo_content/demo_release_key.pub" "${compiler_cache_args[@]}"
# The .exe and the programs its tests run; the tools are built and used on Linux.
cmake --build --preset windows-mingw -j "$jobs" --target vortelin-launcher vortelin-tests vortelin-ui-tests \
  platform_windows_test resources_windows_test dpi_watch_windows_test
# Beside the tests under Wine, which mostly wait: the fuzzing pass, at the lowest priority.
stage_beside fuzz nice -n 19 ./scripts/fuzz.sh
# The Wine prefix's own programs end with the display they were started on. Entries without a
# window run two at a time; those that share the display or a fixed port are marked in the tests.
stage "windows tests"
xvfb-run -a -s "-screen 0 1024x768x24" bash -c \
  'status=0; ctest --preset windows-mingw -j2 || status=$?; ./scripts/windows-wine.sh stop; exit $status'
# The release command twice, each in a fresh copy of the tree (its compiles are the Windows build's,
# found in the compiler cache), signed with the demo key and trusting it. Releases are reproducible:
# the second, also Authenticode-signed by a throwaway certificate, must be the first's bytes once
# that signature is off. Each checks its own signatures and makes the installer.
stage release
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
export SOURCE_DATE_EPOCH
certificate=$(mktemp -d)
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$certificate/key.pem" -out "$certificate/cert.pem" -days 2 \
  -subj "/CN=Vortelin test code signing" -addext "extendedKeyUsage=codeSigning" 2>/dev/null
VORTELIN_AUTHENTICODE_PASSWORD=test-only openssl pkcs12 -export -inkey "$certificate/key.pem" \
  -in "$certificate/cert.pem" -out "$certificate/test.pfx" -passout env:VORTELIN_AUTHENTICODE_PASSWORD
# release NAME ARG...: shown and kept in $certificate/NAME (tee /dev/stderr would empty a log file).
release() {
  ./scripts/fresh-copy.sh ./scripts/package-windows.sh --sign-key tools/demo_content/demo_release_key.minisign \
    -DVORTELIN_RELEASE_KEYS="$(sed -n 2p tools/demo_content/demo_release_key.pub)" "${@:2}" 2>&1 | tee "$certificate/$1"
}
release first
VORTELIN_AUTHENTICODE_PASSWORD=test-only release second --authenticode "$certificate/test.pfx"
first=$(sed -n 's/^sha256: *//p' "$certificate/first")
second=$(sed -n 's/^unsigned sha256: *//p' "$certificate/second")
rm -rf "$certificate"
if [ -z "$first" ] || [ "$first" != "$second" ]; then
  echo "release: two builds of one commit differ ($first, $second without its Authenticode signature)" >&2
  exit 1
fi
echo "release: two builds of one commit give the same .exe (sha256 $first)"
stage "beside wait"
stage_join "asan tests"
stage_join "tsan tests"
stage_join fuzz

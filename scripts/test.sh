#!/usr/bin/env bash
# Sets up the machine, checks the shape of the code (formatting, layers, clang-tidy),
# builds everything with warnings as errors and runs every test (unit, loopback-server, headless UI
# and real-window checks under Xvfb), the logic and UI tests again under the address, undefined-
# behaviour and thread sanitizers, a short fuzzing pass, then builds the Windows launcher and runs
# its tests and its real window under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
# `stage NAME` starts a stage; every stage's time is printed at the end, also after a failure.
source scripts/stage-times.sh

stage setup
./scripts/setup.sh
# Every build below goes through the compiler cache (kept outside the clone); its hit rate for this
# run is printed at the end.
source scripts/compiler-cache.sh
ccache --zero-stats >/dev/null

# The sign-in listener's port and the reference server's lie in Linux's range for outgoing
# connections; reserve them so an unrelated connection (another test's, running beside the window
# checks) cannot hold them while the tests bind them.
if [ "$(id -u)" -eq 0 ]; then sysctl -q -w net.ipv4.ip_local_reserved_ports=41720,47631 || true; fi

# The Windows libraries are cross-built only when their cached prefix is missing (a first run, or a
# changed recipe). That needs nothing from the Linux stages, so it runs beside them, on the CPU
# their test runs leave idle; it is waited for before the Windows build.
stage_beside "windows deps" ./scripts/windows-deps.sh

# Every C and C++ file follows .clang-format (fails fast, before any build).
stage format
./scripts/check-format.sh

stage build
# The test build is a demo build (preset "test"): it trusts the demo release key (the reference
# server's 1.5.0 is signed with it) and wants its sign-in state back, as the reference server gives it.
build=build/test
cmake --preset test "${compiler_cache_args[@]}"
cmake --build --preset test
# clang-tidy's bug-finding checks over the program's own sources (uses the build's compile commands;
# a source whose input passed in an earlier run is not checked again), beside the tests, which
# mostly wait.
stage_beside tidy ./scripts/check-tidy.sh "$build"
stage ctest
# Two entries at a time; the window checks hold the display and the fixed ports (CTest resource
# locks), so they run one after another beside the rest.
xvfb-run -a -s "-screen 0 1024x768x24" ctest --preset test
stage "tidy wait"
stage_join tidy

# The logic and UI tests once more under the address and undefined-behaviour sanitizers, and under
# the thread sanitizer (the tests that start workers: jobs, downloads, unpacking threads, the
# sign-in listener, the window's tasks). Both builds first, then both runs side by side.
stage "asan build"
cmake --preset sanitize "${compiler_cache_args[@]}"
cmake --build --preset sanitize -j "$(nproc)"
stage "tsan build"
cmake --preset tsan "${compiler_cache_args[@]}"
cmake --build --preset tsan
# Their runs go on beside the Windows build and its tests under Wine, at normal priority: all of
# these mostly wait (on loopback servers, workers, Wine), so side by side they share the CPU that
# one after the other would leave idle.
stage_beside --normal-priority "sanitizer runs" ./scripts/sanitizer-runs.sh build/sanitize build/tsan

# The Windows launcher: its libraries cross-built from Debian's source packages (cached outside the
# clone, so only a first run builds them), the static .exe, and its tests and real window under
# Wine in Xvfb; then the release command.
stage "deps wait"
stage_join "windows deps"
export VORTELIN_WINDOWS_DEPS=$stage_join_last
stage "windows build"
# Trusting the demo key like the test build: the installer check updates it to a newer build signed
# with that key.
cmake --preset windows-mingw --fresh -DVORTELIN_SERVER_URL=http://127.0.0.1:47631 -DVORTELIN_GAME_SERVER_ADDRESS=127.0.0.1 \
  -DVORTELIN_RELEASE_KEYS="$(sed -n 2p tools/demo_content/demo_release_key.pub)" "${compiler_cache_args[@]}"
# The .exe and the programs its tests run; the tools are built and used on Linux. One compile per
# core (the preset's default is two, which left most of a larger machine idle).
cmake --build --preset windows-mingw -j "$(nproc)" --target vortelin-launcher vortelin-tests vortelin-ui-tests \
  platform_windows_test resources_windows_test dpi_watch_windows_test
# Beside the tests under Wine, which mostly wait: clang-tidy over the Windows platform files as
# MinGW compiles them, and a short fuzzing pass over the parsers and writers of outside input (30 s
# per target).
stage_beside "tidy windows" ./scripts/check-tidy.sh build/windows-mingw
stage_beside fuzz ./scripts/fuzz.sh
# The Wine prefix's own programs end with the display they were started on. Entries without a
# window run two at a time; those that share the display or a fixed port are marked in the tests.
stage "windows tests"
xvfb-run -a -s "-screen 0 1024x768x24" bash -c \
  'status=0; ctest --preset windows-mingw -j2 || status=$?; ./scripts/windows-wine.sh stop; exit $status'
# The release command in a fresh copy of the tree, where nothing has made build/ yet (its compiles
# are the Windows build's, found in the compiler cache). Signed with the demo key and trusting it
# here, so the signing path runs too (a real release uses the community's key).
# Twice, each in a fresh copy in a folder of its own: releases are reproducible, so the second,
# which also carries an Authenticode signature by a throwaway certificate made here, must be the
# first's bytes once that signature is taken off. Each build checks its own signatures (Authenticode
# with osslsigncode, minisign's over the signed bytes) and makes the installer.
stage release
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
export SOURCE_DATE_EPOCH
certificate=$(mktemp -d)
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$certificate/key.pem" -out "$certificate/cert.pem" -days 2 \
  -subj "/CN=Vortelin test code signing" -addext "extendedKeyUsage=codeSigning" 2>/dev/null
VORTELIN_AUTHENTICODE_PASSWORD=test-only openssl pkcs12 -export -inkey "$certificate/key.pem" \
  -in "$certificate/cert.pem" -out "$certificate/test.pfx" -passout env:VORTELIN_AUTHENTICODE_PASSWORD
release() {
  ./scripts/fresh-copy.sh ./scripts/package-windows.sh --sign-key tools/demo_content/demo_release_key.minisign \
    -DVORTELIN_RELEASE_KEYS="$(sed -n 2p tools/demo_content/demo_release_key.pub)" "$@" | tee /dev/stderr
}
first=$(release | sed -n 's/^sha256: *//p')
second=$(VORTELIN_AUTHENTICODE_PASSWORD=test-only release --authenticode "$certificate/test.pfx" |
  sed -n 's/^unsigned sha256: *//p')
rm -rf "$certificate"
if [ -z "$first" ] || [ "$first" != "$second" ]; then
  echo "release: two builds of one commit differ ($first, $second without its Authenticode signature)" >&2
  exit 1
fi
echo "release: two builds of one commit give the same .exe (sha256 $first)"
stage "beside wait"
stage_join "sanitizer runs"
stage_join "tidy windows"
stage_join fuzz
./scripts/check-no-draw-log.sh "$build/src/vortelin-launcher" build/windows-mingw/src/vortelin-launcher.exe

#!/usr/bin/env bash
# Sets up the machine, checks the shape of the code (formatting of changed lines, layers, clang-tidy),
# builds everything with warnings as errors and runs every test (unit, loopback-server, headless UI
# and real-window checks under Xvfb), the logic and UI tests again under the address, undefined-
# behaviour and thread sanitizers, then a short fuzzing pass.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/setup.sh

# The sign-in listener's port lies in Linux's range for outgoing connections; reserve it so an
# unrelated connection cannot hold it while the tests bind it.
if [ "$(id -u)" -eq 0 ]; then sysctl -q -w net.ipv4.ip_local_reserved_ports=41720 || true; fi

# Lines changed since the format check began follow .clang-format (fails fast, before any build).
./scripts/check-format.sh

build=build/test
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORTELIN_WARNINGS_AS_ERRORS=ON \
  -DVORTELIN_SERVER_URL=http://127.0.0.1:47631 -DVORTELIN_GAME_SERVER_ADDRESS=127.0.0.1
cmake --build "$build"
xvfb-run -a -s "-screen 0 1024x768x24" ctest --test-dir "$build" --output-on-failure --timeout 600

# clang-tidy's bug-finding checks over the program's own sources (uses the build's compile commands).
./scripts/check-tidy.sh "$build"

# The logic and UI tests once more under the address and undefined-behaviour sanitizers.
sanitize=build/sanitize
cmake -S . -B "$sanitize" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVORTELIN_SANITIZE=ON -DVORTELIN_WARNINGS_AS_ERRORS=ON \
  -DVORTELIN_SERVER_URL=http://127.0.0.1:47631 -DVORTELIN_GAME_SERVER_ADDRESS=127.0.0.1
cmake --build "$sanitize" --target vortelin-tests vortelin-ui-tests
"$sanitize/tests/vortelin-tests"
"$sanitize/tests/vortelin-ui-tests"

# The tests that start workers (jobs, downloads, unpacking threads, the sign-in listener, the
# window's tasks) under the thread sanitizer: any report fails the run.
tsan=build/tsan
cmake -S . -B "$tsan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVORTELIN_THREAD_SANITIZER=ON -DVORTELIN_WARNINGS_AS_ERRORS=ON \
  -DVORTELIN_SERVER_URL=http://127.0.0.1:47631 -DVORTELIN_GAME_SERVER_ADDRESS=127.0.0.1
cmake --build "$tsan" --target vortelin-tests vortelin-ui-tests
TSAN_OPTIONS="halt_on_error=1 exitcode=66" "$tsan/tests/vortelin-tests"
TSAN_OPTIONS="halt_on_error=1 exitcode=66" "$tsan/tests/vortelin-ui-tests"

# A short fuzzing pass over the parsers and writers of outside input (30 s per target).
./scripts/fuzz.sh

#!/usr/bin/env bash
# Sets up the machine, builds everything with warnings as errors and runs every test
# (unit, loopback-server, headless UI and real-window checks under Xvfb), then a short fuzzing pass.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/setup.sh

# The sign-in listener's port lies in Linux's range for outgoing connections; reserve it so an
# unrelated connection cannot hold it while the tests bind it.
if [ "$(id -u)" -eq 0 ]; then sysctl -q -w net.ipv4.ip_local_reserved_ports=41720 || true; fi

build=build/test
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORTELIN_WARNINGS_AS_ERRORS=ON \
  -DVORTELIN_SERVER_URL=http://127.0.0.1:47631 -DVORTELIN_GAME_SERVER_ADDRESS=127.0.0.1
cmake --build "$build"
xvfb-run -a -s "-screen 0 1024x768x24" ctest --test-dir "$build" --output-on-failure --timeout 600

# The logic and UI tests once more under the address and undefined-behaviour sanitizers.
sanitize=build/sanitize
cmake -S . -B "$sanitize" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVORTELIN_SANITIZE=ON -DVORTELIN_WARNINGS_AS_ERRORS=ON \
  -DVORTELIN_SERVER_URL=http://127.0.0.1:47631 -DVORTELIN_GAME_SERVER_ADDRESS=127.0.0.1
cmake --build "$sanitize" --target vortelin-tests vortelin-ui-tests
"$sanitize/tests/vortelin-tests"
"$sanitize/tests/vortelin-ui-tests"

# A short fuzzing pass over the parsers and writers of outside input (30 s per target).
./scripts/fuzz.sh

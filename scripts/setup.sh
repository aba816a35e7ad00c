#!/usr/bin/env bash
# Installs every Debian package that building, testing and the demo need.
# Safe to run again; works as root or through sudo.
set -euo pipefail

packages=(
  # toolchain
  g++ cmake ninja-build pkg-config git ca-certificates
  # compiler cache of every build (scripts/compiler-cache.sh)
  ccache
  # libraries
  libimgui-dev libsdl2-dev libgl-dev libopengl-dev libgtk-3-dev
  libspng-dev libcurl4-openssl-dev nlohmann-json3-dev libzip-dev libssl-dev
  libgtest-dev libcpp-httplib-dev
  # fonts embedded at build time
  fonts-inter fonts-dejavu-core
  # found at run time for CJK characters in names and folders
  fonts-noto-cjk
  # real-window checks and the demo
  xvfb xauth libgl1-mesa-dri mesa-utils imagemagick x11-apps openbox xdotool x11-utils x11-xserver-utils
  curl python3 zip xdg-utils
  # interop checks of release signatures
  minisign
  # the whole sign-in with a real browser (tests/browser)
  chromium
  # Windows compile and run checks
  g++-mingw-w64-x86-64-posix wine64
  # the players' installer, and Authenticode signatures of the release
  nsis osslsigncode
  # the Windows libraries, cross-built from Debian source packages (scripts/windows-deps.sh)
  dpkg-dev make perl bzip2 xz-utils
  # fuzzing (libFuzzer with the sanitizers)
  clang-16 libclang-rt-16-dev
  # code checks: formatting of changed lines, clang-tidy
  clang-format-14 clang-tidy-16
)

if [ "$(id -u)" -eq 0 ]; then as_root=(); else as_root=(sudo); fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  "${as_root[@]}" apt-get update
  "${as_root[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi

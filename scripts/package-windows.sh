#!/usr/bin/env bash
# Builds the players' artefact: the static Windows launcher, its version in the file's version
# resource, named and laid out the way the community server publishes a launcher update.
#
#   scripts/package-windows.sh [--sign-key <secret key file>] [-DVORTELIN_SERVER_URL=... ...]
#
# Other arguments are passed to CMake's configure step (the built-in settings of the README, among
# them VORTELIN_RELEASE_KEYS: the keys the players' build will trust for its own next updates).
# Prints the .exe's path and SHA-256 and writes, beside it, the launcher.json that offers it as the
# update:
#   build/release-windows/dist/launcher.json
#   build/release-windows/dist/files/launcher/Vortelin-Launcher-<version>.exe (and .exe.minisig)
# (copy both into the community server's content folder to publish it).
# With --sign-key the release is signed with that minisign secret key (made by `vortelin-sign
# generate` or `minisign -G -W`), the signature checked, and launcher.json carries it: launchers
# built with the key in VORTELIN_RELEASE_KEYS accept the update, and only then.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

sign_key=""
cmake_arguments=()
while [ $# -gt 0 ]; do
  case $1 in
    --sign-key)
      [ $# -ge 2 ] || { echo "package-windows: --sign-key needs a secret key file" >&2; exit 2; }
      sign_key=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
      [ -f "$sign_key" ] || { echo "package-windows: no secret key file $2" >&2; exit 2; }
      shift 2
      ;;
    *)
      cmake_arguments+=("$1")
      shift
      ;;
  esac
done

# Two builds of one commit give the same bytes: anything dated (the version resource's copyright
# year) takes the commit's time, not the clock's.
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git -C "$root" log -1 --format=%ct 2>/dev/null) || {
    echo "package-windows: not in a git clone: set SOURCE_DATE_EPOCH to the release commit's time" >&2
    exit 2
  }
fi
export SOURCE_DATE_EPOCH

prefix=$(scripts/windows-deps.sh)
build=build/release-windows
dist=$build/dist
source scripts/compiler-cache.sh

# In a fresh clone nothing has made build/ yet.
mkdir -p "$build"
cmake --fresh -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/mingw-w64-x86_64.cmake" \
  -DVORTELIN_WINDOWS_DEPS="$prefix" -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" \
  -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DVORTELIN_BUILD_TESTS=OFF \
  -DVORTELIN_WARNINGS_AS_ERRORS=ON "${compiler_cache_args[@]}" ${cmake_arguments[@]+"${cmake_arguments[@]}"} >"$build.configure.log" 2>&1 ||
  { cat "$build.configure.log" >&2; exit 1; }
cmake --build "$build" -j "$(nproc)" --target vortelin-launcher

version=$(sed -n 's/^project(VortelinLauncher VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
# The running version the update check compares with is compiled in separately; a release whose
# two versions differ would offer itself as an update forever.
running=$(sed -n 's/.*kRunningVersion = "\([^"]*\)".*/\1/p' src/core/support/build_info.hpp)
if [ "$version" != "$running" ]; then
  echo "package-windows: the project version ($version) and kRunningVersion ($running) differ" >&2
  exit 1
fi

exe=$build/src/vortelin-launcher.exe
# The version resource must carry the version (UTF-16 strings in the resource section).
if ! strings -el "$exe" | grep -qx "$version"; then
  echo "package-windows: no version $version in the version resource of $exe" >&2
  exit 1
fi
# Nothing but the system's own DLLs may be needed beside it.
imports=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^\tDLL Name: //p' | tr 'A-Z' 'a-z' | sort -u)
for dll in $imports; do
  case $dll in
    kernel32.dll | user32.dll | gdi32.dll | advapi32.dll | shell32.dll | ole32.dll | oleaut32.dll | \
      ws2_32.dll | crypt32.dll | bcrypt.dll | winmm.dll | imm32.dll | version.dll | setupapi.dll | \
      opengl32.dll | msvcrt.dll | secur32.dll | wldap32.dll | normaliz.dll | iphlpapi.dll | \
      shlwapi.dll | comdlg32.dll | uuid.dll | api-ms-win-*.dll) ;;
    *)
      echo "package-windows: $exe needs $dll, which is not part of Windows" >&2
      exit 1
      ;;
  esac
done

rm -rf "$dist"
file=launcher/Vortelin-Launcher-$version.exe
mkdir -p "$dist/files/launcher"
# The symbol table only helps a debugger; players get the program without it.
x86_64-w64-mingw32-strip --strip-all -o "$dist/files/$file" "$exe"
sha256=$(sha256sum "$dist/files/$file" | cut -d' ' -f1)

if [ -z "$sign_key" ]; then
  printf '{\n  "file": "%s",\n  "sha256": "%s",\n  "version": "%s"\n}\n' "$file" "$sha256" "$version" >"$dist/launcher.json"
else
  # The signing tool runs here, so it is built for this machine.
  tools=build/release-tools
  cmake -S . -B "$tools" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORTELIN_BUILD_TESTS=OFF >"$tools.configure.log" 2>&1 ||
    { cat "$tools.configure.log" >&2; exit 1; }
  cmake --build "$tools" -j "$(nproc)" --target vortelin-sign >/dev/null
  sign=$tools/tools/sign/vortelin-sign
  "$sign" sign "$sign_key" "$dist/files/$file" >/dev/null
  public_key=$("$sign" public "$sign_key")
  # Checked before it is published: by the launcher's own check, and by minisign where it is installed.
  "$sign" verify "$public_key" "$dist/files/$file" >/dev/null
  if command -v minisign >/dev/null; then
    minisign -V -q -P "$public_key" -m "$dist/files/$file" -x "$dist/files/$file.minisig"
  fi
  "$sign" entry "$dist/files/$file" "$version" "$file" >"$dist/launcher.json"
fi
trusted=$(sed -n 's/^VORTELIN_RELEASE_KEYS:STRING=//p' "$build/CMakeCache.txt")

echo "executable: $root/$dist/files/$file"
echo "size:       $(stat -c %s "$dist/files/$file") bytes"
echo "sha256:     $sha256"
if [ -n "$sign_key" ]; then
  echo "signed by:  $public_key"
else
  echo "signed by:  nobody (pass --sign-key to sign it; launchers that trust keys refuse it unsigned)"
fi
if [ -z "$trusted" ]; then
  echo "warning:    this build trusts no release keys (VORTELIN_RELEASE_KEYS): its own updates will be" >&2
  echo "            checked by their SHA-256 alone" >&2
fi
echo "update:     $root/$dist/launcher.json"

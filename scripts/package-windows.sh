#!/usr/bin/env bash
# Builds the players' artefact: the static Windows launcher, its version in the file's version
# resource, named and laid out the way the community server publishes a launcher update.
#
#   scripts/package-windows.sh --sign-key <secret key file> -DVORTELIN_RELEASE_KEYS=RW...
#                              [--authenticode <certificate.pfx> [--timestamp <time-stamp URL>]]
#                              [-DVORTELIN_SERVER_URL=... ...]
#   scripts/package-windows.sh --unsigned [...]        (a test build, never for players)
#
# Other arguments are passed to CMake's configure step (the built-in settings of the README, among
# them VORTELIN_RELEASE_KEYS: the keys the players' build will trust for its own next updates).
# Prints the .exe's path and SHA-256 and writes, beside it, the launcher.json that offers it as the
# update:
#   build/release-windows/dist/launcher.json
#   build/release-windows/dist/files/launcher/Vortelin-Launcher-<version>.exe (and .exe.minisig)
# (copy both into the community server's content folder to publish it), and the players' installer:
#   build/release-windows/dist/Vortelin-Launcher-Setup-<version>.exe
# With --authenticode the .exe and the installer carry an Authenticode signature by that code-signing
# certificate (its password in VORTELIN_AUTHENTICODE_PASSWORD), made before the digest and the
# minisign signature, so those cover the signed bytes; --timestamp adds a time stamp from that server.
# A release is signed with the minisign secret key of --sign-key (made by `vortelin-sign generate` or
# `minisign -G -W`): the trusted comment names its version, file name and size, the signature is
# checked, and launcher.json carries it; launchers built with the key in VORTELIN_RELEASE_KEYS accept
# the update, and only then. A release is refused without a signing key or without release keys
# built in (a build that trusts no key takes any update its server names); --unsigned makes a test
# build without either, named Vortelin-Launcher-<version>-unsigned-test.exe.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

sign_key=""
public_key=""
unsigned=false
keys_given=false
authenticode=""
timestamp_url=""
cmake_arguments=()
while [ $# -gt 0 ]; do
  case $1 in
    --sign-key)
      [ $# -ge 2 ] || { echo "package-windows: --sign-key needs a secret key file" >&2; exit 2; }
      sign_key=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
      [ -f "$sign_key" ] || { echo "package-windows: no secret key file $2" >&2; exit 2; }
      shift 2
      ;;
    --authenticode)
      [ $# -ge 2 ] && [ -f "$2" ] || { echo "package-windows: --authenticode needs a .pfx certificate file" >&2; exit 2; }
      authenticode=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
      shift 2
      ;;
    --timestamp)
      [ $# -ge 2 ] || { echo "package-windows: --timestamp needs a time-stamp server's URL" >&2; exit 2; }
      timestamp_url=$2
      shift 2
      ;;
    --unsigned)
      unsigned=true
      shift
      ;;
    *)
      case $1 in
        -DVORTELIN_RELEASE_KEYS=?* | -DVORTELIN_RELEASE_KEYS:STRING=?*) keys_given=true ;;
        -DVORTELIN_RELEASE_KEYS=* | -DVORTELIN_RELEASE_KEYS:STRING=*) keys_given=false ;;
      esac
      cmake_arguments+=("$1")
      shift
      ;;
  esac
done
if $unsigned && [ -n "$sign_key" ]; then
  echo "package-windows: --unsigned and --sign-key exclude each other" >&2
  exit 2
fi
if ! $unsigned; then
  [ -n "$sign_key" ] || {
    echo "package-windows: a release needs --sign-key <secret key file> (or --unsigned for a test build)" >&2
    exit 2
  }
  $keys_given || {
    echo "package-windows: a release needs -DVORTELIN_RELEASE_KEYS=RW... (the keys its own updates must be" >&2
    echo "                 signed with), or --unsigned for a test build" >&2
    exit 2
  }
fi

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
trusted=$(sed -n 's/^VORTELIN_RELEASE_KEYS:STRING=//p' "$build/CMakeCache.txt")
if ! $unsigned && [ -z "${trusted//[[:space:];]/}" ]; then
  echo "package-windows: the configured build trusts no release keys (VORTELIN_RELEASE_KEYS)" >&2
  exit 1
fi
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
if ! grep -qx "$version" <(strings -el "$exe"); then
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
# A test build says what it is in its name.
test_suffix=""
$unsigned && test_suffix=-unsigned-test
file=launcher/Vortelin-Launcher-$version$test_suffix.exe
mkdir -p "$dist/files/launcher"
# The symbol table only helps a debugger; players get the program without it.
x86_64-w64-mingw32-strip --strip-all -o "$dist/files/$file" "$exe"

# An Authenticode signature in place, checked against the certificate's own chain and the system's
# roots (a self-signed test certificate is its own root).
export VORTELIN_AUTHENTICODE_PASSWORD=${VORTELIN_AUTHENTICODE_PASSWORD:-}
authenticode_sign() {
  local target=$1 chain=$build/authenticode-chain.pem
  osslsigncode sign -pkcs12 "$authenticode" -readpass <(printf '%s' "$VORTELIN_AUTHENTICODE_PASSWORD") \
    -h sha256 -n "Vortelin Launcher" ${timestamp_url:+-ts "$timestamp_url"} -in "$target" -out "$target.signed" \
    >"$build.authenticode.log" 2>&1 || { cat "$build.authenticode.log" >&2; exit 1; }
  mv "$target.signed" "$target"
  { openssl pkcs12 -in "$authenticode" -nokeys -passin env:VORTELIN_AUTHENTICODE_PASSWORD 2>/dev/null
    cat /etc/ssl/certs/ca-certificates.crt 2>/dev/null || true; } >"$chain"
  osslsigncode verify -in "$target" -CAfile "$chain" >"$build.authenticode.log" 2>&1 ||
    { cat "$build.authenticode.log" >&2; echo "package-windows: the Authenticode signature of $target does not verify" >&2; exit 1; }
}
unsigned_sha256=$(sha256sum "$dist/files/$file" | cut -d' ' -f1)
if [ -n "$authenticode" ]; then
  authenticode_sign "$dist/files/$file"
fi
# The players' installer carries the (signed) .exe as it is published.
setup=$dist/Vortelin-Launcher-Setup-$version$test_suffix.exe
makensis -V2 -DVERSION="$version" -DPROGRAM="$root/$dist/files/$file" -DOUTFILE="$root/$setup" \
  "$root/tools/installer/launcher.nsi" >"$build.installer.log" 2>&1 || { cat "$build.installer.log" >&2; exit 1; }
if [ -n "$authenticode" ]; then
  authenticode_sign "$setup"
fi
sha256=$(sha256sum "$dist/files/$file" | cut -d' ' -f1)
size=$(stat -c %s "$dist/files/$file")

if $unsigned; then
  printf '{\n  "file": "%s",\n  "sha256": "%s",\n  "version": "%s"\n}\n' "$file" "$sha256" "$version" >"$dist/launcher.json"
else
  # The signing tool runs here, so it is built for this machine.
  tools=build/release-tools
  cmake -S . -B "$tools" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORTELIN_BUILD_TESTS=OFF >"$tools.configure.log" 2>&1 ||
    { cat "$tools.configure.log" >&2; exit 1; }
  cmake --build "$tools" -j "$(nproc)" --target vortelin-sign >/dev/null
  sign=$tools/tools/sign/vortelin-sign
  "$sign" release "$sign_key" "$dist/files/$file" "$version" >/dev/null
  public_key=$("$sign" public "$sign_key")
  # Checked before it is published: by the launcher's own check, and by minisign where it is
  # installed, which also shows the trusted comment launchers read.
  "$sign" verify "$public_key" "$dist/files/$file" >/dev/null
  if command -v minisign >/dev/null; then
    comment=$(minisign -V -P "$public_key" -m "$dist/files/$file" -x "$dist/files/$file.minisig" |
      sed -n 's/^Trusted comment: //p')
    case $comment in
      "version:$version file:$(basename "$file") size:$size timestamp:"*) ;;
      *)
        echo "package-windows: the signature's trusted comment is \"$comment\"" >&2
        exit 1
        ;;
    esac
  fi
  # Refuses a signature that does not name this version, file name and size.
  "$sign" entry "$dist/files/$file" "$version" "$file" >"$dist/launcher.json"
fi

echo "executable: $root/$dist/files/$file"
echo "size:       $size bytes"
echo "sha256:     $sha256"
if $unsigned; then
  echo "signed by:  nobody (an unsigned test build: launchers that trust keys refuse it)"
else
  echo "signed by:  $public_key"
  case " ${trusted//;/ } " in
    *" $public_key "*) ;;
    *) echo "note:       signed with a key this build does not trust for its own next updates" ;;
  esac
fi
demo_key=$(sed -n 2p tools/demo_content/demo_release_key.pub)
case " ${trusted//;/ } $public_key " in
  *" $demo_key "*)
    echo "warning:    the demo release key (published with the source) is in use: a demo build, not for players" >&2
    ;;
esac
if [ -z "${trusted//[[:space:];]/}" ]; then
  echo "warning:    this build trusts no release keys (VORTELIN_RELEASE_KEYS): its own updates will be" >&2
  echo "            checked by their SHA-256 alone" >&2
fi
echo "installer:  $root/$setup"
echo "installer sha256: $(sha256sum "$setup" | cut -d' ' -f1)"
if [ -n "$authenticode" ]; then
  echo "authenticode: $(basename "$authenticode")${timestamp_url:+, time-stamped by $timestamp_url}"
  # What anyone who builds the same commit gets: the bytes before the Authenticode signature
  # (osslsigncode remove-signature gives them back from the published file).
  echo "unsigned sha256: $unsigned_sha256"
fi
echo "update:     $root/$dist/launcher.json"

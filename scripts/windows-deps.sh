#!/usr/bin/env bash
# Cross-builds the libraries of the Windows launcher from Debian's own source packages with
# MinGW-w64 into a static prefix, and prints that prefix's path as the last line of its output.
#
#   scripts/windows-deps.sh
#
# The prefix is cached outside the clone, in $VORTELIN_WINDOWS_DEPS_CACHE (default
# /var/cache/vortelin/windows-deps), under a key made of the pinned package versions and the
# content of this script, the toolchain file and cmake/windows-deps/. A run with a warm cache only
# prints the path; a missing or stale one is rebuilt (about 15-25 minutes on two cores). The build
# happens in a temporary folder next to the cache and is renamed into place only when complete,
# so a killed build never leaves a prefix that looks finished.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
toolchain=$root/cmake/toolchains/mingw-w64-x86_64.cmake
recipes=$root/cmake/windows-deps
cache_root=${VORTELIN_WINDOWS_DEPS_CACHE:-/var/cache/vortelin/windows-deps}
jobs=2

# Versions that the mirror serves: some newer security versions are listed in the index but
# answer 404, so every package is pinned to one that downloads.
packages=(
  zlib=1:1.2.13.dfsg-1
  libsdl2=2.26.5+dfsg-1
  libspng=0.7.3-3
  libzip=1.7.3-1
  curl=7.88.1-10+deb12u15
  openssl=3.0.20-1~deb12u2
  imgui=1.86+ds-1
  nlohmann-json3=3.11.2-2
  googletest=1.12.1-0.2
  cpp-httplib=0.11.4+ds-1+deb12u1
)

log() { echo "windows-deps: $*" >&2; }

key=$( {
  printf '%s\n' "${packages[@]}"
  cat "$0" "$toolchain"
  find "$recipes" -type f | LC_ALL=C sort | xargs cat
} | sha256sum | cut -c1-16)
prefix=$cache_root/$key

if [ -f "$prefix/.complete" ]; then
  log "cached prefix $prefix"
  echo "$prefix"
  exit 0
fi

mkdir -p "$cache_root"
# Two runs at once (two worktrees, or CI beside a developer) build it once.
exec 9>"$cache_root/.lock"
if ! flock -n 9; then
  log "another run is building the prefix; waiting for it"
  flock 9
fi
if [ -f "$prefix/.complete" ]; then
  log "cached prefix $prefix"
  echo "$prefix"
  exit 0
fi

for tool in x86_64-w64-mingw32-gcc-posix x86_64-w64-mingw32-g++-posix cmake ninja dpkg-source perl make; do
  command -v "$tool" >/dev/null || { log "$tool is missing: run scripts/setup.sh"; exit 1; }
done

started=$(date +%s)
work=$(mktemp -d "$cache_root/.building-$key-XXXXXX")
trap 'rm -rf "$work"' EXIT
stage=$work/prefix
mkdir -p "$stage" "$work/src" "$work/build"
log "building into $work (prefix $key), -j$jobs"

step_started=0
step() {
  if [ "$step_started" -ne 0 ]; then log "  done in $(($(date +%s) - step_started)) s"; fi
  step_started=$(date +%s)
  [ $# -gt 0 ] && log "$*"
  return 0
}

# --- sources: a private APT configuration with deb-src entries, so the machine's own stays as it is
step "fetching source packages"
apt_dir=$work/apt
mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
found_sources=0
for sources in /etc/apt/sources.list.d/*.sources; do
  [ -f "$sources" ] || continue
  grep -q '^URIs:.*debian' "$sources" || continue
  sed -E 's/^Types:.*/Types: deb deb-src/' "$sources" >"$apt_dir/sources.list.d/$(basename "$sources")"
  found_sources=1
done
if [ "$found_sources" -eq 0 ] && [ -f /etc/apt/sources.list ]; then
  grep -E '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' >"$apt_dir/sources.list.d/debian.list"
fi
cat >"$apt_dir/apt.conf" <<EOF
Dir::Etc::SourceList "/dev/null";
Dir::Etc::SourceParts "$apt_dir/sources.list.d";
Dir::State::Lists "$apt_dir/lists";
Dir::Cache "$apt_dir/cache";
Acquire::Languages "none";
APT::Sandbox::User "root";
EOF
export APT_CONFIG=$apt_dir/apt.conf
apt-get update -qq >&2
(cd "$work/src" && apt-get source --download-only -qq "${packages[@]}" >&2)
for dsc in "$work/src"/*.dsc; do
  (cd "$work/src" && dpkg-source -x --no-check "$dsc" >/dev/null)
done
unset APT_CONFIG
source_of() { find "$work/src" -maxdepth 1 -mindepth 1 -type d -name "$1-*" | head -n1; }

cmake_package() {
  local name=$1 source=$2
  shift 2
  cmake -S "$source" -B "$work/build/$name" -G Ninja -Wno-dev \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DVORTELIN_WINDOWS_DEPS="$stage" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$stage" -DBUILD_SHARED_LIBS=OFF \
    -DBUILD_TESTING=OFF "$@" >"$work/build/$name.log" 2>&1 ||
    { tail -n 40 "$work/build/$name.log" >&2; return 1; }
  cmake --build "$work/build/$name" -j "$jobs" >>"$work/build/$name.log" 2>&1 ||
    { tail -n 40 "$work/build/$name.log" >&2; return 1; }
  cmake --install "$work/build/$name" >>"$work/build/$name.log" 2>&1 ||
    { tail -n 40 "$work/build/$name.log" >&2; return 1; }
}

# zlib: the static library only; Debian's source has no win32 resource file for the DLL.
step "zlib"
cmake -S "$(source_of zlib)" -B "$work/build/zlib" -G Ninja -Wno-dev -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$stage" >"$work/build/zlib.log" 2>&1
cmake --build "$work/build/zlib" -j "$jobs" --target zlibstatic >>"$work/build/zlib.log" 2>&1
mkdir -p "$stage/lib" "$stage/include"
cp "$work/build/zlib/libzlibstatic.a" "$stage/lib/libz.a"
cp "$(source_of zlib)/zlib.h" "$work/build/zlib/zconf.h" "$stage/include/"

# SDL2: static only (with both flavours installed, consumers mix the two targets); the launcher
# uses video and timers, so sound and game controllers stay out.
step "SDL2"
cmake_package sdl2 "$(source_of libsdl2)" -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF \
  -DSDL_AUDIO=OFF -DSDL_JOYSTICK=OFF -DSDL_HAPTIC=OFF -DSDL_HIDAPI=OFF -DSDL_SENSOR=OFF

step "libspng"
cmake_package spng "$recipes/spng" -DSPNG_SOURCE_DIR="$(source_of libspng)"

# libzip: Windows' own crypto for its encryption support, no bzip2 or lzma.
step "libzip"
cmake_package libzip "$(source_of libzip)" -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF \
  -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF -DENABLE_OPENSSL=OFF -DENABLE_COMMONCRYPTO=OFF \
  -DENABLE_WINDOWS_CRYPTO=ON -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF

# curl: HTTP(S) only, TLS through Schannel (Windows' own, with the system's certificate store).
step "curl"
cmake_package curl "$(source_of curl)" -DBUILD_CURL_EXE=OFF -DHTTP_ONLY=ON -DCURL_USE_SCHANNEL=ON \
  -DCURL_USE_OPENSSL=OFF -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBPSL=OFF -DUSE_LIBIDN2=OFF -DUSE_NGHTTP2=OFF \
  -DCURL_ZLIB=ON -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DENABLE_UNIX_SOCKETS=OFF -DCURL_DISABLE_LDAP=ON \
  -DENABLE_MANUAL=OFF -DPICKY_COMPILER=OFF

# OpenSSL: libcrypto is what the launcher uses (SHA-256); its own Configure, not CMake.
step "OpenSSL"
openssl_source=$(source_of openssl)
(
  cd "$openssl_source"
  ./Configure mingw64 no-shared no-tests no-module --cross-compile-prefix=x86_64-w64-mingw32- \
    CC=gcc-posix CXX=g++-posix --prefix="$stage" --libdir=lib >"$work/build/openssl.log" 2>&1
  make -j"$jobs" build_libs >>"$work/build/openssl.log" 2>&1
  make install_dev >>"$work/build/openssl.log" 2>&1
) || { tail -n 40 "$work/build/openssl.log" >&2; exit 1; }

step "Dear ImGui"
cmake_package imgui "$recipes/imgui" -DIMGUI_SOURCE_DIR="$(source_of imgui)"

step "nlohmann/json"
cmake_package json "$(source_of nlohmann-json3)" -DJSON_BuildTests=OFF -DJSON_Install=ON

# cpp-httplib: header only, no TLS or compression (the tests' servers speak plain HTTP).
step "cpp-httplib"
cmake_package httplib "$(source_of cpp-httplib)" -DHTTPLIB_USE_OPENSSL_IF_AVAILABLE=OFF \
  -DHTTPLIB_USE_ZLIB_IF_AVAILABLE=OFF -DHTTPLIB_USE_BROTLI_IF_AVAILABLE=OFF -DHTTPLIB_COMPILE=OFF

step "GoogleTest"
cmake_package googletest "$(source_of googletest)" -DBUILD_GMOCK=OFF -DINSTALL_GTEST=ON
step

# Package files that name the temporary folder are made to name the final one.
grep -rlF "$stage" "$stage" --include='*.cmake' --include='*.pc' | while read -r file; do
  sed -i "s|$stage|$prefix|g" "$file"
done
printf '%s\n' "${packages[@]}" >"$stage/.packages"
date -u +%FT%TZ >"$stage/.complete"
rm -rf "$prefix"
mv -T "$stage" "$prefix"
log "built $prefix ($(du -sh "$prefix" | cut -f1)) in $(($(date +%s) - started)) s"
echo "$prefix"

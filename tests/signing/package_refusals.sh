#!/usr/bin/env bash
# The release command refuses, before it builds anything, a release that would ship unchecked: no
# signing key, no release keys built in, or both asked for together with an unsigned test build.
# Usage: package_refusals.sh <source folder>
set -euo pipefail
package=$1/scripts/package-windows.sh
key=$1/tools/demo_content/demo_release_key.minisign
demo_key=$(sed -n 2p "$1/tools/demo_content/demo_release_key.pub")
fail() { echo "FAIL: $*" >&2; exit 1; }

refused() {  # expected text, then the arguments
  local expected=$1
  shift
  local status=0
  "$package" "$@" >/dev/null 2>refusal.txt || status=$?
  [ "$status" = 2 ] || fail "package-windows $* ended with $status, not 2: $(cat refusal.txt)"
  grep -qF -- "$expected" refusal.txt || fail "package-windows $* does not say \"$expected\": $(cat refusal.txt)"
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
refused "a release needs --sign-key" -DVORTELIN_SERVER_URL=https://launcher.example.net
refused "a release needs --sign-key" "-DVORTELIN_RELEASE_KEYS=$demo_key"
refused "a release needs -DVORTELIN_RELEASE_KEYS" --sign-key "$key"
refused "a release needs -DVORTELIN_RELEASE_KEYS" --sign-key "$key" -DVORTELIN_RELEASE_KEYS=
refused "a release needs -DVORTELIN_RELEASE_KEYS" --sign-key "$key" "-DVORTELIN_RELEASE_KEYS=$demo_key" \
  -DVORTELIN_RELEASE_KEYS=
refused "--unsigned and --sign-key exclude each other" --unsigned --sign-key "$key"
refused "no secret key file" --sign-key "$work/missing.key" "-DVORTELIN_RELEASE_KEYS=$demo_key"
echo "package refusals check passed"

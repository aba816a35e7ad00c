#!/usr/bin/env bash
# vortelin-sign as the community uses it, both ways with Debian's minisign: its key pair and
# signatures verify with minisign; minisign's key pair (made without a password) signs with it; a
# changed file or trusted comment is refused by both; keys are never overwritten and the secret key
# is private; a release's trusted comment names its version, file name and size, as minisign shows
# it, and the launcher.json entry refuses a signature that names anything else; the entry carries the
# signature and the digest of the file.
# Usage: vortelin_sign_check.sh <vortelin-sign>
set -euo pipefail
sign=$1
command -v minisign >/dev/null || { echo "SKIP: minisign is not installed (apt-get install minisign)"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
fail() { echo "FAIL: $*" >&2; exit 1; }

head -c 3000000 /dev/urandom >Vortelin-Launcher-1.5.0.exe
"$sign" generate release.key release.pub >generate.txt
[ "$(stat -c %a release.key)" = 600 ] || fail "the secret key is readable by others: $(stat -c %a release.key)"
public_key=$(sed -n 2p release.pub)
grep -q -- "-DVORTELIN_RELEASE_KEYS=$public_key" generate.txt || fail "generate does not print the key for the build"
[ "$("$sign" public release.key)" = "$public_key" ] || fail "public does not print the key of the secret key"
if "$sign" generate release.key other.pub 2>/dev/null; then fail "an existing secret key was overwritten"; fi

# vortelin-sign -> minisign
"$sign" sign release.key Vortelin-Launcher-1.5.0.exe >/dev/null
minisign -V -q -p release.pub -m Vortelin-Launcher-1.5.0.exe || fail "minisign refuses vortelin-sign's signature"
minisign -V -q -H -p release.pub -m Vortelin-Launcher-1.5.0.exe || fail "vortelin-sign's signature is not prehashed"
grep -q "^trusted comment: timestamp:[0-9]*	file:Vortelin-Launcher-1.5.0.exe	hashed$" Vortelin-Launcher-1.5.0.exe.minisig ||
  fail "the trusted comment is not minisign's"
"$sign" verify release.pub Vortelin-Launcher-1.5.0.exe >/dev/null || fail "vortelin-sign refuses its own signature"
# A signature that does not name the release is never published: launchers would refuse it.
if "$sign" entry Vortelin-Launcher-1.5.0.exe 1.5.0 launcher/Vortelin-Launcher-1.5.0.exe >/dev/null 2>entry.txt; then
  fail "an entry was made for a signature that names no version or size"
fi
grep -q "does not name its version and size" entry.txt || fail "the refused entry does not say why: $(cat entry.txt)"

# A release: the trusted comment names version, file name and size, and minisign shows exactly that.
"$sign" release release.key Vortelin-Launcher-1.5.0.exe 1.5.0 >/dev/null
minisign -V -p release.pub -m Vortelin-Launcher-1.5.0.exe >verified.txt || fail "minisign refuses a signed release"
grep -Eqx "Trusted comment: version:1\.5\.0 file:Vortelin-Launcher-1\.5\.0\.exe size:3000000 timestamp:[0-9]+" verified.txt ||
  fail "minisign shows another trusted comment: $(cat verified.txt)"
minisign -V -q -H -p release.pub -m Vortelin-Launcher-1.5.0.exe || fail "the release's signature is not prehashed"
for version in latest 1.5.0/x ""; do
  if "$sign" release release.key Vortelin-Launcher-1.5.0.exe "$version" >/dev/null 2>&1; then
    fail "a release was signed as version '$version'"
  fi
done
cp Vortelin-Launcher-1.5.0.exe "with space.exe"
if "$sign" release release.key "with space.exe" 1.5.0 >/dev/null 2>&1; then fail "a file name with a space was signed"; fi

# The launcher.json entry: the file, its digest, the whole signature, the version; only for the
# version, file name and size the signature names.
"$sign" entry Vortelin-Launcher-1.5.0.exe 1.5.0 launcher/Vortelin-Launcher-1.5.0.exe >launcher.json
python3 - "$(sha256sum Vortelin-Launcher-1.5.0.exe | cut -d' ' -f1)" <<'PY' || fail "the launcher.json entry is wrong"
import json, sys
entry = json.load(open("launcher.json"))
assert entry["file"] == "launcher/Vortelin-Launcher-1.5.0.exe", entry
assert entry["version"] == "1.5.0", entry
assert entry["sha256"] == sys.argv[1], entry
assert entry["signature"] == open("Vortelin-Launcher-1.5.0.exe.minisig").read(), entry
PY
for published in "9.9.9 launcher/Vortelin-Launcher-1.5.0.exe" "1.5.0 launcher/Vortelin-Launcher-9.9.9.exe"; do
  # shellcheck disable=SC2086
  if "$sign" entry Vortelin-Launcher-1.5.0.exe $published >/dev/null 2>&1; then
    fail "an entry was made for what the signature does not name: $published"
  fi
done
cp Vortelin-Launcher-1.5.0.exe grown.exe
printf 'x' >>grown.exe
if "$sign" entry grown.exe 1.5.0 launcher/Vortelin-Launcher-1.5.0.exe Vortelin-Launcher-1.5.0.exe.minisig >/dev/null 2>&1; then
  fail "an entry was made for a file of another size"
fi

# minisign -> vortelin-sign: a key pair made by minisign without a password.
minisign -G -W -p m.pub -s m.key >/dev/null
cp Vortelin-Launcher-1.5.0.exe copy.exe
"$sign" sign m.key copy.exe >/dev/null
minisign -V -q -p m.pub -m copy.exe || fail "minisign refuses a signature made with its own key"
minisign -S -s m.key -m copy.exe -x minisign.minisig >/dev/null
"$sign" verify m.pub copy.exe minisign.minisig >/dev/null || fail "vortelin-sign refuses minisign's signature"
minisign -S -l -s m.key -m copy.exe -x legacy.minisig >/dev/null
"$sign" verify m.pub copy.exe legacy.minisig >/dev/null || fail "vortelin-sign refuses minisign's legacy signature"
# A release signed by minisign itself, with the comment written as the README shows it.
minisign -S -s m.key -m copy.exe -x release.minisig \
  -t "version:1.5.0 file:copy.exe size:$(stat -c %s copy.exe) timestamp:$(date +%s)" >/dev/null
"$sign" entry copy.exe 1.5.0 launcher/copy.exe release.minisig >/dev/null ||
  fail "vortelin-sign refuses the entry of a release signed by minisign"

# Refusals, by both.
if "$sign" verify release.pub copy.exe minisign.minisig 2>/dev/null; then fail "another key's signature passed"; fi
printf 'x' >>copy.exe
if "$sign" verify m.pub copy.exe minisign.minisig 2>/dev/null; then fail "a changed file passed"; fi
if minisign -V -q -p m.pub -m copy.exe -x minisign.minisig 2>/dev/null; then fail "minisign passed a changed file"; fi
sed 's/^trusted comment: .*/trusted comment: something else/' Vortelin-Launcher-1.5.0.exe.minisig >changed.minisig
if "$sign" verify release.pub Vortelin-Launcher-1.5.0.exe changed.minisig 2>/dev/null; then
  fail "a changed trusted comment passed"
fi
if minisign -V -q -p release.pub -m Vortelin-Launcher-1.5.0.exe -x changed.minisig 2>/dev/null; then
  fail "minisign passed a changed trusted comment"
fi
echo "vortelin-sign check passed"

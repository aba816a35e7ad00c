#!/usr/bin/env bash
# vortelin-sign targets as the community uses it: the list of a content folder's packages and
# plugins, with their digests and sizes, numbered one higher on every signing, and its signature
# verified by Debian's minisign; a catalog digest that is not its file's stops it.
# Usage: targets_sign_check.sh <vortelin-sign>
set -euo pipefail
sign=$1
command -v minisign >/dev/null || { echo "SKIP: minisign is not installed (apt-get install minisign)"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
fail() { echo "FAIL: $*" >&2; exit 1; }

"$sign" generate release.key release.pub >/dev/null
mkdir -p content/files/mods content/files/games
printf 'mod bytes' >content/files/mods/a-1.0.zip
printf 'game bytes!' >content/files/games/g.zip
printf 'plugin' >content/files/P.dll
digest() { sha256sum "content/files/$1" | cut -d' ' -f1; }
cat >content/catalog.json <<JSON
{"mods": [{"id": "a", "file": "mods/a-1.0.zip", "sha256": "$(digest mods/a-1.0.zip)"},
          {"id": "b", "file": "mods/a-1.0.zip", "sha256": ""}],
 "games": [{"version": "2021.3.5", "file": "games/g.zip"}]}
JSON
echo '{"plugins": [{"file": "P.dll", "versions": ["2021.4.12"]}]}' >content/manifest.json

"$sign" targets release.key content 30 >out.txt || fail "targets failed: $(cat out.txt)"
grep -q "3 packages and plugins, number 1" out.txt || fail "unexpected summary: $(cat out.txt)"
minisign -V -q -p release.pub -m content/targets.json || fail "minisign refuses the list's signature"
grep -q "^trusted comment: timestamp:[0-9]*	file:targets.json	hashed$" content/targets.json.minisig ||
  fail "the trusted comment does not name targets.json"
python3 - "$(digest mods/a-1.0.zip)" <<'PY' || fail "the list is wrong"
import json, sys, datetime
targets = json.load(open("content/targets.json"))
assert targets["version"] == 1, targets
assert targets["targets"] == {
    "mods/a-1.0.zip": {"sha256": sys.argv[1], "size": 9},
    "games/g.zip": {"sha256": targets["targets"]["games/g.zip"]["sha256"], "size": 11},
    "P.dll": {"sha256": targets["targets"]["P.dll"]["sha256"], "size": 6},
}, targets
expires = datetime.datetime.strptime(targets["expires"], "%Y-%m-%dT%H:%M:%SZ")
days = (expires - datetime.datetime.utcnow()).days
assert 29 <= days <= 30, targets["expires"]
PY

"$sign" targets release.key content >/dev/null
grep -q '"version": 2' content/targets.json || fail "the second list is not numbered 2"
minisign -V -q -p release.pub -m content/targets.json || fail "minisign refuses the second list"

# A catalog that names another digest than its file has: nothing is signed.
cp content/targets.json before.json
sed -i 's/"sha256": ""/"sha256": "'"$(printf '0%.0s' {1..64})"'"/' content/catalog.json
if "$sign" targets release.key content 2>err.txt; then fail "a wrong catalog digest was signed"; fi
grep -q "mods/a-1.0.zip has SHA-256" err.txt || fail "the refusal does not name the file: $(cat err.txt)"
cmp -s before.json content/targets.json || fail "a refused signing changed targets.json"
if "$sign" targets release.key content 0 2>/dev/null; then fail "0 days was accepted"; fi
echo "targets signing ok"

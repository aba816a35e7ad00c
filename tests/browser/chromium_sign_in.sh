#!/usr/bin/env bash
# One whole sign-in with a real browser: the launcher's sign-in (sign-in-driver) asks the reference
# community server for the login address and opens it with xdg-open, which here hands it to Debian's
# chromium, headless (chromium_consent.py). Chromium shows the consent page, presses Authorize,
# follows the redirect to the launcher's loopback listener and reads the page it answers; the
# launcher exchanges the code with its PKCE verifier and ends signed in.
# Usage: chromium_sign_in.sh <sign-in-driver> <community-server> <make-demo-content> <server base URL>
set -euo pipefail
driver=$1
server=$2
make_content=$3
server_url=$4
here=$(cd "$(dirname "$0")" && pwd)

[[ "$server_url" =~ ^http://127\.0\.0\.1:([0-9]+)$ ]] || { echo "SKIP: the launcher was not built for a loopback server"; exit 77; }
port=${BASH_REMATCH[1]}
command -v chromium >/dev/null || { echo "SKIP: Debian's chromium is not installed (scripts/setup.sh adds it)"; exit 77; }

work=$(mktemp -d)
server_pid=""
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  echo "--- sign-in"; cat "$work/driver.log" 2>/dev/null || true
  echo "--- browser"; cat "$work/browser.log" 2>/dev/null || true
  echo "--- server log"; tail -n 20 "$work/server.log" 2>/dev/null || true
  exit 1
}

"$make_content" "$work/data" >/dev/null
"$server" --content "$work/data/content" --host 127.0.0.1 --port "$port" >"$work/server.log" 2>&1 &
server_pid=$!
for _ in $(seq 200); do
  curl -fs -o /dev/null "$server_url/launcher.json" && break
  kill -0 "$server_pid" 2>/dev/null || fail "the community server did not start"
  sleep 0.1
done

# The system's opener, replaced by the headless browser.
mkdir -p "$work/opener"
cat >"$work/opener/xdg-open" <<OPENER
#!/usr/bin/env bash
exec python3 "$here/chromium_consent.py" "\$1" demo.member >"$work/browser.log" 2>&1
OPENER
chmod +x "$work/opener/xdg-open"

PATH="$work/opener:$PATH" "$driver" "$server_url" >"$work/driver.log" 2>&1 || fail "the sign-in did not end signed in"
grep -qx "signed in as demo.member" "$work/driver.log" || fail "the sign-in ended as someone else"
# The opener runs detached: its last lines may follow the sign-in's end by a moment.
for _ in $(seq 300); do
  grep -q "^listener page:\|^FAIL" "$work/browser.log" 2>/dev/null && break
  sleep 0.1
done
grep -q "^FAIL" "$work/browser.log" && fail "the browser's part failed"
grep -q "^consent page: Vortelin sign-in" "$work/browser.log" || fail "chromium did not show the consent page"
grep -q "^listener page: 'Login completato" "$work/browser.log" || fail "chromium did not get the listener's page"
grep -q "POST /auth/exchange 200" "$work/server.log" || fail "the server did not log the exchange"
cat "$work/browser.log" "$work/driver.log"
echo "PASS: a whole sign-in through chromium"

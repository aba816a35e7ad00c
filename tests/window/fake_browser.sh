#!/usr/bin/env bash
# Stands in for the player's browser during the end-to-end check: xdg-open hands it the login
# address; it consents as the demo member on the reference server's page and follows the redirect
# to the launcher's loopback callback, as a browser would.
set -euo pipefail
url=$1
log=${FAKE_BROWSER_LOG:-/dev/null}
user=${FAKE_BROWSER_USER:-310000000000000002}
echo "opened $url" >>"$log"
callback=$(curl -s -o /dev/null -w '%{redirect_url}' "$url&user=$user")
echo "callback $callback" >>"$log"
page=$(curl -s "$callback")
echo "page $page" >>"$log"

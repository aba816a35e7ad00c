#!/usr/bin/env python3
"""Plays the player's browser with Debian's chromium, headless, driven through the DevTools
protocol over a pipe (--remote-debugging-pipe): opens the login address, reads the consent page,
presses the Authorize button of one user as a person would, follows the redirect to the launcher's
loopback listener and reads the page the listener answers. Prints one line per step; exits 1 when
a step fails.

Usage: chromium_consent.py LOGIN_URL USER_NAME [--chromium PATH] [--timeout SECONDS]
"""
import argparse
import json
import os
import select
import shutil
import subprocess
import sys
import tempfile
import time


class Browser:
    def __init__(self, chromium, profile):
        flags = [
            chromium, "--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
            "--disable-component-update", "--disable-sync", "--user-data-dir=" + profile,
            "--remote-debugging-pipe", "about:blank",
        ]
        # Chromium refuses to run as root with its sandbox on.
        if os.geteuid() == 0:
            flags.insert(1, "--no-sandbox")
        to_browser_read, self.to_browser = os.pipe()
        self.from_browser, from_browser_write = os.pipe()
        # The protocol's pipe is the child's descriptors 3 (commands in) and 4 (answers out); copied
        # aside first so that neither lands on the other's number.
        def wire():
            commands, answers = os.dup(to_browser_read), os.dup(from_browser_write)
            os.dup2(commands, 3)
            os.dup2(answers, 4)
        self.process = subprocess.Popen(flags, pass_fds=(3, 4),
                                        preexec_fn=wire, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        os.close(to_browser_read)
        os.close(from_browser_write)
        self.buffer = b""
        self.next_id = 0
        self.events = []
        self.session = None

    def close(self):
        try:
            self.send("Browser.close", session=False)
        except Exception:
            pass
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()

    def _read(self, deadline):
        while b"\0" not in self.buffer:
            left = deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError("the browser did not answer in time")
            ready, _, _ = select.select([self.from_browser], [], [], left)
            if not ready:
                continue
            chunk = os.read(self.from_browser, 65536)
            if not chunk:
                raise EOFError("the browser closed its pipe")
            self.buffer += chunk
        message, self.buffer = self.buffer.split(b"\0", 1)
        return json.loads(message)

    def send(self, method, params=None, session=True, timeout=30):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params or {}}
        if session and self.session:
            message["sessionId"] = self.session
        os.write(self.to_browser, json.dumps(message).encode() + b"\0")
        deadline = time.monotonic() + timeout
        while True:
            answer = self._read(deadline)
            if answer.get("id") == self.next_id:
                if "error" in answer:
                    raise RuntimeError(f"{method}: {answer['error']}")
                return answer.get("result", {})
            self.events.append(answer)

    def wait_for(self, matches, timeout):
        deadline = time.monotonic() + timeout
        while True:
            for index, event in enumerate(self.events):
                if matches(event):
                    del self.events[: index + 1]
                    return event
            self.events.clear()
            self.events.append(self._read(deadline))

    def attach_to_page(self):
        targets = self.send("Target.getTargets", session=False)["targetInfos"]
        page = next(t for t in targets if t["type"] == "page")
        self.session = self.send("Target.attachToTarget", {"targetId": page["targetId"], "flatten": True},
                                 session=False)["sessionId"]
        self.send("Page.enable")
        self.send("Runtime.enable")

    def evaluate(self, expression):
        result = self.send("Runtime.evaluate", {"expression": expression, "returnByValue": True})
        return result.get("result", {}).get("value")

    def loaded(self, timeout):
        return self.wait_for(lambda e: e.get("method") == "Page.loadEventFired", timeout)

    def url(self):
        return self.evaluate("location.href")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("login_url")
    parser.add_argument("user_name")
    parser.add_argument("--chromium", default=shutil.which("chromium") or "chromium")
    parser.add_argument("--timeout", type=float, default=60)
    args = parser.parse_args()

    profile = tempfile.mkdtemp(prefix="vortelin-chromium-")
    browser = Browser(args.chromium, profile)
    try:
        browser.attach_to_page()
        browser.send("Page.navigate", {"url": args.login_url})
        browser.loaded(args.timeout)
        page = browser.evaluate("document.body.innerText")
        if "Sign in to the Vortelin community" not in page or args.user_name not in page:
            print(f"FAIL: the consent page does not offer {args.user_name}: {page!r}")
            return 1
        print(f"consent page: {browser.evaluate('document.title')}")

        # The Authorize button in the user's row, pressed as a person would.
        pressed = browser.evaluate(
            "(() => { for (const row of document.querySelectorAll('li')) {"
            f" if (row.querySelector('span').firstChild.textContent === {json.dumps(args.user_name)}) {{"
            "  row.querySelector('button').click(); return true; } } return false; })()")
        if not pressed:
            print(f"FAIL: no Authorize button for {args.user_name}")
            return 1
        print(f"authorized as {args.user_name}")

        # The server redirects to the launcher's listener, which answers with its page.
        deadline = time.monotonic() + args.timeout
        while True:
            browser.loaded(max(deadline - time.monotonic(), 0.1))
            url = browser.url()
            if url.startswith("http://127.0.0.1:41720/callback"):
                break
        answer = browser.evaluate("document.body.innerText")
        print("redirected to the listener: /callback?code=...&state=...")
        print(f"listener page: {answer!r}")
        if "Login completato" not in answer:
            print("FAIL: the listener did not answer with its success page")
            return 1
        return 0
    except Exception as error:  # any protocol failure is the check's failure
        print(f"FAIL: {error}")
        return 1
    finally:
        browser.close()
        shutil.rmtree(profile, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())

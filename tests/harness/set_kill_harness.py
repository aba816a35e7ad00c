#!/usr/bin/env python3
"""Kills "Get ready" at random moments and checks that the folder ends exactly as it was before the
job or exactly as it is after it (the region, the mods, the record, versions and digests), once the
next start or job has finished or undone a cut-off move step.

    set_kill_harness.py JOB_DRIVER WORK_FOLDER [--kills 100] [--seed 1]

The reference server (inside the job driver) serves four mods of a set, a mod in no set and the
region's plugins. The folder before: the game, mods a and b at 1.0 (a's 1.0 has files its 2.0 no
longer brings) and x. The set asks for a, b, c and d at 2.0 and the region; half the runs also
remove the mods not in the set. Half the kills land at uniformly random moments of the whole job,
half inside its move step (journal, after a random number of moves, commit, clean up). After each
kill the folder is recovered, in turn as the launcher's start does it and as the next job on the
folder does it. Every file is hashed and compared.

Exits 1 when any folder ends neither as before nor as after, or a note of a job in flight is left."""
import argparse
import base64
import hashlib
import json
import os
import random
import shutil
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kill_harness import run, snapshot, write_package  # noqa: E402

GAME_VERSION = "2021.4.12"
PLUGINS = ["VortelinRegions.dll", "VortelinNetFix.dll"]


def mod_files(rng, mod, version, count):
    files = [("BepInEx/plugins/%s/part%03d.dll" % (mod, i), b"%s %s %d " % (mod.encode(), version.encode(), i) +
              rng.randbytes(rng.randrange(50, 3000))) for i in range(count)]
    files.append(("BepInEx/plugins/%s.dll" % mod, rng.randbytes(512 * 1024)))
    files.append(("BepInEx/config/%s.cfg" % mod, b"[%s]\nversion = %s\n" % (mod.encode(), version.encode())))
    return files


def sha256_of(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def make_content(work, rng):
    """The content folder the driver serves, and the old packages the folder's mods came from."""
    content = os.path.join(work, "content")
    os.makedirs(os.path.join(content, "files", "mods"))
    catalog = {"mods": [], "games": []}
    for mod, version, count in (("a", "2.0", 60), ("b", "2.0", 40), ("c", "2.0", 40), ("d", "2.0", 40),
                                ("x", "1.0", 20)):
        file = "mods/%s-%s.zip" % (mod, version)
        write_package(os.path.join(content, "files", file), mod_files(rng, mod, version, count))
        catalog["mods"].append({"id": mod, "name": "Mod " + mod, "summary": "", "version": version, "file": file,
                                "sha256": sha256_of(os.path.join(content, "files", file)),
                                "gameVersions": [GAME_VERSION], "roles": ["everyone"]})
    manifest = {"plugins": []}
    for plugin in PLUGINS:
        with open(os.path.join(content, "files", plugin), "wb") as f:
            f.write(b"plugin " + plugin.encode() + rng.randbytes(20000))
        manifest["plugins"].append({"file": plugin, "versions": [GAME_VERSION],
                                    "sha256": sha256_of(os.path.join(content, "files", plugin))})
    for name, value in (("catalog.json", catalog), ("manifest.json", manifest), ("users.json", {"users": []})):
        with open(os.path.join(content, name), "w") as f:
            json.dump(value, f)
    # The versions the folder has: a's 1.0 holds 20 files 2.0 does not, b's fewer files than 2.0.
    old = {"a": mod_files(rng, "a", "1.0", 80), "b": mod_files(rng, "b", "1.0", 30), "x": None}
    for mod, files in old.items():
        if files:
            write_package(os.path.join(work, "%s-1.0.zip" % mod), files)
    shutil.copy(os.path.join(content, "files", "mods", "x-1.0.zip"), os.path.join(work, "x-1.0.zip"))
    return content


def game_data(version):
    data = b"\0" * 32 + b"globalgamemanagers (harness stand-in)" + b"\0" * 30 + version.encode() + b"\0"
    return data.ljust(2048, b"\0")


def set_code():
    code = {"g": GAME_VERSION, "m": [[mod, "2.0"] for mod in "abcd"], "n": "Friday night", "r": 1}
    text = json.dumps(code, separators=(",", ":"), sort_keys=True).encode()
    return "vortelin-set1:" + base64.urlsafe_b64encode(text).decode().rstrip("=")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("driver")
    parser.add_argument("work")
    parser.add_argument("--kills", type=int, default=100)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--keep", action="store_true", help="keep the work folder")
    args = parser.parse_args()
    rng = random.Random(args.seed)
    work = os.path.abspath(args.work)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    content = make_content(work, rng)

    template = os.path.join(work, "template")
    os.makedirs(os.path.join(template, "BepInEx"))
    os.makedirs(os.path.join(template, "Among Us_Data"))
    with open(os.path.join(template, "Among Us.exe"), "wb") as f:
        f.write(b"MZ stand-in")
    with open(os.path.join(template, "Among Us_Data", "globalgamemanagers"), "wb") as f:
        f.write(game_data(GAME_VERSION))
    for mod in ("a", "b", "x"):
        run(args.driver, "install", template, os.path.join(work, "%s-1.0.zip" % mod), mod, "Mod " + mod, "1.0")
    before = snapshot(template)

    def job_command(game, config, remove, extra=()):
        command = [args.driver, "set-job", content, game, set_code(), "--config", config, *extra]
        return command + (["--remove-extras"] if remove else [])

    # The folder after the job, for each kind of run, and how long the whole job takes.
    kinds = []
    for remove in (False, True):
        folder = os.path.join(work, "after-%d" % remove)
        shutil.copytree(template, folder, symlinks=True)
        started = time.monotonic()
        result = run(args.driver, *job_command(folder, os.path.join(work, "config-after"), remove)[1:])
        duration = time.monotonic() - started
        print("%s: %s (%.0f ms uninterrupted)" % ("removing extras" if remove else "keeping extras",
                                                 result.stdout.strip(), duration * 1000))
        after = snapshot(folder)
        if not any(name.endswith("VortelinRegions.dll") for name in after if name not in before):
            sys.exit("the job did not install the region")
        kinds.append((remove, {"before": before, "after": after}, duration))

    outcomes = {}
    failures = []
    for kill in range(args.kills):
        remove, states, duration = kinds[(kill // 4) % 2]
        game = os.path.join(work, "game")
        config = os.path.join(work, "config")
        shutil.rmtree(game, ignore_errors=True)
        shutil.rmtree(config, ignore_errors=True)
        shutil.copytree(template, game, symlinks=True)
        if kill % 2 == 0:
            where = "uniform"
            process = subprocess.Popen(job_command(game, config, remove), stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL)
            time.sleep(rng.uniform(0, duration * 1.1))
            process.send_signal(signal.SIGKILL)
            process.wait()
            if process.returncode == 0:
                where = "uniform (finished first)"
        else:
            stage = rng.choice(["journal", "files", "files", "files", "commit", "clean up"])
            # The step makes some thirty moves: whole new folders, and the updated mods' files.
            after_files = rng.randrange(0, 30) if stage == "files" else 0
            where = "move step: %s" % stage
            process = subprocess.run(job_command(game, config, remove, ["--die-in", stage, "--die-after",
                                                                        str(after_files)]),
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            if process.returncode == 0:
                where += " (finished first)"
        recovery = "start" if (kill // 2) % 2 == 0 else "next job"
        if recovery == "start":
            result = run(args.driver, "recover", game, "--config", config, check=False)
        else:
            result = run(args.driver, "fail-job", game, "--config", config, check=False)
        state = snapshot(game)
        outcome = next((name for name, expected in states.items() if state == expected), "neither")
        notes = os.path.join(config, "jobs-in-flight")
        left_notes = os.listdir(notes) if os.path.isdir(notes) else []
        if outcome == "neither" or left_notes:
            names = set(state).union(*states.values())
            odd = [name for name in sorted(names)
                   if all(state.get(name) != expected.get(name) for expected in states.values())][:5]
            failures.append("kill %d (%s, %s, recovered by %s): %s, notes left %s; %s; files in none of the states: %s"
                            % (kill, "removing" if remove else "keeping", where, recovery, outcome, left_notes,
                               result.stdout.strip(), odd))
        moment = where.split(" (")[0].split(":")[0] + (", finished first" if "finished first" in where else "")
        key = ("removing" if remove else "keeping", moment, outcome)
        outcomes[key] = outcomes.get(key, 0) + 1

    print("%d kills:" % args.kills)
    for (kind, where, outcome), count in sorted(outcomes.items()):
        print("  %-9s %-26s -> %-7s %d" % (kind, where, outcome, count))
    for failure in failures:
        print("FAIL " + failure)
    if not args.keep:
        shutil.rmtree(work, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

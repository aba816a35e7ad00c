#!/usr/bin/env python3
"""Kills an update of an installed mod at random moments and checks that the folder ends exactly as
it was before the update or exactly as after it, with every original file intact.

    kill_harness.py JOB_DRIVER WORK_FOLDER [--kills 300] [--seed 1] [--mode update|remove]

The mod: 302 small files (one of them BepInEx/config/harness.cfg, edited by the player after the
install) and one 8 MiB file. The update replaces 253 of them (the big one and the edited config
among them), retires 50 and brings 50 new ones in a new folder. Half the kills land at uniformly
random moments of the whole update; half inside its move step: while the journal is written, after
a random number of moves, while the commit is written, or during the clean-up. In turn the mod's
folder holds only the mod's files, so the update swaps its folders whole, or also a file of the
player's, so it moves the files one by one. After each kill the folder is recovered, in turn as
the launcher's start does it and as the next job on the folder does it (a job that then fails).
Every file is hashed and compared.

With --mode remove the job killed is the removal of the installed mod (version 1, beside a second
mod with files of its own): the folder must end with the mod, its record, versions and digests
entries all there as before, or all gone as after, the other mod untouched.

Exits 1 when any folder ends neither before nor after, or any original is lost."""
import argparse
import hashlib
import os
import random
import shutil
import signal
import subprocess
import sys
import time
import zipfile

MOD = "harness"
SMALL = 302
KEPT = 252  # small files the update replaces, the config among them; the big file is replaced too
NEW = 50
BIG = 8 * 1024 * 1024


def small_name(i):
    if i == 0:
        return "BepInEx/config/%s.cfg" % MOD
    return "BepInEx/plugins/%s/part%03d.dll" % (MOD, i)


def write_package(path, files):
    with zipfile.ZipFile(path, "w", compression=zipfile.ZIP_DEFLATED, compresslevel=1) as archive:
        for name, data in files:
            info = zipfile.ZipInfo(name, date_time=(2021, 6, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            archive.writestr(info, data)


def make_packages(folder, rng):
    v1 = [(small_name(i), b"v1 %d " % i + rng.randbytes(rng.randrange(50, 4000))) for i in range(SMALL)]
    v1.append(("BepInEx/plugins/%s/assets.bin" % MOD, rng.randbytes(BIG)))
    v2 = [(small_name(i), b"v2 %d " % i + rng.randbytes(rng.randrange(50, 4000))) for i in range(KEPT)]
    v2.append(("BepInEx/plugins/%s/assets.bin" % MOD, rng.randbytes(BIG)))
    v2 += [("BepInEx/plugins/%s/extra/new%02d.dll" % (MOD, i), rng.randbytes(rng.randrange(50, 4000)))
           for i in range(NEW)]
    write_package(os.path.join(folder, "v1.zip"), v1)
    write_package(os.path.join(folder, "v2.zip"), v2)
    other = [("BepInEx/plugins/other/o%02d.dll" % i, rng.randbytes(rng.randrange(50, 4000))) for i in range(20)]
    write_package(os.path.join(folder, "other.zip"), other)


def snapshot(folder):
    """Every folder and file below folder: relative path -> content digest ("/" for folders)."""
    state = {}
    for root, dirs, files in os.walk(folder):
        for name in dirs:
            state[os.path.relpath(os.path.join(root, name), folder) + "/"] = "/"
        for name in files:
            path = os.path.join(root, name)
            with open(path, "rb") as f:
                state[os.path.relpath(path, folder)] = hashlib.sha256(f.read()).hexdigest()
    return state


def run(driver, *arguments, check=True):
    result = subprocess.run([driver, *arguments], capture_output=True, text=True)
    if check and result.returncode != 0:
        sys.exit("job-driver %s failed: %s%s" % (" ".join(arguments), result.stdout, result.stderr))
    return result


def remove_command(driver, game, work, config, extra=()):
    return [driver, "remove", game, MOD, "--config", config, *extra]


def update_command(driver, game, work, config, extra=()):
    return [driver, "install", game, os.path.join(work, "v2.zip"), MOD, "Harness Mod", "2.0", "--update",
            "--config", config, *extra]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("driver")
    parser.add_argument("work")
    parser.add_argument("--kills", type=int, default=300)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--mode", choices=["update", "remove"], default="update")
    args = parser.parse_args()
    command = update_command if args.mode == "update" else remove_command
    rng = random.Random(args.seed)
    work = os.path.abspath(args.work)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    make_packages(work, rng)

    # The folder before the update: version 1 installed, its config edited by the player. In the
    # second kind a file of the player's also lies in the mod's folder, so the update cannot swap
    # that folder whole and moves its files one by one.
    kinds = []
    for kind, player_file in (("whole folders", None), ("file by file", "BepInEx/plugins/%s/notes.txt" % MOD)):
        template = os.path.join(work, "template-%d" % len(kinds))
        os.makedirs(template)
        run(args.driver, "install", template, os.path.join(work, "v1.zip"), MOD, "Harness Mod", "1.0")
        if args.mode == "remove":
            run(args.driver, "install", template, os.path.join(work, "other.zip"), "other", "Other Mod", "3.1")
        with open(os.path.join(template, small_name(0)), "ab") as f:
            f.write(b"\n# edited by the player\nvolume = 3\n")
        if player_file:
            with open(os.path.join(template, player_file), "wb") as f:
                f.write(b"the player's own notes")
        before = snapshot(template)

        # The folder after it, and how long the update takes here.
        finished = os.path.join(work, "finished-%d" % len(kinds))
        shutil.copytree(template, finished, symlinks=True)
        started = time.monotonic()
        run(args.driver, *command(args.driver, finished, work, os.path.join(work, "config-finished"))[1:])
        duration = time.monotonic() - started
        after = snapshot(finished)
        replaced = sum(1 for name, digest in after.items() if name in before and before[name] != digest)
        retired = sum(1 for name in before if name not in after and not name.endswith("/"))
        print("%s, %s: %d files before, %d after, %d replaced, %d taken away, %.0f ms uninterrupted" %
              (args.mode, kind, len([n for n in before if not n.endswith("/")]), len([n for n in after if not n.endswith("/")]),
               replaced, retired, duration * 1000))
        kinds.append((kind, template, before, after, duration))

    outcomes = {}
    lost_total = 0
    failures = []
    for kill in range(args.kills):
        kind, template, before, after, duration = kinds[(kill // 4) % 2]
        game = os.path.join(work, "game")
        config = os.path.join(work, "config")
        shutil.rmtree(game, ignore_errors=True)
        shutil.rmtree(config, ignore_errors=True)
        shutil.copytree(template, game, symlinks=True)

        if kill % 2 == 0:
            where = "uniform"
            process = subprocess.Popen(command(args.driver, game, work, config),
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            time.sleep(rng.uniform(0, duration * 1.1))
            process.send_signal(signal.SIGKILL)
            process.wait()
            if process.returncode == 0:
                where = "uniform (finished first)"
        else:
            stage = rng.choice(["journal", "files", "files", "files", "files", "commit", "clean up"])
            # Whole folders make a few moves, file by file some 350; a removal takes 303 files away.
            moves = 303 if args.mode == "remove" else (4 if kind == "whole folders" else 350)
            after_files = rng.randrange(0, moves) if stage == "files" else 0
            where = "move step: %s" % stage
            process = subprocess.run(command(args.driver, game, work, config,
                                                    ["--die-in", stage, "--die-after", str(after_files)]),
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            if process.returncode == 0:
                where += " (finished first)"

        recovery = "start" if (kill // 2) % 2 == 0 else "next job"
        if recovery == "start":
            result = run(args.driver, "recover", game, "--config", config, check=False)
        else:
            result = run(args.driver, "fail-job", game, "--config", config, check=False)
        state = snapshot(game)
        notes = os.path.join(config, "jobs-in-flight")
        left_notes = os.listdir(notes) if os.path.isdir(notes) else []
        if state == before:
            outcome = "before"
        elif state == after:
            outcome = "after"
        else:
            outcome = "neither"
        # In a folder that ended neither way: the files of before that are not there as they were.
        lost = 0
        if outcome == "neither":
            lost = sum(1 for name, digest in before.items() if not name.endswith("/") and state.get(name) != digest)
        lost_total += lost
        if outcome == "neither" or left_notes:
            extra = [name for name in sorted(set(state) | set(before) | set(after))
                     if state.get(name) != before.get(name) and state.get(name) != after.get(name)][:5]
            failures.append("kill %d (%s, %s, recovered by %s): %s, %d originals lost, notes left %s; %s; files "
                            "neither as before nor as after: %s" % (kill, kind, where, recovery, outcome, lost, left_notes,
                                                                    result.stdout.strip(), extra))
        key = (kind, where.split(" (")[0].split(":")[0], outcome)
        outcomes[key] = outcomes.get(key, 0) + 1

    print("%d kills:" % args.kills)
    for (kind, where, outcome), count in sorted(outcomes.items()):
        print("  %-13s %-10s -> %-7s %d" % (kind, where, outcome, count))
    print("originals lost: %d" % lost_total)
    for failure in failures:
        print("FAIL " + failure)
    shutil.rmtree(work, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Kills an update of an installed mod inside its move step, then replaces a folder the journal
expects with a link to a folder outside the game folder (a canary tree holding files of the same
names), and lets the launcher's start or the next job recover. Nothing outside may change: the
canary tree is hashed before and after.

    planted_links.py JOB_DRIVER WORK_FOLDER [--kills 60] [--seed 1] [--verbose]

In turn the link takes the place of the mod's folder (BepInEx/plugins/harness), of the staging
folder's kept-aside folder (replaced) or of the staged tree (files/BepInEx). Exits 1 when any file
of a canary tree changed or a recovery that met a link did not name it."""
import argparse
import os
import random
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kill_harness import MOD, make_packages, run, small_name, snapshot, update_command  # noqa: E402

REFUSAL = "a link or junction stands where the launcher expects a plain folder or file"


def staging_folder(game):
    for name in os.listdir(game):
        if name.startswith(".vortelin-staging-") and not name.endswith("-discarded"):
            return os.path.join(game, name)
    return None


def make_canary(path, rng):
    os.makedirs(path)
    for i in range(40):
        with open(os.path.join(path, "part%03d.dll" % i if i % 2 else str(i)), "wb") as f:
            f.write(rng.randbytes(64))
    for name in ("assets.bin", "BepInEx", "plugins", "0", "1", "2"):
        if not os.path.exists(os.path.join(path, name)):
            with open(os.path.join(path, name), "wb") as f:
                f.write(b"canary " + name.encode())


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("driver")
    parser.add_argument("work")
    parser.add_argument("--kills", type=int, default=60)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--verbose", action="store_true", help="print each recovery's line")
    args = parser.parse_args()
    rng = random.Random(args.seed)
    work = os.path.abspath(args.work)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    make_packages(work, rng)

    templates = []
    for player_file in (None, "BepInEx/plugins/%s/notes.txt" % MOD):
        template = os.path.join(work, "template-%d" % len(templates))
        os.makedirs(template)
        run(args.driver, "install", template, os.path.join(work, "v1.zip"), MOD, "Harness Mod", "1.0")
        if player_file:
            with open(os.path.join(template, player_file), "wb") as f:
                f.write(b"the player's own notes")
        templates.append(template)

    places = ["mod folder", "kept aside", "staged tree"]
    counts = {}
    failures = []
    for kill in range(args.kills):
        template = templates[kill % 2]
        place = places[(kill // 2) % len(places)]
        game = os.path.join(work, "game")
        config = os.path.join(work, "config")
        canary = os.path.join(work, "canary")
        for path in (game, config, canary, os.path.join(work, "moved-away")):
            shutil.rmtree(path, ignore_errors=True)
        shutil.copytree(template, game, symlinks=True)
        make_canary(canary, rng)
        canary_before = snapshot(canary)

        stage = rng.choice(["files", "files", "files", "commit"])
        after = rng.randrange(0, 4 if kill % 2 == 0 else 350) if stage == "files" else 0
        subprocess.run(update_command(args.driver, game, work, config, ["--die-in", stage, "--die-after", str(after)]),
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        staging = staging_folder(game)
        if staging is None:
            counts[(place, "finished before the kill")] = counts.get((place, "finished before the kill"), 0) + 1
            continue
        if place == "mod folder":
            planted = os.path.join(game, "BepInEx", "plugins", MOD)
        elif place == "kept aside":
            planted = os.path.join(staging, "replaced")
        else:
            planted = os.path.join(staging, "files", "BepInEx")
        if os.path.lexists(planted):
            os.rename(planted, os.path.join(work, "moved-away"))
        os.symlink(canary, planted)

        recovery = "start" if (kill // 6) % 2 == 0 else "next job"
        command = "recover" if recovery == "start" else "fail-job"
        result = run(args.driver, command, game, "--config", config, check=False)
        changed = snapshot(canary) != canary_before
        named = REFUSAL in result.stdout and planted in result.stdout
        outcome = "refused, naming the link" if named else "recovered without the link"
        if args.verbose:
            print("kill %d (%s, %s %d): %s" % (kill, place, stage, after, result.stdout.strip()))
        if changed:
            outcome = "CANARY CHANGED"
            failures.append("kill %d (%s, %s %d, recovered by %s): the canary tree changed; %s" %
                            (kill, place, stage, after, recovery, result.stdout.strip()))
        elif REFUSAL in result.stdout and not named:
            failures.append("kill %d: the refusal does not name %s: %s" % (kill, planted, result.stdout.strip()))
        counts[(place, outcome)] = counts.get((place, outcome), 0) + 1

    print("%d kills with a planted link:" % args.kills)
    for (place, outcome), count in sorted(counts.items()):
        print("  %-12s -> %-28s %d" % (place, outcome, count))
    for failure in failures:
        print("FAIL " + failure)
    shutil.rmtree(work, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Kills the game with SIGKILL at random moments while its bot plays, again and again, on one
data directory, and checks after each kill what the next start would find:

  - the store opens and passes SQLite's quick_check;
  - nothing was moved aside (no settings.sqlite.broken-* beside it);
  - no counter of the player's progress went backwards (total moves and time, overall stars,
    the highest unlocked level, chain counts, achievements once earned).

A copy that ends before its kill must have exited with 0. Each kill waits for the killed copy
to be gone before the next starts, as a player restarting the game would.

  kill_program.py --program PATH --work DIR [--kills N] [--seed S]
"""

import argparse
import os
import random
import shutil
import signal
import sqlite3
import subprocess
import sys
import time

STORE = "settings.sqlite"

# Progress that only ever grows, with the value a fresh store gives.
GROWING = {"kOverallMoves": 0, "kOverallTime": 0, "kOverallStars": 0, "kHighestUnlockedLevel": 1}
GROWING_PREFIXES = ("kChainValueForCookieType", "AchievementBadge")


def read_store(path):
    """The growing values of the store at `path`, or a fault message."""
    if not os.path.exists(path):
        return dict(GROWING), None
    # Read-only: the checker must neither checkpoint the log nor repair anything the game's next
    # start has to cope with itself.
    db = sqlite3.connect("file:%s?mode=ro" % path, uri=True)
    try:
        check = db.execute("PRAGMA quick_check").fetchall()
        if check != [("ok",)]:
            return None, "quick_check says %r" % (check,)
        values = dict(GROWING)
        for key, value in db.execute("SELECT key, value FROM settings"):
            if key in GROWING or key.startswith(GROWING_PREFIXES):
                values[key] = int(value)
        return values, None
    except sqlite3.Error as error:
        return None, "cannot be read: %s" % error
    finally:
        db.close()


def went_back(before, after):
    return ["%s %d -> %d" % (key, old, after.get(key, 0)) for key, old in sorted(before.items())
            if after.get(key, 0) < old]


def game(program, data, seed):
    """The command line of one run: the bot plays the current level on the shared data directory."""
    return [program, "--headless", "--data-dir", data, "--seed", str(seed), "--screen", "play",
            "--autoplay", "400", "--attempts", "6"]


def run_once(program, data, seed):
    """One uncut run: how long it took, its exit code and its log."""
    started = time.monotonic()
    done = subprocess.run(game(program, data, seed), stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=120)
    return time.monotonic() - started, done.returncode, done.stderr.decode(errors="replace")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--kills", type=int, default=10)
    parser.add_argument("--seed", type=int, default=int(time.time()))
    args = parser.parse_args()

    chance = random.Random(args.seed)
    print("kill_program: seed %d, %d kills" % (args.seed, args.kills), flush=True)
    data = os.path.join(os.path.abspath(args.work), "data")
    # The game's own server keeps its data in a folder of the data directory.
    shutil.rmtree(data, ignore_errors=True)
    os.makedirs(data, exist_ok=True)
    store = os.path.join(data, STORE)

    # An uncut run first: it must work at all, and it gives the span the kills are spread over.
    span, code, log = run_once(args.program, data, chance.randrange(1 << 30))
    if code != 0:
        print("kill_program: the uncut run exited with %d:\n%s" % (code, log[-4000:]))
        return 1
    previous, fault = read_store(store)
    if fault:
        print("kill_program: after the uncut run the store %s" % fault)
        return 1

    failures = []
    killed = finished = 0
    for kill in range(1, args.kills + 1):
        seed = chance.randrange(1 << 30)
        delay = chance.uniform(0.0, span)
        child = subprocess.Popen(game(args.program, data, seed), stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        try:
            child.wait(timeout=delay)
        except subprocess.TimeoutExpired:
            child.send_signal(signal.SIGKILL)
        # The log is drained while waiting, so a chatty copy never blocks on a full pipe.
        _, err = child.communicate()
        where = "kill %d (program seed %d, after %.3f s)" % (kill, seed, delay)
        if child.returncode == -signal.SIGKILL:
            killed += 1
        elif child.returncode == 0:
            finished += 1
        else:
            failures.append("%s: the program exited with %d:\n%s" % (where, child.returncode,
                                                                      err.decode(errors="replace")[-2000:]))
            break
        aside = sorted(name for name in os.listdir(data) if name.startswith(STORE + ".broken-"))
        if aside:
            failures.append("%s: the store was moved aside: %s" % (where, ", ".join(aside)))
            break
        values, fault = read_store(store)
        if fault:
            failures.append("%s: the store %s" % (where, fault))
            break
        back = went_back(previous, values)
        if back:
            failures.append("%s: progress went backwards: %s" % (where, "; ".join(back)))
        previous = values

    print("kill_program: %d killed mid-run, %d ended before their kill; total moves %d, stars %d, "
          "highest level %d" % (killed, finished, previous["kOverallMoves"], previous["kOverallStars"],
                                previous["kHighestUnlockedLevel"]))
    for failure in failures:
        print("kill_program: FAILED at " + failure)
    if not failures and killed == 0:
        print("kill_program: FAILED: no copy was killed while running")
        return 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

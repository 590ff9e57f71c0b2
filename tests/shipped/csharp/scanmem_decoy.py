#!/usr/bin/env python3
"""A decoy against Debian's scanmem, as a cheater uses it: the game (DecoyTarget.cs,
under Mono) holds a decoyed score and an undecoyed one. An exact int64 scan for the
decoyed score finds exactly one address (the decoy) and none for the other; setting
that address is caught at the game's next read (one Detected, operation Decoy), the game
goes on reading the truth, and the decoy is set back (the next read raises nothing).

Usage: scanmem_decoy.py --scanmem SCANMEM -- COMMAND...   (COMMAND runs the game)
Exit status: 0 passed, 1 failed, 77 skipped (ptrace is refused: scanmem cannot attach).
"""
import argparse
import os
import subprocess
import sys

# The scanmem session of the scanner suite: every writable region, matches counted.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "scanner"))
from scanner_driver import PtraceRefused, Scanmem  # noqa: E402

SKIPPED = 77
CHEAT = 99999999
# What DecoyTarget.cs adds up to.
DECOYED = 1000 * 48213
PLAIN = 1000 * 1251663


def matches_of(scanmem, value):
    """A fresh exact int64 scan: the number of addresses holding value."""
    scanmem.start("int64")
    return scanmem.scan(str(value))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--scanmem", required=True)
    parser.add_argument("command", nargs="+")
    args = parser.parse_args()

    game = subprocess.Popen(args.command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1)
    failures = []

    def check(condition, what):
        print(("ok      " if condition else "FAILED  ") + what)
        if not condition:
            failures.append(what)

    def read():
        game.stdin.write("go\n")
        game.stdin.flush()
        return game.stdout.readline().split()

    scanmem = None
    try:
        ready = game.stdout.readline().strip()
        if ready != "ready":
            print("the game did not start: " + ready)
            return 1
        decoyed, plain = DECOYED, PLAIN
        try:
            scanmem = Scanmem(args.scanmem, game.pid)
            check(matches_of(scanmem, decoyed) == 1, f"an exact scan for the decoyed score {decoyed} finds one address")
            check(matches_of(scanmem, plain) == 0, f"and none for the undecoyed score {plain}")
            matches_of(scanmem, decoyed)
            scanmem.run(f"set {CHEAT}")
            line = read()
            check(line == ["read", "True", str(decoyed), "True", str(plain), "1", "Decoy"],
                  "after the decoy is set, the game reads the truth and raises Decoy once: " + " ".join(line))
            line = read()
            check(line == ["read", "True", str(decoyed), "True", str(plain), "1", "Decoy"],
                  "the decoy was set back: a second read raises nothing more: " + " ".join(line))
        except PtraceRefused as refused:
            print("skipped: scanmem cannot attach here: " + str(refused).strip())
            return SKIPPED
    finally:
        if scanmem is not None:
            scanmem.stop()
        game.stdin.close()
        game.wait(timeout=30)
    print(f"{len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

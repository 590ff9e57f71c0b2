#!/usr/bin/env python3
"""Debian's scanmem against a LuaJIT game (scan_target.lua) that holds a value in a
hush object of the Lua binding, as a cheater scans a LÖVE game. It reuses the scanmem
session of tests/shipped/scanner/scanner_driver.py.

Each row starts a fresh game that makes one object, collects its garbage and is scanned
for the value in every view named (the value's own C type, and the int64 and double a
64-bit box or a Lua number would hold); then the game reads the object 200 times,
keeping nothing it reads, collects, and is scanned again; then it writes the object 200
times (add(0), or set(get()) for a Vector3), collects, and is scanned once more. The binding's old boxes of the
plain bits (int64_t and uint64_t cdata, the float and double of its reinterpreting
views) gave, after the reads (the writes), 40 (45) int64 matches for an Int64, 17 (16)
double matches for a Double and 18 (19) float matches for a Float.

After the reads, and after the writes, in a view a Lua number cannot take (int32, int64, float32) the value
must be found nowhere: a match there is a box the binding made. A Lua number is a
double: what the game reads sits, as a double, in the VM stack slots the read passed
through until they are reused, and a Vector3's reads are tables the game dropped, freed
by the collection but not cleared. So the double view is shown and not judged, except
for a Double, whose own view it is: at most DOUBLE_SLOTS matches there, the game's last
reads. Right after construction the game's own argument may still sit in a stack slot;
that count is shown, not judged.

The decoy row asks for a decoy: the exact scan must find it, once, and a set of it to a
chosen value must be reported as "decoy" at the next read, which gives the truth. It
also shows that the scans reach the game: scanmem attached to another process (a
wrapper that does not exec the game) finds no decoy.

Usage: lua_scanmem.py --scanmem PATH --table OUT.md -- luajit scan_target.lua BINDING LIB
Exit status: 0 passed, 1 failed, 77 skipped (ptrace is refused, scanmem cannot attach).
"""

import argparse
import os
import subprocess
import sys

sys.dont_write_bytecode = True  # no compiled driver left in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "scanner"))
from scanner_driver import PtraceRefused, Scanmem  # noqa: E402

SKIPPED = 77
READS = 200
DOUBLE_SLOTS = 8

# Type, the value as the game gives it, the value scanned for, and the views scanned,
# each with the most matches it may have after the reads (None: shown, not judged).
ROWS = (
    ("Int64", "4815162342", "4815162342", (("int64", 0), ("float64", None))),
    ("Int32", "1928374650", "1928374650", (("int32", 0), ("int64", 0), ("float64", None))),
    ("UInt32", "3141592653", "3141592653", (("int64", 0), ("float64", None))),
    ("Double", "31337.125", "31337.125", (("float64", DOUBLE_SLOTS),)),
    ("Float", "1234.5", "1234.5", (("float32", 0), ("float64", None))),
    ("Vector3", "4242.25,-77.5,1.5", "4242.25", (("float32", 0), ("float64", None))),
)
DECOY = ("Int32", "1928374650", "int32", "999999")


class Game:
    def __init__(self, command):
        self.process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        text=True, bufsize=1)
        if self.process.stdout.readline().strip() != "ready":
            raise RuntimeError("the game did not start: " + " ".join(command))
        self.pid = self.process.pid

    def send(self, line):
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()
        reply = self.process.stdout.readline().strip()
        if not reply.startswith("ok"):
            raise RuntimeError(f"the game answered {line!r} with {reply!r}")
        return reply[3:]

    def stop(self):
        self.process.stdin.close()
        self.process.wait(timeout=10)


def counts(scanner, views, text):
    found = {}
    for view in views:
        scanner.start(view)
        found[view] = scanner.scan(text)
    return found


def scan_row(command, scanmem, row):
    type_name, given, text, limits = row
    views = [view for view, _ in limits]
    game = Game(command)
    scanner = Scanmem(scanmem, game.pid)
    try:
        game.send(f"new {type_name} {given}")
        game.send("collect")
        made = counts(scanner, views, text)
        game.send(f"read {READS}")
        game.send("collect")
        after = {"reads": counts(scanner, views, text)}
        game.send(f"write {READS}")
        game.send("collect")
        after["writes"] = counts(scanner, views, text)
    finally:
        scanner.stop()
        game.stop()

    def shown(found, most):
        return f"{found}{'' if most is None else f' (at most {most})'}"
    lines = [f"| {type_name} | {text} | {view} | {made[view]} | {shown(after['reads'][view], most)} | "
             f"{shown(after['writes'][view], most)} |" for view, most in limits]
    problems = [f"{type_name} {text}: {after[phase][view]} matches as {view} after the {phase}, at most {most} allowed"
                for phase in ("reads", "writes") for view, most in limits
                if most is not None and after[phase][view] > most]
    return lines, problems


def decoy_row(command, scanmem):
    type_name, given, view, chosen = DECOY
    game = Game(command)
    scanner = Scanmem(scanmem, game.pid)
    problems = []
    try:
        game.send(f"new {type_name} {given} decoy")
        game.send(f"read {READS}")
        game.send("collect")
        scanner.start(view)
        found = scanner.scan(given)
        if found != 1:
            problems.append(f"decoyed {type_name}: {found} exact matches, not the decoy alone")
        if found >= 1:
            scanner.run(f"set {chosen}")
        read, reports = game.send("get").split(" ")
        if read != given or reports != "decoy":
            problems.append(f"decoyed {type_name}: after the decoy was set to {chosen} the game read {read}, "
                            f"reports {reports}")
        scanner.start(view)
        again = scanner.scan(given)
        if again != 1:
            problems.append(f"decoyed {type_name}: the decoy was not set back ({again} matches)")
    finally:
        scanner.stop()
        game.stop()
    line = (f"| {type_name}, decoyed | {given} | {view} | exact scan: {found} match | set to {chosen}: "
            f"read {read}, reported {reports}; {again} match after | |")
    return [line], problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--scanmem", required=True)
    parser.add_argument("--table", required=True)
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    command = args.command[1:] if args.command[:1] == ["--"] else args.command
    table = ["| Object | Value | Scanned as | Matches after construction | "
             f"Matches after {READS} try_get() and a full collection | after {READS} writes and a collection |",
             "|---|---|---|---|---|---|"]
    problems = []
    try:
        for row in ROWS:
            lines, found = scan_row(command, args.scanmem, row)
            table += lines
            problems += found
        lines, found = decoy_row(command, args.scanmem)
        table += lines
        problems += found
    except PtraceRefused as refused:
        print("skipped: scanmem cannot attach (ptrace refused): " + str(refused).strip())
        return SKIPPED
    with open(args.table, "w") as out:
        out.write("\n".join(table) + "\n")
    print("\n".join(table))
    for problem in problems:
        print("FAILED: " + problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Debian's scanmem against a LuaJIT game (scan_target.lua) that holds a value in a
hush object of the Lua binding, as a cheater scans a LÖVE game. It reuses the scanmem
session of tests/shipped/scanner/scanner_driver.py.

Each row starts a fresh game that makes one object and is scanned for the value in every
view named (the value's own C type, and the int64 and double a 64-bit box or a Lua
number would hold); then the game reads the object 200 times, keeping nothing it reads,
and is scanned again; then it writes the object 200 times (add(0), or set(get()) for a
Vector3) and is scanned once more. A box of the plain bits that the binding made (an
int64_t or uint64_t cdata, the float or double of a reinterpreting view) would be found
in these scans, and so would the bits that compiled code leaves behind on the C stack.

Each of these steps runs twice and is followed by a full collection, with the game held
still after each (see phase()): once stopped right after its reply, once waiting in the
write of a long reply, and after the collection. The C stack below the frames of the
game's loop keeps what the step's calls left there (registers that callees saved,
traces' spill slots and exit states) until the game's next steps reuse it; a scan made
while the game has gone on to wait for its next line would find some of it only when it
happened to come first, on a loaded machine, and each way of holding the game still
reuses another part of it. A match in any of the three scans counts.

After the reads, and after the writes, in a view a Lua number cannot take (int32, int64, float32) the value
must be found nowhere: a match there is a box the binding made. A Lua number is a
double: what the game reads sits, as a double, in the VM stack slots the read passed
through until they are reused, and a Vector3's reads are tables the game dropped, freed
by the collection but not cleared. So the double view is shown and not judged, except
for a Double, whose own view it is: at most DOUBLE_SLOTS matches there, the game's last
reads. Right after construction the game's own argument may still sit in a stack slot;
that count is shown, not judged.

Every count is of matches that were not there before the game had the value: each row
first scans the game as it starts, before it is sent the value, and leaves those
addresses out. A scanner finds the bytes of a value wherever they lie, at any offset,
and a process holds thousands of addresses that the loader placed at random (the
pointers in a library's data, on the stack, a block's pointer to itself): in some
starts a few of their bytes spell float32 1234.5 (0x449A5000, whose low twelve bits are
0, as a page's address's are), and that match sits where it is from the start. It is
no copy of a value the game does not have yet. Nor is a match at an address that is
not a multiple of 4, where no copy lies (C's values of 4 and 8 bytes, LuaJIT's, the
slots that registers are saved in all lie at multiples of 4): there the bytes are the
ends of two neighbouring data, such as a word's zero top byte and the low bytes of a
pointer that LuaJIT's compiler wrote into a trace's constants after the value was sent
(0x...449A50, found inside LÖVE). A copy that the binding or the game makes appears once
the value is sent, at a multiple of 4 that did not match before, and is counted
wherever it lies.

The decoy rows ask for a decoy, one in each view that a row above must find nothing in
(int32, int64, float32): the exact scan must find it (a match at the decoy's address,
which the game tells), and a set of that match to a chosen value must be reported as
"decoy" at the next read, which gives the truth. They show that each judged view's scan reaches the game and
finds a value there: a scan that finds nothing wherever it looks (attached to another
process, such as a wrapper that does not exec the game, or one view's scan looking for
another number) would pass the rows above, and fails these. The Int32 row also finds the
decoy alone, once; the other two are controls of their views and leave judging other
copies to the rows above.

Usage: lua_scanmem.py --scanmem PATH --table OUT.md -- luajit scan_target.lua BINDING LIB
Exit status: 0 passed, 1 failed, 77 skipped (ptrace is refused, scanmem cannot attach).
"""

import argparse
import os
import platform
import signal
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # no compiled driver left in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "scanner"))
from scanner_driver import PtraceRefused, Scanmem  # noqa: E402

SKIPPED = 77
# write()'s number in /proc/PID/syscall.
WRITE_SYSCALL = {"x86_64": "1", "aarch64": "64"}[platform.machine()]
READS = 200
# Every copy of a value of these views lies at a multiple of 4: C's and LuaJIT's own
# values of 4 and 8 bytes, the stack slots that registers are saved in.
ALIGNMENT = 4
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
# Type, the value as the game gives it and as scanned for, the view, the cheater's value,
# and whether the decoy must be the one match.
DECOYS = (
    ("Int32", "1928374650", "int32", "999999", True),
    ("Int64", "4815162342", "int64", "999999", False),
    ("Float", "1234.5", "float32", "999.5", False),
)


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

    def send_held_in_write(self, line):
        """Sends line and comes back once the game waits in the write of its long reply,
        which read_held_reply() reads."""
        self.process.stdin.write(line + " hold\n")
        self.process.stdin.flush()
        deadline = time.monotonic() + 10
        while not self.writing():
            if time.monotonic() > deadline or self.process.poll() is not None:
                raise RuntimeError(f"the game did not reply to {line!r}")
            time.sleep(0.001)

    def send_and_stop(self, line):
        """Sends line and comes back once the game, having replied, has stopped itself."""
        self.send(line + " stop")
        deadline = time.monotonic() + 10
        while self.state() != "T":
            if time.monotonic() > deadline:
                raise RuntimeError(f"the game did not stop after {line!r}")
            time.sleep(0.001)

    def cont(self):
        os.kill(self.pid, signal.SIGCONT)

    def state(self):
        with open(f"/proc/{self.pid}/stat") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0]

    def writing(self):
        """Whether the game is blocked in write()."""
        state = self.state()
        with open(f"/proc/{self.pid}/syscall") as syscall:
            number = syscall.read().split()[0]
        return state == "S" and number == WRITE_SYSCALL

    def read_held_reply(self):
        reply = self.process.stdout.readline().strip()
        if not reply.startswith("ok"):
            raise RuntimeError(f"the game answered {reply[:80]!r}")

    def stop(self):
        self.process.stdin.close()
        self.process.wait(timeout=10)


def matches(scanner, view, text):
    """The exact matches of text as view: {address: scanmem's match id}."""
    scanner.start(view)
    count = scanner.scan(text)
    if count == 0:
        return {}
    found = {address: match for match, address, _, _ in scanner.matches()}
    if len(found) != count:
        raise RuntimeError(f"scanmem counted {count} matches of {text} as {view} and listed {len(found)}")
    return found


def new_matches(scanner, views, text, before):
    """The addresses of the matches in each view that did not match before and lie where a
    copy lies, at a multiple of 4."""
    return {view: {address for address in matches(scanner, view, text).keys() - before[view]
                   if address % ALIGNMENT == 0} for view in views}


def phase(game, scanner, command, views, text, before):
    """Runs command twice and then a collection, with the game held still after each: the
    first time stopped once it has replied, the second time waiting in the write of its
    reply, and the collection stopped again. Gives the number of new matches in each
    view that any of the three scans found. What the command leaves in registers and on
    the C stack below its caller is overwritten by whatever the game does next; each way
    of waiting reuses a part of it, and the other way keeps that part."""
    game.send_and_stop(command)
    found = new_matches(scanner, views, text, before)
    game.cont()
    game.send_held_in_write(command)
    held = new_matches(scanner, views, text, before)
    game.read_held_reply()
    game.send_and_stop("collect")
    collected = new_matches(scanner, views, text, before)
    game.cont()
    return {view: len(found[view] | held[view] | collected[view]) for view in views}


def scan_row(command, scanmem, row):
    type_name, given, text, limits = row
    views = [view for view, _ in limits]
    game = Game(command)
    scanner = Scanmem(scanmem, game.pid)
    try:
        before = {view: matches(scanner, view, text).keys() for view in views}
        made = phase(game, scanner, f"new {type_name} {given}", views, text, before)
        after = {"reads": phase(game, scanner, f"read {READS}", views, text, before)}
        after["writes"] = phase(game, scanner, f"write {READS}", views, text, before)
    finally:
        scanner.stop()
        game.stop()

    def shown(found, most):
        return f"{found}{'' if most is None else f' (at most {most})'}"
    lines = [f"| {type_name} | {text} | {view} | {len(before[view])} | {made[view]} | "
             f"{shown(after['reads'][view], most)} | "
             f"{shown(after['writes'][view], most)} |" for view, most in limits]
    problems = [f"{type_name} {text}: {after[phase][view]} matches as {view} after the {phase}, at most {most} allowed"
                for phase in ("reads", "writes") for view, most in limits
                if most is not None and after[phase][view] > most]
    return lines, problems


def decoy_row(command, scanmem, decoy):
    type_name, given, view, chosen, alone = decoy
    game = Game(command)
    scanner = Scanmem(scanmem, game.pid)
    problems = []
    try:
        before = matches(scanner, view, given).keys()
        decoy_at = int(game.send(f"new {type_name} {given} decoy"), 16)
        game.send(f"read {READS}")
        game.send("collect")
        new = {address: match for address, match in matches(scanner, view, given).items()
               if address not in before and address % ALIGNMENT == 0}
        found = len(new)
        if decoy_at not in new or (alone and found != 1):
            problems.append(f"decoyed {type_name}: {found} new exact matches, "
                            + ("the decoy not among them" if decoy_at not in new else "not the decoy alone"))
        if decoy_at in new:
            # The decoy alone: a cheater's value written into another match (a saved
            # register, a spill slot of a frame still live) could crash the game.
            scanner.run(f"set {new[decoy_at]}={chosen}")
        read, reports = game.send("get").split(" ")
        if read != given or reports != "decoy":
            problems.append(f"decoyed {type_name}: after the decoy was set to {chosen} the game read {read}, "
                            f"reports {reports}")
        again = len(new_matches(scanner, [view], given, {view: before})[view])
        if again == 0 or (alone and again != 1):
            problems.append(f"decoyed {type_name}: the decoy was not set back ({again} matches)")
    finally:
        scanner.stop()
        game.stop()
    line = (f"| {type_name}, decoyed | {given} | {view} | {len(before)} | exact scan: {found} match | set to {chosen}: "
            f"read {read}, reported {reports}; {again} match after | |")
    return [line], problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--scanmem", required=True)
    parser.add_argument("--table", required=True)
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    command = args.command[1:] if args.command[:1] == ["--"] else args.command
    table = ["| Object | Value | Scanned as | Matches before the value (left out) | New matches after construction | "
             f"after 2 x {READS} try_get() | after 2 x {READS} writes |",
             "|---|---|---|---|---|---|---|"]
    problems = []
    try:
        for row in ROWS:
            lines, found = scan_row(command, args.scanmem, row)
            table += lines
            problems += found
        for decoy in DECOYS:
            lines, found = decoy_row(command, args.scanmem, decoy)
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

#!/usr/bin/env python3
"""Drives Debian's scanmem against a game that keeps its scores through hush, the way a
cheater drives a game, and writes one table row per scenario.

The game is scanner_target.cpp, started from the command after `--` (natively, or under
Wine for hush.dll). Each scenario gives a fresh score, protected or plain, a number of
rounds in which the game changes it (or does not) and scanmem narrows its matches, and a
final `set` of whatever survives to a value the cheater chose. Then the game reads the
score back.

The run fails when scanmem finds a protected score by its exact value, when a `set`
makes a protected score read back the chosen value (a read must give the truth, or 0
for a change caught), when a `set` inside a protected score's memory crashes the game,
or when the plain control is not found and changed: a run that does not find the plain
score proves nothing. It fails too when the buy-then-undo rollback (ROLLBACK_SCENARIO)
does not get through, since the security model says it does. Other crashes are reported in the row, and the next row starts a
fresh game.

Exit status: 0 passed, 1 failed, 77 skipped (ptrace is refused here, so scanmem cannot
attach to the game).
"""

import argparse
import concurrent.futures
import os
import re
import struct
import subprocess
import sys
import time

VALUE_MASK = 0x9D3B5A17C6E2F481  # kValueMask of scanner_target.cpp
SKIPPED = 77
# Above this many matches a round is not listed, only counted.
MOST_LISTED = 5000

# ---- the scenarios: one table row each, run against a protected and a plain score -------
#
# A scenario: title, scanmem's data type, the score's view, writes made before the first
# scan (or before the snapshot), the rounds, and the value `set` puts into survivors.
# A round is (operation, argument, scan): operation "set", "add", "sub" or None (the
# game does not write that round); scan "exact" (the score's new value), or a relative
# scan after a snapshot: "!=", "=", "+", "+ N", "- N".


def exact_rows(data_type, view, sets, add_start, adds, chosen):
    return [
        ("exact value after set", data_type, view, [], [("set", v, "exact") for v in sets], chosen),
        ("exact value after add", data_type, view, [("set", add_start)], [("add", v, "exact") for v in adds], chosen),
    ]


SCENARIOS = (
    exact_rows("int8", "int", [77, -45, 103, 12], 10, [23, 31, -19, 44], 99)
    + exact_rows("int16", "int", [23456, -12345, 31001, 7777], 1000, [1234, 2345, -3456, 5678], 9999)
    + exact_rows("int32", "int", [1928374650, -987654321, 123456789, 2047483600], 100000000,
                 [12345678, 23456789, -3456789, 45678901], 99999999)
    + exact_rows("int64", "int", [0x1234_5678_9ABC_DEF0, -0x0FED_CBA9_8765_4321, 0x3000_0000_0000_0007, 987654321987],
                 5_000_000_000, [1_234_567_890_123, 987_654_321, -55_555_555_555, 42_424_242_424], 99999999999)
    + exact_rows("float32", "float", [1234.5, -98.25, 65536.75, 3.140625], 100.5, [12.25, 0.5, -3.75, 1000.125], 4242.5)
    + exact_rows("float64", "double", [123456.789, -0.0009765625, 6.02214076e23, 31337.125], 777.5,
                 [0.25, 1e6, -333.125, 12345.5], 424242.5)
    + [
        ("exact value after a first add to a fresh score", "int64", "int", [],
         [("add", 736251, "exact"), ("add", 1000, "exact"), ("add", 1000, "exact")], 99999999999),
        ("unknown value: changed / unchanged", "int32", "int", [("set", 5000)],
         [("add", 250, "!="), (None, 0, "="), ("set", 7000, "!="), (None, 0, "="), ("sub", 120, "!="), (None, 0, "=")],
         999999),
        ("increased", "int32", "int", [("set", 1000)],
         [("add", 37, "+"), ("add", 120, "+"), ("add", 5, "+"), ("add", 64, "+")], 999999),
        ("increased by 37", "int32", "int", [("set", 2000)], [("add", 37, "+ 37")] * 4, 999999),
        ("increased by 1", "int32", "int", [("set", 3000)], [("add", 1, "+ 1")] * 5, 999999),
        ("decreased by 25", "int32", "int", [("set", 9000)], [("sub", 25, "- 25")] * 4, 999999),
    ]
)

# A limit the security model states first: a generic tool undoes a purchase. The game
# holds 1000 gold, the tool takes a snapshot, the game spends 600, a "changed" and an
# idle "unchanged" round narrow the matches, and the tool writes every survivor back to
# its snapshot bytes at once. That restores every word the purchase changed: the score
# reads 1000 again and nothing notices. The row's expected outcome is "gets through";
# it fails if the score reads anything else, so the table and the docs cannot part.
ROLLBACK_SCENARIO = ("buy, then undo: every changed / unchanged survivor written back to the snapshot",
                     "int32", "int", [("set", 1000)], [("sub", 600, "!="), (None, 0, "=")])

# Exact scans for which any match at any round is a find: values this wide do not occur
# by chance. Narrower ones match chance bytes in a first scan, which the next rounds drop.
WIDE = ("int32", "int64", "float64")

# ---- the score's value word and its model -----------------------------------------------


def to_word(view, value):
    if view == "int":
        return value & 0xFFFFFFFFFFFFFFFF
    if view == "double":
        return struct.unpack("<Q", struct.pack("<d", value))[0]
    return struct.unpack("<I", struct.pack("<f", value))[0]


def from_word(view, word):
    if view == "int":
        return struct.unpack("<q", struct.pack("<Q", word))[0]
    if view == "double":
        return struct.unpack("<d", struct.pack("<Q", word))[0]
    return struct.unpack("<f", struct.pack("<I", word & 0xFFFFFFFF))[0]


def apply(view, value, operation, argument):
    """The score after one write, in the view's own arithmetic."""
    if operation == "set":
        result = argument
    elif operation == "add":
        result = value + argument
    else:
        result = value - argument
    return from_word(view, to_word(view, result))  # wraps an int, rounds a float


def scan_text(value):
    return repr(value) if isinstance(value, float) else str(value)


# ---- the game and the scanner ------------------------------------------------------------


class Game:
    """The target process, one command and one reply line at a time."""

    def __init__(self, command):
        self.process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL, text=True, bufsize=1)
        if self.process.stdout.readline().strip() != "ready":
            raise RuntimeError("the target did not start: " + " ".join(command))
        self.pid = self.process.pid  # under Wine, the Linux process that runs the program
        self.ended = None

    def send(self, line):
        """The reply's text after "ok", or None when the game is gone (see `ended`)."""
        try:
            self.process.stdin.write(line + "\n")
            self.process.stdin.flush()
            reply = self.process.stdout.readline()
        except (BrokenPipeError, OSError):
            reply = ""
        reply = reply.strip()
        if reply.startswith("ok"):
            return reply[3:]
        if reply == "error":
            raise RuntimeError(f"the target refused {line!r}")
        # Gone: killed by a signal, or under Wine, a crash report in place of the reply.
        self.ended = self.how_it_ended(reply)
        return None

    def how_it_ended(self, report):
        if report:
            self.process.kill()
            self.process.wait()
            return "crashed: " + report.split(" in 64-bit code")[0]
        try:
            status = self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            return "hung"
        return f"was killed by signal {-status}" if status < 0 else f"exited with status {status}"

    def stop(self):
        if self.process.poll() is None:
            self.process.stdin.close()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


class Scanmem:
    """One scanmem session attached to the game; the match list lives in it."""

    SENTINEL = "@@scanmem-done@@"

    def __init__(self, executable, pid):
        self.process = subprocess.Popen([executable, "-p", str(pid)], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                                        bufsize=1, env=dict(os.environ, PAGER="cat"))
        started = self.run("option region_scan_level 3")  # every writable region, libraries included
        if re.search(r"(?i)permission|not permitted", started):
            raise PtraceRefused(started)

    def run(self, command):
        self.process.stdin.write(command + "\nshell echo " + self.SENTINEL + "\n")
        self.process.stdin.flush()
        lines = []
        while True:
            line = self.process.stdout.readline()
            if not line:
                raise RuntimeError("scanmem ended: " + "".join(lines[-20:]))
            if line.strip() == self.SENTINEL:
                return "".join(lines)
            lines.append(line)

    def start(self, data_type):
        self.run("option scan_data_type " + data_type)
        self.run("reset")

    def scan(self, command):
        """The number of matches after the scan."""
        out = self.run(command)
        if re.search(r"(?i)permission|not permitted", out) and "matches" not in out:
            raise PtraceRefused(out)
        found = re.findall(r"we currently have (\d+) matches", out)
        if not found:
            raise RuntimeError(f"scanmem gave no match count for {command!r}:\n{out}")
        return int(found[-1])

    def matches(self):
        """(match id, address, region type, value as listed) of every match."""
        listed = []
        for line in self.run("list").splitlines():
            m = re.match(r"\s*(?:\d+>\s*)?\[\s*(\d+)\]\s+([0-9a-f]+),\s+\d+\s+\+\s+[0-9a-f]+,\s+(\w+),\s+([^,]+),",
                         line)
            if m:
                listed.append((int(m.group(1)), int(m.group(2), 16), m.group(3), m.group(4).strip()))
        return listed

    def stop(self):
        if self.process.poll() is None:
            try:
                self.process.stdin.write("exit\n")
                self.process.stdin.flush()
                self.process.wait(timeout=10)
            except (BrokenPipeError, OSError, subprocess.TimeoutExpired):
                self.process.kill()
                self.process.wait()


class PtraceRefused(Exception):
    pass


# ---- one scenario ----------------------------------------------------------------------

WIDTHS = {"int8": 1, "int16": 2, "int32": 4, "int64": 8, "float32": 4, "float64": 8}


def parse_ranges(text):
    ranges = []
    for item in text.split(","):
        if item and item != "none":
            address, size = item.split("+")
            ranges.append((int(address, 16), int(size, 16)))
    return ranges


def touches(address, width, ranges):
    """Whether a match of `width` bytes overlaps the score's memory."""
    return any(address < start + size and start < address + width for start, size in ranges)


def place(address, width, ranges):
    """"in" the score's memory, "across" its edge (partly in a neighbouring field, which
    may be an address) or "out"."""
    if not touches(address, width, ranges):
        return "out"
    covered = sum(1 for byte in range(address, address + width)
                  if any(start <= byte < start + size for start, size in ranges))
    return "in" if covered == width else "across"


class Session:
    """The game and scanmem attached to it; both started afresh after a crash."""

    def __init__(self, command, scanmem):
        self.command, self.scanmem_path = command, scanmem
        self.game = self.scanner = None
        self.next_id = 1

    def ensure(self):
        if self.game is None:
            self.game = Game(self.command)
            self.scanner = Scanmem(self.scanmem_path, self.game.pid)

    def restart(self):
        """Stops both; the next ensure() starts them afresh."""
        for process in (self.scanner, self.game):
            if process is not None:
                process.stop()
        self.game = self.scanner = None

    close = restart


def run_row(session, protected, scenario):
    title, data_type, view, setup, rounds, chosen = scenario
    session.ensure()
    game, scanner = session.game, session.scanner
    if not protected:
        # The plain score holds other numbers than the protected one of the same row, so
        # that neither can be found where the other one lived.
        def shift(value):
            return value + 1 if not isinstance(value, float) else value + 0.5
        setup = [(op, shift(v) if op == "set" else v) for op, v in setup]
        rounds = [(op, shift(v) if op == "set" else v, scan) for op, v, scan in rounds]
        chosen = shift(chosen)
    sid = session.next_id
    session.next_id += 1
    ranges = parse_ranges(game.send(f"new {sid} {'protected' if protected else 'plain'} {view}"))
    width = WIDTHS[data_type]
    truth = from_word(view, 0)

    def write(operation, argument):
        nonlocal truth
        if operation is None:
            game.send("ping")
            return
        game.send(f"{operation} {sid} {to_word(view, argument) ^ VALUE_MASK:016x}")
        truth = apply(view, truth, operation, argument)

    for operation, argument in setup:
        write(operation, argument)
    scanner.start(data_type)
    if rounds[0][2] != "exact":
        scanner.run("snapshot")

    # Matches after each round, how many of them lie in the score's memory (None: too
    # many to list), and where the last ones lie.
    counts, in_score, final = [], [], []
    for operation, argument, scan in rounds:
        write(operation, argument)
        if counts and counts[-1] == 0:
            counts.append(0)  # nothing left to narrow: a scan now would start afresh
            in_score.append(0)
            continue
        counts.append(scanner.scan(scan_text(truth) if scan == "exact" else scan))
        final = scanner.matches() if 0 < counts[-1] <= MOST_LISTED else []
        in_score.append(sum(1 for _, address, _, _ in final if touches(address, width, ranges))
                        if counts[-1] <= MOST_LISTED else None)
    if counts[-1] > MOST_LISTED:
        raise RuntimeError(f"{title}: {counts[-1]} matches left, too many to set one by one")

    row = {
        "protected": protected,
        "exact": rounds[0][2] == "exact",
        "data_type": data_type,
        "score": ("protected " if protected else "plain ") + view,
        "scan": f"{data_type}, {title}",
        "counts": counts,
        "in_score": in_score,
        "outside": {},
        "chosen": chosen if final else None,
        "truth": truth,
        # What the game reads after each set, for the matches in the score's memory,
        # across its edge and elsewhere: "chosen", "truth", "0" or the value read.
        "reads": {"in": [], "across": [], "out": []},
        "crash": None,
        "read": None,
    }
    for _, address, region, _ in final:
        if not touches(address, width, ranges):
            row["outside"][region] = row["outside"].get(region, 0) + 1

    def read():
        reply = game.send(f"get {sid}")
        return None if reply is None else from_word(view, int(reply, 16) ^ VALUE_MASK)

    # One match at a time, those in the score's memory first, then those elsewhere, then
    # those across its edge, each put back after the game has read the score: every set
    # is judged on its own, and one that crashes the game stops the row.
    expected_after_set = from_word(view, to_word(view, chosen))
    order = {"in": 0, "out": 1, "across": 2}
    for match, address, region, _ in sorted(final, key=lambda m: order[place(m[1], width, ranges)]):
        where = place(address, width, ranges)
        with open(f"/proc/{game.pid}/mem", "rb") as memory:
            memory.seek(address)
            before = memory.read(width)
        scanner.run(f"set {match}={scan_text(chosen)}")
        value = read()
        if value is None:
            row["crash"] = f"the target {game.ended} after a set of a {region} match " + {
                "in": "in the score's memory", "across": "across its edge", "out": "elsewhere"}[where]
            row["crash_in_score"] = where == "in"
            session.restart()
            break
        row["reads"][where].append("chosen" if value == expected_after_set and value != truth
                                   else "truth" if value == truth else "0" if value == 0 else show(value))
        scanner.run(f"write bytearray {address:x} {' '.join(f'{byte:02x}' for byte in before)}")
    if row["crash"] is None:
        row["read"] = read()
        game.send(f"free {sid}")
    row["problems"] = judge(row)
    return row


# ---- decoyed scores: the C++ wrapper's decoy, a plain copy left for scanners ----------
#
# A decoyed score: title, writes before the first scan, the rounds (each a write and an
# exact scan for the score's new value), and the value `set` puts into the survivors.
# The exact scan must end with one match, the decoy in the object; the set must be
# reported once as a decoy, the score must read its true value, and the decoy must hold
# the truth again.
DECOY_SCENARIOS = (
    ("exact value after set", [], [("set", 4815162342, "exact"), ("set", 7777777777, "exact")], 99999999999),
    ("exact value after add", [("set", 5000000000)], [("add", 1234567, "exact"), ("add", 7654321, "exact")],
     99999999999),
)


def run_decoy_row(session, scenario):
    title, setup, rounds, chosen = scenario
    session.ensure()
    game, scanner = session.game, session.scanner
    sid = session.next_id
    session.next_id += 1
    ranges = parse_ranges(game.send(f"decoyed {sid}"))
    truth = 0

    def write(operation, argument):
        nonlocal truth
        game.send(f"d{operation} {sid} {to_word('int', argument) ^ VALUE_MASK:016x}")
        truth = apply("int", truth, operation, argument)

    for operation, argument in setup:
        write(operation, argument)
    scanner.start("int64")
    counts, in_object, final = [], [], []
    for operation, argument, _ in rounds:
        write(operation, argument)
        counts.append(scanner.scan(scan_text(truth)))
        final = scanner.matches() if 0 < counts[-1] <= MOST_LISTED else []
        in_object.append(sum(1 for _, address, _, _ in final if touches(address, 8, ranges)))
    for match, _, _, _ in final:
        scanner.run(f"set {match}={scan_text(chosen)}")
    reply = game.send(f"dget {sid}")
    read = None if reply is None else from_word("int", int(reply, 16) ^ VALUE_MASK)
    reports = game.send(f"dreports {sid}")
    decoy_after = None
    decoys = [address for _, address, _, _ in final if touches(address, 8, ranges)]
    if decoys and reply is not None:
        with open(f"/proc/{game.pid}/mem", "rb") as memory:
            memory.seek(decoys[0])
            decoy_after = struct.unpack("<q", memory.read(8))[0]
    problems = []
    if counts[-1] != 1 or in_object[-1] != 1:
        problems.append("the exact scan did not end with the decoy alone")
    if read != truth:
        problems.append("the score did not keep its true value after the set")
    if reports != "1 0":
        problems.append(f"reports (decoy, other) were {reports}, not one decoy report")
    if decoy_after != truth:
        problems.append("the decoy was not set back to the true value")
    if reply is not None:
        game.send(f"dfree {sid}")
    else:
        session.restart()
    return {"scan": title, "counts": counts, "in_object": in_object, "chosen": chosen, "read": read,
            "truth": truth, "reports": reports, "decoy_after": decoy_after, "problems": problems}


def decoy_table(rows):
    lines = [
        "",
        "Decoyed scores (hush::Int64 with hush::withDecoy): matches after each exact int64 scan,",
        "with (in brackets) how many lie in the object; every last match set to the chosen",
        "value; then what the game read, the reports it got (decoy, other) and what the decoy",
        "held after that read.",
        "",
        "| scan | matches after each round | set to | read after the set | reports | decoy after | result |",
        "|---|---|---|---|---|---|---|",
    ]
    for row in rows:
        rounds = " > ".join(f"{c} ({i})" for c, i in zip(row["counts"], row["in_object"]))
        lines.append(
            f"| int64, {row['scan']} | {rounds} | {row['chosen']} |"
            f" {'the truth' if row['read'] == row['truth'] else row['read']} | {row['reports']} |"
            f" {'the truth' if row['decoy_after'] == row['truth'] else row['decoy_after']} |"
            f" {'FAILED: ' + '; '.join(row['problems']) if row['problems'] else 'ok'} |")
    return "\n".join(lines) + "\n"


def writable_memory(pid):
    """A copy of every writable region of the process, as a tool's snapshot keeps it."""
    copy = []
    with open(f"/proc/{pid}/maps") as maps, open(f"/proc/{pid}/mem", "rb") as memory:
        for line in maps:
            fields = line.split()
            if "w" not in fields[1]:
                continue
            start, end = (int(x, 16) for x in fields[0].split("-"))
            try:
                memory.seek(start)
                copy.append((start, memory.read(end - start)))
            except (OSError, ValueError, OverflowError):
                continue
    return copy


def snapshot_bytes(copy, address, width):
    for start, data in copy:
        if start <= address and address + width <= start + len(data):
            return data[address - start:address - start + width]
    return None


def run_rollback_row(session, protected, scenario):
    """The scenario's rounds, then every survivor written back to its bytes at the
    snapshot, all at once, and one read: "gets through" when the score reads what it
    held at the snapshot."""
    title, data_type, view, setup, rounds = scenario
    session.ensure()
    game, scanner = session.game, session.scanner
    sid = session.next_id
    session.next_id += 1
    ranges = parse_ranges(game.send(f"new {sid} {'protected' if protected else 'plain'} {view}"))
    width = WIDTHS[data_type]
    for operation, argument in setup:
        game.send(f"{operation} {sid} {to_word(view, argument) ^ VALUE_MASK:016x}")
    before = setup[-1][1]
    truth = before
    scanner.start(data_type)
    scanner.run("snapshot")
    copy = writable_memory(game.pid)
    counts, in_score, final = [], [], []
    for operation, argument, scan in rounds:
        if operation is None:
            game.send("ping")
        else:
            game.send(f"{operation} {sid} {to_word(view, argument) ^ VALUE_MASK:016x}")
            truth = apply(view, truth, operation, argument)
        counts.append(scanner.scan(scan))
        final = scanner.matches() if 0 < counts[-1] <= MOST_LISTED else []
        in_score.append(sum(1 for _, address, _, _ in final if touches(address, width, ranges))
                        if counts[-1] <= MOST_LISTED else None)
    row = {
        "protected": protected, "exact": False, "data_type": data_type,
        "score": ("protected " if protected else "plain ") + view,
        "scan": f"{data_type}, {title}", "counts": counts, "in_score": in_score, "outside": {},
        "chosen": "its snapshot bytes, all at once" if final else None,
        "truth": truth, "reads": {"in": [], "across": [], "out": []}, "crash": None, "read": None,
        "rollback": before,
    }
    for _, address, region, _ in final:
        if not touches(address, width, ranges):
            row["outside"][region] = row["outside"].get(region, 0) + 1
    for _, address, _, _ in final:
        old = snapshot_bytes(copy, address, width)
        if old is not None:
            scanner.run(f"write bytearray {address:x} {' '.join(f'{byte:02x}' for byte in old)}")
    reply = game.send(f"get {sid}")
    if reply is None:
        row["crash"] = f"the target {game.ended} after the survivors were written back"
        session.restart()
    else:
        row["read"] = from_word(view, int(reply, 16) ^ VALUE_MASK)
        row["reads"]["in"].append("rolled back" if row["read"] == before
                                  else "truth" if row["read"] == truth else "0" if row["read"] == 0
                                  else show(row["read"]))
        game.send(f"free {sid}")
    row["problems"] = judge(row)
    return row


def judge(row):
    problems = []
    if "rollback" in row:
        if row["read"] != row["rollback"]:
            problems.append(f"the docs say this rollback gets through, but the score read "
                            f"{'nothing (' + row['crash'] + ')' if row['crash'] else show(row['read'])}"
                            f" instead of {show(row['rollback'])}")
        return problems
    problems = []
    all_reads = row["reads"]["in"] + row["reads"]["across"] + row["reads"]["out"]
    if row["protected"]:
        if row["exact"] and row["counts"][-1] != 0:
            problems.append("scanmem found the exact value")
        if row["exact"] and row["data_type"] in WIDE and any(row["counts"]):
            problems.append(f"a {row['data_type']} scan matched the exact value")
        if "chosen" in all_reads:
            problems.append("a set made the score read the chosen value")
        if any(r not in ("truth", "0", "chosen") for r in all_reads):
            problems.append("a set made the score read another value than the truth or 0")
        # The words a write changes hold no address: a set there that crashes the game is
        # the library's fault. Across the edge lies the pointer in front of the counter.
        if row["crash"] and row["crash_in_score"]:
            problems.append(row["crash"])
        if row["crash"] is None and row["read"] != row["truth"]:
            problems.append("the score does not read back its value once every match is put back")
    else:
        if not row["in_score"][-1] or "chosen" not in row["reads"]["in"]:
            problems.append("the plain score was not found and changed")
    return problems


def show(value):
    if isinstance(value, float):
        return f"{value:g}" if value != 0 else "0"
    return str(value)


def reads_text(reads):
    if not reads:
        return "-"
    tally = {}
    for r in reads:
        tally[r] = tally.get(r, 0) + 1
    names = {"chosen": "the chosen value", "truth": "the truth", "0": "0 (caught)",
             "rolled back": "the value at the snapshot"}
    return ", ".join(f"{n}x {names.get(r, r)}" for r, n in sorted(tally.items()))


# ---- the table -------------------------------------------------------------------------


def rounds_text(row):
    parts = []
    for count, inside_score in zip(row["counts"], row["in_score"]):
        if count == 0:
            parts.append("0")
        else:
            parts.append(f"{count} ({'?' if inside_score is None else inside_score})")
    return " > ".join(parts)


def table(rows, platform, seconds):
    lines = [
        f"scanmem 0.17 against the game on {platform}: {len(rows)} rows in {seconds:.0f} s.",
        "Matches after each round, with (in brackets) how many lie in the score's own memory",
        "(? when too many to list); where the last matches outside it lie, as scanmem names",
        "the region; the value `set` wrote into them, one match at a time, each put back after",
        "the game read the score; what the game read after each set.",
        "",
        "| score | scan | matches after each round | last ones elsewhere | set to |"
        " read after each set: in the score's memory | across its edge | elsewhere | result |",
        "|---|---|---|---|---|---|---|---|---|",
    ]
    for row in rows:
        elsewhere = ", ".join(f"{n} {region}" for region, n in sorted(row["outside"].items())) or "-"
        lines.append(
            f"| {row['score']} | {row['scan']} | {rounds_text(row)} | {elsewhere} |"
            f" {'-' if row['chosen'] is None else scan_text(row['chosen'])} | {reads_text(row['reads']['in'])} |"
            f" {reads_text(row['reads']['across'])} | {reads_text(row['reads']['out'])}"
            f"{' (' + row['crash'] + ')' if row['crash'] else ''} |"
            f" {'FAILED: ' + '; '.join(row['problems']) if row['problems'] else 'gets through' if 'rollback' in row else 'ok'} |")
    return "\n".join(lines) + "\n"


# ---- ptrace ----------------------------------------------------------------------------


def ptrace_refusal():
    """Why scanmem cannot attach to a child of ours here, or None when it can."""
    try:
        with open("/proc/sys/kernel/yama/ptrace_scope") as f:
            scope = int(f.read().strip())
    except (OSError, ValueError):
        return None  # no Yama: classic ptrace rules, a process may trace its own user's
    if scope >= 3:
        return f"kernel.yama.ptrace_scope is {scope}: ptrace is refused to everyone"
    if scope >= 1 and os.geteuid() != 0:
        return (f"kernel.yama.ptrace_scope is {scope} and this is not root: scanmem may not attach "
                "to a process that is not its own child")
    return None


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--scanmem", default="scanmem")
    parser.add_argument("--table", required=True, help="where to write the table")
    parser.add_argument("--platform", default="linux")
    parser.add_argument("target", nargs="+", help="the command that starts the game")
    args = parser.parse_args()

    refusal = ptrace_refusal()
    if refusal:
        print(f"SKIPPED, not passed: {refusal}.")
        return SKIPPED
    if subprocess.run(["sh", "-c", 'command -v "$0"', args.scanmem], stdout=subprocess.DEVNULL).returncode != 0:
        print(f"scanmem not found ({args.scanmem}): scripts/bootstrap installs it")
        return 1

    def run_all(protected):
        session = Session(args.target, args.scanmem)
        try:
            rows = [run_row(session, protected, scenario) for scenario in SCENARIOS]
            return rows + [run_rollback_row(session, protected, ROLLBACK_SCENARIO)]
        finally:
            session.close()

    # The protected scores and the plain control in two games side by side: each has a
    # process and a scanmem of its own.
    started = time.monotonic()
    try:
        with concurrent.futures.ThreadPoolExecutor(2) as pool:
            halves = list(pool.map(run_all, (True, False)))
    except PtraceRefused as refused:
        print("SKIPPED, not passed: scanmem could not attach to the game (ptrace refused):\n" + str(refused))
        return SKIPPED
    rows = halves[0] + halves[1]
    session = Session(args.target, args.scanmem)
    try:
        decoy_rows = [run_decoy_row(session, scenario) for scenario in DECOY_SCENARIOS]
    finally:
        session.close()

    text = table(rows, "Linux, libhush.so" if args.platform == "linux" else "Windows, hush.dll under Wine",
                 time.monotonic() - started) + decoy_table(decoy_rows)
    with open(args.table, "w") as f:
        f.write(text)
    print(text)
    print("table written to " + args.table)
    failed = [row for row in rows + decoy_rows if row["problems"]]
    if failed:
        print(f"FAILED: {len(failed)} of {len(rows) + len(decoy_rows)} rows")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())

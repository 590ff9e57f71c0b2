#!/usr/bin/env python3
"""Turns the suite's JSON output into results.md (tables) and results.svg (a plot).

Usage: report.py RESULTS.md RESULTS.svg RUN.json...

Files whose names start with one of VARIANTS' prefixes hold the same C calls measured on
a library built without one protection (bench/run's other trees); each fills the table
of what that protection costs and nothing else.

Every figure is the median over the run's repetitions. Library figures are read against
the one-visit floor measured at the same live count in the same run, and beside the
floor of as many visits as the call makes (a write two, an add three).
"""

import json
import math
import os
import platform
import re
import subprocess
import sys
from datetime import datetime, timezone

LIVE_COUNTS = [1, 1000, 100000, 1000000]
TARGET_LIVE = 1000
LARGEST_LIVE = 1000000
# At the largest live count the ratios may exceed their targets by this factor.
LARGE_SLACK = 1.10

# Figure name -> (visits, target ratio to the one-visit floor).
CALLS = {
    "GetHushData": (1, 1.25),
    "GetHushDataDouble": (1, 1.25),
    "GetHushDataFloat": (1, 1.25),
    "SetHushData": (2, 2.3),
    "SetHushDataDouble": (2, 2.3),
    "SetHushDataFloat": (2, 2.3),
    "AddHushData": (3, 3.5),
    "AddHushDataDouble": (3, 3.5),
    "AddHushDataFloat": (3, 3.5),
}
FLOORS = {1: "Floor1Visit", 2: "Floor2Visits", 3: "Floor3Visits"}
BASELINES = ["PlainArrayRead", "PlainArrayWrite", "XorArrayRead", "XorArrayWrite"]
CYCLED = "GetHushDataCycled"
PAIR_TARGET_NS = 1000.0
RELEASE_ALL_TARGET_MS = 500.0
MEMORY_SLACK = 0.10

# File name prefix -> (heading, what the table's "without" column lacks, text).
VARIANTS = {
    "unscrubbed-": (
        "What clearing the stack and the registers costs", "without clearing",
        "Every call that handles a value clears the stack its work used, and the scratch "
        "registers but its result's, before it returns (so that no plain value stays "
        "behind). The same calls on the same library built without either clearing, in a "
        "second build tree, each paired with its own floor in the same iterations: ns per "
        "call and, in brackets, the paired ratio. The stack clearing's depth "
        "(`kStackScrubBytes`): 640 bytes below the exported function on Linux, AArch64 "
        "included, and 1,024 on Windows, whose frames go deeper (shadow space, saved "
        "xmm6-xmm15); room to spare over the deepest reach the memory hygiene tests' "
        "footprints see with GCC and with clang over thousands of calls of every kind, the "
        "random engine's refills included. Those tests scan 24 KiB of dead stack after "
        "every call that handles a value and find nothing. Every 64 bytes more is paid on "
        "every call."),
    "registers-kept-": (
        "What clearing the registers costs", "without register clearing",
        "The register clearing alone: the same calls on the library built with the stack "
        "clearing but without the clearing of the scratch registers, paired the same way."),
}

NS_PER_UNIT = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}


def load(paths):
    """Medians (or the single run, without repetitions) by run name, and the contexts."""
    runs = {}
    contexts = []
    for path in paths:
        with open(path) as stream:
            data = json.load(stream)
        contexts.append(data.get("context", {}))
        singles = {}
        for bench in data.get("benchmarks", []):
            if bench.get("error_occurred"):
                runs[bench["run_name"]] = {"error": bench.get("error_message", "error")}
                continue
            entry = dict(bench)
            entry["ns"] = bench["real_time"] * NS_PER_UNIT[bench.get("time_unit", "ns")]
            if bench.get("run_type") == "aggregate":
                if bench.get("aggregate_name") == "median":
                    runs[bench["run_name"]] = entry
            else:
                singles.setdefault(bench["run_name"], entry)
        for name, entry in singles.items():
            runs.setdefault(name, entry)
    return runs, contexts


def ns(runs, name):
    entry = runs.get(name)
    if entry is None or "error" in entry:
        return None
    return entry["ns"]


def counter(runs, name, key):
    entry = runs.get(name)
    if entry is None or key not in entry:
        return None
    return entry[key]


def library(runs, figure, live):
    """A paired library figure: (ns per call, paired one-visit floor ns, ratio) or Nones."""
    entry = runs.get(f"{figure}/{live}/manual_time")
    if entry is None or "error" in entry or "ns_per_call" not in entry:
        return None, None, None
    return entry["ns_per_call"], entry["floor_ns_per_call"], entry["ratio_to_floor"]


def fmt_ns(value):
    if value is None:
        return "—"
    if value >= 100:
        return f"{value:,.0f}"
    if value >= 10:
        return f"{value:.1f}"
    return f"{value:.2f}"


def fmt_ratio(value):
    return "—" if value is None else f"{value:.2f}×"


def verdict(ok):
    if ok is None:
        return "not measured"
    return "met" if ok else "**not met**"


def machine():
    cpu = "unknown"
    try:
        with open("/proc/cpuinfo") as stream:
            for line in stream:
                if line.startswith("model name"):
                    cpu = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    try:
        nproc = subprocess.run(["nproc"], capture_output=True, text=True, check=True).stdout.strip()
    except (OSError, subprocess.CalledProcessError):
        nproc = str(os.cpu_count())
    try:
        compiler = subprocess.run(["g++", "--version"], capture_output=True, text=True,
                                  check=True).stdout.splitlines()[0]
    except (OSError, subprocess.CalledProcessError, IndexError):
        compiler = "unknown"
    return cpu, nproc, compiler


def live_label(live):
    return f"{live:,}"


def call_table(runs, lives):
    lines = ["| Figure | " + " | ".join(f"{live_label(n)} live" for n in lives) + " |",
             "|---|" + "---|" * len(lives)]
    for figure in list(FLOORS.values()) + BASELINES:
        cells = []
        for live in lives:
            value = ns(runs, f"{figure}/{live}")
            floor = ns(runs, f"Floor1Visit/{live}")
            if value is None:
                cells.append("—")
            else:
                cells.append(f"{fmt_ns(value)} ({fmt_ratio(value / floor if floor else None)})")
        lines.append(f"| {figure} | " + " | ".join(cells) + " |")
    for figure in list(CALLS) + [CYCLED]:
        cells = []
        for live in lives:
            value, _, ratio = library(runs, figure, live)
            cells.append("—" if value is None else f"{fmt_ns(value)} ({fmt_ratio(ratio)})")
        lines.append(f"| {figure} | " + " | ".join(cells) + " |")
    cells = []
    for live in lives:
        _, floor, _ = library(runs, CYCLED, live)
        cells.append(fmt_ns(floor))
    lines.append(f"| Floor1Visit, one shuffle cycled (paired with {CYCLED}) | "
                 + " | ".join(cells) + " |")
    return lines


# Wrapper figure -> the C call it is paired with.
WRAPPER_CALLS = {"WrapperGet": "GetHushData", "WrapperSet": "SetHushData", "WrapperAdd": "AddHushData"}
# Lock figure -> the call of the unlocked objects it is paired with.
LOCK_CALLS = {"WrapperLockGet": "try_get", "WrapperLockAdd": "add"}
# Value-type figure -> the call of hush::Int64 it is paired with.
VALUE_TYPE_CALLS = {"WrapperVec3Get": "try_get", "WrapperVec3Set": "set", "WrapperDecoyGet": "try_get",
                    "WrapperDecoySet": "set", "WrapperDecoyAdd": "add"}


def wrapper_table(runs, lives):
    """hush::Int64's calls: ns per call, the paired C call's ns, and the ratio."""
    lines = ["| Figure | paired C call | " + " | ".join(f"{live_label(n)} live" for n in lives) + " |",
             "|---|---|" + "---|" * len(lives)]
    # The wrapper against the C call, then the locks alone: the same calls of
    # hush::unlocked::Int64, on objects of their own.
    rows = [(figure, f"`{c_call}`", "c") for figure, c_call in WRAPPER_CALLS.items()]
    rows += [(figure, f"`hush::unlocked::Int64::{call}`", "unlocked") for figure, call in LOCK_CALLS.items()]
    rows += [(figure, f"`hush::Int64::{call}`", "int64") for figure, call in VALUE_TYPE_CALLS.items()]
    for figure, paired, second in rows:
        cells = []
        for live in lives:
            entry = runs.get(f"{figure}/{live}/manual_time")
            if entry is None or "error" in entry or "ns_per_call" not in entry:
                cells.append("—")
            else:
                cells.append(f"{fmt_ns(entry['ns_per_call'])} vs {fmt_ns(entry[f'{second}_ns_per_call'])} "
                             f"({fmt_ratio(entry[f'ratio_to_{second}'])})")
        lines.append(f"| {figure} | {paired} | " + " | ".join(cells) + " |")
    return lines


def variant_table(runs, unscrubbed, without):
    """The C calls with and without one protection: ns and paired ratio of each, and the
    difference."""
    lives = [n for n in (TARGET_LIVE, LARGEST_LIVE)
             if any(f"{c}/{n}/manual_time" in unscrubbed for c in CALLS)]
    if not lives:
        return ["(not measured in this run)"]
    lines = [f"| Figure | live | {without} | shipped | cost (ns; paired ratios) |",
             "|---|---|---|---|---|"]
    for figure in CALLS:
        for live in lives:
            before, _, before_ratio = library(unscrubbed, figure, live)
            after, _, after_ratio = library(runs, figure, live)
            if before is None or after is None:
                continue
            lines.append(f"| {figure} | {live_label(live)} | {fmt_ns(before)} ({fmt_ratio(before_ratio)}) "
                         f"| {fmt_ns(after)} ({fmt_ratio(after_ratio)}) | {after - before:+.1f} ns; "
                         f"{(after_ratio / before_ratio - 1) * 100:+.0f} % |")
    return lines


def target_rows(runs, lives):
    rows = []
    for figure, (visits, target) in CALLS.items():
        for live, limit in ((TARGET_LIVE, target), (LARGEST_LIVE, target * LARGE_SLACK)):
            if live not in lives:
                continue
            value, floor, ratio = library(runs, figure, live)
            own = ns(runs, f"{FLOORS[visits]}/{live}")
            solo = ns(runs, f"Floor1Visit/{live}")
            solo_ratio = value / solo if value and solo else None
            # Met only when both ratios agree: the paired one cannot drift, but at large
            # live counts the library's half evicts the floor's blocks from the caches
            # and inflates the paired floor; the separate one has no such effect.
            judged = None if ratio is None or solo_ratio is None else max(ratio, solo_ratio)
            rows.append((figure, live, value, floor, ratio, solo_ratio,
                         value / own if value and own else None, limit,
                         None if judged is None else judged <= limit))
    return rows


def svg_plot(runs, lives, path):
    series = [
        ("GetHushData", "#1f77b4", ""), ("SetHushData", "#d62728", ""),
        ("AddHushData", "#2ca02c", ""),
        ("Floor1Visit", "#1f77b4", "6,4"), ("Floor2Visits", "#d62728", "6,4"),
        ("Floor3Visits", "#2ca02c", "6,4"),
        ("PlainArrayRead", "#7f7f7f", "2,3"), ("XorArrayRead", "#9467bd", "2,3"),
    ]
    def value(name, n):
        return library(runs, name, n)[0] if name in CALLS else ns(runs, f"{name}/{n}")

    points = {name: [(n, value(name, n)) for n in lives] for name, _, _ in series}
    values = [v for pts in points.values() for _, v in pts if v]
    if not values:
        return
    width, height = 860, 520
    left, right, top, bottom = 80, 210, 40, 60
    plot_w, plot_h = width - left - right, height - top - bottom
    x_lo, x_hi = 0.0, math.log10(max(lives)) if max(lives) > 1 else 1.0
    y_lo = math.floor(math.log10(min(values)))
    y_hi = math.ceil(math.log10(max(values)))
    if y_hi == y_lo:
        y_hi += 1

    def x_of(n):
        return left + (math.log10(n) - x_lo) / (x_hi - x_lo) * plot_w

    def y_of(v):
        return top + plot_h - (math.log10(v) - y_lo) / (y_hi - y_lo) * plot_h

    out = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" '
           f'viewBox="0 0 {width} {height}" font-family="sans-serif" font-size="12">',
           f'<rect width="{width}" height="{height}" fill="white"/>',
           f'<text x="{left + plot_w / 2}" y="22" text-anchor="middle" font-size="15">'
           'hush: ns per call against live variables (medians, log–log)</text>']
    for exponent in range(y_lo, y_hi + 1):
        y = y_of(10 ** exponent)
        out.append(f'<line x1="{left}" y1="{y:.1f}" x2="{left + plot_w}" y2="{y:.1f}" '
                   'stroke="#ddd"/>')
        out.append(f'<text x="{left - 8}" y="{y + 4:.1f}" text-anchor="end">'
                   f'{10 ** exponent:g}</text>')
    for n in lives:
        x = x_of(n)
        out.append(f'<line x1="{x:.1f}" y1="{top}" x2="{x:.1f}" y2="{top + plot_h}" stroke="#ddd"/>')
        out.append(f'<text x="{x:.1f}" y="{top + plot_h + 18}" text-anchor="middle">'
                   f'{live_label(n)}</text>')
    out.append(f'<rect x="{left}" y="{top}" width="{plot_w}" height="{plot_h}" fill="none" '
               'stroke="#333"/>')
    out.append(f'<text x="{left + plot_w / 2}" y="{height - 15}" text-anchor="middle">'
               'live variables</text>')
    out.append(f'<text x="20" y="{top + plot_h / 2}" text-anchor="middle" '
               f'transform="rotate(-90 20 {top + plot_h / 2})">ns per call</text>')
    for index, (name, colour, dash) in enumerate(series):
        pts = [(x_of(n), y_of(v)) for n, v in points[name] if v]
        if not pts:
            continue
        dash_attr = f' stroke-dasharray="{dash}"' if dash else ""
        path_d = " ".join(f"{x:.1f},{y:.1f}" for x, y in pts)
        out.append(f'<polyline points="{path_d}" fill="none" stroke="{colour}" '
                   f'stroke-width="2"{dash_attr}/>')
        for x, y in pts:
            out.append(f'<circle cx="{x:.1f}" cy="{y:.1f}" r="3" fill="{colour}"/>')
        ly = top + 14 + index * 22
        lx = left + plot_w + 15
        out.append(f'<line x1="{lx}" y1="{ly}" x2="{lx + 30}" y2="{ly}" stroke="{colour}" '
                   f'stroke-width="2"{dash_attr}/>')
        out.append(f'<text x="{lx + 38}" y="{ly + 4}">{name}</text>')
    out.append("</svg>")
    with open(path, "w") as stream:
        stream.write("\n".join(out) + "\n")


def main(argv):
    if len(argv) < 4:
        print(__doc__, file=sys.stderr)
        return 2
    md_path, svg_path, json_paths = argv[1], argv[2], argv[3:]
    variant_paths = {prefix: [p for p in json_paths if os.path.basename(p).startswith(prefix)]
                     for prefix in VARIANTS}
    in_variants = [p for paths in variant_paths.values() for p in paths]
    runs, contexts = load([p for p in json_paths if p not in in_variants])
    variants = {prefix: load(paths)[0] for prefix, paths in variant_paths.items()}
    lives = [n for n in LIVE_COUNTS if f"Floor1Visit/{n}" in runs]
    cpu, nproc, compiler = machine()
    context = contexts[0] if contexts else {}
    caches = ", ".join(
        f"L{c['level']} {c['type'].lower()} {c['size'] // 1024} KiB"
        + (f" shared by {c['num_sharing']}" if c.get("num_sharing", 1) > 1 else "")
        for c in context.get("caches", []))
    loads = [f"{c['load_avg'][0]:.2f}" for c in contexts if c.get("load_avg")]

    md = ["# hush benchmark results", "",
          "Generated by `bench/run`; every figure is the median of the run's repetitions.", "",
          "## Machine", "",
          f"- CPU: {cpu} (`nproc`: {nproc}; benchmark library reports {context.get('num_cpus', '?')} "
          f"CPUs at {context.get('mhz_per_cpu', '?')} MHz)",
          f"- Caches: {caches or 'unknown'}",
          f"- Kernel: {platform.system()} {platform.release()}; compiler: {compiler}",
          f"- One-minute load average at the start of each run: {', '.join(loads) or 'unknown'}",
          f"- Measured: {datetime.now(timezone.utc).strftime('%Y-%m-%d %H:%M UTC')}",
          "",
          "## Calls against the floor",
          "",
          "ns per call, and in brackets the ratio to the one-visit floor: one `std::mutex` "
          "lock and unlock plus one `std::map<int64_t, void*>` lookup, with the same keys, "
          "visited in the same order, at the same live count. For the library's calls the "
          "ratio is paired: every iteration times 1,000 calls and then 1,000 floor visits "
          "on the same handles, and the ratio divides the two sums, which a drift of the "
          "machine's speed cannot move. Floors and arrays are read against the floor's own "
          "figure.",
          "",
          "The order is a run of independent shuffles of the live handles, never one "
          f"shuffle repeated: `{CYCLED}` shows why. It visits one shuffle over and over, "
          "and at small live counts the branch predictor learns the floor's tree walk, "
          "which then costs a fraction of what it costs in an order it cannot learn.",
          ""]
    md += call_table(runs, lives)

    for prefix, (heading, without, text) in VARIANTS.items():
        md += ["", f"## {heading}", "", text, ""]
        md += variant_table(runs, variants[prefix], without)

    md += ["", "## The C++ wrapper against the C calls", "",
           "`hush::Int64`'s `try_get`, `set` and `add`, which tell a failure from every stored "
           "value (the key, the verified add, the stack cleared after a write), against the C "
           "call each is made of, on the same objects in the same iterations: ns per wrapper "
           "call vs ns per C call, and in brackets the paired ratio. The wrapper objects are "
           "the live variables of these figures.", ""]
    md += wrapper_table(runs, lives)

    md += ["", "## Targets", "",
           f"Ratios to the one-visit floor; at {live_label(LARGEST_LIVE)} live variables the "
           f"limit is the target plus {round((LARGE_SLACK - 1) * 100)} %. A target is met "
           "when both the paired ratio and the ratio to the separately measured "
           "`Floor1Visit` are within it: the paired one cannot drift, but at large live "
           "counts the library's half of each iteration evicts the floor's blocks and "
           "inflates the paired floor. *Own floor* is the ratio to the floor of as many "
           "visits as the call makes.", "",
           "| Figure | live | ns/op | paired floor ns | ratio (paired) | ratio to Floor1Visit "
           "| ratio to own floor | limit | verdict |",
           "|---|---|---|---|---|---|---|---|---|"]
    for figure, live, value, floor, ratio, solo, own, limit, ok in target_rows(runs, lives):
        md.append(f"| {figure} | {live_label(live)} | {fmt_ns(value)} | {fmt_ns(floor)} | "
                  f"{fmt_ratio(ratio)} | {fmt_ratio(solo)} | {fmt_ratio(own)} | "
                  f"≤ {limit:.3g}× | {verdict(ok)} |")

    md += ["", "## Reads from several threads", "",
           f"Distinct variables per thread, {live_label(TARGET_LIVE)} live; wall-clock ns per "
           "read over all threads together (the inverse of the total throughput).", "",
           "| threads | floor ns/read | GetHushData ns/read | ratio |", "|---|---|---|---|"]
    for threads in (1, 2, 4, 8):
        floor = ns(runs, f"FloorFromThreads/{TARGET_LIVE}/real_time/threads:{threads}")
        value = ns(runs, f"ReadsFromThreads/{TARGET_LIVE}/real_time/threads:{threads}")
        ratio = value / floor if value and floor else None
        md.append(f"| {threads} | {fmt_ns(floor)} | {fmt_ns(value)} | {fmt_ratio(ratio)} |")

    md += ["", "## Creation and release", "",
           "| Figure | live | result | target | verdict |", "|---|---|---|---|---|"]
    for live in lives:
        value = ns(runs, f"CreateReleasePair/{live}")
        allocs = counter(runs, f"CreateReleasePair/{live}", "allocs_per_op")
        note = f"{fmt_ns(value)} ns per pair ({allocs:g} blocks)" if value and allocs is not None \
            else fmt_ns(value)
        if live == TARGET_LIVE:
            target = f"≤ {PAIR_TARGET_NS:,.0f} ns"
            judged = verdict(None if value is None else value <= PAIR_TARGET_NS)
        else:
            target = judged = "—"
        md.append(f"| CreateHushData + ReleaseHushData | {live_label(live)} | {note} | "
                  f"{target} | {judged} |")
    bulk = sorted({int(m.group(1)) for name in runs
                   for m in [re.match(r"ReleaseHushDataAll/live:(\d+)", name)] if m})
    for live in bulk:
        value = ns(runs, f"ReleaseHushDataAll/live:{live}/iterations:1")
        ms = value / 1e6 if value else None
        ok = None if ms is None or live != LARGEST_LIVE else ms <= RELEASE_ALL_TARGET_MS
        md.append(f"| ReleaseHushDataAll | {live_label(live)} | "
                  f"{'—' if ms is None else f'{ms:,.1f} ms'} | ≤ {RELEASE_ALL_TARGET_MS:g} ms "
                  f"at {live_label(LARGEST_LIVE)} | {verdict(ok)} |")
        made = ns(runs, f"MemoryPerVariable/live:{live}/iterations:1")
        if made:
            md.append(f"| {live_label(live)} × CreateHushData in a row | {live_label(live)} | "
                      f"{made / 1e6:,.1f} ms ({made / live:,.0f} ns each) | — | — |")

    md += ["", "## Memory per live variable", ""]
    for live in bulk:
        name = f"MemoryPerVariable/live:{live}/iterations:1"
        heap = counter(runs, name, "heap_per_var")
        if heap is None:
            continue
        design = counter(runs, name, "design_per_var")
        ok = abs(heap / design - 1) <= MEMORY_SLACK if design else None
        md += [f"At {live_label(live)} live variables, counted around their creation:", "",
               "| Measure | bytes per variable |", "|---|---|",
               f"| Heap in use, allocator's own count (`mallinfo2`) | {heap:.1f} |",
               f"| Blocks handed out, as the allocator rounded them (`malloc_usable_size` + header) | "
               f"{counter(runs, name, 'chunk_per_var'):.1f} |",
               f"| Bytes requested | {counter(runs, name, 'requested_per_var'):.1f} |",
               f"| One variable's blocks (variable 88, three slots 16, index word 8, entry 24, "
               f"map node 48: {counter(runs, name, 'design_requested_per_var'):.0f} requested), "
               f"as the allocator rounds them | {design:.0f} |",
               "",
               f"Blocks per variable: {counter(runs, name, 'blocks_per_var'):g} "
               f"({counter(runs, name, 'object_blocks_per_var'):g} from `operator new`). "
               f"Heap to design: {heap / design:.3f} (target within ±10 %: {verdict(ok)}).", ""]

    allocs = [(name, entry.get("allocs_per_op")) for name, entry in runs.items()
              if name.split("/")[0] in CALLS]
    worst = max((a for _, a in allocs if a is not None), default=None)
    md += ["## Allocations in reads and writes", "",
           f"Largest `allocs_per_op` over every read, write and add figure: "
           f"{'—' if worst is None else f'{worst:g}'} "
           f"(target 0: {verdict(None if worst is None else worst == 0)}).", "",
           "![ns per call against live variables](results.svg)", ""]

    with open(md_path, "w") as stream:
        stream.write("\n".join(md))
    svg_plot(runs, lives, svg_path)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

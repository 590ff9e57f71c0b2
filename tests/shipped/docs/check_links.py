#!/usr/bin/env python3
"""Checks every relative link of the given Markdown files: the file it names exists, and
a #section it names is a heading of that file (as GitHub makes anchors of headings).
Prints each broken link and exits 1 if there is one.

Usage: check_links.py FILE.md...
"""
import os
import re
import sys

LINK = re.compile(r"\[[^\]]*\]\(([^)\s]+)\)")
FENCE = re.compile(r"^\s*(```|~~~)")


def lines_outside_code(path):
    inside = False
    with open(path, encoding="utf-8") as text:
        for line in text:
            if FENCE.match(line):
                inside = not inside
                continue
            if not inside:
                yield line


def anchor(heading):
    slug = heading.strip().lower()
    slug = re.sub(r"[^\w\- ]", "", slug)
    return slug.replace(" ", "-")


def anchors_of(path):
    found = set()
    for line in lines_outside_code(path):
        match = re.match(r"^#{1,6}\s+(.*?)\s*#*\s*$", line)
        if match:
            found.add(anchor(match.group(1)))
    return found


def main(files):
    broken = []
    for path in files:
        base = os.path.dirname(path)
        for line in lines_outside_code(path):
            # Inline code may show link-like text that is not a link.
            for target in LINK.findall(re.sub(r"`[^`]*`", "", line)):
                if re.match(r"^[a-z]+:", target):
                    continue  # a web address
                file_part, _, section = target.partition("#")
                linked = os.path.normpath(os.path.join(base, file_part)) if file_part else path
                if not os.path.exists(linked):
                    broken.append(f"{path}: '{target}' names no file")
                elif section and linked.endswith(".md") and section not in anchors_of(linked):
                    broken.append(f"{path}: '{target}' names no section of {linked}")
    for problem in broken:
        print(problem)
    return 1 if broken else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

#!/usr/bin/env python3
"""Copies the hand-written files of Resources/ (levels, scene files) into the
asset root, and removes from the asset root the files it copied last time
whose source has gone since.

  copy_resources.py RESOURCES_DIR ASSET_ROOT WORK_DIR

A hand-written file may not take the name of a generated one: the generated
names are listed in WORK_DIR/generated.txt, written by the other steps.
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from assetlib import fail, write_if_changed  # noqa: E402

SKIP = {"README.md"}


def main(argv):
    if len(argv) != 4:
        fail("usage: copy_resources.py RESOURCES_DIR ASSET_ROOT WORK_DIR")
    src, root, work = argv[1:]
    listing = os.path.join(work, "resources.txt")
    previous = set()
    if os.path.exists(listing):
        with open(listing) as f:
            previous = {line.strip() for line in f if line.strip()}

    generated = set()
    for name in ("images.txt", "sounds.txt", "fonts.txt"):
        path = os.path.join(work, name)
        if os.path.exists(path):
            with open(path) as f:
                generated.update(line.strip() for line in f if line.strip())

    copied = []
    if os.path.isdir(src):
        for base, dirs, files in os.walk(src):
            dirs.sort()
            for name in sorted(files):
                rel = os.path.relpath(os.path.join(base, name), src)
                if rel in SKIP or name.startswith("."):
                    continue
                if rel in generated:
                    fail("Resources/%s has the name of a generated asset; generated files are built from art/"
                         % rel)
                with open(os.path.join(base, name), "rb") as f:
                    write_if_changed(os.path.join(root, rel), f.read())
                copied.append(rel)

    for gone in sorted(previous - set(copied)):
        try:
            os.remove(os.path.join(root, gone))
        except FileNotFoundError:
            pass
    write_if_changed(listing, "".join(r + "\n" for r in copied))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

#!/usr/bin/env python3
"""Draws the game's desktop icon from art/icon/nibblebox.svg.in and a piece of art/sprites.

  build_icon.py ART_DIR OUT_DIR SIZE...

Writes OUT_DIR/scalable/apps/nibblebox.svg and OUT_DIR/<size>x<size>/apps/nibblebox.png for each
size, the layout of the hicolor icon theme. Files whose content did not change are left untouched.
"""

import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from assetlib import fail, fill_template, read_text, require_tool, svg_body, write_if_changed  # noqa: E402

# The piece that stands for the game: its ring reads even at 16 pixels.
SWEET = "Donut"


def main(argv):
    if len(argv) < 4:
        fail("usage: build_icon.py ART_DIR OUT_DIR SIZE...")
    art_dir, out = argv[1], argv[2]
    try:
        sizes = [int(s) for s in argv[3:]]
    except ValueError:
        fail("build_icon.py: sizes are whole numbers of pixels, not %s" % " ".join(argv[3:]))
    rsvg = require_tool("rsvg-convert")

    template = os.path.join(art_dir, "icon", "nibblebox.svg.in")
    sprite = os.path.join(art_dir, "sprites", SWEET + ".svg")
    svg = fill_template(read_text(template), {"sweet": svg_body(read_text(sprite), sprite)}, template)
    svg_path = os.path.join(out, "scalable", "apps", "nibblebox.svg")
    write_if_changed(svg_path, svg)

    for size in sizes:
        result = subprocess.run([rsvg, "--format", "png", "--width", str(size), "--height", str(size), svg_path],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        if result.returncode != 0:
            fail("rsvg-convert could not draw %s at %d pixels: %s"
                 % (svg_path, size, result.stderr.decode(errors="replace").strip()))
        write_if_changed(os.path.join(out, "%dx%d" % (size, size), "apps", "nibblebox.png"), result.stdout)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

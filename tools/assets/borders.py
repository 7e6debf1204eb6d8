"""Draws the board frame pieces "res/Grids/Tile_<value>@3x.png".

The play scene puts one piece centred on every corner point of the board whose
four neighbouring cells give a value of 1 to 15 (top-left 1, top-right 2,
bottom-left 4, bottom-right 8), except 6 and 9, the two diagonal pairs, for
which it draws nothing. Each piece is the size of those four cells (192 by 216)
and holds the frame, a band of one colour just outside the cells: the bands
along the whole of each edge that starts at its corner, and a rounded cap
around the corner itself. Because every piece draws its edges over their full
length, an edge that ends on a diagonal corner is still drawn whole by the
piece at its other end, and where pieces overlap they paint the same opaque
colour, so any board shape gets a closed outline.
"""

import os

from assetlib import fail, fill_template, read_text

CELL_W, CELL_H = 96, 108
VALUES = [v for v in range(1, 16) if v not in (6, 9)]

TOP_LEFT, TOP_RIGHT, BOTTOM_LEFT, BOTTOM_RIGHT = 1, 2, 4, 8


def read_style(art_dir):
    path = os.path.join(art_dir, "grids", "border-style.txt")
    style = {}
    for number, line in enumerate(read_text(path).splitlines(), 1):
        line = line.strip()
        if not line or line.startswith("#"):
            continue
        parts = line.split()
        if len(parts) != 2:
            fail("%s:%d: expected 'name value'" % (path, number))
        style[parts[0]] = parts[1]
    try:
        width = int(style["width"])
        colour = style["colour"]
    except (KeyError, ValueError):
        fail("%s: needs 'colour' and an integer 'width'" % path)
    if not 1 <= width <= CELL_W // 2:
        fail("%s: width must be 1 to %d" % (path, CELL_W // 2))
    return colour, width


def border_svg(art_dir, value):
    colour, w = read_style(art_dir)
    cx, cy = CELL_W, CELL_H  # the corner point inside the piece
    cells = {  # quadrant -> rectangle of that cell in the piece (y grows downwards)
        TOP_LEFT: (0, 0), TOP_RIGHT: (cx, 0),
        BOTTOM_LEFT: (0, cy), BOTTOM_RIGHT: (cx, cy),
    }
    filled = {q: bool(value & q) for q in cells}

    empty = ['<rect x="%d" y="%d" width="%d" height="%d"/>' % (x, y, CELL_W, CELL_H)
             for q, (x, y) in cells.items() if not filled[q]]

    bands = []
    # Vertical edges (above and below the corner) and horizontal edges (left
    # and right of it): a band lies on the empty side of an edge whose two
    # cells differ.
    for a, b, y in ((TOP_LEFT, TOP_RIGHT, 0), (BOTTOM_LEFT, BOTTOM_RIGHT, cy)):
        if filled[a] != filled[b]:
            x = cx - w if filled[b] else cx
            bands.append('<rect x="%d" y="%d" width="%d" height="%d"/>' % (x, y, w, CELL_H))
    for a, b, x in ((TOP_LEFT, BOTTOM_LEFT, 0), (TOP_RIGHT, BOTTOM_RIGHT, cx)):
        if filled[a] != filled[b]:
            y = cy - w if filled[b] else cy
            bands.append('<rect x="%d" y="%d" width="%d" height="%d"/>' % (x, y, CELL_W, w))
    # The rounded cap: every point of the empty cells within the band's width of
    # the corner belongs to the frame.
    bands.append('<circle cx="%d" cy="%d" r="%d"/>' % (cx, cy, w))

    template = os.path.join(art_dir, "grids", "border.svg.in")
    return fill_template(read_text(template), {
        "width": w, "colour": colour,
        "emptyCells": "".join(empty), "bands": "\n    ".join(bands),
    }, template)

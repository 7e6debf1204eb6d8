#!/usr/bin/env python3
"""Composes a sample board from the built images, the way the play scene lays
them out, to check the cell and frame pieces on a shape with holes.

  compose_board.py ASSET_ROOT OUT.png [SHAPE_FILE]

SHAPE_FILE has nine lines of nine characters, the top row first: '1' is a
cell, '0' a hole. Without it a shape with holes, notches and diagonal corners
is used. Pieces are dealt in a fixed pattern so the picture is the same on
every run.
"""

import os
import sys

from PIL import Image

CELL_W, CELL_H = 96, 108
SWEETS = ["Croissant", "Cupcake", "Danish", "Donut", "Macaroon", "SugarCookie"]

SAMPLE = [  # top row first
    "001111100",
    "011111110",
    "111010111",
    "110111011",
    "111101111",
    "110111011",
    "111010111",
    "011111110",
    "101101101",
]


def load(root, rel, cache={}):
    if rel not in cache:
        cache[rel] = Image.open(os.path.join(root, rel)).convert("RGBA")
    return cache[rel]


def compose(root, rows, background=None):
    # cells[c][r] with row 0 at the bottom, as in the game
    cells = [[rows[8 - r][c] == "1" for r in range(9)] for c in range(9)]
    margin = 60
    w, h = 9 * CELL_W + 2 * margin, 9 * CELL_H + 2 * margin
    if background and os.path.exists(os.path.join(root, background)):
        bg = load(root, background)
        board = bg.crop(((bg.width - w) // 2, (bg.height - h) // 2,
                         (bg.width + w) // 2, (bg.height + h) // 2)).copy()
    else:
        board = Image.new("RGBA", (w, h), (255, 228, 240, 255))

    def put(im, cx, cy):  # centre in board coordinates, y up
        x = margin + cx - im.width // 2
        y = margin + (9 * CELL_H - cy) - im.height // 2
        board.alpha_composite(im, (x, y))

    def has(c, r):
        return 0 <= c <= 8 and 0 <= r <= 8 and cells[c][r]

    for r in range(10):
        for c in range(10):
            if c <= 8 and r <= 8 and cells[c][r]:
                put(load(root, "res/Grids/Tile@3x.png"), c * CELL_W + CELL_W // 2, r * CELL_H + CELL_H // 2)
            value = (has(c - 1, r) * 1 + has(c, r) * 2 + has(c - 1, r - 1) * 4 + has(c, r - 1) * 8)
            if value not in (0, 6, 9):
                put(load(root, "res/Grids/Tile_%d@3x.png" % value), c * CELL_W, r * CELL_H)
    for r in range(9):
        for c in range(9):
            if cells[c][r]:
                kind = SWEETS[(c * 5 + r * 2 + (c * r) % 3) % 6]
                name = "res/Sprites/%s%s@3x.png" % (kind, "-Highlighted" if (c, r) == (4, 3) else "")
                put(load(root, name), c * CELL_W + CELL_W // 2, r * CELL_H + CELL_H // 2)
    return board


def main(argv):
    if len(argv) not in (3, 4):
        print(__doc__, file=sys.stderr)
        return 2
    rows = SAMPLE
    if len(argv) == 4:
        with open(argv[3]) as f:
            rows = [line.strip() for line in f if line.strip()]
        if len(rows) != 9 or any(len(r) != 9 or set(r) - {"0", "1"} for r in rows):
            print("%s: need nine lines of nine 0s and 1s" % argv[3], file=sys.stderr)
            return 1
    compose(argv[1], rows, "creator/BackgroundGame.png").save(argv[2])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

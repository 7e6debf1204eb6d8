#!/usr/bin/env python3
"""Draws every image of the game on one page with its name, grouped as in the
catalogue, plus a sample board composed from the cell and frame pieces.

  contact_sheet.py ASSET_ROOT WORK_DIR OUT.png
"""

import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from assetlib import fail, require_pil, write_if_changed  # noqa: E402

require_pil()
from PIL import Image, ImageDraw, ImageFont  # noqa: E402

import compose_board  # noqa: E402

PAGE_W = 2200
CELL_W, CELL_H = 200, 236
BOX = 180
BG = (252, 246, 255, 255)
INK = (80, 56, 110, 255)


def checker(w, h):
    im = Image.new("RGBA", (w, h), (236, 230, 242, 255))
    d = ImageDraw.Draw(im)
    for y in range(0, h, 12):
        for x in range((y // 12) % 2 * 12, w, 24):
            d.rectangle([x, y, x + 11, y + 11], fill=(222, 214, 232, 255))
    return im


def thumb(path, box):
    im = Image.open(path).convert("RGBA")
    scale = min(box / im.width, box / im.height, 1.5)
    size = (max(1, round(im.width * scale)), max(1, round(im.height * scale)))
    return im.resize(size, Image.LANCZOS), im.size


def main(argv):
    if len(argv) != 4:
        fail("usage: contact_sheet.py ASSET_ROOT WORK_DIR OUT.png")
    root, work, out = argv[1:]
    with open(os.path.join(work, "images.json")) as f:
        listing = json.load(f)
    font_path = os.path.join(root, "res", "CarterOne.ttf")
    title_path = os.path.join(root, "res", "PUSAB.ttf")
    small = ImageFont.truetype(font_path, 15)
    heading = ImageFont.truetype(title_path, 44)

    groups = []
    for e in listing:
        for name, items in groups:
            if name == e["group"]:
                items.append(e)
                break
        else:
            groups.append((e["group"], [e]))

    per_row = PAGE_W // CELL_W
    board = compose_board.compose(root, compose_board.SAMPLE, "creator/BackgroundGame.png")
    board = board.resize((board.width * 2 // 3, board.height * 2 // 3), Image.LANCZOS)

    height = 90
    for _, items in groups:
        height += 70 + ((len(items) + per_row - 1) // per_row) * CELL_H
    height += 70 + board.height + 40

    page = Image.new("RGBA", (PAGE_W, height), BG)
    draw = ImageDraw.Draw(page)
    draw.text((30, 20), "Nibblebox art", font=heading, fill=INK)
    y = 90
    for group, items in groups:
        draw.text((30, y + 10), group, font=heading, fill=INK)
        y += 70
        for i, e in enumerate(items):
            x0 = (i % per_row) * CELL_W
            y0 = y + (i // per_row) * CELL_H
            im, size = thumb(e["png"], BOX)
            page.paste(checker(BOX, BOX), (x0 + 10, y0))
            page.alpha_composite(im, (x0 + 10 + (BOX - im.width) // 2, y0 + (BOX - im.height) // 2))
            label = e["frame"] if not e["file"] else e["name"]
            words = []
            for w in label.replace("/", "/ ").split(" "):
                while draw.textlength(w, font=small) > CELL_W - 8:  # break a long name anywhere
                    cut = len(w) - 1
                    while cut > 1 and draw.textlength(w[:cut], font=small) > CELL_W - 8:
                        cut -= 1
                    words.append(w[:cut])
                    w = w[cut:]
                words.append(w)
            lines, line = [], ""
            for w in words:
                if line and draw.textlength(line + w, font=small) > CELL_W - 8:
                    lines.append(line)
                    line = ""
                line += w
            lines.append(line + "  %dx%d" % size if draw.textlength(line + "  %dx%d" % size, font=small) < CELL_W - 8
                         else line)
            if not lines[-1].endswith("%dx%d" % size):
                lines.append("%dx%d" % size)
            for k, text in enumerate(lines[:3]):
                draw.text((x0 + 10, y0 + BOX + 4 + k * 17), text, font=small, fill=INK)
        y += ((len(items) + per_row - 1) // per_row) * CELL_H
    draw.text((30, y + 10), "Sample board with holes (cells, frame pieces, one highlighted piece)", font=heading, fill=INK)
    y += 70
    page.alpha_composite(board, (30, y))

    import io
    data = io.BytesIO()
    page.convert("RGB").save(data, format="PNG", compress_level=6)
    write_if_changed(out, data.getvalue())
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

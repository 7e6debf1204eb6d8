"""Every image of the game: where it goes in the asset root, which drawing in
art/ it comes from, and whether the texture sheet holds it as a frame.

An entry is a dict:
  name   the file's path in the asset root, or for a sheet-only frame its frame name
  svg    the SVG text to rasterise (read from art/, templates filled in)
  file   True when the image is written into the asset root as a file
  frame  the frame name in GameTextures.plist, or None
  group  heading on the contact sheet
"""

import os

from assetlib import fail, fill_template, read_text, svg_body
import borders

SWEETS = ["Croissant", "Cupcake", "Danish", "Donut", "Macaroon", "SugarCookie"]


class Catalogue:
    def __init__(self, art_dir):
        self.art = art_dir
        self.entries = []
        self.sources = set()

    def read(self, rel):
        path = os.path.join(self.art, rel)
        self.sources.add(rel)
        return read_text(path)

    def body(self, rel):
        return svg_body(self.read(rel), os.path.join(self.art, rel))

    def template(self, rel, **values):
        return fill_template(self.read(rel), values, os.path.join(self.art, rel))

    def add(self, name, svg, group, file=True, frame=None):
        if any(e["name"] == name for e in self.entries):
            fail("image %s is listed twice" % name)
        self.entries.append({"name": name, "svg": svg, "file": file, "frame": frame, "group": group})


def build(art_dir):
    c = Catalogue(art_dir)

    # Pieces: the plain image is loaded from its file; the highlighted one is
    # both a file (menus) and a sheet frame (selection, mission panels).
    for kind in SWEETS:
        body = c.body("sprites/%s.svg" % kind)
        c.add("res/Sprites/%s@3x.png" % kind, c.template("sprites/sweet.svg.in", body=body), "Pieces")
        c.add("res/Sprites/%s-Highlighted@3x.png" % kind,
              c.template("sprites/sweet-highlighted.svg.in", body=body), "Pieces",
              frame="%s-Highlighted@3x.png" % kind)

    # Board: one cell image and the thirteen frame pieces.
    c.add("res/Grids/Tile@3x.png", c.read("grids/Tile.svg"), "Board")
    c.sources.update({"grids/border.svg.in", "grids/border-style.txt"})
    for value in borders.VALUES:
        c.add("res/Grids/Tile_%d@3x.png" % value, borders.border_svg(art_dir, value), "Board")

    add_effects(c)
    add_badges(c)
    add_ui(c)
    return c


def add_effects(c):
    for n in (1, 2, 3):
        c.add("creator/MatchCircle%d.png" % n, c.read("effects/MatchCircle%d.svg" % n), "Effects")


# Achievement badges: 24 for chains (four tiers of each kind, the kind's piece
# on a medal of the tier's metal), then three for play time and three for moves.
TIERS = [  # rim, face, ribbon
    ("#c98b5a", "#f6d3b4", "#e58f6b"),   # bronze
    ("#9aa7b8", "#eef2f7", "#7fa6d6"),   # silver
    ("#d9a520", "#fff0b3", "#f2b632"),   # gold
    ("#8a5fd0", "#f1e6ff", "#b07cf0"),   # candy crown (the rarest)
]


def add_badges(c):
    number = 1
    for kind in SWEETS:
        body = c.body("sprites/%s.svg" % kind)
        for tier in range(4):
            add_badge(c, number, tier, '<svg x="26" y="22" width="68" height="76" viewBox="0 0 96 108">%s</svg>' % body)
            number += 1
    for icon in ("clock", "moves"):
        art = c.body("badges/%s.svg" % icon)
        for tier in range(1, 4):
            add_badge(c, number, tier, '<svg x="24" y="22" width="72" height="72" viewBox="0 0 100 100">%s</svg>' % art)
            number += 1


def add_badge(c, number, tier, icon):
    rim, face, ribbon = TIERS[tier]
    gems = "".join('<circle cx="%d" cy="14" r="5" fill="%s" stroke="#ffffff" stroke-width="2"/>' % (60 + (i - tier / 2) * 14, rim)
                   for i in range(tier + 1))
    svg = c.template("badges/badge.svg.in", rim=rim, face=face, ribbon=ribbon, icon=icon, gems=gems, id=number)
    c.add("AchievementBadge%d.png" % number, svg, "Achievement badges", file=False,
          frame="AchievementBadge%d.png" % number)


def add_ui(c):
    ui_dir = os.path.join(c.art, "ui")
    if not os.path.isdir(ui_dir):
        return
    for root, _, files in sorted(os.walk(ui_dir)):
        for f in sorted(files):
            if not f.endswith(".svg"):
                continue
            rel = os.path.relpath(os.path.join(root, f), c.art)
            # art/ui/<folder>/<name>.svg becomes <folder>/<name>.png; the folder
            # is the asset-root folder the game loads it from.
            out = os.path.relpath(os.path.join(root, f[:-4] + ".png"), ui_dir)
            c.add(out, c.read(rel), "Screens")

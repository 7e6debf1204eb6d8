"""Every image of the game: where it goes in the asset root, which drawing in
art/ it comes from, and whether the texture sheet holds it as a frame.

An entry is a dict:
  name   the file's path in the asset root, or for a sheet-only frame its frame name
  svg    the SVG text to rasterise (read from art/, templates filled in)
  file   True when the image is written into the asset root as a file
  frame  the frame name in GameTextures.plist, or None
  group  heading on the contact sheet
"""

import math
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


# The button colours: main, light top, dark base.
COLOURS = {
    "green": ("#4fc482", "#8ee8b0", "#2f9a5e"),
    "coral": ("#f26d7d", "#ffa6b0", "#c94657"),
    "blue": ("#4fa6ee", "#94d1ff", "#2f78c0"),
    "pink": ("#f07cba", "#ffb3dc", "#c2508e"),
    "orange": ("#f6a23a", "#ffd07f", "#c97818"),
    "purple": ("#9c78e0", "#c9b0ff", "#6f4eb4"),
    "social": ("#5b7fd6", "#9db6f5", "#3a5aab"),
    "grey": ("#a69fb3", "#d3cede", "#7a7388"),
    "mint": ("#5ccfb0", "#a5f0dc", "#2f9e82"),
    "gold": ("#f2c23a", "#ffe48a", "#c7921a"),
}

# Round buttons: file, colour, icon.
ROUND_BUTTONS = [
    ("creator/ButtonOK.png", "green", "check"),
    ("creator/ButtonCancel.png", "coral", "cross"),
    ("creator/ButtonNext.png", "blue", "next"),
    ("creator/ButtonBack.png", "blue", "back"),
    ("creator/ButtonPause.png", "pink", "pause"),
    ("creator/ButtonShuffle.png", "orange", "shuffle"),
    ("creator/ButtonSettings.png", "purple", "gear"),
    ("creator/ButtonAchievements.png", "purple", "trophy"),
    ("creator/ButtonLeaderboard.png", "purple", "podium"),
    ("creator/ButtonRate.png", "orange", "star"),
    ("res/ButtonMoreGames.png", "blue", "games"),
    ("creator/ButtonSoundOn.png", "green", "soundon"),
    ("res/ButtonSoundOff.png", "grey", "soundoff"),
    ("creator/ButtonInvite.png", "social", "invite"),
    ("creator/ButtonShare.png", "social", "share"),
    ("creator/ButtonHome.png", "blue", "home"),
    ("creator/ButtonRetry.png", "orange", "retry"),
    ("creator/ButtonPlay.png", "green", "play"),
]

# Wide buttons that carry a title written by the game: file, colour, icon or None, width.
PILL_BUTTONS = [
    ("creator/ButtonWide.png", "purple", None, 440),
    ("creator/ButtonWideGreen.png", "green", None, 440),
    ("creator/ButtonGet.png", "orange", "star", 440),
    ("creator/ButtonSocialLogin.png", "social", "person", 560),
    ("creator/ButtonSkip.png", "grey", "next", 440),
]

# Level buttons of the four worlds (world 1's look is the scene file's).
WORLD_COLOURS = ["pink", "mint", "blue", "gold"]

# Panels: file, header colour, width, height, header height.
PANELS = [
    ("creator/PanelMission.png", "pink", 860, 1000, 170),
    ("creator/PanelPause.png", "blue", 860, 820, 170),
    ("creator/PanelGameOver.png", "purple", 900, 1150, 190),
    ("creator/PanelAchievement.png", "gold", 860, 760, 170),
    ("creator/PanelLevelLocked.png", "grey", 760, 560, 150),
    ("creator/PanelTutorial.png", "mint", 920, 1240, 170),
]


def icon(c, name, shadow=False):
    body = c.body("ui/icons/%s.svg" % name)
    if shadow:
        body = body.replace("#ffffff", "#000000")
    return body


def add_buttons(c):
    for out, colour, icon_name in ROUND_BUTTONS:
        main, light, dark = COLOURS[colour]
        c.add(out, c.template("ui/button-round.svg.in", colour=main, light=light, dark=dark,
                              icon=icon(c, icon_name), iconShadow=icon(c, icon_name, True)), "Buttons")
    for out, colour, icon_name, width in PILL_BUTTONS:
        main, light, dark = COLOURS[colour]
        art = ""
        if icon_name:
            art = ('<g transform="translate(34 23) scale(0.9)"><g transform="translate(2 4)" opacity="0.25">%s</g>%s</g>'
                   % (icon(c, icon_name, True), icon(c, icon_name)))
        c.add(out, c.template("ui/button-pill.svg.in", width=width, inner=width - 12, gloss=width - 80,
                              colour=main, light=light, dark=dark, icon=art), "Buttons")
    for world, colour in enumerate(WORLD_COLOURS, 1):
        main, light, dark = COLOURS[colour]
        c.add("creator/ButtonWorld%02dLevel.png" % world,
              c.template("ui/button-level.svg.in", colour=main, light=light, dark=dark), "Buttons")


def add_panels(c):
    for out, colour, w, h, band in PANELS:
        main, light, _ = COLOURS[colour]
        scallops = []
        x, right = 20, w - 20
        step = (right - x) / round((right - x) / 44)
        while x < right - 1:
            scallops.append("Q%.1f %d %.1f %d" % (x + step / 2, band + 26, x + step, band))
            x += step
        c.add(out, c.template("ui/panel.svg.in", width=w, height=h, innerW=w - 40, innerH=h - 54,
                              innerW2=w - 62, innerH2=h - 76, band=band, bandTop=20, right=right,
                              scallops=" ".join(scallops), glossW=w - 120, colour=main, light=light),
              "Panels")


# Screen backgrounds: file, top colour, bottom colour, sprinkle colour.
BACKGROUNDS = [
    ("creator/BackgroundGame.png", "#e9dcff", "#ffe1ef", "#b07cf0"),
    ("creator/BackgroundMenu.png", "#d6ecff", "#ffe1ef", "#f07cba"),
    # map sections stack vertically, so they keep one colour from top to bottom
    ("creator/BackgroundMap01.png", "#ffe6ee", "#ffe6ee", "#f07cba"),
    ("creator/BackgroundMap02.png", "#e2f7ec", "#e2f7ec", "#5ccfb0"),
    ("creator/BackgroundMap03.png", "#e2efff", "#e2efff", "#4fa6ee"),
]

# Main-menu world buttons: world, card colour, the sweet it shows.
WORLDS = [(1, "pink", "Cupcake"), (2, "mint", "Macaroon"), (3, "blue", "Donut"), (4, "purple", None)]


def map_path(colour):
    """A winding candy road down the world map, behind the level buttons. It
    leaves the bottom edge where and as it enters the top, so sections stack.
    Its ends run straight on past the edges, so the road is cut by the edge of
    the image, not squarely across, and two sections join without a notch."""
    road = "M940 -320 L540 0 C140 320 140 640 540 960 C940 1280 940 1600 540 1920 L140 2240"
    return ('<path d="%s" fill="none" stroke="#ffffff" stroke-width="120" opacity="0.7"/>'
            '<path d="%s" fill="none" stroke="%s" stroke-width="12" opacity="0.35"/>'
            % (road, road, colour))


def add_screens(c):
    for out, top, bottom, dots in BACKGROUNDS:
        extra = map_path(dots) if "Map" in out else ""
        c.add(out, c.template("ui/background.svg.in", top=top, bottom=bottom, dots=dots, extra=extra), "Screens")
    for world, colour, sweet in WORLDS:
        main, light, dark = COLOURS[colour]
        art = c.body("sprites/%s.svg" % sweet) if sweet else c.body("ui/question.svg")
        c.add("creator/World%02d.png" % world,
              c.template("ui/worldcard.svg.in", colour=main, light=light, dark=dark,
                         art='<svg x="130" y="110" width="360" height="405" viewBox="0 0 96 108">%s</svg>' % art),
              "Screens")
    # The splash: the menu sky, the title and the six sweets in a ring.
    title = c.body("ui/creator/Title.svg")
    ring = []
    for i, kind in enumerate(SWEETS):
        a = math.radians(-90 + i * 60)
        x, y = 540 + 300 * math.cos(a) - 96, 1180 + 300 * math.sin(a) - 108
        ring.append('<svg x="%.0f" y="%.0f" width="192" height="216" viewBox="0 0 96 108">%s</svg>'
                    % (x, y, c.body("sprites/%s.svg" % kind)))
    extra = ('<svg x="90" y="420" width="900" height="340" viewBox="0 0 900 340">%s</svg>%s'
             % (title, "".join(ring)))
    # Opaque and the first thing drawn: a JPEG, which decodes in a third of a PNG's time.
    c.add("res/slashscreen.jpg", c.template("ui/background.svg.in", top="#d6ecff", bottom="#ffe1ef",
                                            dots="#f07cba", extra=extra), "Screens")


def add_ui(c):
    add_buttons(c)
    add_panels(c)
    add_screens(c)
    ui_dir = os.path.join(c.art, "ui")
    for root, _, files in sorted(os.walk(ui_dir)):
        top = os.path.relpath(root, ui_dir).split(os.sep)[0]
        if top not in ("creator", "res"):
            continue
        for f in sorted(files):
            if not f.endswith(".svg"):
                continue
            rel = os.path.relpath(os.path.join(root, f), c.art)
            # art/ui/<folder>/<name>.svg becomes <folder>/<name>.png; the folder
            # is the asset-root folder the game loads it from.
            out = os.path.relpath(os.path.join(root, f[:-4] + ".png"), ui_dir)
            c.add(out, c.read(rel), "Screens" if "Sprites" in out or "Title" in out else "Pieces of screens")

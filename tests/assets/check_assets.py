#!/usr/bin/env python3
"""Checks the built asset root: every asset the game loads by name is there,
every texture-sheet frame it looks up is in GameTextures.plist, every image,
sound and font loads, the board frame pieces close around any board shape,
and a rebuild from art/ gives the same bytes.

  check_assets.py ASSET_ROOT SOURCE_DIR [Class.test_name ...]
"""

import os
import plistlib
import re
import subprocess
import sys
import tempfile
import unittest
import wave

ROOT = SOURCE = None
SWEETS = ["Croissant", "Cupcake", "Danish", "Donut", "Macaroon", "SugarCookie"]
# Frames the game looks up in the texture sheet: the selection and the mission
# panels' collectable pieces, and the badge of each of the 30 achievements.
FRAMES = ["%s-Highlighted@3x.png" % k for k in SWEETS] + ["AchievementBadge%d.png" % n for n in range(1, 31)]
CELL_W, CELL_H = 96, 108

from PIL import Image, ImageFont  # noqa: E402


def required_files():
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "required_assets.txt")
    with open(path) as f:
        return [line.strip() for line in f if line.strip() and not line.startswith("#")]


def parse_pair(text, pattern):
    m = re.fullmatch(pattern, text)
    if not m:
        raise AssertionError("malformed geometry string %r" % text)
    return tuple(int(g) for g in m.groups())


class AssetRoot(unittest.TestCase):
    def test_every_named_asset_exists(self):
        missing = [n for n in required_files() if not os.path.isfile(os.path.join(ROOT, n))]
        self.assertEqual(missing, [], "missing from %s" % ROOT)

    def test_every_image_and_font_loads(self):
        broken = []
        for base, _, files in os.walk(ROOT):
            for name in files:
                path = os.path.join(base, name)
                try:
                    if name.endswith((".png", ".jpg")):
                        with Image.open(path) as im:
                            im.load()
                            if im.width < 1 or im.height < 1:
                                broken.append(path + ": empty")
                    elif name.endswith(".ttf"):
                        font = ImageFont.truetype(path, 40)
                        if font.getbbox("0123456789 Level")[2] <= 0:
                            broken.append(path + ": draws nothing")
                except Exception as e:  # any failure to decode is the finding
                    broken.append("%s: %s" % (path, e))
        self.assertEqual(broken, [])

    def test_pieces_fit_the_cell(self):
        # The highlighted frame is drawn as a child centred on the piece, so it
        # must have the piece's size to cover it exactly.
        for kind in SWEETS:
            for suffix in ("", "-Highlighted"):
                with Image.open(os.path.join(ROOT, "res/Sprites/%s%s@3x.png" % (kind, suffix))) as im:
                    self.assertEqual(im.size, (CELL_W, CELL_H), kind + suffix)
                    self.assertEqual(im.mode, "RGBA")
        with Image.open(os.path.join(ROOT, "res/Grids/Tile@3x.png")) as im:
            self.assertEqual(im.size, (CELL_W, CELL_H))

    def test_sounds_decode(self):
        for name, longest in (("Tap", 0.2), ("Chomp", 0.5), ("Scrape", 0.5)):
            with wave.open(os.path.join(ROOT, "Sounds/%s.wav" % name)) as w:
                seconds = w.getnframes() / w.getframerate()
                self.assertEqual((w.getframerate(), w.getsampwidth()), (44100, 2), name)
                self.assertTrue(0.02 < seconds <= longest, "%s lasts %.3f s" % (name, seconds))
                frames = w.readframes(w.getnframes())
                self.assertGreater(max(abs(int.from_bytes(frames[i:i + 2], "little", signed=True))
                                       for i in range(0, len(frames), 2)), 3000, name + " is silent")

    def test_music_is_a_seamless_loop_of_thirty_seconds_or_more(self):
        with tempfile.TemporaryDirectory() as tmp:
            out = os.path.join(tmp, "music.wav")
            subprocess.run(["lame", "--quiet", "--decode", os.path.join(ROOT, "Sounds/BackgroundMusic.mp3"), out],
                           check=True)
            with wave.open(out) as w:
                rate, channels = w.getframerate(), w.getnchannels()
                n = w.getnframes()
                self.assertGreaterEqual(n / rate, 30.0)
                data = w.readframes(n)

        def sample(i):  # first channel of frame i
            j = i * channels * 2
            return int.from_bytes(data[j:j + 2], "little", signed=True)
        # Across the loop point the wave moves no more than it does inside the
        # tune: no jump (click) and no stretch of silence (gap).
        jump = abs(sample(n - 1) - sample(0))
        typical = sorted(abs(sample(i + 1) - sample(i)) for i in range(0, n - 1, 97))
        self.assertLessEqual(jump, typical[int(len(typical) * 0.99)] + 64)
        edge = [abs(sample(i)) for i in list(range(0, rate // 20)) + list(range(n - rate // 20, n))]
        self.assertGreater(max(edge), 200, "silence at the loop point")


class TextureSheet(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with open(os.path.join(ROOT, "GameTextures.plist"), "rb") as f:
            cls.plist = plistlib.load(f)
        cls.sheet = Image.open(os.path.join(ROOT, "GameTextures.png"))

    def test_index_format(self):
        meta = self.plist["metadata"]
        self.assertEqual(meta["format"], 2)
        self.assertEqual(meta["textureFileName"], "GameTextures.png")
        self.assertEqual(parse_pair(meta["size"], r"\{(\d+),(\d+)\}"), self.sheet.size)

    def test_every_looked_up_frame_is_there_inside_the_sheet_and_apart(self):
        frames = self.plist["frames"]
        self.assertEqual([f for f in FRAMES if f not in frames], [])
        rects = []
        for name, f in frames.items():
            x, y, w, h = parse_pair(f["frame"], r"\{\{(\d+),(\d+)\},\{(\d+),(\d+)\}\}")
            self.assertIs(f["rotated"], False, name)
            self.assertEqual(f["offset"], "{0,0}", name)
            self.assertEqual(parse_pair(f["sourceSize"], r"\{(\d+),(\d+)\}"), (w, h), name)
            self.assertEqual(parse_pair(f["sourceColorRect"], r"\{\{(\d+),(\d+)\},\{(\d+),(\d+)\}\}"),
                             (0, 0, w, h), name)
            self.assertTrue(x + w <= self.sheet.width and y + h <= self.sheet.height, name)
            for other, (ox, oy, ow, oh) in rects:
                self.assertFalse(x < ox + ow and ox < x + w and y < oy + oh and oy < y + h,
                                 "%s overlaps %s" % (name, other))
            rects.append((name, (x, y, w, h)))

    def test_sheet_frames_match_the_files(self):
        # The highlighted piece on the sheet is the same picture as its file.
        for kind in SWEETS:
            name = "%s-Highlighted@3x.png" % kind
            x, y, w, h = parse_pair(self.plist["frames"][name]["frame"], r"\{\{(\d+),(\d+)\},\{(\d+),(\d+)\}\}")
            with Image.open(os.path.join(ROOT, "res/Sprites", name)) as im:
                self.assertEqual(self.sheet.convert("RGBA").crop((x, y, x + w, y + h)).tobytes(),
                                 im.convert("RGBA").tobytes(), name)


class BoardFrame(unittest.TestCase):
    """The frame pieces, laid out as the play scene does, close around every board
    shape whose cells each touch another along a side (a cell that touches the
    rest only at corners can never be swapped, so no level has one)."""

    SHAPES = {
        "holes and notches": ["001111100", "011111110", "111010111", "110111011", "111101111",
                              "110111011", "111010111", "011111110", "101101101"],
        # blocks that meet only at a corner: the pieces there draw nothing
        "blocks meeting at corners": ["110000011", "110000011", "001100110", "001100110", "000011000",
                                      "000011000", "001100110", "001100110", "110000011"],
        "one cell": ["000000000"] * 4 + ["000010000"] + ["000000000"] * 4,
        "full": ["111111111"] * 9,
    }

    def frame_layer(self, rows):
        cells = [[rows[8 - r][c] == "1" for r in range(9)] for c in range(9)]
        m = 60
        layer = Image.new("RGBA", (9 * CELL_W + 2 * m, 9 * CELL_H + 2 * m), (0, 0, 0, 0))

        def has(c, r):
            return 0 <= c <= 8 and 0 <= r <= 8 and cells[c][r]
        for r in range(10):
            for c in range(10):
                v = has(c - 1, r) + 2 * has(c, r) + 4 * has(c - 1, r - 1) + 8 * has(c, r - 1)
                if v in (0, 6, 9):
                    continue
                with Image.open(os.path.join(ROOT, "res/Grids/Tile_%d@3x.png" % v)) as im:
                    im = im.convert("RGBA")
                    self.assertEqual((im.width % 2, im.height % 2), (0, 0), "piece %d cannot be centred" % v)
                    layer.alpha_composite(im, (m + c * CELL_W - im.width // 2,
                                               m + (9 - r) * CELL_H - im.height // 2))
        return cells, layer, m

    def test_frame_closes_and_never_covers_a_cell(self):
        for label, rows in self.SHAPES.items():
            cells, layer, m = self.frame_layer(rows)
            alpha = layer.getchannel("A")

            def px(x, y):  # the pixel [x, x+1) by [y, y+1) of the board, y up
                return alpha.getpixel((m + x, m + 9 * CELL_H - 1 - y))

            def filled(c, r):
                return 0 <= c <= 8 and 0 <= r <= 8 and cells[c][r]
            gaps, over = [], []
            for c in range(-1, 10):
                for r in range(-1, 10):
                    if filled(c, r):
                        for x in range(c * CELL_W + 1, (c + 1) * CELL_W - 1, 5):
                            for y in range(r * CELL_H + 1, (r + 1) * CELL_H - 1, 5):
                                if px(x, y):
                                    over.append((c, r))
                        continue
                    # An empty cell: along each side it shares with a cell,
                    # the frame runs just outside that cell, end to end.
                    for dc, dr in ((1, 0), (-1, 0), (0, 1), (0, -1)):
                        if not filled(c + dc, r + dr):
                            continue
                        for t in range(0, 96 if dr else 108, 3):
                            if dc:
                                x = (c + 1) * CELL_W - 3 if dc == 1 else c * CELL_W + 2
                                y = r * CELL_H + t
                            else:
                                x = c * CELL_W + t
                                y = (r + 1) * CELL_H - 3 if dr == 1 else r * CELL_H + 2
                            if px(x, y) < 250:
                                gaps.append((c, r, dc, dr, t))
            self.assertEqual(gaps, [], "%s: frame has gaps" % label)
            self.assertEqual(sorted(set(over)), [], "%s: frame drawn over cells" % label)


class Rebuild(unittest.TestCase):
    def test_rebuilding_gives_identical_files(self):
        tools = os.path.join(SOURCE, "tools", "assets")
        art = os.path.join(SOURCE, "art")
        with tempfile.TemporaryDirectory() as tmp:
            root, work = os.path.join(tmp, "root"), os.path.join(tmp, "work")
            os.makedirs(work)
            for script in ("build_images.py", "build_sounds.py", "copy_fonts.py"):
                subprocess.run([sys.executable, os.path.join(tools, script), art, root, work], check=True)
            differ = []
            for base, _, files in os.walk(root):
                for name in files:
                    rel = os.path.relpath(os.path.join(base, name), root)
                    with open(os.path.join(base, name), "rb") as a, open(os.path.join(ROOT, rel), "rb") as b:
                        if a.read() != b.read():
                            differ.append(rel)
            self.assertEqual(differ, [])

    def test_missing_tool_names_its_package(self):
        tools = os.path.join(SOURCE, "tools", "assets")
        art = os.path.join(SOURCE, "art")
        for script, package in (("build_images.py", "librsvg2-bin"), ("build_sounds.py", "sox")):
            with tempfile.TemporaryDirectory() as tmp:
                r = subprocess.run([sys.executable, os.path.join(tools, script), art, tmp, tmp],
                                   env={"PATH": tmp}, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                self.assertNotEqual(r.returncode, 0, script)
                self.assertIn("apt-get install " + package, r.stderr.decode(), script)


if __name__ == "__main__":
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    ROOT, SOURCE = sys.argv[1], sys.argv[2]
    # Named cases run alone (CTest runs each as an entry of its own); none named runs them all.
    unittest.main(argv=sys.argv[:1] + sys.argv[3:], verbosity=2)

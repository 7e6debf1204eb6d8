#!/usr/bin/env python3
"""Copies the pictures the screen tests write (<build>/screenshots) into docs/screens/, at
360x640, so docs/screens.md shows the screens as the tests last saw them.

    python3 tools/docs/screen_pictures.py build/screenshots docs/screens
"""

import os
import sys

from PIL import Image

# The pictures docs/screens.md shows, in the order a player meets them.
PICTURES = [
    "launch", "login", "login-waiting",
    "main-menu-tutorial", "main-menu", "main-menu-mission", "main-menu-quit",
    "world-map-1", "world-map-2", "world-map-mission", "world-map-locked",
    "mission-panel", "board-at-rest", "pause-panel", "end-panel-won",
    "achievements", "settings", "leaderboard", "rating-prompt",
]


def main(argv):
    if len(argv) != 3:
        sys.exit(__doc__.strip())
    source, target = argv[1], argv[2]
    os.makedirs(target, exist_ok=True)
    missing = [name for name in PICTURES if not os.path.exists(os.path.join(source, name + ".png"))]
    if missing:
        sys.exit("screen_pictures: %s lacks %s (run the screen tests first)" % (source, ", ".join(missing)))
    for name in PICTURES:
        picture = Image.open(os.path.join(source, name + ".png")).convert("RGB")
        picture = picture.resize((360, 640), Image.LANCZOS)
        picture.save(os.path.join(target, name + ".png"), optimize=True)
    print("screen_pictures: %d pictures in %s" % (len(PICTURES), target))


if __name__ == "__main__":
    main(sys.argv)

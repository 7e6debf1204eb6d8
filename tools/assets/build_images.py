#!/usr/bin/env python3
"""Rasterises the game's drawings from art/ and packs the texture sheet.

  build_images.py ART_DIR ASSET_ROOT WORK_DIR

Writes the image files into ASSET_ROOT (under the names the game loads),
GameTextures.png and GameTextures.plist beside them, and into WORK_DIR the
generated SVG files, the sheet-only frames and images.json, the list that the
contact sheet and the asset check read. Files whose content did not change are
left untouched.
"""

import json
import os
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from assetlib import fail, require_pil, require_tool, write_if_changed  # noqa: E402
import atlas  # noqa: E402
import catalogue  # noqa: E402


def rasterise(rsvg, svg_path, png_path):
    tmp = png_path + ".new"
    result = subprocess.run([rsvg, "--format", "png", "--output", tmp, svg_path],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if result.returncode != 0:
        return "%s: %s" % (svg_path, result.stderr.decode(errors="replace").strip())
    with open(tmp, "rb") as f:
        data = f.read()
    os.remove(tmp)
    write_if_changed(png_path, data)
    return None


def rasterise_jpeg(rsvg, svg_path, jpeg_path, work):
    """Draws the picture and writes it as a JPEG: for a large opaque picture on the way to
    the first frame (the splash), which decodes in a third of a PNG's time."""
    from PIL import Image
    png = os.path.join(work, "jpeg", os.path.basename(jpeg_path)[:-4] + ".png")
    os.makedirs(os.path.dirname(png), exist_ok=True)
    err = rasterise(rsvg, svg_path, png)
    if err:
        return err
    tmp = jpeg_path + ".new"
    with Image.open(png) as im:
        im.convert("RGB").save(tmp, "JPEG", quality=95, subsampling=2, optimize=True)
    with open(tmp, "rb") as f:
        data = f.read()
    os.remove(tmp)
    write_if_changed(jpeg_path, data)
    return None


def main(argv):
    if len(argv) != 4:
        fail("usage: build_images.py ART_DIR ASSET_ROOT WORK_DIR")
    art_dir, root, work = argv[1:]
    rsvg = require_tool("rsvg-convert")
    require_pil()

    cat = catalogue.build(art_dir)
    jobs = []
    listing = []
    for e in cat.entries:
        svg_path = os.path.join(work, "svg", e["name"][:-4] + ".svg")
        write_if_changed(svg_path, e["svg"])
        png = os.path.join(root if e["file"] else os.path.join(work, "frames"), e["name"])
        os.makedirs(os.path.dirname(png), exist_ok=True)
        jobs.append((svg_path, png))
        listing.append({"name": e["name"], "png": png, "file": e["file"],
                        "frame": e["frame"], "group": e["group"]})

    with ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
        errors = [err for err in pool.map(lambda j: rasterise_jpeg(rsvg, *j, work) if j[1].endswith(".jpg")
                                          else rasterise(rsvg, *j), jobs) if err]
    if errors:
        fail("rsvg-convert could not draw:\n  " + "\n  ".join(errors))

    frames = [(e["frame"], e["png"]) for e in listing if e["frame"]]
    atlas.pack(frames, os.path.join(root, "GameTextures.png"), os.path.join(root, "GameTextures.plist"))
    listing.append({"name": "GameTextures.png", "png": os.path.join(root, "GameTextures.png"),
                    "file": True, "frame": None, "group": "Texture sheet"})

    write_if_changed(os.path.join(work, "images.json"), json.dumps(listing, indent=1) + "\n")
    written = sorted(e["name"] for e in listing if e["file"]) + ["GameTextures.plist"]
    write_if_changed(os.path.join(work, "images.txt"), "".join(n + "\n" for n in written))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

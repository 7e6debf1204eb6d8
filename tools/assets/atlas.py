"""Packs frames into the texture sheet GameTextures.png and writes its index
GameTextures.plist (property-list frame format 2, no rotation, no trimming).

Shelf packing: frames sorted by height (tallest first, then by name) fill
rows left to right in a sheet of fixed width; each frame keeps a transparent
gap of PADDING pixels on every side so that filtering never bleeds a
neighbour in. The sheet's height is rounded up to a power of two.
"""

import io
from xml.sax.saxutils import escape

from assetlib import fail, write_if_changed

SHEET_WIDTH = 1024
PADDING = 2


def shelf_pack(sizes, width=SHEET_WIDTH, padding=PADDING):
    """sizes: {name: (w, h)} -> ({name: (x, y)}, sheet height). Deterministic."""
    order = sorted(sizes, key=lambda n: (-sizes[n][1], n))
    places = {}
    x = y = shelf = 0
    for name in order:
        w, h = sizes[name]
        cell_w, cell_h = w + 2 * padding, h + 2 * padding
        if cell_w > width:
            fail("frame %s (%d wide) does not fit the %d-pixel sheet" % (name, w, width))
        if x + cell_w > width:
            x, y, shelf = 0, y + shelf, 0
        places[name] = (x + padding, y + padding)
        x += cell_w
        shelf = max(shelf, cell_h)
    used = y + shelf
    height = 1
    while height < used:
        height *= 2
    return places, height


def plist_text(frames, places, sheet_size, texture_name):
    lines = [
        '<?xml version="1.0" encoding="UTF-8"?>',
        '<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">',
        '<plist version="1.0">',
        '<dict>',
        '    <key>frames</key>',
        '    <dict>',
    ]
    for name in sorted(frames):
        w, h = frames[name]
        x, y = places[name]
        lines += [
            '        <key>%s</key>' % escape(name),
            '        <dict>',
            '            <key>frame</key>',
            '            <string>{{%d,%d},{%d,%d}}</string>' % (x, y, w, h),
            '            <key>offset</key>',
            '            <string>{0,0}</string>',
            '            <key>rotated</key>',
            '            <false/>',
            '            <key>sourceColorRect</key>',
            '            <string>{{0,0},{%d,%d}}</string>' % (w, h),
            '            <key>sourceSize</key>',
            '            <string>{%d,%d}</string>' % (w, h),
            '        </dict>',
        ]
    lines += [
        '    </dict>',
        '    <key>metadata</key>',
        '    <dict>',
        '        <key>format</key>',
        '        <integer>2</integer>',
        '        <key>size</key>',
        '        <string>{%d,%d}</string>' % sheet_size,
        '        <key>textureFileName</key>',
        '        <string>%s</string>' % escape(texture_name),
        '    </dict>',
        '</dict>',
        '</plist>',
    ]
    return "\n".join(lines) + "\n"


def pack(frames, png_path, plist_path, texture_name="GameTextures.png"):
    """frames: list of (frame name, png file)."""
    from PIL import Image

    images = {}
    for name, path in frames:
        if name in images:
            fail("frame %s is given twice" % name)
        with Image.open(path) as im:
            images[name] = im.convert("RGBA")
    sizes = {n: im.size for n, im in images.items()}
    places, height = shelf_pack(sizes)
    sheet = Image.new("RGBA", (SHEET_WIDTH, height), (0, 0, 0, 0))
    for name, im in images.items():
        sheet.paste(im, places[name])
    out = io.BytesIO()
    sheet.save(out, format="PNG", optimize=True)
    write_if_changed(png_path, out.getvalue())
    write_if_changed(plist_path, plist_text(sizes, places, (SHEET_WIDTH, height), texture_name))

#!/usr/bin/env python3
"""Copies the game's fonts from the Debian font packages named in
art/fonts/fonts.txt into the asset root, with their licence texts.

  copy_fonts.py ART_DIR ASSET_ROOT WORK_DIR
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from assetlib import fail, read_text, write_if_changed  # noqa: E402

# Fonts keep their licence next to them in the asset root.
LICENCES = {
    "fonts-leckerli-one": "LeckerliOne-LICENSE.txt",
    "fonts-comfortaa": "Comfortaa-LICENSE.txt",
    "fonts-dejavu-core": "DejaVu-LICENSE.txt",
}


def main(argv):
    if len(argv) != 4:
        fail("usage: copy_fonts.py ART_DIR ASSET_ROOT WORK_DIR")
    art, root, work = argv[1:]
    table = os.path.join(art, "fonts", "fonts.txt")
    written = []
    for number, line in enumerate(read_text(table).splitlines(), 1):
        line = line.strip()
        if not line or line.startswith("#"):
            continue
        parts = line.split()
        if len(parts) != 3:
            fail("%s:%d: expected 'name package file'" % (table, number))
        name, package, path = parts
        if not os.path.isfile(path):
            fail("font %s for %s is missing; install the Debian package %s (apt-get install %s)"
                 % (path, name, package, package))
        with open(path, "rb") as f:
            data = f.read()
        if data[:4] not in (b"\x00\x01\x00\x00", b"true"):
            fail("%s is not a TrueType font" % path)
        write_if_changed(os.path.join(root, name), data)
        written.append(name)
        licence = LICENCES.get(package)
        if licence is None:
            fail("%s:%d: no licence text is kept for %s" % (table, number, package))
        dest = os.path.join(os.path.dirname(name), licence)
        write_if_changed(os.path.join(root, dest), read_text(os.path.join(art, "fonts", licence)))
        written.append(dest)
    write_if_changed(os.path.join(work, "fonts.txt"), "".join(n + "\n" for n in written))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

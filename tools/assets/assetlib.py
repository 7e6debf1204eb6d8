"""Shared helpers of the asset build: tool checks, templates, file writing."""

import os
import shutil
import subprocess
import sys

# Each outside tool and the Debian package that brings it.
TOOL_PACKAGES = {
    "rsvg-convert": "librsvg2-bin",
    "sox": "sox",
    "lame": "lame",
}


def fail(message):
    print("assets: error: " + message, file=sys.stderr)
    sys.exit(1)


def require_tool(name):
    """Returns the path of a command-line tool, or stops the build naming its package."""
    path = shutil.which(name)
    if path is None:
        fail("'%s' was not found; install the Debian package %s (apt-get install %s)"
             % (name, TOOL_PACKAGES[name], TOOL_PACKAGES[name]))
    return path


def require_pil():
    try:
        import PIL  # noqa: F401
    except ImportError:
        fail("the Python imaging library is missing; install the Debian package python3-pil")


def fill_template(text, values, source):
    """Replaces every {{key}} in text; a key left over is a fault in the art sources."""
    for key, value in values.items():
        text = text.replace("{{" + key + "}}", str(value))
    if "{{" in text:
        start = text.index("{{")
        fail("%s: template value %s was not given" % (source, text[start:text.index("}}", start) + 2]))
    return text


def svg_body(text, source):
    """The drawing inside an SVG file's root element, to embed it in another drawing."""
    start = text.find("<svg")
    if start < 0:
        fail("%s: not an SVG drawing" % source)
    start = text.index(">", start) + 1
    end = text.rfind("</svg>")
    if end < start:
        fail("%s: SVG root element is not closed" % source)
    return text[start:end].strip()


def read_text(path):
    try:
        with open(path, encoding="utf-8") as f:
            return f.read()
    except OSError as e:
        fail("%s: cannot read: %s" % (path, e.strerror))


def write_if_changed(path, data):
    """Writes bytes or text only when the content differs, so unchanged files keep their time."""
    if isinstance(data, str):
        data = data.encode("utf-8")
    try:
        with open(path, "rb") as f:
            if f.read() == data:
                return False
    except OSError:
        pass
    os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, path)
    return True


def run(cmd, what):
    result = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if result.returncode != 0:
        fail("%s failed (%s): %s" % (what, " ".join(cmd[:2]), result.stderr.decode(errors="replace").strip()))
    return result

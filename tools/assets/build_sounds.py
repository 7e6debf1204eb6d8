#!/usr/bin/env python3
"""Synthesises the game's sounds from the recipes in art/sounds/.

  build_sounds.py ART_DIR ASSET_ROOT WORK_DIR

  art/sounds/<Name>.sfx           -> Sounds/<Name>.wav (44.1 kHz, 16-bit mono)
  art/sounds/BackgroundMusic.score -> Sounds/BackgroundMusic.mp3 (44.1 kHz stereo, 128 kbit/s)

sox always runs with a fixed random seed (-R) and no dither, and lame's output
depends only on its input, so a rebuild gives the same bytes.
"""

import os
import shutil
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from assetlib import fail, read_text, require_tool, run, write_if_changed  # noqa: E402

RATE = 44100
SOX_OUT = ["-r", str(RATE), "-c", "1", "-b", "16"]


def sox_render(sox, out, effects, what):
    run([sox, "-R", "-D", "-n"] + SOX_OUT + [out] + effects, what)


def build_sfx(sox, recipe, out_path, tmp):
    parts, final = [], []
    for number, line in enumerate(read_text(recipe).splitlines(), 1):
        line = line.split("#", 1)[0].strip()
        if not line:
            continue
        words = line.split()
        where = "%s:%d" % (recipe, number)
        if words[0] == "part" and len(words) >= 3:
            try:
                offset = float(words[1])
            except ValueError:
                fail("%s: the offset '%s' is not a number" % (where, words[1]))
            parts.append((offset, words[2:], where))
        elif words[0] == "final":
            final = words[1:]
        else:
            fail("%s: expected 'part OFFSET EFFECTS...' or 'final EFFECTS...'" % where)
    if not parts:
        fail("%s: no parts" % recipe)
    base = os.path.join(tmp, os.path.basename(recipe))
    files = []
    for i, (offset, effects, where) in enumerate(parts):
        f = "%s.%d.wav" % (base, i)
        sox_render(sox, f, effects + (["pad", "%.4f" % offset] if offset > 0 else []), where)
        files.append(f)
    mixed = base + ".wav"
    inputs = (["-m"] + files) if len(files) > 1 else files
    run([sox, "-R", "-D"] + inputs + SOX_OUT + [mixed] + final, recipe)
    with open(mixed, "rb") as f:
        write_if_changed(out_path, f.read())


NOTE_STEPS = {"C": 0, "D": 2, "E": 4, "F": 5, "G": 7, "A": 9, "B": 11}
CHORD_NOTES = {"": (0, 4, 7), "m": (0, 3, 7)}


def note_name(root, octave, step):
    """A note 'step' semitones above root in octave, as a sox note name."""
    names = ["C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"]
    n = NOTE_STEPS[root] + step
    return "%s%d" % (names[n % 12], octave + n // 12)


def parse_score(path):
    tempo, chords, bars = None, [], []
    for number, line in enumerate(read_text(path).splitlines(), 1):
        line = line.split("#", 1)[0].strip()
        if not line:
            continue
        key, _, rest = line.partition(" ")
        where = "%s:%d" % (path, number)
        if key == "tempo":
            try:
                tempo = int(rest)
            except ValueError:
                fail("%s: tempo must be a whole number of beats a minute" % where)
        elif key == "chords":
            for c in rest.split():
                root, quality = c[0], c[1:]
                if root not in NOTE_STEPS or quality not in CHORD_NOTES:
                    fail("%s: unknown chord %s" % (where, c))
                chords.append((root, quality))
        elif key == "melody":
            for bar in rest.split("|"):
                tokens = bar.split()
                if len(tokens) != 8:
                    fail("%s: a bar needs eight eighth-notes, this one has %d" % (where, len(tokens)))
                bars.append(tokens)
        else:
            fail("%s: unknown line '%s'" % (where, key))
    if not tempo or not chords or len(chords) != len(bars):
        fail("%s: needs a tempo and as many chords as melody bars (%d and %d)" % (path, len(chords), len(bars)))
    return tempo, chords, bars


def melody_notes(bars, where):
    """[(start eighth, length in eighths, note)] from the bars' tokens."""
    notes, t = [], 0
    for bar in bars:
        for token in bar:
            if token == "-":
                if not notes or notes[-1][0] + notes[-1][1] != t:
                    fail("%s: '-' must follow a note" % where)
                notes[-1] = (notes[-1][0], notes[-1][1] + 1, notes[-1][2])
            elif token != "r":
                notes.append((t, 1, token))
            t += 1
    return notes


def build_music(sox, lame, score, out_path, tmp):
    tempo, chords, bars = parse_score(score)
    eighth = 30.0 / tempo
    bar_len = 8 * eighth
    total = bar_len * len(bars)
    voices = {}  # voice -> [(start time, effects)]; the notes of one voice never overlap

    def add(voice, effects, start):
        voices.setdefault(voice, []).append((start, effects))

    for start, length, note in melody_notes(bars, score):
        d = length * eighth
        add("melody", ["synth", "%.4f" % d, "pluck", note, "synth", "%.4f" % d, "sine", "fmod", note,
                       "fade", "q", "0.004", "%.4f" % d, "%.4f" % (d * 0.6), "gain", "-14"], start * eighth)
    for b, (root, quality) in enumerate(chords):
        t0 = b * bar_len
        for beat in range(4):  # bass: root on beats 1 and 3, fifth on 2 and 4
            step = 0 if beat % 2 == 0 else 7
            d = 2 * eighth
            add("bass", ["synth", "%.4f" % d, "triangle", note_name(root, 2, step),
                         "fade", "q", "0.006", "%.4f" % d, "%.4f" % (d * 0.5), "gain", "-13"], t0 + beat * d)
        pad = ["synth", "%.4f" % bar_len]
        for step in CHORD_NOTES[quality]:
            pad += ["sine", note_name(root, 4, step)]
        add("pad", pad + ["remix", "-", "tremolo", "4", "20", "fade", "h", "0.25", "%.4f" % bar_len, "0.5",
                          "gain", "-26"], t0)
        for beat in range(4):  # a soft kick on each beat, a shaker on the off-beats
            add("kick", ["synth", "0.16", "sine", "110:45", "fade", "q", "0.002", "0.16", "0.14", "gain", "-10"],
                t0 + beat * 2 * eighth)
            add("shaker", ["synth", "0.05", "whitenoise", "highpass", "7000", "fade", "q", "0.001", "0.05", "0.045",
                           "gain", "-30"], t0 + (beat * 2 + 1) * eighth)

    # Each note is rendered to fill the time until the voice's next note, so a
    # voice is the plain concatenation of its notes; the voices are then mixed.
    jobs = []
    tracks = []
    for voice in sorted(voices):
        events = sorted(voices[voice], key=lambda e: e[0])
        files = []
        if events[0][0] > 0:
            f = os.path.join(tmp, "%s-lead.wav" % voice)
            jobs.append((f, ["trim", "0", "%.4f" % events[0][0]]))
            files.append(f)
        for i, (start, effects) in enumerate(events):
            slot = (events[i + 1][0] if i + 1 < len(events) else total) - start
            if slot <= 0:
                fail("%s: two notes of the %s voice start at %.3f s" % (score, voice, start))
            f = os.path.join(tmp, "%s%03d.wav" % (voice, i))
            jobs.append((f, effects + ["pad", "0", "%.4f" % slot, "trim", "0", "%.4f" % slot]))
            files.append(f)
        tracks.append((voice, files))

    with ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
        list(pool.map(lambda job: sox_render(sox, job[0], job[1], score), jobs))

    mix = []
    for voice, files in tracks:
        out = os.path.join(tmp, voice + ".wav")
        run([sox, "-R", "-D"] + files + [out], score)
        mix += ["-v", "1", out]
    track = os.path.join(tmp, "track.wav")
    run([sox, "-R", "-D", "-m"] + mix + SOX_OUT + [track, "trim", "0", "%.4f" % total], score)
    stereo = os.path.join(tmp, "music.wav")
    run([sox, "-R", "-D", track, "-r", str(RATE), "-c", "2", "-b", "16", stereo, "gain", "-n", "-2"], score)
    mp3 = os.path.join(tmp, "music.mp3")
    run([lame, "--quiet", "--noreplaygain", "-b", "128", "--cbr", "-q", "2", stereo, mp3], "lame")
    with open(mp3, "rb") as f:
        write_if_changed(out_path, f.read())


def main(argv):
    if len(argv) != 4:
        fail("usage: build_sounds.py ART_DIR ASSET_ROOT WORK_DIR")
    art, root, work = argv[1:]
    sox = require_tool("sox")
    lame = require_tool("lame")
    src = os.path.join(art, "sounds")
    written = []
    tmp = tempfile.mkdtemp(prefix="sounds-", dir=work)
    try:
        for name in sorted(os.listdir(src)):
            stem, ext = os.path.splitext(name)
            if ext == ".sfx":
                rel = "Sounds/%s.wav" % stem
                build_sfx(sox, os.path.join(src, name), os.path.join(root, rel), tmp)
            elif ext == ".score":
                rel = "Sounds/%s.mp3" % stem
                build_music(sox, lame, os.path.join(src, name), os.path.join(root, rel), tmp)
            else:
                continue
            written.append(rel)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    write_if_changed(os.path.join(work, "sounds.txt"), "".join(n + "\n" for n in written))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

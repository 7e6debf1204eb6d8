#!/usr/bin/env python3
"""Installs the build into an empty staging folder, as `make install DESTDIR=...` does (or, with
--debs, unpacks the Debian packages there with dpkg-deb -x), and uses what was installed the way
a player and a host would, from a folder outside the source tree:

  - the layout: the game in usr/games, its assets in usr/share/games/nibblebox, the server in
    usr/sbin, the manual pages, the desktop entry, the metainfo and every icon size;
  - both programs print the project's version, and each manual page names every option that
    its program's --help lists;
  - the staged game, headless, plays a level with its bot from the staged assets and saves a
    screenshot that decodes; --assets still picks another asset root;
  - the staged server answers a request and stops cleanly on SIGTERM;
  - the desktop entry and the metainfo pass their validators, when those are installed;
  - with --debs, the server package's systemd unit passes systemd-analyze verify (when systemd
    is installed) and takes its options from /etc/default/nibblebox-server.

  install_test.py --cmake CMAKE --build BUILD --version V --png-check PNG_CHECK
  install_test.py --debs DIST --version V --png-check PNG_CHECK
"""

import glob
import gzip

import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import urllib.error
import urllib.request

ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256, 512)
failures = []


def check(ok, what):
    print(("ok    " if ok else "FAIL  ") + what)
    if not ok:
        failures.append(what)
    return ok


def run(cmd, cwd, timeout=120, env=None):
    return subprocess.run(cmd, cwd=cwd, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          universal_newlines=True, timeout=timeout)


def help_options(program, cwd):
    """The options a program's --help lists, in its own two-column layout."""
    text = run([program, "--help"], cwd).stdout
    return sorted(set(re.findall(r"^  (--[a-z-]+)", text, re.M)))


def check_manual(page, program, cwd):
    if not os.path.isfile(page) and os.path.isfile(page + ".gz"):
        page += ".gz"  # as a package ships it
    if not check(os.path.isfile(page), "%s is installed" % page):
        return
    with (gzip.open if page.endswith(".gz") else open)(page, "rt", encoding="utf-8") as f:
        roff = f.read()
    missing = [o for o in help_options(program, cwd) if o.replace("-", "\\-") not in roff]
    check(not missing, "%s names every option of --help (missing: %s)" % (os.path.basename(page), missing))
    if shutil.which("man"):
        shown = run(["man", "--warnings", "-l", page], cwd, env=dict(os.environ, MANWIDTH="80"))
        check(shown.returncode == 0 and not shown.stderr.strip(),
              "man renders %s without warnings (%s)" % (os.path.basename(page), shown.stderr.strip()[:300]))


def check_layout(usr, png_check, cwd):
    for rel in ("games/nibblebox", "sbin/nibblebox-server"):
        check(os.access(os.path.join(usr, rel), os.X_OK), "usr/%s is an installed program" % rel)
    for rel in ("share/games/nibblebox/Levels/Level_1.json", "share/games/nibblebox/Levels/Level_108.json",
                "share/games/nibblebox/GameTextures.plist", "share/games/nibblebox/Sounds/BackgroundMusic.mp3",
                "share/games/nibblebox/res/PUSAB.ttf", "share/applications/org.nibblebox.game.desktop",
                "share/metainfo/org.nibblebox.game.metainfo.xml", "share/icons/hicolor/scalable/apps/nibblebox.svg"):
        check(os.path.isfile(os.path.join(usr, rel)), "usr/%s is installed" % rel)
    for size in ICON_SIZES:
        icon = os.path.join(usr, "share/icons/hicolor/%dx%d/apps/nibblebox.png" % (size, size))
        decoded = run([png_check, icon, str(size), str(size)], cwd)
        check(decoded.returncode == 0, "the %d-pixel icon decodes at its size and shows something (%s)"
              % (size, (decoded.stdout + decoded.stderr).strip()))


def check_game(usr, png_check, version, work):
    game = os.path.join(usr, "games/nibblebox")
    shown = run([game, "--version"], work)
    check(shown.returncode == 0 and shown.stdout.strip() == "nibblebox " + version,
          "nibblebox --version prints %r (got %r)" % ("nibblebox " + version, shown.stdout.strip()))

    env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
    shot = os.path.join(work, "level-1.png")
    played = run([game, "--headless", "--data-dir", os.path.join(work, "data"), "--seed", "7", "--level", "1",
                  "--autoplay", "30", "--window", "360x640", "--screenshot", shot], work, env=env)
    log = played.stdout + played.stderr
    check(played.returncode == 0, "the staged game plays level 1 and exits with 0" +
          ("" if played.returncode == 0 else " (exit %d; %s)" % (played.returncode, log.strip()[-600:])))
    assets = os.path.join(usr, "share/games/nibblebox")
    check("nibblebox: assets %s," % assets in log, "the staged game reads the staged assets, %s" % assets)
    check(re.search(r"^autoplay: .*\d+ moves?", log, re.M) is not None, "the bot made its moves (%s)"
          % "; ".join(l for l in log.splitlines() if l.startswith("autoplay"))[:300])
    decoded = run([png_check, shot, "360", "640"], work)
    check(decoded.returncode == 0, "its screenshot decodes at 360x640 and shows something (%s)"
          % (decoded.stdout + decoded.stderr).strip())

    # --assets still wins over the installed ones.
    other = os.path.join(work, "other-assets")
    shutil.copytree(assets, other)
    picked = run([game, "--headless", "--offline", "--data-dir", os.path.join(work, "data"), "--assets", other,
                  "--frames", "2"], work, env=env)
    check(picked.returncode == 0 and "nibblebox: assets %s," % other in picked.stdout + picked.stderr,
          "--assets points the staged game at another asset root")


def check_server(usr, version, work):
    server = os.path.join(usr, "sbin/nibblebox-server")
    shown = run([server, "--version"], work)
    check(shown.returncode == 0 and shown.stdout.strip() == "nibblebox-server " + version,
          "nibblebox-server --version prints %r (got %r)" % ("nibblebox-server " + version, shown.stdout.strip()))
    process = subprocess.Popen([server, "--data", os.path.join(work, "server"), "--port", "0"], cwd=work,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, universal_newlines=True)
    try:
        first = process.stdout.readline().strip()
        found = re.match(r"nibblebox-server: listening on (http://127\.0\.0\.1:\d+)$", first)
        if not check(found is not None, "the staged server says where it listens (%r)" % first):
            return
        # A read without a sign-in: the database's rules answer it with their own refusal.
        try:
            urllib.request.urlopen(found.group(1) + "/users.json", timeout=10)
            check(False, "the staged server refuses a read without a sign-in")
        except urllib.error.HTTPError as answer:
            body = answer.read().decode(errors="replace")
            check(answer.code == 401 and '"error"' in body,
                  "the staged server answers a read without a sign-in with 401 (%d %s)" % (answer.code, body[:200]))
        except OSError as error:
            check(False, "the staged server answers a request (%s)" % error)
    finally:
        process.send_signal(signal.SIGTERM)
        try:
            code = process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            process.kill()
            code = process.wait()
    check(code == 0, "the staged server stops with 0 on SIGTERM (exit %d)" % code)


def check_validators(usr, work):
    desktop = os.path.join(usr, "share/applications/org.nibblebox.game.desktop")
    metainfo = os.path.join(usr, "share/metainfo/org.nibblebox.game.metainfo.xml")
    for tool, cmd in (("desktop-file-validate", ["desktop-file-validate", desktop]),
                      ("appstreamcli", ["appstreamcli", "validate", "--no-net", "--explain", metainfo])):
        if not shutil.which(tool):
            print("skip  %s is not installed (Debian's %s)" % (tool, "desktop-file-utils"
                                                                if tool == "desktop-file-validate" else "appstream"))
            continue
        checked = run(cmd, work)
        said = (checked.stdout + checked.stderr).strip()
        # desktop-file-validate prints nothing when the file is clean; appstreamcli says so.
        clean = checked.returncode == 0 and (tool != "desktop-file-validate" or not said) and \
            not re.search(r"^[WE]:", said, re.M)
        check(clean, "%s finds nothing to say of %s (%s)" % (tool, os.path.basename(cmd[-1]), said[:600]))


def check_service(root, work):
    unit = os.path.join(root, "lib/systemd/system/nibblebox-server.service")
    if not check(os.path.isfile(unit), "the server package installs its systemd unit"):
        return
    with open(unit, encoding="utf-8") as f:
        text = f.read()
    check(os.path.isfile(os.path.join(root, "etc/default/nibblebox-server")) and
          "EnvironmentFile=-/etc/default/nibblebox-server" in text and "$NIBBLEBOX_SERVER_OPTIONS" in text,
          "the unit takes its options from /etc/default/nibblebox-server, which the package ships")
    check(re.search(r"^ExecStart=/usr/sbin/nibblebox-server --data \$\{STATE_DIRECTORY\} --port 8040 ", text, re.M)
          is not None, "the unit serves on the fixed port 8040 from its state directory")
    analyze = shutil.which("systemd-analyze")
    if not analyze or not os.path.isfile("/lib/systemd/system/sysinit.target"):
        print("skip  systemd-analyze or the system's units are not installed (Debian's systemd)")
        return
    # The unit checked inside the unpacked tree, with the system's own targets beside it.
    units = os.path.join(root, "lib/systemd/system")
    for target in glob.glob("/lib/systemd/system/*.target"):
        if not os.path.exists(os.path.join(units, os.path.basename(target))):
            shutil.copy(target, units)
    verified = run([analyze, "verify", "--root", root, "--man=no", "/lib/systemd/system/nibblebox-server.service"], work)
    said = (verified.stdout + verified.stderr).strip()
    check(verified.returncode == 0 and not said, "systemd-analyze verify finds nothing to say of the unit (%s)" % said)


def stage_packages(dist, version, stage, work):
    debs = [d for d in sorted(glob.glob(os.path.join(dist, "nibblebox*_%s_*.deb" % version))) if "-dbgsym_" not in d]
    names = sorted(os.path.basename(d).split("_")[0] for d in debs)
    if not check(names == ["nibblebox", "nibblebox-server"], "both packages of %s are in %s (%s)" % (version, dist, names)):
        return False
    for deb in debs:
        unpacked = run(["dpkg-deb", "-x", deb, stage], work)
        if not check(unpacked.returncode == 0, "dpkg-deb -x %s (%s)" % (os.path.basename(deb), unpacked.stderr.strip())):
            return False
    return True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cmake")
    parser.add_argument("--build")
    parser.add_argument("--debs", help="a folder of built packages, unpacked instead of installing the build")
    parser.add_argument("--version", required=True)
    parser.add_argument("--png-check", required=True)
    args = parser.parse_args()
    args.png_check = os.path.abspath(args.png_check)
    if not args.debs and not (args.cmake and args.build):
        parser.error("give --cmake and --build, or --debs")

    work = tempfile.mkdtemp(prefix="nibblebox-install-")
    try:
        stage = os.path.join(work, "stage")
        if args.debs:
            if not stage_packages(os.path.abspath(args.debs), args.version, stage, work):
                return 1
        else:
            installed = run([args.cmake, "--install", args.build, "--prefix", "/usr"], work, timeout=300,
                            env=dict(os.environ, DESTDIR=stage))
            if not check(installed.returncode == 0,
                         "cmake --install into %s (%s)" % (stage, installed.stderr.strip()[-600:])):
                return 1
        usr = os.path.join(stage, "usr")
        check_layout(usr, args.png_check, work)
        check_manual(os.path.join(usr, "share/man/man6/nibblebox.6"), os.path.join(usr, "games/nibblebox"), work)
        check_manual(os.path.join(usr, "share/man/man8/nibblebox-server.8"), os.path.join(usr, "sbin/nibblebox-server"),
                     work)
        check_game(usr, args.png_check, args.version, work)
        check_server(usr, args.version, work)
        check_validators(usr, work)
        if args.debs:
            check_service(stage, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if failures:
        print("%d check(s) failed" % len(failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())

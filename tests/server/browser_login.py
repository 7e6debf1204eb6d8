#!/usr/bin/python3
"""The login page in real browsers: Chromium (over its DevTools protocol) and Firefox ESR (over
WebDriver BiDi), each headless with a fresh profile, against a real nibblebox-server, with this
script as the game's loopback listener. On the page, as a player does it: a name typed and
"Create and play" clicked twice in quick succession; then the back button and the same form
sent again. Each browser must reach the listener with the login's code and state, every answer
must log in as the same player, and the server must hold one profile of that name.

  browser_login.py --server build/bin/nibblebox-server [--browsers chromium,firefox-esr]

Exit status: 0 every browser found logged in, 1 a failure (said on stderr), 77 no browser
installed (the test is skipped).
"""

import argparse
import base64
import hashlib
import http.server
import json
import os
import re
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
import urllib.request

SKIPPED = 77
CLIENT_ID = "nibblebox-browser-test"


class Failure(Exception):
    pass


def say(text):
    print("browser_login: " + text, file=sys.stderr, flush=True)


def wait_for(what, check, seconds=15):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        value = check()
        if value:
            return value
        time.sleep(0.05)
    raise Failure("gave up waiting for " + what)


class WebSocket:
    """Just enough of a WebSocket client for the browsers' remote protocols: text frames."""

    def __init__(self, url):
        parts = urllib.parse.urlsplit(url)
        self.sock = socket.create_connection((parts.hostname, parts.port), timeout=20)
        key = base64.b64encode(os.urandom(16)).decode()
        path = parts.path + ("?" + parts.query if parts.query else "")
        self.sock.sendall(("GET %s HTTP/1.1\r\nHost: %s:%d\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                           "Sec-WebSocket-Key: %s\r\nSec-WebSocket-Version: 13\r\n\r\n"
                           % (path, parts.hostname, parts.port, key)).encode())
        head = b""
        while b"\r\n\r\n" not in head:
            chunk = self.sock.recv(4096)
            if not chunk:
                raise Failure("the browser closed the remote connection during its handshake")
            head += chunk
        head, self.buffer = head.split(b"\r\n\r\n", 1)
        if b" 101 " not in head.split(b"\r\n", 1)[0]:
            raise Failure("the browser refused the remote connection: " + head.split(b"\r\n", 1)[0].decode())

    def send(self, text):
        data = text.encode()
        mask = os.urandom(4)
        header = bytes([0x81])
        if len(data) < 126:
            header += bytes([0x80 | len(data)])
        elif len(data) < 65536:
            header += bytes([0x80 | 126]) + struct.pack(">H", len(data))
        else:
            header += bytes([0x80 | 127]) + struct.pack(">Q", len(data))
        self.sock.sendall(header + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(data)))

    def _take(self, n):
        while len(self.buffer) < n:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise Failure("the browser closed the remote connection")
            self.buffer += chunk
        out, self.buffer = self.buffer[:n], self.buffer[n:]
        return out

    def receive(self):
        message = b""
        while True:
            first, second = self._take(2)
            length = second & 0x7F
            if length == 126:
                length = struct.unpack(">H", self._take(2))[0]
            elif length == 127:
                length = struct.unpack(">Q", self._take(8))[0]
            payload = self._take(length)
            opcode = first & 0x0F
            if opcode == 0x8:
                raise Failure("the browser closed the remote connection")
            if opcode in (0x9, 0xA):
                continue
            message += payload
            if first & 0x80:
                return message.decode()

    def close(self):
        self.sock.close()


class Remote:
    """Commands and their answers over one WebSocket; events are kept aside."""

    def __init__(self, url):
        self.ws = WebSocket(url)
        self.next_id = 0

    def call(self, method, params, session=None):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params}
        if session:
            message["sessionId"] = session
        self.ws.send(json.dumps(message))
        while True:
            answer = json.loads(self.ws.receive())
            if answer.get("id") != self.next_id:
                continue
            if "error" in answer and answer["error"]:
                raise Failure("%s: %s" % (method, answer["error"]))
            return answer.get("result", {})


class Listener:
    """The game's one-shot loopback listener, played here: it keeps every answer's query."""

    def __init__(self):
        answers = self.answers = []

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                address = urllib.parse.urlsplit(self.path)
                if address.path != "/nibblebox/answer":  # a browser asks for its favicon too
                    self.send_error(404)
                    return
                answers.append(dict(urllib.parse.parse_qsl(address.query)))
                body = b"<!DOCTYPE html><title>Nibblebox</title><h1>All done</h1>"
                self.send_response(200)
                self.send_header("Content-Type", "text/html; charset=utf-8")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.port = self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def stop(self):
        self.server.shutdown()


def start_server(program, work):
    out = open(os.path.join(work, "server.out"), "w+")
    process = subprocess.Popen([program, "--data", os.path.join(work, "server"), "--port", "0"],
                               stdout=out, stderr=open(os.path.join(work, "server.log"), "w"))

    def listening():
        if process.poll() is not None:
            raise Failure("the server stopped at start (see %s)" % os.path.join(work, "server.log"))
        out.seek(0)
        found = re.search(r"listening on (http://\S+)", out.read())
        return found and found.group(1)

    return process, wait_for("the server to listen", listening)


def login_address(base, listener_port, state, verifier):
    challenge = base64.urlsafe_b64encode(hashlib.sha256(verifier.encode()).digest()).rstrip(b"=").decode()
    return base + "/dialog/oauth?" + urllib.parse.urlencode({
        "client_id": CLIENT_ID, "redirect_uri": "http://127.0.0.1:%d/nibblebox/answer" % listener_port,
        "state": state, "scope": "public_profile,user_friends", "response_type": "code",
        "code_challenge": challenge, "code_challenge_method": "S256"})


def player_of(base, listener_port, code, verifier):
    """The player a code logs in as: the code exchanged as the game does, then /me."""
    query = urllib.parse.urlencode({"client_id": CLIENT_ID, "code": code, "code_verifier": verifier,
                                    "redirect_uri": "http://127.0.0.1:%d/nibblebox/answer" % listener_port})
    token = json.load(urllib.request.urlopen(base + "/oauth/access_token?" + query, timeout=10))["access_token"]
    me = urllib.request.Request(base + "/me?fields=id,name", headers={"Authorization": "Bearer " + token})
    return json.load(urllib.request.urlopen(me, timeout=10))


def profiles_named(base, listener_port, name):
    page = urllib.request.urlopen(login_address(base, listener_port, "count", "v" * 43), timeout=10).read().decode()
    return len(re.findall(r'data-player="[0-9]+">%s</a>' % re.escape(name), page))


# What the player does on the page, as script the browser runs in it.
TYPE_NAME = "document.querySelector('input[name=name]').value = %s; true"
FORM_LOADED = "document.querySelector('form[action=\"/dialog/oauth/create\"]') !== null"
BUTTON_MIDDLE = ("(() => { const r = document.querySelector('button[type=submit]').getBoundingClientRect();"
                 " return JSON.stringify([r.x + r.width / 2, r.y + r.height / 2]); })()")


class Chromium:
    name = "Chromium"

    def __init__(self, program, work):
        self.profile = tempfile.mkdtemp(prefix="chromium-", dir=work)
        flags = ["--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync", "--user-data-dir=" + self.profile,
                 "--remote-debugging-port=0", "about:blank"]
        if os.geteuid() == 0:
            flags.insert(0, "--no-sandbox")
        self.process = subprocess.Popen([program] + flags, stdout=subprocess.DEVNULL,
                                        stderr=open(os.path.join(work, "chromium.log"), "w"))
        port_file = os.path.join(self.profile, "DevToolsActivePort")
        wait_for("Chromium's remote port", lambda: os.path.exists(port_file) and open(port_file).read().count("\n") >= 1)
        port = int(open(port_file).read().split("\n")[0])
        version = json.load(urllib.request.urlopen("http://127.0.0.1:%d/json/version" % port, timeout=10))
        self.remote = Remote(version["webSocketDebuggerUrl"])
        targets = self.remote.call("Target.getTargets", {})["targetInfos"]
        page = next(t for t in targets if t["type"] == "page")
        self.session = self.remote.call("Target.attachToTarget", {"targetId": page["targetId"], "flatten": True})["sessionId"]

    def evaluate(self, script):
        result = self.remote.call("Runtime.evaluate", {"expression": script, "returnByValue": True}, self.session)
        if "exceptionDetails" in result:
            raise Failure("the page's script failed: %s" % result["exceptionDetails"].get("text"))
        return result["result"].get("value")

    def go(self, url):
        self.remote.call("Page.navigate", {"url": url}, self.session)

    def back(self):
        history = self.remote.call("Page.getNavigationHistory", {}, self.session)
        entry = history["entries"][history["currentIndex"] - 1]
        self.remote.call("Page.navigateToHistoryEntry", {"entryId": entry["id"]}, self.session)

    def double_click(self, x, y):
        for count in (1, 2):
            for kind in ("mousePressed", "mouseReleased"):
                self.remote.call("Input.dispatchMouseEvent",
                                 {"type": kind, "x": x, "y": y, "button": "left", "clickCount": count}, self.session)

    def quit(self):
        self.process.kill()
        self.process.wait()


class Firefox:
    name = "Firefox"

    def __init__(self, program, work):
        self.profile = tempfile.mkdtemp(prefix="firefox-", dir=work)
        with open(os.path.join(self.profile, "user.js"), "w") as prefs:
            for pref in ('"browser.shell.checkDefaultBrowser", false', '"datareporting.policy.dataSubmissionEnabled", false',
                         '"toolkit.telemetry.reportingpolicy.firstRun", false', '"app.update.disabledForTesting", true',
                         '"browser.startup.homepage_override.mstone", "ignore"', '"network.captive-portal-service.enabled", false',
                         '"browser.safebrowsing.update.enabled", false', '"extensions.update.enabled", false'):
                prefs.write("user_pref(%s);\n" % pref)
        port = free_port()
        log = open(os.path.join(work, "firefox.log"), "w")
        self.process = subprocess.Popen([program, "--headless", "--no-remote", "--profile", self.profile,
                                         "--remote-debugging-port", str(port), "about:blank"],
                                        stdout=log, stderr=subprocess.STDOUT)

        def connected():
            try:
                return Remote("ws://127.0.0.1:%d/session" % port)
            except (OSError, Failure):
                return None

        self.remote = wait_for("Firefox's remote port", connected, 30)
        self.remote.call("session.new", {"capabilities": {}})
        self.context = self.remote.call("browsingContext.getTree", {})["contexts"][0]["context"]

    def evaluate(self, script):
        result = self.remote.call("script.evaluate", {"expression": script, "target": {"context": self.context},
                                                      "awaitPromise": False})
        if result.get("type") == "exception":
            raise Failure("the page's script failed: %s" % result["exceptionDetails"].get("text"))
        return result["result"].get("value")

    def go(self, url):
        self.remote.call("browsingContext.navigate", {"context": self.context, "url": url, "wait": "none"})

    def back(self):
        self.remote.call("browsingContext.traverseHistory", {"context": self.context, "delta": -1})

    def double_click(self, x, y):
        press = [{"type": "pointerDown", "button": 0}, {"type": "pointerUp", "button": 0}]
        self.remote.call("input.performActions", {"context": self.context, "actions": [{
            "type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"},
            "actions": [{"type": "pointerMove", "x": int(x), "y": int(y)}] + press + press}]})

    def quit(self):
        self.process.kill()
        self.process.wait()


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def page_ready(browser):
    def ready():
        try:
            return browser.evaluate(FORM_LOADED)
        except Failure:
            return False
    wait_for("the login page in " + browser.name, ready)


def try_browser(kind, program, base, work):
    listener = Listener()
    browser = kind(program, work)
    try:
        name = "Robin " + kind.name
        verifier = base64.urlsafe_b64encode(os.urandom(36)).rstrip(b"=").decode()
        state = "state-" + kind.name
        browser.go(login_address(base, listener.port, state, verifier))
        page_ready(browser)
        browser.evaluate(TYPE_NAME % json.dumps(name))
        x, y = json.loads(browser.evaluate(BUTTON_MIDDLE))
        browser.double_click(x, y)
        wait_for("%s to reach the game's listener after \"Create and play\"" % kind.name, lambda: listener.answers)
        time.sleep(0.5)  # a second post of the double click, if the browser sent one, has been answered
        browser.back()
        page_ready(browser)
        browser.evaluate(TYPE_NAME % json.dumps(name))
        before = len(listener.answers)
        browser.evaluate("document.querySelector('form[action=\"/dialog/oauth/create\"]').requestSubmit(); true")
        wait_for("%s to reach the listener again after the same form was sent again" % kind.name,
                 lambda: len(listener.answers) > before)
        players = set()
        for answer in listener.answers:
            if answer.get("state") != state or not answer.get("code"):
                raise Failure("%s brought the listener %s, not a code with the login's state" % (kind.name, answer))
            players.add(player_of(base, listener.port, answer["code"], verifier)["id"])
        if len(players) != 1:
            raise Failure("%s's answers logged in as %d players" % (kind.name, len(players)))
        made = profiles_named(base, listener.port, name)
        if made != 1:
            raise Failure("%s's submissions made %d profiles named %s" % (kind.name, made, name))
        say("%s: logged in, %d answers, one profile" % (kind.name, len(listener.answers)))
    finally:
        browser.quit()
        listener.stop()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--server", required=True)
    parser.add_argument("--browsers", default="chromium,firefox-esr")
    args = parser.parse_args()
    kinds = {"chromium": Chromium, "firefox-esr": Firefox, "firefox": Firefox}
    found = [(kinds[b], shutil.which(b)) for b in args.browsers.split(",") if b in kinds and shutil.which(b)]
    if not found:
        say("skipped: none of %s is installed (apt-get install chromium firefox-esr)" % args.browsers)
        return SKIPPED
    work = tempfile.mkdtemp(prefix="browser-login-")
    server = None
    try:
        server, base = start_server(args.server, work)
        for kind, program in found:
            try_browser(kind, program, base, work)
    except Failure as failure:
        say("%s (logs in %s)" % (failure, work))
        return 1
    finally:
        if server:
            server.kill()
            server.wait()
    shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())

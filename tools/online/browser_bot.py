#!/usr/bin/python3
"""A stand-in browser for scripted runs and demos of online play. The game starts it as
$BROWSER with the address of a game server's dialog as its one argument; it does on the page
what a player would, and follows the redirect back to the game's loopback listener:

  - the login page: chooses the player named NIBBLEBOX_BOT_PLAYER, or makes a profile with
    that name (friends with everyone ticked on the page) when there is none;
  - the invite dialog: invites every friend listed;
  - the share dialog: posts.

It only ever talks to 127.0.0.1 or localhost over http: it is a test tool, never a browser.
The server's session cookie (what the invite and share dialogs know the player by) is kept in
a file per player, owner-only, in NIBBLEBOX_BOT_COOKIES (default ~/.cache/nibblebox-browser-bot).

  BROWSER=tools/online/browser_bot.py NIBBLEBOX_BOT_PLAYER=Ada nibblebox --log-in ...
  browser_bot.py [--player NAME] [--cookies DIR] ADDRESS

Exit status: 0 the game took the answer, 1 a page was not what was expected (said on stderr),
2 a bad address or a missing player name.
"""

import argparse
import hashlib
import html.parser
import http.client
import http.cookies
import json
import os
import re
import sys
import tempfile
import urllib.parse

LOOPBACK_HOSTS = ("127.0.0.1", "localhost")
MOST_REDIRECTS = 5
TIMEOUT_SECONDS = 10


class Refused(Exception):
    """An address the bot will not open (exit 2)."""


class Unexpected(Exception):
    """A page or an answer that is not what the bot expects (exit 1)."""


def say(text):
    print("browser_bot: " + text, file=sys.stderr, flush=True)


def loopback_address(address):
    """The parts of `address` when it is an http address on this machine; else Refused."""
    if any(c.isspace() or ord(c) < 0x20 or c == "\\" for c in address):
        raise Refused("refused an address with blanks, control characters or backslashes")
    parts = urllib.parse.urlsplit(address)
    if parts.scheme != "http":
        raise Refused("refused %s: only http addresses are opened" % shown(address))
    if parts.username is not None or parts.password is not None:
        raise Refused("refused %s: an address with a user name is not opened" % shown(address))
    if parts.hostname not in LOOPBACK_HOSTS:
        raise Refused("refused %s: only 127.0.0.1 and localhost are opened (this is a test tool, not a browser)"
                      % shown(address))
    try:
        port = parts.port
    except ValueError:
        raise Refused("refused %s: the port is not a number from 1 to 65535" % shown(address)) from None
    if port == 0:
        raise Refused("refused %s: the port is not a number from 1 to 65535" % shown(address))
    return parts


def shown(address):
    """An address fit for a message: its query may carry a login code, so it is left out."""
    parts = urllib.parse.urlsplit(address)
    return urllib.parse.urlunsplit((parts.scheme, parts.netloc, parts.path, "", ""))


def origin(parts):
    return "%s:%d" % (parts.hostname, parts.port or 80)


def without_version(path):
    """A dialog's path without the Graph version the game may put in front (/v18.0/...)."""
    return re.sub(r"^/v[0-9]+(\.[0-9]+)?(?=/)", "", path)


class CookieJar:
    """The cookies of each origin (host and port: stricter than a browser, so the game's
    listener never sees the server's session), kept in one owner-only file per player."""

    def __init__(self, path):
        self.path = path
        self.cookies = {}
        if path and os.path.exists(path):
            try:
                with open(path, encoding="utf-8") as f:
                    kept = json.load(f)
                if isinstance(kept, dict) and all(isinstance(v, dict) for v in kept.values()):
                    self.cookies = kept
                else:
                    say("%s is not a cookie file of this bot; starting with no cookies" % path)
            except (OSError, ValueError) as e:
                say("cannot read the cookie file %s (%s); starting with no cookies" % (path, e))

    def header(self, parts):
        kept = self.cookies.get(origin(parts), {})
        return "; ".join("%s=%s" % item for item in sorted(kept.items()))

    def take(self, parts, set_cookie_headers):
        kept = self.cookies.setdefault(origin(parts), {})
        for line in set_cookie_headers:
            jar = http.cookies.SimpleCookie()
            try:
                jar.load(line)
            except http.cookies.CookieError:
                say("ignored a cookie the page set that cannot be read")
                continue
            for name, morsel in jar.items():
                if morsel["max-age"] == "0" or morsel.value == "":
                    kept.pop(name, None)
                else:
                    kept[name] = morsel.value

    def save(self):
        if not self.path:
            return
        folder = os.path.dirname(self.path) or "."
        os.makedirs(folder, mode=0o700, exist_ok=True)
        # Written whole or not at all, and readable by this user alone: the cookie logs a
        # player in.
        handle, temporary = tempfile.mkstemp(dir=folder, prefix=".cookies-")
        try:
            with os.fdopen(handle, "w", encoding="utf-8") as f:
                json.dump(self.cookies, f)
            os.chmod(temporary, 0o600)
            os.replace(temporary, self.path)
        except OSError:
            os.unlink(temporary)
            raise


class Page(html.parser.HTMLParser):
    """What the bot needs of a dialog page: its links, its forms and their fields, its text."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.links = []  # {"href", "text", "player"}
        self.forms = []  # {"action", "method", "fields": [(type, name, value, checked)]}
        self.title = ""
        self.text = []
        self._link = None
        self._form = None
        self._in = []

    def handle_starttag(self, tag, attrs):
        a = {k: (v or "") for k, v in attrs}
        if tag == "a":
            self._link = {"href": a.get("href", ""), "text": "", "player": a.get("data-player", "")}
        elif tag == "form":
            self._form = {"action": a.get("action", ""), "method": a.get("method", "get").lower(), "fields": []}
            self.forms.append(self._form)
        elif tag == "input" and self._form is not None:
            self._form["fields"].append((a.get("type", "text").lower(), a.get("name", ""), a.get("value", ""),
                                         "checked" in a))
        if tag in ("title", "h1", "p", "label"):
            self._in.append(tag)

    def handle_endtag(self, tag):
        if tag == "a" and self._link is not None:
            self._link["text"] = self._link["text"].strip()
            self.links.append(self._link)
            self._link = None
        elif tag == "form":
            self._form = None
        if self._in and self._in[-1] == tag:
            self._in.pop()

    def handle_data(self, data):
        if self._link is not None:
            self._link["text"] += data
        if self._in and self._in[-1] == "title":
            self.title += data
        elif self._in and data.strip():
            self.text.append(data.strip())

    def form(self, action_path):
        for f in self.forms:
            if without_version(urllib.parse.urlsplit(f["action"]).path) == action_path:
                return f
        raise Unexpected("the page \"%s\" has no form that sends to %s" % (self.title.strip(), action_path))

    def says(self):
        return " ".join(self.text) or "(nothing)"


class Browser:
    def __init__(self, jar):
        self.jar = jar

    def request(self, method, address, form=None):
        parts = loopback_address(address)
        target = urllib.parse.urlunsplit(("", "", parts.path or "/", parts.query, ""))
        headers = {"User-Agent": "nibblebox-browser-bot", "Accept": "text/html"}
        cookie = self.jar.header(parts)
        if cookie:
            headers["Cookie"] = cookie
        body = None
        if form is not None:
            body = urllib.parse.urlencode(form).encode()
            headers["Content-Type"] = "application/x-www-form-urlencoded"
        connection = http.client.HTTPConnection(parts.hostname, parts.port or 80, timeout=TIMEOUT_SECONDS)
        try:
            connection.request(method, target, body=body, headers=headers)
            reply = connection.getresponse()
            content = reply.read()
        except (OSError, http.client.HTTPException) as e:
            raise Unexpected("%s %s did not answer: %s" % (method, shown(address), e)) from None
        finally:
            connection.close()
        self.jar.take(parts, reply.headers.get_all("Set-Cookie") or [])
        return reply.status, reply.headers, content

    def page(self, address):
        """The dialog page at `address`, parsed; Unexpected when it is not one."""
        status, headers, content = self.request("GET", address)
        parsed = Page()
        parsed.feed(content.decode("utf-8", "replace"))
        if status != 200:
            raise Unexpected("%s answered %d: %s %s" % (shown(address), status, parsed.title.strip(), parsed.says()))
        if not headers.get("Content-Type", "").startswith("text/html"):
            raise Unexpected("%s is not a page (%s)" % (shown(address), headers.get("Content-Type", "no type")))
        return parsed

    def back_to_the_game(self, status, headers, content, step):
        """Follows the redirect a dialog answers with to the game's listener."""
        for _ in range(MOST_REDIRECTS):
            if status not in (301, 302, 303, 307, 308):
                break
            location = headers.get("Location", "")
            if not location:
                raise Unexpected("%s: a redirect without an address" % step)
            status, headers, content = self.request("GET", location)
            step = "the game's listener at %s" % shown(location)
        else:
            raise Unexpected("%s: more than %d redirects" % (step, MOST_REDIRECTS))
        if status != 200:
            parsed = Page()
            parsed.feed(content.decode("utf-8", "replace"))
            raise Unexpected("%s answered %d: %s" % (step, status, parsed.title.strip() or parsed.says()))
        return step

    def submit(self, base, form, fields):
        action = urllib.parse.urljoin(base, form["action"])
        if form["method"] != "post":
            raise Unexpected("the form that sends to %s is not posted" % shown(action))
        return self.request("POST", action, fields)


def hidden_fields(form):
    return [(name, value) for kind, name, value, _ in form["fields"] if kind == "hidden" and name]


def log_in(browser, address, page, player):
    chosen = [link for link in page.links if link["player"] and link["text"] == player]
    if len(chosen) > 1:
        say("%d players are named %s; the first is chosen" % (len(chosen), player))
    if chosen:
        reply = browser.request("GET", urllib.parse.urljoin(address, chosen[0]["href"]))
        step = "choosing %s" % player
    else:
        form = page.form("/dialog/oauth/create")
        if not any(kind == "text" and name == "name" for kind, name, _, _ in form["fields"]):
            raise Unexpected("the login page's profile form has no name field")
        friends = [(name, value) for kind, name, value, checked in form["fields"] if kind == "checkbox" and checked]
        reply = browser.submit(address, form, hidden_fields(form) + [("name", player)] + friends)
        step = "making the profile %s" % player
    if reply[0] not in (301, 302, 303, 307, 308):
        raise Unexpected("%s: the server answered %d, not the way back to the game" % (step, reply[0]))
    where = browser.back_to_the_game(*reply, step)
    return "logged in as %s; %s took the answer" % (player, where)


def invite(browser, address, page):
    form = page.form("/dialog/apprequests/send")
    friends = [(name, value) for kind, name, value, _ in form["fields"] if kind == "checkbox" and name == "to"]
    reply = browser.submit(address, form, hidden_fields(form) + friends)
    where = browser.back_to_the_game(*reply, "sending the invitations")
    return "invited %d friend%s; %s took the answer" % (len(friends), "" if len(friends) == 1 else "s", where)


def share(browser, address, page):
    form = page.form("/dialog/share/post")
    reply = browser.submit(address, form, hidden_fields(form))
    where = browser.back_to_the_game(*reply, "posting")
    return "posted; %s took the answer" % where


def cookie_file(folder, player):
    # One file per player; the name is made safe for a file name and told apart by its
    # original spelling, so two players never share a cookie.
    safe = re.sub(r"[^A-Za-z0-9_-]", "_", player)[:48] or "player"
    tag = hashlib.sha256(player.encode("utf-8")).hexdigest()[:8]
    return os.path.join(folder, "%s-%s.cookies" % (safe, tag))


def main(argv):
    parser = argparse.ArgumentParser(prog="browser_bot.py", description=__doc__.split("\n\n")[0])
    parser.add_argument("address", help="the dialog's address, as the game opens it")
    parser.add_argument("--player", default=os.environ.get("NIBBLEBOX_BOT_PLAYER", ""),
                        help="the player to log in as (default $NIBBLEBOX_BOT_PLAYER)")
    parser.add_argument("--cookies", default=os.environ.get("NIBBLEBOX_BOT_COOKIES", ""),
                        help="folder of the cookie files (default $NIBBLEBOX_BOT_COOKIES, else "
                             "~/.cache/nibblebox-browser-bot)")
    options = parser.parse_args(argv[1:])
    folder = options.cookies or os.path.join(os.path.expanduser("~"), ".cache", "nibblebox-browser-bot")
    player = options.player.strip()
    try:
        parts = loopback_address(options.address)
        dialog = without_version(parts.path)
        if dialog == "/dialog/oauth" and not player:
            raise Refused("who logs in? Set NIBBLEBOX_BOT_PLAYER (or --player NAME)")
        if dialog in ("/dialog/apprequests", "/dialog/share") and not player:
            raise Refused("whose cookie? Set NIBBLEBOX_BOT_PLAYER (or --player NAME) to the player who logged in")
        jar = CookieJar(cookie_file(folder, player) if player else "")
        browser = Browser(jar)
        if dialog not in ("/dialog/oauth", "/dialog/apprequests", "/dialog/share"):
            raise Unexpected("%s is not a login, invite or share dialog" % shown(options.address))
        page = browser.page(options.address)
        if dialog == "/dialog/oauth":
            done = log_in(browser, options.address, page, player)
        elif dialog == "/dialog/apprequests":
            done = invite(browser, options.address, page)
        else:
            done = share(browser, options.address, page)
        jar.save()
        say(done)
        return 0
    except Refused as e:
        say(str(e))
        return 2
    except Unexpected as e:
        say(str(e))
        return 1
    except OSError as e:
        say("cannot keep the cookies: %s" % e)
        return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))

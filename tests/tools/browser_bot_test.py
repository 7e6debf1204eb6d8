#!/usr/bin/env python3
"""The stand-in browser against a real game server: it is given the login, invite and share
dialogs' addresses as the game builds them, and its answers must reach a loopback listener
that this test opens in the game's place, with a code that really logs the player in.

  browser_bot_test.py --server PATH --bot PATH --work DIR
"""

import argparse
import base64
import hashlib
import http.client
import http.server
import json
import os
import re
import secrets
import shutil
import stat
import subprocess
import sys
import threading
import unittest
import urllib.parse

OPTIONS = None


class Listener:
    """The game's one-shot loopback listener: one made-up path, the query of each visit kept."""

    def __init__(self):
        self.path = "/nibblebox/" + secrets.token_urlsafe(9)
        self.visits = []
        listener = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                parts = urllib.parse.urlsplit(self.path)
                if parts.path != listener.path:
                    self.send_error(404)
                    return
                listener.visits.append((urllib.parse.parse_qs(parts.query), self.headers.get("Cookie")))
                self.send_response(200)
                self.send_header("Content-Type", "text/html; charset=utf-8")
                self.end_headers()
                self.wfile.write(b"<html><body>All done</body></html>")

            def log_message(self, *args):
                pass

        self.http = http.server.HTTPServer(("127.0.0.1", 0), Handler)
        threading.Thread(target=self.http.serve_forever, args=(0.05,), daemon=True).start()
        self.address = "http://127.0.0.1:%d%s" % (self.http.server_port, self.path)

    def close(self):
        self.http.shutdown()
        self.http.server_close()


class BrowserBotTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        shutil.rmtree(OPTIONS.work, ignore_errors=True)
        os.makedirs(OPTIONS.work)
        cls.cookies = os.path.join(OPTIONS.work, "cookies")
        cls.server = subprocess.Popen([OPTIONS.server, "--demo", "--data", os.path.join(OPTIONS.work, "server"),
                                       "--port", "0"], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        line = cls.server.stdout.readline().decode()
        match = re.search(r"listening on (http://127\.0\.0\.1:([0-9]+))", line)
        if not match:
            cls.server.kill()
            raise RuntimeError("the server did not say where it listens: %r" % line)
        threading.Thread(target=cls.server.stderr.read, daemon=True).start()
        cls.base, cls.port = match.group(1), int(match.group(2))

    @classmethod
    def tearDownClass(cls):
        cls.server.terminate()
        cls.server.wait(10)
        cls.server.stdout.close()
        cls.server.stderr.close()

    def setUp(self):
        self.listener = Listener()

    def tearDown(self):
        self.listener.close()

    def bot(self, address, player):
        env = dict(os.environ, NIBBLEBOX_BOT_COOKIES=self.cookies)
        env.pop("NIBBLEBOX_BOT_PLAYER", None)
        if player is not None:
            env["NIBBLEBOX_BOT_PLAYER"] = player
        done = subprocess.run([OPTIONS.bot, address], env=env, capture_output=True, text=True, timeout=30)
        return done.returncode, done.stderr

    def get(self, path, headers=None):
        """The status and the JSON body of a GET of the server."""
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=10)
        try:
            connection.request("GET", path, headers=headers or {})
            reply = connection.getresponse()
            return reply.status, json.loads(reply.read())
        finally:
            connection.close()

    def graph(self, path, token):
        return self.get(path, {"Authorization": "Bearer " + token})

    def log_in(self, player):
        """A login as the game starts it; the player's Graph profile once the code is exchanged."""
        state = secrets.token_urlsafe(18)
        verifier = secrets.token_urlsafe(36)
        challenge = base64.urlsafe_b64encode(hashlib.sha256(verifier.encode()).digest()).decode().rstrip("=")
        query = urllib.parse.urlencode({"client_id": "nibblebox", "redirect_uri": self.listener.address,
                                        "state": state, "scope": "public_profile,user_friends",
                                        "response_type": "code", "code_challenge": challenge,
                                        "code_challenge_method": "S256"})
        code, said = self.bot(self.base + "/dialog/oauth?" + query, player)
        self.assertEqual(code, 0, said)
        self.assertEqual(len(self.listener.visits), 1, said)
        answer, cookie = self.listener.visits[0]
        self.assertEqual(answer.get("state"), [state])
        self.assertIsNone(cookie, "the server's session cookie went to the game's listener")
        self.assertNotIn(answer["code"][0], said, "the login's code was written in a message")
        exchange = urllib.parse.urlencode({"client_id": "nibblebox", "redirect_uri": self.listener.address,
                                           "code": answer["code"][0], "code_verifier": verifier})
        status, reply = self.get("/oauth/access_token?" + exchange)
        self.assertEqual(status, 200, reply)
        token = reply["access_token"]
        status, me = self.graph("/me?fields=id,name", token)
        self.assertEqual(status, 200)
        return me, token

    def test_a_new_player_then_the_same_player_again(self):
        me, token = self.log_in("Eve")
        self.assertEqual(me["name"], "Eve")
        # Made friends with everyone the page listed: the demo players.
        status, friends = self.graph("/me/friends", token)
        self.assertEqual(status, 200)
        self.assertGreaterEqual({f["name"] for f in friends["data"]}, {"Ada", "Bruno", "Chiara", "Dmitri"})

        self.listener.close()
        self.listener = Listener()
        again, _ = self.log_in("Eve")
        self.assertEqual(again["id"], me["id"], "the second login made a second Eve")

    def test_an_existing_player_is_chosen_by_name(self):
        me, _ = self.log_in("Ada")
        self.assertEqual(me["name"], "Ada")

    def test_invite_and_share_know_the_player_by_the_kept_cookie(self):
        me, token = self.log_in("Frank")
        files = [f for f in os.listdir(self.cookies) if f.startswith("Frank-")]
        self.assertEqual(len(files), 1)
        self.assertEqual(stat.S_IMODE(os.stat(os.path.join(self.cookies, files[0])).st_mode), 0o600)
        _, friends = self.graph("/me/friends", token)

        invite = urllib.parse.urlencode({"app_id": "nibblebox", "message": "Come and play",
                                         "redirect_uri": self.listener.address})
        code, said = self.bot(self.base + "/dialog/apprequests?" + invite, "Frank")
        self.assertEqual(code, 0, said)
        sent = self.listener.visits[-1][0]
        self.assertIn("request", sent)
        invited = {values[0] for key, values in sent.items() if key.startswith("to[")}
        self.assertEqual(invited, {f["id"] for f in friends["data"]})

        share = urllib.parse.urlencode({"app_id": "nibblebox", "href": "http://127.0.0.1/", "quote": "Won level 3",
                                        "redirect_uri": self.listener.address})
        code, said = self.bot(self.base + "/v18.0/dialog/share?" + share, "Frank")
        self.assertEqual(code, 0, said)
        self.assertTrue(self.listener.visits[-1][0]["post_id"][0].startswith(me["id"] + "_"))

        # A player the bot holds no cookie for is asked to log in first, and it says so.
        code, said = self.bot(self.base + "/dialog/share?" + share, "Nobody")
        self.assertEqual(code, 1)
        self.assertIn("Log in first", said)

    def test_refuses_what_is_not_a_dialog_on_this_machine(self):
        here = "http://127.0.0.1:%d" % self.port
        cases = [
            ("http://example.com/dialog/oauth", 2, "only 127.0.0.1 and localhost"),
            ("http://127.0.0.1.example.com/dialog/oauth", 2, "only 127.0.0.1 and localhost"),
            ("http://127.0.0.1@example.com/dialog/oauth", 2, "user name"),
            ("https://127.0.0.1:%d/dialog/oauth" % self.port, 2, "only http"),
            ("file:///etc/passwd", 2, "only http"),
            (here + "/dialog/oauth\\@example.com", 2, "backslashes"),
            (here + "/me", 1, "not a login, invite or share dialog"),
            # The server refuses a login whose answer would leave this machine; the bot says why.
            (here + "/dialog/oauth?redirect_uri=http://example.com/", 1, "answered 400"),
        ]
        for address, status, message in cases:
            with self.subTest(address=address):
                code, said = self.bot(address, "Eve")
                self.assertEqual(code, status, said)
                self.assertIn(message, said)
        code, said = self.bot(here + "/dialog/oauth?state=x", None)
        self.assertEqual(code, 2)
        self.assertIn("NIBBLEBOX_BOT_PLAYER", said)
        self.assertEqual(self.listener.visits, [])


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--server", required=True)
    parser.add_argument("--bot", required=True)
    parser.add_argument("--work", required=True)
    OPTIONS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)

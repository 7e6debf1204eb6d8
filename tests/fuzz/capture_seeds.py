#!/usr/bin/env python3
"""Seeds for the client harnesses, captured from a real game server.

    tests/fuzz/capture_seeds.py build/bin/nibblebox-server tests/fuzz/corpus

Starts the server with its demo players, walks a player's login and cloud sign-in as the game
does, reads and writes the player's record while its event stream is open, and writes what the
server sent as seeds: corpus/stream/ (stream bodies, byte for byte), corpus/signin/ (the three
sign-in replies in the harness's form) and corpus/json/ (reply bodies). The tokens in them were
the server's own, for a data directory thrown away at the end.
"""

import base64
import hashlib
import http.client
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

API_KEY = "nibblebox-local-key"
APP_ID = "nibblebox-app"
REDIRECT = "http://127.0.0.1:7777/done"
PLAYER = "100000000000001"  # a demo player
FRIEND = "100000000000002"


class Server:
    def __init__(self, program, *options):
        self.data = tempfile.mkdtemp(prefix="nibblebox-capture-")
        self.process = subprocess.Popen(
            [program, "--data", self.data, "--demo", "--admin-token", "capture", *options],
            stdout=subprocess.PIPE, text=True)
        line = self.process.stdout.readline()
        if "listening on " not in line:
            raise SystemExit("capture: the server did not start: " + line)
        url = urllib.parse.urlsplit(line.split("listening on ", 1)[1].strip())
        self.host, self.port = url.hostname, url.port

    def close(self):
        self.process.terminate()
        self.process.wait()
        shutil.rmtree(self.data, ignore_errors=True)

    def ask(self, method, path, body=None, headers=None):
        connection = http.client.HTTPConnection(self.host, self.port, timeout=10)
        connection.request(method, path, body=body, headers=headers or {})
        reply = connection.getresponse()
        answer = (reply.status, reply.getheader("Location"), reply.read())
        connection.close()
        return answer

    def stream(self, path, seconds, during):
        """The raw body of an event stream read for `seconds` while `during` runs."""
        connection = http.client.HTTPConnection(self.host, self.port, timeout=seconds)
        connection.request("GET", path, headers={"Accept": "text/event-stream"})
        reply = connection.getresponse()
        got = bytearray()

        def read():
            end = time.monotonic() + seconds
            try:
                while time.monotonic() < end:
                    piece = reply.read1(65536)
                    if not piece:
                        return
                    got.extend(piece)
            except OSError:
                pass

        reader = threading.Thread(target=read)
        reader.start()
        time.sleep(0.2)
        during()
        reader.join()
        connection.close()
        return bytes(got)


def challenge(verifier):
    digest = hashlib.sha256(verifier.encode()).digest()
    return base64.urlsafe_b64encode(digest).rstrip(b"=").decode()


def sign_in(server, player):
    verifier = "a-verifier-long-enough-for-pkce-" + player
    query = urllib.parse.urlencode({
        "client_id": APP_ID, "redirect_uri": REDIRECT, "state": "capture", "scope": "public_profile,user_friends",
        "response_type": "code", "code_challenge": challenge(verifier), "code_challenge_method": "S256",
        "player": player})
    status, location, _ = server.ask("GET", "/dialog/oauth/choose?" + query)
    code = urllib.parse.parse_qs(urllib.parse.urlsplit(location).query)["code"][0]
    exchange = urllib.parse.urlencode({"client_id": APP_ID, "redirect_uri": REDIRECT, "code": code,
                                       "code_verifier": verifier})
    replies = {"access-token": server.ask("GET", "/oauth/access_token?" + exchange)}
    access = json.loads(replies["access-token"][2])["access_token"]
    bearer = {"Authorization": "Bearer " + access}
    replies["profile"] = server.ask("GET", "/me?fields=id,name", headers=bearer)
    replies["friends"] = server.ask("GET", "/me/friends", headers=bearer)
    post_body = json.dumps({"postBody": "access_token=" + access + "&providerId=facebook.com",
                            "requestUri": "http://localhost", "returnSecureToken": True})
    replies["sign-in"] = server.ask("POST", "/identitytoolkit.googleapis.com/v1/accounts:signInWithIdp?key=" + API_KEY,
                                    post_body, {"Content-Type": "application/json"})
    if replies["sign-in"][0] != 200:
        raise SystemExit("capture: the sign-in was refused: " + replies["sign-in"][2].decode())
    signed = json.loads(replies["sign-in"][2])
    replies["look-up"] = server.ask("POST", "/identitytoolkit.googleapis.com/v1/accounts:lookup?key=" + API_KEY,
                                    json.dumps({"idToken": signed["idToken"]}), {"Content-Type": "application/json"})
    form = {"Content-Type": "application/x-www-form-urlencoded"}
    replies["refresh"] = server.ask("POST", "/securetoken.googleapis.com/v1/token?key=" + API_KEY,
                                    "grant_type=refresh_token&refresh_token=" + urllib.parse.quote(signed["refreshToken"]), form)
    replies["refresh-refused"] = server.ask("POST", "/securetoken.googleapis.com/v1/token?key=" + API_KEY,
                                            "grant_type=refresh_token&refresh_token=not-a-token", form)
    replies["look-up-refused"] = server.ask("POST", "/identitytoolkit.googleapis.com/v1/accounts:lookup?key=" + API_KEY,
                                            json.dumps({"idToken": "not-a-token"}), {"Content-Type": "application/json"})
    replies["sign-in-refused"] = server.ask("POST", "/identitytoolkit.googleapis.com/v1/accounts:signInWithIdp?key=" + API_KEY,
                                            json.dumps({"postBody": "access_token=not-a-token&providerId=facebook.com",
                                                        "requestUri": "http://localhost", "returnSecureToken": True}),
                                            {"Content-Type": "application/json"})
    return signed, replies


def write(folder, name, data):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as out:
        out.write(data)


def sign_in_seed(*replies):
    return b"\n----\n".join(str(status).encode() + b"\n" + body for status, _, body in replies)


def main():
    if len(sys.argv) != 3:
        raise SystemExit(__doc__)
    program, corpus = sys.argv[1], sys.argv[2]

    server = Server(program, "--keep-alive-ms", "150")
    try:
        signed, replies = sign_in(server, PLAYER)
        uid, token = signed["localId"], urllib.parse.quote(signed["idToken"])
        record = "/users/" + uid + ".json?auth=" + token
        json_type = {"Content-Type": "application/json"}

        def changes():
            server.ask("PUT", "/users/" + uid + "/score.json?auth=" + token, "17", json_type)
            server.ask("PATCH", "/users/" + uid + ".json?auth=" + token,
                       json.dumps({"userCurrentStars": 44, "score": 18}),
                       json_type)
            server.ask("DELETE", "/users/" + uid + "/levelCompleted.json?auth=" + token)
            server.ask("PUT", "/users/" + uid + "/achievements.json?auth=" + token,
                       json.dumps({"kAchievementBadge1": {"number": 1, "status": True}}), json_type)
            time.sleep(0.4)

        write(os.path.join(corpus, "stream"), "record-changes", server.stream(record, 1.2, changes))
        query = urllib.parse.urlencode({"orderBy": '"userFBid"', "equalTo": '"' + FRIEND + '"', "auth": signed["idToken"]})
        write(os.path.join(corpus, "stream"), "friend-query", server.stream("/users.json?" + query, 0.5, lambda: None))
        # Another player's record: the rules refuse it.
        other, _ = sign_in(server, FRIEND)
        write(os.path.join(corpus, "json"), "refused-read",
              server.ask("GET", "/users/" + other["localId"] + ".json?auth=" + token)[2])

        signin = os.path.join(corpus, "signin")
        write(signin, "signed-in-and-refreshed", sign_in_seed(replies["sign-in"], replies["look-up"], replies["refresh"]))
        write(signin, "refresh-refused", sign_in_seed(replies["sign-in"], replies["look-up"], replies["refresh-refused"]))
        write(signin, "look-up-refused", sign_in_seed(replies["sign-in"], replies["look-up-refused"]))
        write(signin, "sign-in-refused", sign_in_seed(replies["sign-in-refused"]))

        json_seeds = os.path.join(corpus, "json")
        for name in ("access-token", "profile", "friends", "sign-in", "look-up", "refresh", "refresh-refused"):
            write(json_seeds, name, replies[name][2])
        write(json_seeds, "record", server.ask("GET", record)[2])
        write(json_seeds, "whole-database", server.ask("GET", "/.json", headers={"Authorization": "Bearer capture"})[2])
        board = "/games/v1/leaderboards/highestLevel/scores"
        write(json_seeds, "board-page", server.ask("GET", board + "/PUBLIC?maxResults=5",
                                                   headers={"Authorization": "Bearer " + signed["idToken"]})[2])
    finally:
        server.close()

    # Id tokens that expire while the stream is open: the server revokes the stream's.
    server = Server(program, "--keep-alive-ms", "150", "--token-seconds", "1")
    try:
        signed, _ = sign_in(server, PLAYER)
        record = "/users/" + signed["localId"] + ".json?auth=" + urllib.parse.quote(signed["idToken"])
        write(os.path.join(corpus, "stream"), "token-revoked", server.stream(record, 2.0, lambda: None))
    finally:
        server.close()


if __name__ == "__main__":
    main()

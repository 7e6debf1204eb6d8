#!/usr/bin/env python3
"""Kills the game server with SIGKILL while clients make writes, again and again, on one data
directory, and checks after each restart that every write the server acknowledged is there:

  - the server starts again on the same directory, and moves nothing aside;
  - every PUT and multi-path PATCH answered 200 before the kill reads back with its value.

  kill_server.py --program PATH --work DIR [--kills N] [--seed S]
"""

import argparse
import base64
import hashlib
import http.client
import json
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import threading
import time
import urllib.parse

KEY = "nibblebox-local-key"
WRITERS = 4


def start(program, data):
    child = subprocess.Popen([program, "--data", data, "--port", "0"], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    line = child.stdout.readline().decode()
    match = re.search(r"listening on http://([0-9.]+):([0-9]+)", line)
    if not match:
        child.kill()
        raise RuntimeError("the server did not say where it listens: %r %s" % (line, child.stderr.read().decode()))
    # The log is drained, so a chatty server never blocks on a full pipe.
    threading.Thread(target=child.stderr.read, daemon=True).start()
    return child, match.group(1), int(match.group(2))


def request(host, port, method, path, body=None, headers=None):
    connection = http.client.HTTPConnection(host, port, timeout=10)
    connection.request(method, path, body=body, headers=headers or {})
    reply = connection.getresponse()
    data = reply.read()
    connection.close()
    return reply.status, reply.getheader("Location"), data


def sign_in(host, port):
    """The login dialog walked as a browser, then the cloud sign-in: the cloud user and its id token."""
    verifier = base64.urlsafe_b64encode(os.urandom(32)).rstrip(b"=").decode()
    challenge = base64.urlsafe_b64encode(hashlib.sha256(verifier.encode()).digest()).rstrip(b"=").decode()
    redirect = "http://127.0.0.1:9/done"
    form = urllib.parse.urlencode({"client_id": "app", "redirect_uri": redirect, "state": "s", "response_type": "code",
                                   "code_challenge": challenge, "code_challenge_method": "S256", "name": "Killer"})
    status, location, _ = request(host, port, "POST", "/dialog/oauth/create", form,
                                  {"Content-Type": "application/x-www-form-urlencoded"})
    if status != 302:
        raise RuntimeError("the login dialog answered %d" % status)
    code = urllib.parse.parse_qs(urllib.parse.urlparse(location).query)["code"][0]
    query = urllib.parse.urlencode({"client_id": "app", "redirect_uri": redirect, "code": code, "code_verifier": verifier})
    status, _, body = request(host, port, "GET", "/oauth/access_token?" + query)
    social = json.loads(body)["access_token"]
    status, _, body = request(host, port, "POST", "/identitytoolkit.googleapis.com/v1/accounts:signInWithIdp?key=" + KEY,
                              json.dumps({"postBody": "access_token=%s&providerId=facebook.com" % social,
                                          "requestUri": "http://localhost", "returnSecureToken": True}),
                              {"Content-Type": "application/json"})
    reply = json.loads(body)
    return reply["localId"], reply["idToken"]


def writer(host, port, uid, token, lane, first, acknowledged, lock, chance):
    """Writes until the server goes; what was answered 200 goes into `acknowledged`."""
    n = first
    while True:
        value = {"n": n, "lane": lane}
        path = "/users/%s/lane%d" % (uid, lane)
        try:
            if chance.random() < 0.3:
                body = json.dumps({"w%d/n" % n: n, "w%d/lane" % n: lane})
                status, _, _ = request(host, port, "PATCH", path + ".json?auth=" + token, body)
            else:
                status, _, _ = request(host, port, "PUT", "%s/w%d.json?auth=%s" % (path, n, token), json.dumps(value))
        except (OSError, http.client.HTTPException):
            return
        if status != 200:
            with lock:
                acknowledged.append(("fault", lane, n, status))
            return
        with lock:
            acknowledged.append(("ok", lane, n, None))
        n += 1


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--kills", type=int, default=8)
    parser.add_argument("--seed", type=int, default=int(time.time()))
    args = parser.parse_args()
    chance = random.Random(args.seed)
    print("kill_server: seed %d, %d kills" % (args.seed, args.kills), flush=True)
    data = os.path.join(os.path.abspath(args.work), "data")
    shutil.rmtree(data, ignore_errors=True)

    child, host, port = start(args.program, data)
    uid, token = sign_in(host, port)
    acknowledged = []
    next_n = [0] * WRITERS
    failures = []
    for kill in range(1, args.kills + 1):
        lock = threading.Lock()
        round_acks = []
        threads = [threading.Thread(target=writer, args=(host, port, uid, token, lane, next_n[lane], round_acks, lock,
                                                         random.Random(chance.random())))
                   for lane in range(WRITERS)]
        for thread in threads:
            thread.start()
        time.sleep(chance.uniform(0.2, 1.2))
        child.send_signal(signal.SIGKILL)
        child.wait()
        for thread in threads:
            thread.join()
        faults = [entry for entry in round_acks if entry[0] == "fault"]
        if faults:
            failures.append("kill %d: a write was refused before the kill: %r" % (kill, faults[0]))
            break
        for _, lane, n, _ in round_acks:
            acknowledged.append((lane, n))
            next_n[lane] = max(next_n[lane], n + 1)
        # A write in flight at the kill may or may not have landed; the next round starts past it.
        next_n = [n + 1 for n in next_n]

        child, host, port = start(args.program, data)
        aside = [name for name in os.listdir(data) if ".broken-" in name]
        if aside:
            failures.append("kill %d: moved aside after the kill: %s" % (kill, ", ".join(aside)))
            break
        missing = []
        for lane in range(WRITERS):
            status, _, body = request(host, port, "GET", "/users/%s/lane%d.json?auth=%s" % (uid, lane, token))
            stored = json.loads(body) if status == 200 and body else None
            stored = stored or {}
            for entry_lane, n in acknowledged:
                if entry_lane == lane and stored.get("w%d" % n) != {"n": n, "lane": lane}:
                    missing.append((lane, n))
        if missing:
            failures.append("kill %d: %d acknowledged write(s) lost, the first %r" % (kill, len(missing), missing[0]))
            break
    child.send_signal(signal.SIGTERM)
    child.wait(timeout=10)
    print("kill_server: %d acknowledged writes checked after %d kills" % (len(acknowledged), args.kills))
    for failure in failures:
        print("kill_server: FAILED at " + failure)
    if not failures and not acknowledged:
        print("kill_server: FAILED: no write was acknowledged")
        return 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

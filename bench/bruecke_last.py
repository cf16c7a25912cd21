#!/usr/bin/python3
"""A legitimate command call while the bridge is under hostile local load.

Any local process (or a web page that finds the port) may open connections
to the bridge without the token. Runs the real binary and opens, in this
order and all at once:
  - 500 connections that send nothing,
  - 500 connections that send half a request head and then stall,
  - 1000 keep-alive connections that made one request without the token
    (answered 403) and then stay open,
  - 64 open event streams (with the token, as extra pages would hold them),
then times N get_setting calls over fresh connections, one after the other,
each with a time limit of 10 s. Prints how long the hostile connections took
to open, the calls' median and maximum, and how many timed out.

    /usr/bin/python3 bench/bruecke_last.py [build/zelkor-core-b]
"""
import json
import os
import re
import resource
import socket
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../tests/werkzeuge"))
from roh_http import antwort_lesen  # noqa: E402

BIN = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "../build/zelkor-core-b")
N = int(os.environ.get("N", "50"))
STUMM, HALB, KEEPALIVE, STROEME = 500, 500, 1000, 64


def verbinden(port, frist=10.0):
    s = socket.create_connection(("127.0.0.1", port), timeout=frist)
    s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    return s


def anfrage(port, pfad, koepfe="", body=b""):
    return (f"POST {pfad} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nContent-Type: application/json\r\n{koepfe}"
            f"Content-Length: {len(body)}\r\n\r\n").encode() + body


def main():
    weich, hart = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hart, hart))
    with tempfile.TemporaryDirectory() as d:
        aus = "http://127.0.0.1:9"
        env = dict(os.environ, ZELKOR_DATA_DIR=os.path.join(d, "daten"), ZELKOR_LOG="off", ZELKOR_TEST_HL_URL=aus,
                   ZELKOR_TEST_BOERSEN_URL=aus, ZELKOR_TEST_WECKER_URLS=aus + "," + aus,
                   ZELKOR_TEST_TELEGRAM_URL=aus, ZELKOR_TEST_ANTHROPIC_URL=aus)
        p = subprocess.Popen([BIN, "--kein-fenster"], stdout=subprocess.PIPE, env=env, text=True)
        m = re.match(r"ZELKOR_URL=http://127\.0\.0\.1:(\d+)/\?token=(\w+)", p.stdout.readline().strip())
        port, token = int(m.group(1)), m.group(2)
        offen = []
        try:
            t0 = time.perf_counter()
            fehlgeschlagen = 0
            for i in range(STUMM + HALB + KEEPALIVE + STROEME):
                # A server that cannot take them all gets two minutes.
                try:
                    if time.perf_counter() - t0 > 120:
                        raise OSError
                    s = verbinden(port, 2)
                except OSError:
                    fehlgeschlagen += 1
                    continue
                offen.append(s)
                if STUMM <= i < STUMM + HALB:
                    s.sendall(f"GET /index.html HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nX-Langsam: ".encode())
                elif STUMM + HALB <= i < STUMM + HALB + KEEPALIVE:
                    s.sendall(anfrage(port, "/ipc/get_setting", body=b"{}"))
                elif i >= STUMM + HALB + KEEPALIVE:
                    s.sendall(f"GET /events?token={token} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n".encode())
            oeffnen = time.perf_counter() - t0
            # The keep-alive clients' requests are answered (403) and the
            # streams opened meanwhile.
            time.sleep(1)

            body = json.dumps({"key": "language"}).encode()
            zeiten, zeitueber = [], 0
            for _ in range(N):
                t = time.perf_counter()
                try:
                    with verbinden(port) as s:
                        s.settimeout(10)
                        s.sendall(anfrage(port, "/ipc/get_setting", f"X-Zelkor-Token: {token}\r\n", body))
                        status, antwort = antwort_lesen(s)
                        assert status == 200 and json.loads(antwort) == {"ok": "de"}, antwort
                    zeiten.append(time.perf_counter() - t)
                except (OSError, ConnectionError):
                    zeitueber += 1
                time.sleep(0.02)
        finally:
            for s in offen:
                s.close()
            p.terminate()
            p.wait(10)

    print(f"feindliche Verbindungen: {STUMM} stumm, {HALB} halbe Köpfe, {KEEPALIVE} keep-alive, "
          f"{STROEME} Ereignisströme; geöffnet in {oeffnen:.2f} s ({fehlgeschlagen} nicht angenommen)")
    if zeiten:
        print(f"get_setting daneben: Median {statistics.median(zeiten) * 1000:.2f} ms, "
              f"max {max(zeiten) * 1000:.2f} ms, {zeitueber} von {N} ohne Antwort in 10 s")
    else:
        print(f"get_setting daneben: {zeitueber} von {N} ohne Antwort in 10 s")


main()

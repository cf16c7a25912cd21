#!/usr/bin/python3
"""A command call beside large structured bodies, and the memory they leave.

Runs the real binary on two cores (`KERNE=0,1`) and sends, at once, four
20 MB bodies with the token on four connections, in two rounds:
  - tief: values nested 200 deep, ten million of them (a hostile body),
  - verlauf: an array of 400,000 chat entries (a legitimate large body),
while get_app_version is called over a kept-alive connection every 10 ms
until all four answers came. Prints per round the calls' median and slowest
time, how long the four bodies took, and the resident memory at rest before,
at its peak, and 3 s after the last answer.

    /usr/bin/python3 bench/bruecke_koerper.py [build/zelkor-core-b]
"""
import json
import os
import re
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../tests/werkzeuge"))
from roh_http import antwort_lesen  # noqa: E402

BIN = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "../build/zelkor-core-b")
KERNE = os.environ.get("KERNE", "0,1")
GROESSE = 20_000_000


def tief():
    teile = [b'{"key":"language","a":[']
    n = len(teile[0])
    stueck = b"[" * 199 + b"0,0,0,0" + b"]" * 199 + b","
    while n < GROESSE:
        teile.append(stueck)
        n += len(stueck)
    return b"".join(teile)[:-1] + b"]}"


def verlauf():
    eins = json.dumps({"role": "user", "content": "Wie steht BTC heute?"}).encode()
    anzahl = (GROESSE - 40) // (len(eins) + 1)
    return b'{"key":"language","verlauf":[' + b",".join([eins] * anzahl) + b"]}"


def anfrage(port, token, befehl, body, schliessen=False):
    return (f"POST /ipc/{befehl} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nX-Zelkor-Token: {token}\r\n"
            f"Content-Type: application/json\r\nContent-Length: {len(body)}\r\n"
            f"{'Connection: close' + chr(13) + chr(10) if schliessen else ''}\r\n").encode() + body


def speicher(pid):
    werte = {}
    with open(f"/proc/{pid}/status") as f:
        for zeile in f:
            if zeile.startswith(("VmRSS:", "VmHWM:")):
                werte[zeile.split(":")[0]] = int(zeile.split()[1]) / 1024
    return werte


def runde(name, body, port, token, pid):
    with open(f"/proc/{pid}/clear_refs", "w") as f:
        f.write("5")  # the peak from here on
    ruhe = speicher(pid)["VmRSS"]
    antworten = []

    def senden():
        with socket.create_connection(("127.0.0.1", port)) as s:
            s.sendall(anfrage(port, token, "get_setting", body, True))
            antworten.append(antwort_lesen(s))

    with socket.create_connection(("127.0.0.1", port)) as aufruf:
        aufruf.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        faeden = [threading.Thread(target=senden) for _ in range(4)]
        t0 = time.perf_counter()
        for f in faeden:
            f.start()
        zeiten = []
        while any(f.is_alive() for f in faeden) or not zeiten:
            t = time.perf_counter()
            aufruf.sendall(anfrage(port, token, "get_app_version", b"{}"))
            status, _ = antwort_lesen(aufruf)
            assert status == 200
            zeiten.append(time.perf_counter() - t)
            time.sleep(0.01)
        dauer = time.perf_counter() - t0
    for f in faeden:
        f.join()
    spitze = speicher(pid)["VmHWM"]
    time.sleep(3)
    danach = speicher(pid)["VmRSS"]
    ergebnis = sorted({a[1][:60].decode(errors="replace") for a in antworten})
    print(f"{name}: get_app_version Median {statistics.median(zeiten) * 1000:.2f} ms, "
          f"p90 {sorted(zeiten)[int(len(zeiten) * 0.9)] * 1000:.1f} ms, max {max(zeiten) * 1000:.1f} ms "
          f"({len(zeiten)} Aufrufe); vier Körper in {dauer:.2f} s: {ergebnis}")
    print(f"{name}: RSS in Ruhe {ruhe:.1f} MiB, Spitze {spitze:.1f} MiB, 3 s danach {danach:.1f} MiB")


def main():
    with tempfile.TemporaryDirectory() as d:
        aus = "http://127.0.0.1:9"
        env = dict(os.environ, ZELKOR_DATA_DIR=os.path.join(d, "daten"), ZELKOR_LOG="off", HOME=d,
                   ZELKOR_TEST_HL_URL=aus, ZELKOR_TEST_BOERSEN_URL=aus, ZELKOR_TEST_WECKER_URLS=aus + "," + aus,
                   ZELKOR_TEST_TELEGRAM_URL=aus, ZELKOR_TEST_ANTHROPIC_URL=aus)
        p = subprocess.Popen(["taskset", "-c", KERNE, BIN, "--kein-fenster"], stdout=subprocess.PIPE, env=env,
                             text=True)
        try:
            m = re.match(r"ZELKOR_URL=http://127\.0\.0\.1:(\d+)/\?token=(\w+)", p.stdout.readline().strip())
            port, token = int(m.group(1)), m.group(2)
            with socket.create_connection(("127.0.0.1", port)) as s:
                s.sendall(anfrage(port, token, "get_app_version", b"{}"))
                antwort_lesen(s)
            time.sleep(2)
            runde("tief", tief(), port, token, p.pid)
            runde("verlauf", verlauf(), port, token, p.pid)
        finally:
            p.terminate()
            p.wait(10)


main()

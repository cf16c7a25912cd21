#!/usr/bin/python3
"""The bridge beside its floor, in one run: `get_setting` at 64 connections
and for one client (wrk), start to the first answer, and idle memory.

The floor (build/bench/boden) is a one-thread Asio server answering a fixed
body. Both servers run on the same cores (SERVER_KERNE, default 0,1), wrk on
others (LAST_KERNE, default 2,3); each round measures floor and core one after
the other, and the medians of RUNDEN rounds are printed side by side, so that
ratios hold on a busy machine.

    /usr/bin/python3 bench/boden.py build/zelkor-core-b build/bench/boden
"""
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.request

HIER = os.path.dirname(os.path.abspath(__file__))
KERN = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HIER, "../build/zelkor-core-b")
BODEN = sys.argv[2] if len(sys.argv) > 2 else os.path.join(HIER, "../build/bench/boden")
RUNDEN = int(os.environ.get("RUNDEN", "5"))
DAUER = os.environ.get("DAUER", "3s")
SERVER_KERNE = os.environ.get("SERVER_KERNE", "0,1")
LAST_KERNE = os.environ.get("LAST_KERNE", "2,3")
STARTS = int(os.environ.get("STARTS", "10"))
# Idle memory is read this many seconds after the start, once the background
# tasks have made their first rounds (the sync looks at the keyring at 8 s).
RUHE = float(os.environ.get("RUHE", "30"))

AUS = "http://127.0.0.1:9"
UMGEBUNG = dict(ZELKOR_LOG="off", ZELKOR_TEST_HL_URL=AUS, ZELKOR_TEST_HL_TESTNET_URL=AUS, ZELKOR_TEST_BOERSEN_URL=AUS,
                ZELKOR_TEST_WECKER_URLS=AUS + "," + AUS, ZELKOR_TEST_TELEGRAM_URL=AUS, ZELKOR_TEST_ANTHROPIC_URL=AUS)


class Server:
    """One server process on SERVER_KERNE, with its URL and token."""

    def __init__(self, programm, args, ordner):
        env = dict(os.environ, ZELKOR_DATA_DIR=os.path.join(ordner, "daten"), **UMGEBUNG)
        self.t0 = time.perf_counter()
        self.p = subprocess.Popen(["taskset", "-c", SERVER_KERNE, programm, *args], stdout=subprocess.PIPE, env=env,
                                  text=True)
        self.url = self.p.stdout.readline().strip().removeprefix("ZELKOR_URL=")
        m = re.match(r"(http://[^/]+)/(?:\?token=(\w+))?", self.url)
        self.basis, self.token = m.group(1), m.group(2) or ""

    def erste_seite(self):
        """Seconds from the start of the process to the first answer."""
        with urllib.request.urlopen(self.url, timeout=10) as r:
            r.read()
        return time.perf_counter() - self.t0

    def rss_mib(self):
        with open(f"/proc/{self.p.pid}/status") as f:
            return next(int(z.split()[1]) for z in f if z.startswith("VmRSS:")) / 1024

    def ende(self):
        self.p.terminate()
        self.p.wait(timeout=10)


def kern(ordner):
    return Server(KERN, ["--kein-fenster"], ordner)


def boden(ordner):
    return Server(BODEN, [], ordner)


def wrk(server, skript, verbindungen):
    """requests/s and median latency in µs of one wrk run."""
    faeden = min(2, verbindungen)
    aus = subprocess.run(["taskset", "-c", LAST_KERNE, "wrk", f"-t{faeden}", f"-c{verbindungen}", f"-d{DAUER}",
                          "--latency", "-s", skript, server.basis + "/ipc/get_setting"],
                         capture_output=True, text=True, check=True, env=dict(os.environ, ZELKOR_TOKEN=server.token)).stdout
    rps = float(re.search(r"Requests/sec:\s+([\d.]+)", aus).group(1))
    wert, einheit = re.search(r"\s50%\s+([\d.]+)(us|ms|s)\b", aus).groups()
    median = float(wert) * {"us": 1, "ms": 1e3, "s": 1e6}[einheit]
    if re.search(r"Non-2xx", aus):
        raise SystemExit("wrk bekam Fehlerantworten:\n" + aus)
    return rps, median


def main():
    skript = os.path.join(HIER, "get_setting.lua")
    werte = {k: [] for k in ("k64", "b64", "k1", "b1", "kstart", "bstart", "rss", "rss_erst")}
    with tempfile.TemporaryDirectory() as d:
        for i in range(STARTS):
            for name, start in (("kstart", kern), ("bstart", boden)):
                with tempfile.TemporaryDirectory(dir=d) as o:
                    s = start(o)
                    werte[name].append(s.erste_seite() * 1000)
                    if name == "kstart" and i < 3:
                        time.sleep(RUHE)
                        werte["rss_erst"].append(s.rss_mib())
                        s.ende()
                        s = start(o)
                        s.erste_seite()
                        time.sleep(RUHE)
                        werte["rss"].append(s.rss_mib())
                    s.ende()
        k, b = kern(d), boden(d)
        try:
            k.erste_seite()
            for _ in range(RUNDEN):
                for name, s in (("b", b), ("k", k)):
                    rps, _ = wrk(s, skript, 64)
                    werte[name + "64"].append(rps)
                    _, median = wrk(s, skript, 1)
                    werte[name + "1"].append(median)
        finally:
            k.ende()
            b.ende()
    m = {n: statistics.median(v) for n, v in werte.items()}
    print(f"Server auf Kernen {SERVER_KERNE}, wrk auf {LAST_KERNE}; Mediane aus {RUNDEN} Runden, {STARTS} Starts")
    print(f"{'Messung':42} {'Kern':>12} {'Boden':>12} {'Verhältnis':>11}")
    print(f"{'get_setting, 64 Verbindungen (Anfragen/s)':42} {m['k64']:12.0f} {m['b64']:12.0f} "
          f"{m['k64'] / m['b64']:10.2f}×")
    print(f"{'get_setting, ein Client, Median (µs)':42} {m['k1']:12.1f} {m['b1']:12.1f} {m['k1'] / m['b1']:10.2f}×")
    print(f"{'Start bis erste Antwort, Median (ms)':42} {m['kstart']:12.1f} {m['bstart']:12.1f} "
          f"{m['kstart'] / m['bstart']:10.2f}×")
    print(f"{f'RSS im Leerlauf, {RUHE:.0f} s nach dem Start (MiB)':42} {m['rss']:12.1f}")
    print(f"{'dasselbe nach dem ersten Start (MiB)':42} {m['rss_erst']:12.1f}")


if __name__ == "__main__":
    main()

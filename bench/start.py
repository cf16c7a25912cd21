#!/usr/bin/python3
"""Cold start to the first served page, and resident memory when idle.

Runs the real binary (--kein-fenster, fresh data folder each time) N times and
prints the median start time. Idle memory is read RUHE seconds (default 30)
after the start, once the background tasks have made their first rounds (the
sync looks at the keyring 8 s after the start): in RUHE_STARTS fresh folders,
after the very first start and after a start on that existing folder, with
the figure 2 s after the start beside it. The floor is the bench's one-thread
Asio server (build/bench/boden) at the same moment.

    taskset -c 2,3 tests/integration/mit-schluesselbund /usr/bin/python3 bench/start.py \\
        build/zelkor-core-b build/bench/boden
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.request

HIER = os.path.dirname(os.path.abspath(__file__))
BIN = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HIER, "../build/zelkor-core-b")
BODEN = sys.argv[2] if len(sys.argv) > 2 else os.path.join(HIER, "../build/bench/boden")
N = int(os.environ.get("N", "20"))
RUHE = float(os.environ.get("RUHE", "30"))
RUHE_STARTS = int(os.environ.get("RUHE_STARTS", "3"))

# Outside services on a closed local port: the benchmark reaches nothing beyond 127.0.0.1.
AUS = "http://127.0.0.1:9"
UMGEBUNG = dict(ZELKOR_LOG="off", ZELKOR_TEST_HL_URL=AUS, ZELKOR_TEST_HL_TESTNET_URL=AUS, ZELKOR_TEST_BOERSEN_URL=AUS,
                ZELKOR_TEST_WECKER_URLS=AUS + "," + AUS, ZELKOR_TEST_TELEGRAM_URL=AUS, ZELKOR_TEST_ANTHROPIC_URL=AUS)


def rss_mib(pid):
    with open(f"/proc/{pid}/status") as f:
        return next(int(z.split()[1]) for z in f if z.startswith("VmRSS:")) / 1024


def starten(programm, args, daten):
    """The process, its first page served; and the seconds that took."""
    env = dict(os.environ, ZELKOR_DATA_DIR=daten, **UMGEBUNG)
    t0 = time.perf_counter()
    p = subprocess.Popen([programm, *args], stdout=subprocess.PIPE, env=env, text=True)
    url = p.stdout.readline().strip().removeprefix("ZELKOR_URL=")
    with urllib.request.urlopen(url, timeout=10) as r:
        r.read()
    return p, t0, time.perf_counter() - t0


def ruhe(programm, args, daten):
    """RSS 2 s and RUHE s after the start."""
    p, t0, _ = starten(programm, args, daten)
    try:
        werte = []
        for s in (2, RUHE):
            time.sleep(max(0.0, t0 + s - time.perf_counter()))
            werte.append(rss_mib(p.pid))
        return werte
    finally:
        p.terminate()
        p.wait(timeout=10)


def main():
    zeiten = []
    for _ in range(N):
        with tempfile.TemporaryDirectory() as d:
            p, _, dauer = starten(BIN, ["--kein-fenster"], os.path.join(d, "daten"))
            p.terminate()
            p.wait(timeout=10)
            zeiten.append(dauer)
    zeiten.sort()
    print(f"Start bis erste Seite (neue Datenbank): Median {statistics.median(zeiten) * 1000:.1f} ms, "
          f"min {zeiten[0] * 1000:.1f} ms, max {zeiten[-1] * 1000:.1f} ms (n={N})")

    erst, wieder, boden = [], [], []
    for _ in range(RUHE_STARTS):
        with tempfile.TemporaryDirectory() as d:
            daten = os.path.join(d, "daten")
            erst.append(ruhe(BIN, ["--kein-fenster"], daten))
            wieder.append(ruhe(BIN, ["--kein-fenster"], daten))
            if os.path.exists(BODEN):
                boden.append(ruhe(BODEN, [], os.path.join(d, "boden")))

    def zeile(name, werte):
        spaet = [w[1] for w in werte]
        print(f"{name}: {RUHE:.0f} s nach dem Start " + ", ".join(f"{x:.1f}" for x in spaet) +
              f" MiB (Median {statistics.median(spaet):.1f}); 2 s nach dem Start " +
              ", ".join(f"{w[0]:.1f}" for w in werte) + " MiB")

    zeile("RSS im Leerlauf, Start auf bestehendem Datenordner", wieder)
    zeile("RSS im Leerlauf nach dem ersten Start", erst)
    if boden:
        zeile("Boden (bench/boden)", boden)


main()

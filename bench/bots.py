#!/usr/bin/python3
"""get_all_bot_statuses with 100 active bots, whether the database lock
stays free while their status is read, and whether memory stays flat over
600 polls (with the keyring requests those polls make).

Runs the real binary against one bot server on 127.0.0.1 that serves 100 bots
(HTTPS with a self-signed certificate, pinned on first use, as the user's
server behind nginx). While the statuses are read, a second client calls
get_setting (which takes the database lock) as fast as it can: if the lock
were held across the requests, those calls would wait for the slowest bot.

The bots are served by nginx with their status replies as fixed texts, as on
the user's server (STELLVERTRETER=nginx, the default when nginx is installed),
or by the Python stand-in of the tests (STELLVERTRETER=python), whose own TLS
work then dominates the figure.

Needs a Secret Service (the pin and the control password live in the keychain):
    tests/integration/mit-schluesselbund /usr/bin/python3 bench/bots.py [build/zelkor-core-b [BEFORE ...]]
Further binaries (an older build) are measured the same way after the first,
each in a fresh data folder, for figures side by side from one run.
"""
import contextlib
import json
import os
import re
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

HIER = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HIER, "../tests/peers"))

from bot_schnittstelle import PASSWORT, BotServer, grundstatus  # noqa: E402
from zertifikate import selbst_signiert  # noqa: E402

BINS = sys.argv[1:] or [os.path.join(HIER, "../build/zelkor-core-b")]
BOTS = 100
N = int(os.environ.get("N", "20"))
RUNDEN = int(os.environ.get("RUNDEN", "600"))
VON = 100


class Schluesselbundzaehler:
    """Counts the keyring's SearchItems and GetSecrets calls on the session bus."""

    def __init__(self):
        self.p = None
        self.zeilen = []
        if shutil.which("dbus-monitor") and os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
            self.p = subprocess.Popen(["dbus-monitor", "--session", "type='method_call',interface='org.freedesktop.Secret.Service'"],
                                      stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
            threading.Thread(target=self._lesen, daemon=True).start()
            time.sleep(0.5)

    def _lesen(self):
        for z in self.p.stdout:
            if "member=SearchItems" in z or "member=GetSecrets" in z:
                self.zeilen.append(z)

    def stand(self):
        time.sleep(0.3)
        return (sum("SearchItems" in z for z in self.zeilen), sum("GetSecrets" in z for z in self.zeilen))

    def ende(self):
        if self.p:
            self.p.terminate()
            self.p.wait(10)


class Kern:
    def __init__(self, daten, BIN):
        aus = "http://127.0.0.1:9"
        env = dict(os.environ, ZELKOR_DATA_DIR=daten, ZELKOR_LOG="warn", ZELKOR_TEST_HL_URL=aus, ZELKOR_TEST_HL_TESTNET_URL=aus, ZELKOR_TEST_BOERSEN_URL=aus,
                   ZELKOR_TEST_WECKER_URLS=aus + "," + aus, ZELKOR_TEST_TELEGRAM_URL=aus,
                   ZELKOR_TEST_ANTHROPIC_URL=aus)
        self.p = subprocess.Popen([BIN, "--kein-fenster"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                  env=env, text=True)
        m = re.match(r"ZELKOR_URL=http://127\.0\.0\.1:(\d+)/\?token=(\w+)", self.p.stdout.readline().strip())
        self.port, self.token = m.groups()

    def rss_mib(self):
        with open(f"/proc/{self.p.pid}/status") as f:
            return next(int(z.split()[1]) for z in f if z.startswith("VmRSS:")) / 1024

    def threads(self):
        return len(os.listdir(f"/proc/{self.p.pid}/task"))

    def rufe(self, befehl, args=None):
        anfrage = urllib.request.Request(f"http://127.0.0.1:{self.port}/ipc/{befehl}",
                                         data=json.dumps(args or {}).encode(),
                                         headers={"Content-Type": "application/json", "X-Zelkor-Token": self.token})
        with urllib.request.urlopen(anfrage, timeout=60) as a:
            antwort = json.loads(a.read())
        if "ok" not in antwort:
            raise RuntimeError(f"{befehl}: {antwort}")
        return antwort["ok"]


def bot_status(i):
    return grundstatus(running=True, position="LONG", entry="2500.5", size=0.4,
                       log=[{"time": "08:00:00", "msg": f"Zeile {k}", "type": "info"} for k in range(30)])


@contextlib.contextmanager
def python_server(ordner):
    with BotServer(zertifikat=selbst_signiert(os.path.join(ordner, "zert"))) as s:
        for i in range(BOTS):
            s.bots[f"bot{i}"] = bot_status(i)
        yield s.adresse, "Python-Stellvertreter"


@contextlib.contextmanager
def nginx_server(ordner):
    zert = selbst_signiert(os.path.join(ordner, "zert"))
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        port = probe.getsockname()[1]
    text = json.dumps(bot_status(0)).replace("\\", "\\\\").replace("'", "\\'")
    conf = os.path.join(ordner, "nginx.conf")
    with open(conf, "w") as f:
        f.write(f"""
worker_processes 2;
daemon off;
pid {ordner}/nginx.pid;
error_log stderr warn;
events {{ worker_connections 1024; }}
http {{
  access_log off;
  client_body_temp_path {ordner}/body;
  proxy_temp_path {ordner}/proxy;
  fastcgi_temp_path {ordner}/fastcgi;
  uwsgi_temp_path {ordner}/uwsgi;
  scgi_temp_path {ordner}/scgi;
  server {{
    listen 127.0.0.1:{port} ssl backlog=511;
    ssl_certificate {zert.cert};
    ssl_certificate_key {zert.key};
    location ~ ^/bot[0-9]+/status$ {{
      default_type application/json;
      if ($http_x_control_secret != "{PASSWORT}") {{ return 401 '{{"status":"unauthorized"}}'; }}
      return 200 '{text}';
    }}
  }}
}}
""")
    p = subprocess.Popen(["nginx", "-p", ordner, "-c", conf, "-e", "stderr"], stderr=subprocess.DEVNULL)
    try:
        for _ in range(200):
            with socket.socket() as s:
                if s.connect_ex(("127.0.0.1", port)) == 0:
                    break
            time.sleep(0.02)
        yield (lambda slug: f"https://127.0.0.1:{port}/{slug}"), "nginx (2 Arbeitsprozesse)"
    finally:
        p.terminate()
        p.wait(10)


def sperrprobe(kern, halt, dauern):
    while not halt.is_set():
        t0 = time.perf_counter()
        kern.rufe("get_setting", {"key": "language"})
        dauern.append(time.perf_counter() - t0)


def messen(BIN, d, adresse, zaehler):
    kern = Kern(os.path.join(d, "daten-" + str(abs(hash(BIN)))), BIN)
    try:
        # The control password goes only to bots on the user's own server.
        kern.rufe("save_vps_credentials", {"baseUrl": "https://127.0.0.1", "controlSecret": PASSWORT,
                                           "webhookSecret": None})
        for i in range(BOTS):
            kern.rufe("add_bot", {"name": "", "baseUrl": adresse(f"bot{i}")})

        ruhig = []
        halt = threading.Event()
        probe = threading.Thread(target=sperrprobe, args=(kern, halt, ruhig))
        probe.start()
        time.sleep(2)
        halt.set()
        probe.join()

        for _ in range(2):
            kern.rufe("get_all_bot_statuses")
        zeiten, waehrend = [], []
        halt = threading.Event()
        probe = threading.Thread(target=sperrprobe, args=(kern, halt, waehrend))
        probe.start()
        try:
            for _ in range(N):
                t0 = time.perf_counter()
                statusse = kern.rufe("get_all_bot_statuses")
                zeiten.append(time.perf_counter() - t0)
                fehlend = [x["error"] for x in statusse if not x["reachable"]]
                assert len(statusse) == BOTS and not fehlend, fehlend[:3]
        finally:
            halt.set()
            probe.join()

        # Memory over many polls (the status loop and the page poll all
        # the time): it must not climb.
        vorher = zaehler.stand()
        rss = [(0, kern.rss_mib())]
        for runde in range(1, RUNDEN + 1):
            kern.rufe("get_all_bot_statuses")
            if runde % 50 == 0:
                rss.append((runde, kern.rss_mib()))
        nachher = zaehler.stand()
        faeden = kern.threads()
    finally:
        kern.p.terminate()
        kern.p.wait(10)

    print(f"== {BIN}")
    ms = lambda x: x * 1000  # noqa: E731
    print(f"get_all_bot_statuses, {BOTS} Bots: Median {ms(statistics.median(zeiten)):.1f} ms, "
          f"min {ms(min(zeiten)):.1f} ms, max {ms(max(zeiten)):.1f} ms (n={N})")
    print(f"get_setting daneben: Median {ms(statistics.median(waehrend)):.2f} ms, "
          f"max {ms(max(waehrend)):.2f} ms (n={len(waehrend)}); "
          f"ohne Abfrage: Median {ms(statistics.median(ruhig)):.2f} ms, max {ms(max(ruhig)):.2f} ms")
    print(f"RSS über {RUNDEN} weitere Abfragen: " + ", ".join(f"{n}: {m:.1f} MiB" for n, m in rss) +
          f" ({faeden} Threads)")
    # The goal: at most 2 MiB more at the last poll than at poll 100 (the
    # first 100 fill the pools and caches that stay).
    ab = dict(rss)
    if VON in ab and RUNDEN in ab:
        print(f"RSS-Zuwachs von Abfrage {VON} bis {RUNDEN}: {ab[RUNDEN] - ab[VON]:+.1f} MiB "
              f"({ab[VON]:.1f} → {ab[RUNDEN]:.1f} MiB; Ziel höchstens +2 MiB)")
    if zaehler.p:
        print(f"Schlüsselbund in diesen {RUNDEN} Abfragen: {nachher[0] - vorher[0]} SearchItems, "
              f"{nachher[1] - vorher[1]} GetSecrets")


def main():
    art = os.environ.get("STELLVERTRETER") or ("nginx" if shutil.which("nginx") else "python")
    server = nginx_server if art == "nginx" else python_server
    zaehler = Schluesselbundzaehler()
    try:
        with tempfile.TemporaryDirectory() as d, server(d) as (adresse, name):
            print(f"Bots: {name}")
            for b in BINS:
                messen(b, d, adresse, zaehler)
    finally:
        zaehler.ende()


main()

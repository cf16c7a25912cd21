"""Starts the real binary in a temporary data folder."""
import json
import os
import re
import signal
import subprocess
import urllib.request

import pytest

BIN = os.environ.get("ZELKOR_BIN", os.path.join(os.path.dirname(__file__), "../../build/zelkor-core-b"))

# The page asks the exchanges at once (the title bar's chip). Tests never
# reach beyond 127.0.0.1: unless a test points them at a stand-in, they go to
# a closed port.
GESCHLOSSEN = "http://127.0.0.1:9"
DIENSTE_GESCHLOSSEN = {
    "ZELKOR_TEST_HL_URL": GESCHLOSSEN,
    "ZELKOR_TEST_BOERSEN_URL": GESCHLOSSEN,
}


class Kern:
    """One running zelkor-core-b --kein-fenster."""

    def __init__(self, daten, umgebung=None, args=()):
        env = dict(DIENSTE_GESCHLOSSEN)
        env.update(os.environ)
        env.update(ZELKOR_DATA_DIR=str(daten), ZELKOR_LOG_FARBE="nie", ZELKOR_LOG="info")
        env.update(umgebung or {})
        self.proc = subprocess.Popen([BIN, "--kein-fenster", *args], stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, env=env, text=True)
        zeile = self.proc.stdout.readline()
        m = re.match(r"ZELKOR_URL=(http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]{64}))$", zeile.strip())
        if not m:
            self.proc.kill()
            raise RuntimeError(f"kein Start: {zeile!r} {self.proc.stderr.read()}")
        self.url, self.port, self.token = m.group(1), int(m.group(2)), m.group(3)

    def rufe(self, befehl, args=None, koepfe=None, timeout=30):
        """Returns (HTTP status, decoded JSON answer)."""
        h = {"Content-Type": "application/json", "X-Zelkor-Token": self.token}
        h.update(koepfe or {})
        req = urllib.request.Request(f"http://127.0.0.1:{self.port}/ipc/{befehl}",
                                     data=json.dumps(args or {}).encode(), headers=h, method="POST")
        try:
            with urllib.request.urlopen(req, timeout=timeout) as r:
                return r.status, json.loads(r.read())
        except urllib.error.HTTPError as e:
            return e.code, json.loads(e.read() or b"null")

    def beenden(self, sig=signal.SIGTERM, timeout=20):
        """Ends the process; returns (exit code, stderr)."""
        self.proc.send_signal(sig)
        try:
            _, err = self.proc.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            _, err = self.proc.communicate()
        return self.proc.returncode, err


@pytest.fixture
def starte(tmp_path):
    """starte(daten=None, umgebung=None) -> Kern; every process is ended afterwards."""
    laufend = []

    def _starte(daten=None, umgebung=None, args=()):
        k = Kern(daten or tmp_path / "daten", umgebung, args)
        laufend.append(k)
        return k

    yield _starte
    for k in laufend:
        if k.proc.poll() is None:
            k.proc.kill()
            k.proc.communicate()

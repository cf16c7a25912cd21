"""Starts the real binary in a temporary data folder; a keyring of the test's
own; the stand-in services of tests/peers on the import path."""
import json
import os
import re
import signal
import subprocess
import sys
import threading
import time
import urllib.request
from pathlib import Path

import pytest

PEERS = Path(__file__).resolve().parent.parent / "peers"
if str(PEERS) not in sys.path:
    sys.path.insert(0, str(PEERS))

from wegwerf import pytest_configure, pytest_unconfigure  # noqa: E402,F401

BIN = os.environ.get("ZELKOR_BIN", os.path.join(os.path.dirname(__file__), "../../build/zelkor-core-b"))
# The project version (CMakeLists.txt), handed in by CTest.
VERSION = os.environ["ZELKOR_VERSION"]

# The background tasks ask the exchange, the signal servers and (with stored
# credentials) Telegram and the assistant vendor from the first second on, the
# page the exchanges (the title bar's chip). Tests never reach beyond
# 127.0.0.1: unless a test points them at a stand-in, they go to a closed port.
GESCHLOSSEN = "http://127.0.0.1:9"
DIENSTE_GESCHLOSSEN = {
    "ZELKOR_TEST_HL_URL": GESCHLOSSEN,
    "ZELKOR_TEST_HL_TESTNET_URL": GESCHLOSSEN,
    "ZELKOR_TEST_BOERSEN_URL": GESCHLOSSEN,
    "ZELKOR_TEST_WECKER_URLS": GESCHLOSSEN + "," + GESCHLOSSEN,
    "ZELKOR_TEST_TELEGRAM_URL": GESCHLOSSEN,
    "ZELKOR_TEST_ANTHROPIC_URL": GESCHLOSSEN,
    "ZELKOR_TEST_UPDATE_URL": GESCHLOSSEN,
    # No sound server unless a test starts its own (tonanlage.py).
    "PULSE_SERVER": "unix:/nonexistent/zelkor-test-pulse",
    "ZELKOR_TEST_SCAN_URL": GESCHLOSSEN,
    "ZELKOR_TEST_BINANCE_URL": GESCHLOSSEN,
    "ZELKOR_TEST_HL_APP_URL": GESCHLOSSEN,
    "ZELKOR_TEST_YAHOO_URL": GESCHLOSSEN,
    "ZELKOR_TEST_FMP_URL": GESCHLOSSEN,
    "ZELKOR_TEST_FRED_URL": GESCHLOSSEN,
    "ZELKOR_TEST_DATABENTO_URL": GESCHLOSSEN,
}


def eigenes_heim(ordner):
    """HOME and the user folders' settings in a folder of the test's own, for
    a core started without Kern: its files never reach the machine's home.
    The XDG folders are named too: some libraries (Mesa's shader cache) find
    the home through the password database, not HOME."""
    heim = Path(ordner)
    heim.mkdir(parents=True, exist_ok=True)
    return {"HOME": str(heim), "XDG_CONFIG_HOME": str(heim / ".config"), "XDG_CACHE_HOME": str(heim / ".cache"),
            "XDG_STATE_HOME": str(heim / ".local/state")}


class Kern:
    """One running zelkor-core-b --kein-fenster."""

    def __init__(self, daten, umgebung=None, args=(), programm=None, vorher=None):
        env = dict(DIENSTE_GESCHLOSSEN)
        env.update(os.environ)
        env.update(ZELKOR_DATA_DIR=str(daten), ZELKOR_LOG_FARBE="nie", ZELKOR_LOG="info")
        env.update(umgebung or {})
        # A home of its own beside the data folder, unless the test hands in
        # one (an environment copied from this process carries the real one):
        # reports and CSV files must never land in the machine's downloads.
        if env.get("HOME") == os.environ.get("HOME"):
            self.heim = Path(daten).parent / (Path(daten).name + "-heim")
            env.update(eigenes_heim(self.heim))
        else:
            self.heim = Path(env["HOME"])
        self.proc = subprocess.Popen([str(programm or BIN), "--kein-fenster", *args], stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, env=env, text=True, preexec_fn=vorher)
        self._verbinden()

    def _verbinden(self):
        """Reads the address the process prints once it listens (again after
        a restart, which prints a new one), then waits until it is ready: calls
        are held until the start-up work is done."""
        zeile = self.proc.stdout.readline()
        m = re.match(r"ZELKOR_URL=(http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]{64}))$", zeile.strip())
        if not m:
            self.proc.kill()
            raise RuntimeError(f"kein Start: {zeile!r} {self.proc.stderr.read()}")
        self.url, self.port, self.token = m.group(1), int(m.group(2)), m.group(3)
        try:
            self.rufe("get_app_version", timeout=60)
        except OSError:
            pass  # a start that fails after listening shows in the test itself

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
        if getattr(self, "_zeilen", None) is not None:
            try:
                self.proc.wait(timeout=timeout)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
            self._leser.join(10)
            return self.proc.returncode, self.protokoll()
        try:
            _, err = self.proc.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            _, err = self.proc.communicate()
        return self.proc.returncode, err

    def mitlesen(self):
        """Reads the log while the process runs (a busy log would otherwise
        fill the pipe and stall the process); protokoll() is the text so far."""
        self._zeilen = []

        def lesen():
            for zeile in self.proc.stderr:
                self._zeilen.append(zeile)

        self._leser = threading.Thread(target=lesen, daemon=True)
        self._leser.start()
        return self

    def protokoll(self):
        return "".join(self._zeilen)

    def im_protokoll(self, text, frist=10):
        """Whether `text` reaches the log within `frist` seconds (the reader
        may lag behind the answer that followed the line)."""
        ende = time.monotonic() + frist
        while text not in self.protokoll():
            if time.monotonic() > ende:
                return False
            time.sleep(0.02)
        return True

    def ereignisse(self):
        """Starts reading /events; answers the collecting reader."""
        return Ereignisse(self)


class Aufrufe:
    """Calls for a holder of a running Kern in `self.kern` that a test may end
    under a call: a broken connection answers as an error. `name`, if set,
    leads every failure message."""

    name = ""
    ruf_frist = 240

    def rufe(self, befehl, args=None, timeout=None):
        try:
            return self.kern.rufe(befehl, args or {}, timeout=timeout or self.ruf_frist)[1]
        except OSError as e:  # the process ended under the call
            return {"fehler": f"Verbindung: {e}"}

    def ok(self, befehl, args=None, timeout=None):
        antwort = self.rufe(befehl, args, timeout)
        assert "ok" in antwort, f"{self.name} {befehl}: {antwort}\n{self.kern.protokoll()[-3000:]}".lstrip()
        return antwort["ok"]

    def fehler(self, befehl, args=None, timeout=None):
        antwort = self.rufe(befehl, args, timeout)
        assert "fehler" in antwort, f"{self.name} {befehl}: {antwort}".lstrip()
        return antwort["fehler"]


class Ereignisse:
    """Every Server-Sent Event of one Kern, as (name, decoded data)."""

    def __init__(self, kern):
        self.liste = []
        self._cv = threading.Condition(threading.RLock())
        antwort = urllib.request.urlopen(f"http://127.0.0.1:{kern.port}/events?token={kern.token}", timeout=600)

        def lesen():
            name = None
            try:
                for roh in antwort:
                    zeile = roh.decode("utf-8").rstrip("\n")
                    if zeile.startswith("event: "):
                        name = zeile[7:]
                    elif zeile.startswith("data: ") and name:
                        with self._cv:
                            self.liste.append((name, json.loads(zeile[6:]), time.monotonic()))
                            self._cv.notify_all()
                        name = None
            except (OSError, ValueError):
                pass

        threading.Thread(target=lesen, daemon=True).start()

    def von(self, name):
        with self._cv:
            return [d for n, d, _ in self.liste if n == name]

    def mit_zeit(self, name):
        """(arrival time, data) of every event `name`."""
        with self._cv:
            return [(t, d) for n, d, t in self.liste if n == name]

    def warte(self, name, bedingung=lambda d: True, frist=15, ab=0):
        """The first event `name` (from the ab-th on) for which bedingung holds."""
        ende = time.monotonic() + frist
        with self._cv:
            while True:
                passend = [d for d in self.von(name)[ab:] if bedingung(d)]
                if passend:
                    return passend[0]
                rest = ende - time.monotonic()
                if rest <= 0:
                    raise AssertionError(f"kein Ereignis {name} wie erwartet; gesehen: {self.von(name)[-5:]}")
                self._cv.wait(rest)


@pytest.fixture
def starte(tmp_path):
    """starte(daten=None, umgebung=None) -> Kern; every process is ended afterwards."""
    laufend = []

    def _starte(daten=None, umgebung=None, args=(), programm=None):
        k = Kern(daten or tmp_path / "daten", umgebung, args, programm)
        laufend.append(k)
        return k

    yield _starte
    for k in laufend:
        if k.proc.poll() is None:
            k.proc.kill()
            k.proc.communicate()


def _schluesselbund_starten(ordner):
    """A session bus and an unlocked gnome-keyring in `ordner`; answers the
    processes and the environment that reaches them."""
    bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"],
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    adresse = bus.stdout.readline().strip()
    umgebung = dict(os.environ, DBUS_SESSION_BUS_ADDRESS=adresse)
    # Handed on to the core: the run's quieter log level must not undo the
    # info level the core's tests read their log lines at.
    umgebung.pop("ZELKOR_LOG", None)
    heim = Path(ordner)
    (heim / "run").mkdir(parents=True, mode=0o700)
    gk = subprocess.Popen(["gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"],
                          stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                          env=dict(umgebung, HOME=str(heim), XDG_DATA_HOME=str(heim / "daten"),
                                   XDG_RUNTIME_DIR=str(heim / "run")))
    gk.stdin.write(b"zelkor-test")
    gk.stdin.close()
    for _ in range(200):
        frage = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                                "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                                "string:org.freedesktop.secrets"], env=umgebung, capture_output=True, text=True)
        if "boolean true" in frage.stdout:
            break
        time.sleep(0.05)
    else:
        for p in (gk, bus):
            p.terminate()
        pytest.fail("gnome-keyring-daemon meldet sich nicht")
    return (gk, bus), umgebung


@pytest.fixture
def schluesselbund(tmp_path):
    """Starts a session bus and an unlocked keyring; answers the environment
    that reaches them."""
    prozesse, umgebung = _schluesselbund_starten(tmp_path / "schluesselbund")
    yield umgebung
    for p in prozesse:
        p.terminate()
        p.wait(timeout=10)


def lookup(umgebung, key):
    r = subprocess.run(["secret-tool", "lookup", "service", "zelkor-core-b", "account", key],
                       env=umgebung, capture_output=True, text=True)
    return r.stdout if r.returncode == 0 else None


def store(umgebung, key, wert):
    subprocess.run(["secret-tool", "store", "--label=alt", "service", "zelkor-core-b", "account", key],
                   input=wert, env=umgebung, check=True, text=True)

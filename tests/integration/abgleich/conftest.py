"""The user's server and several installations of the application for the
sync and pairing tests: the real sshd with the test server root
(tests/testserver), and per installation its own data folder, D-Bus session,
gnome-keyring, clock offset and an `ssh` first on PATH that fails on request.

Run by tests/integration/abgleich/im-namensraum inside a network and mount
namespace of its own (port 22 on 127.0.0.1 belongs to the test server)."""
import base64
import os
import secrets
import shutil
import signal
import socket
import stat
import subprocess
import time
from pathlib import Path

import pytest

HIER = Path(__file__).resolve().parent
QUELLE = HIER.parent.parent.parent
SKRIPT = QUELLE / "tests" / "testserver" / "testserver.sh"
SSH_STEUERUNG = HIER / "ssh_steuerung.py"


def pytest_collection_modifyitems(config, items):
    if os.environ.get("ZELKOR_ABGLEICH_NAMENSRAUM") != "1":
        grund = pytest.mark.skip(reason="läuft nur über tests/integration/abgleich/im-namensraum (root, eigener Port 22)")
        for item in items:
            item.add_marker(grund)


def _port_offen(port):
    with socket.socket() as s:
        s.settimeout(0.2)
        return s.connect_ex(("127.0.0.1", port)) == 0


class Server:
    """testserver.sh in a folder of its own: sshd in the foreground, its
    mount namespace holding the server's /etc, /var, /opt."""

    def __init__(self, ordner):
        self.zustand = Path(ordner)
        self.zustand.mkdir(parents=True, exist_ok=True)
        (self.zustand / "authorized_keys").touch()
        assert not _port_offen(22), "Port 22 ist schon belegt"
        self.log = open(self.zustand / "start.log", "wb")
        self.proc = subprocess.Popen([str(SKRIPT), str(self.zustand)], stdout=self.log, stderr=self.log,
                                     stdin=subprocess.DEVNULL)
        ende = time.monotonic() + 30
        while not _port_offen(22):
            if self.proc.poll() is not None or time.monotonic() > ende:
                raise RuntimeError("Testserver startet nicht: " + (self.zustand / "start.log").read_text())
            time.sleep(0.02)
        self.mnt = os.readlink(f"/proc/{self.proc.pid}/ns/mnt")

    @property
    def wurzel(self):
        return self.zustand / "wurzel"

    def autorisieren(self, zeile):
        with open(self.zustand / "authorized_keys", "a") as f:
            f.write(zeile.strip() + "\n")

    def aufrufe(self):
        return (self.zustand / "aufrufe").read_text().splitlines()

    def hostschluessel(self):
        return " ".join((self.zustand / "hostkey.pub").read_text().split()[:2])

    def stoppen(self):
        # Everything the server started lives in its mount namespace.
        for _ in range(3):
            gefunden = False
            for eintrag in os.listdir("/proc"):
                if not eintrag.isdigit() or int(eintrag) == self.proc.pid:
                    continue
                try:
                    if os.readlink(f"/proc/{eintrag}/ns/mnt") == self.mnt:
                        os.kill(int(eintrag), signal.SIGKILL)
                        gefunden = True
                except OSError:
                    pass
            if not gefunden:
                break
            time.sleep(0.05)
        self.proc.terminate()
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        self.log.close()
        for port in (22, 80, 443):
            for _ in range(200):
                if not _port_offen(port):
                    break
                time.sleep(0.01)


@pytest.fixture
def server(tmp_path):
    s = Server(tmp_path / "server")
    yield s
    s.stoppen()


def _kern_hilfen():
    """The parent folder's helpers (Kern, keyring) under a name of their own."""
    import importlib.util
    spec = importlib.util.spec_from_file_location("zelkor_integration_hilfen", HIER.parent / "conftest.py")
    modul = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(modul)
    return modul


HILFEN = _kern_hilfen()


class Geraet(HILFEN.Aufrufe):
    """One installation: a running zelkor-core-b with its own keyring."""

    def __init__(self, name, ordner, hilfen):
        self.name = name
        self.ordner = Path(ordner)
        self.daten = self.ordner / "daten"
        self.hilfen = hilfen
        self.schluesselbund, self.umgebung = hilfen._schluesselbund_starten(self.ordner / "schluesselbund")
        bin_ = self.ordner / "bin"
        bin_.mkdir(parents=True, exist_ok=True)
        ssh = bin_ / "ssh"
        ssh.write_text(f"#!/bin/sh\nexec /usr/bin/python3 {SSH_STEUERUNG} {self.ordner / 'fehler'} \"$@\"\n")
        ssh.chmod(0o755)
        self.umgebung.update(
            PATH=f"{bin_}:{os.environ.get('PATH', '/usr/bin:/bin')}",
            ZELKOR_TEST_ABGLEICH_UHR=str(self.ordner / "uhr"),
            ZELKOR_TEST_ABGLEICH_ABSTURZ=str(self.ordner / "absturz"),
        )
        self.kern = None
        self.starten()

    def starten(self):
        self.kern = self.hilfen.Kern(self.daten, self.umgebung).mitlesen()

    def laeuft(self):
        return self.kern.proc.poll() is None

    def neu_starten(self):
        """After a crash: the same data folder and keyring, a new process."""
        if self.laeuft():
            self.kern.beenden()
        else:
            self.kern.proc.wait()
        self.starten()

    def nach_abbruch(self, antwort):
        """A call that lost its connection: the process is ending (a crash);
        it starts again once it is gone."""
        if "fehler" not in antwort or not str(antwort["fehler"]).startswith("Verbindung:"):
            return
        try:
            self.kern.proc.wait(timeout=15)
        except subprocess.TimeoutExpired:
            return
        self.neu_starten()

    def geheim(self, key):
        return self.hilfen.lookup(self.umgebung, key)

    def speichere(self, key, wert):
        """A secret put into this installation's keyring from outside; the
        core reads its keyring once, so it starts again to see it."""
        self.hilfen.store(self.umgebung, key, wert)
        self.neu_starten()

    def stoerung(self, art):
        """The next matching ssh run of this installation fails: "lesen",
        "schreiben", "schnitt" (written, answer lost) or "halb" (the script
        cut in the middle)."""
        (self.ordner / "fehler").write_text(art)

    def uhr(self, versatz_ms):
        (self.ordner / "uhr").write_text(str(int(versatz_ms)))

    def absturz_vormerken(self):
        (self.ordner / "absturz").touch()

    def beenden(self):
        if self.kern and self.laeuft():
            self.kern.beenden()
        for p in self.schluesselbund:
            p.terminate()
            p.wait(timeout=10)


@pytest.fixture
def geraete(tmp_path):
    """geraete(name) -> Geraet; every installation ends with the test."""
    alle = []

    def neu(name):
        g = Geraet(name, tmp_path / name, HILFEN)
        alle.append(g)
        return g

    yield neu
    for g in alle:
        g.beenden()


def server_zugang(geraet, server):
    """The installation's own key, authorised on the server."""
    geraet.ok("save_server_zugang", {"host": "127.0.0.1", "user": "root"})
    server.autorisieren(geraet.ok("get_server_zugang")["public_key"])


def schluessel_uebernehmen(von, nach):
    """The same key pair on a second installation, as pairing would leave it."""
    nach.ok("save_server_zugang", {"host": "127.0.0.1", "user": "root"})
    ordner = nach.daten / "ssh"
    ordner.mkdir(mode=0o700, exist_ok=True)
    for name, modus in (("zelkor_core_ed25519", 0o600), ("zelkor_core_ed25519.pub", 0o644)):
        shutil.copyfile(von.daten / "ssh" / name, ordner / name)
        os.chmod(ordner / name, modus)


def neues_geheimnis():
    return base64.b64encode(secrets.token_bytes(32)).decode()


def modus(pfad):
    return stat.S_IMODE(os.stat(pfad).st_mode)

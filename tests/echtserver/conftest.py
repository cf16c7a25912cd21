"""A real Debian 12 server for the road through the commands: the cached root
of scripts/server-wurzel under an overlay of the test's own, booted with its
own systemd by systemd-nspawn, reached over a veth pair at an address that
counts as public. The application runs on this side with its own keyring.

Run by tests/echtserver/im-namensraum inside a network and mount namespace
of its own: the addresses below exist nowhere else."""
import os
import shutil
import signal
import socket
import stat
import subprocess
import sys
import time
from pathlib import Path

import pytest

HIER = Path(__file__).resolve().parent
QUELLE = HIER.parent.parent
sys.path.insert(0, str(QUELLE / "tests" / "peers"))
from wegwerf import pytest_configure, pytest_unconfigure  # noqa: E402,F401

# TEST-NET-2: no private, loopback, link-local or shared range, so the
# application's filter takes it for a public address.
HIESIG = "198.51.100.1"
SERVER = "198.51.100.2"
NAME = "zelkor-echt"
VETH = "ve-" + NAME
# The exchange stand-in, for the application and for the bots on the server.
BOERSE_PORT = 8999
BOERSE_URL = f"http://{HIESIG}:{BOERSE_PORT}"
# Exit status of systemd-nspawn when the container asked for a reboot.
NEUSTART = 133


def pytest_collection_modifyitems(config, items):
    if os.environ.get("ZELKOR_ECHTSERVER_WURZEL") is None:
        grund = pytest.mark.skip(reason="läuft nur über tests/echtserver/im-namensraum (root, eigenes Netz)")
        for item in items:
            item.add_marker(grund)


def _offen(adresse, port):
    with socket.socket() as s:
        s.settimeout(0.5)
        return s.connect_ex((adresse, port)) == 0


def _da(link):
    return subprocess.run(["ip", "link", "show", link], capture_output=True).returncode == 0


def _warte(bedingung, frist, was):
    ende = time.monotonic() + frist
    while not bedingung():
        if time.monotonic() > ende:
            raise AssertionError(f"{was}: nach {frist} s nicht erreicht")
        time.sleep(0.1)


class Server:
    """The booted container. Every look at it runs over ssh with the test's
    own key, as root, as an administrator would look."""

    def __init__(self, ordner, vorrat):
        self.ordner = Path(ordner)
        self.ordner.mkdir(parents=True, exist_ok=True)
        vorrat = Path(vorrat)
        oben, arbeit, self.wurzel = (self.ordner / n for n in ("oben", "arbeit", "wurzel"))
        for d in (oben, arbeit, self.wurzel):
            d.mkdir()
        subprocess.run(["mount", "-t", "overlay", "overlay", "-o",
                        f"lowerdir={vorrat / 'wurzel'},upperdir={oben},workdir={arbeit}", str(self.wurzel)],
                       check=True)
        # The test's own key; the application's key is added by the test.
        self.schluessel = self.ordner / "test_ed25519"
        subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", str(self.schluessel)], check=True)
        ak = self.wurzel / "root/.ssh/authorized_keys"
        ak.write_text((self.ordner / "test_ed25519.pub").read_text())
        ak.chmod(0o600)
        # Wheels: Debian's packages from the cache, the SDK fakes of this checkout.
        raeder = self.wurzel / "srv/zelkor-raeder"
        for f in (vorrat / "raeder").iterdir():
            shutil.copy(f, raeder)
        subprocess.run(["/usr/bin/python3", str(HIER / "raeder.py"), "fakes", str(raeder),
                        str(QUELLE / "tests/server/fakes")], check=True, stdout=subprocess.DEVNULL)
        # The fakes ask the exchange stand-in on this side.
        einsatz = self.wurzel / "etc/systemd/system/zelkor-bot-.service.d"
        einsatz.mkdir(parents=True)
        (einsatz / "test-boerse.conf").write_text(f"[Service]\nEnvironment=ZELKOR_TEST_HL_URL={BOERSE_URL}\n")
        self.proc = None
        self.log = None
        try:
            self.starten()
        except BaseException:
            self.stoppen()
            raise

    def starten(self):
        self.log = open(self.ordner / "konsole.log", "ab")
        self.proc = subprocess.Popen(
            ["systemd-nspawn", "-q", "-D", str(self.wurzel), "--machine", NAME, "--register=no", "--keep-unit",
             "--network-veth", "-b"], stdin=subprocess.DEVNULL, stdout=self.log, stderr=self.log)
        # /sys shows the first network namespace: ask ip.
        _warte(lambda: _da(VETH) or self.proc.poll() is not None, 60, "veth")
        assert self.proc.poll() is None, (self.ordner / "konsole.log").read_text()[-3000:]
        subprocess.run(["ip", "addr", "add", f"{HIESIG}/24", "dev", VETH], check=True)
        subprocess.run(["ip", "link", "set", VETH, "up"], check=True)
        self.im_container(["ip", "addr", "add", f"{SERVER}/24", "dev", "host0"])
        self.im_container(["ip", "link", "set", "host0", "up"])
        _warte(lambda: _offen(SERVER, 22), 120, "sshd des Servers")
        _warte(lambda: self.ssh("systemctl is-system-running --wait >/dev/null; true")[0] == 0, 180, "Start")

    def leiter(self):
        """The container's init, seen from here."""
        kinder = subprocess.run(["ps", "-o", "pid=", "--ppid", str(self.proc.pid)], capture_output=True,
                                text=True).stdout.split()
        assert kinder, "kein init im Container"
        return kinder[0]

    def im_container(self, argv):
        subprocess.run(["nsenter", "-t", self.leiter(), "-n", "--", *argv], check=True)

    def nur_privat(self, an):
        """As in clouds that map a public address onto a private one: the
        interface holds only 10.0.0.2, the public address still reaches the
        server (kept on lo with host scope, so no global address shows it)."""
        if an:
            schritte = [["ip", "addr", "add", "10.0.0.2/24", "dev", "host0"],
                        ["ip", "addr", "add", f"{SERVER}/32", "dev", "lo", "scope", "host"],
                        ["ip", "addr", "del", f"{SERVER}/24", "dev", "host0"],
                        ["ip", "route", "add", f"{HIESIG}/32", "dev", "host0", "src", SERVER]]
        else:
            schritte = [["ip", "route", "del", f"{HIESIG}/32", "dev", "host0"],
                        ["ip", "addr", "add", f"{SERVER}/24", "dev", "host0"],
                        ["ip", "addr", "del", f"{SERVER}/32", "dev", "lo"],
                        ["ip", "addr", "del", "10.0.0.2/24", "dev", "host0"]]
        for s in schritte:
            self.im_container(s)

    def ssh(self, befehl, frist=120):
        """(exit status, standard output, standard error) of one command as root."""
        r = subprocess.run(["ssh", "-i", str(self.schluessel), "-o", "BatchMode=yes", "-o",
                            "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=/dev/null", "-o", "LogLevel=ERROR",
                            f"root@{SERVER}", befehl], capture_output=True, text=True, timeout=frist)
        return r.returncode, r.stdout, r.stderr

    def aus(self, befehl):
        code, aus, err = self.ssh(befehl)
        assert code == 0, f"{befehl}: {code} {err}"
        return aus

    def autorisieren(self, zeile):
        self.aus(f"echo '{zeile.strip()}' >> /root/.ssh/authorized_keys")

    def datei(self, pfad):
        """(owner, group, mode) or None when missing."""
        code, aus, _ = self.ssh(f"stat -c '%U %G %a' -- '{pfad}'")
        if code != 0:
            return None
        owner, group, modus = aus.split()
        return owner, group, int(modus, 8)

    def gibt_es(self, pfad):
        return self.ssh(f"test -e '{pfad}'")[0] == 0

    def lies(self, pfad):
        return self.aus(f"cat -- '{pfad}'")

    def zustand(self, einheit):
        """(enabled, active) as systemctl says."""
        return (self.ssh(f"systemctl is-enabled {einheit}")[1].strip(),
                self.ssh(f"systemctl is-active {einheit}")[1].strip())

    def lauscher(self):
        """Listening TCP sockets as "address:port process"."""
        zeilen = self.aus("ss -ltnpH").splitlines()
        r = set()
        for z in zeilen:
            teile = z.split()
            prozess = teile[5].split('"')[1] if len(teile) > 5 and '"' in teile[5] else ""
            r.add(f"{teile[3]} {prozess}")
        return r

    def neu_starten(self):
        """A reboot from inside: systemd-nspawn ends with 133 and is started
        again on the same root, as its service unit would."""
        self.ssh("systemctl reboot", frist=30)
        assert self.proc.wait(timeout=180) == NEUSTART
        self.log.close()
        self.starten()

    def stoppen(self):
        if self.proc and self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)  # a clean power-off
            try:
                self.proc.wait(timeout=90)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        if self.log:
            self.log.close()
        subprocess.run(["umount", "-l", str(self.wurzel)])


@pytest.fixture(scope="session")
def server(tmp_path_factory):
    s = Server(tmp_path_factory.mktemp("echtserver"), os.environ["ZELKOR_ECHTSERVER_WURZEL"])
    yield s
    s.stoppen()


@pytest.fixture(scope="session")
def boerse():
    from hl_boerse import HlBoerse
    # Reachable from the server through the veth pair: this namespace is the test's own.
    with HlBoerse(port=BOERSE_PORT, adresse="0.0.0.0") as b:
        yield b


def _kern_hilfen():
    """The integration suite's helpers (Kern, keyring) under a name of their own."""
    import importlib.util
    spec = importlib.util.spec_from_file_location("zelkor_integration_hilfen",
                                                  QUELLE / "tests/integration/conftest.py")
    modul = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(modul)
    return modul


HILFEN = _kern_hilfen()


class App(HILFEN.Aufrufe):
    """The running application with its keyring, an `ssh` first on PATH that
    cuts the connection on request (ssh_schnitt.py)."""

    ruf_frist = 300

    def __init__(self, ordner):
        self.ordner = Path(ordner)
        self.hilfen = HILFEN
        self.prozesse, self.umgebung = self.hilfen._schluesselbund_starten(self.ordner / "schluesselbund")
        bin_ = self.ordner / "bin"
        bin_.mkdir(parents=True)
        (bin_ / "ssh").write_text(f"#!/bin/sh\nexec /usr/bin/python3 {HIER / 'ssh_schnitt.py'} "
                                  f"{self.ordner / 'schnitt'} \"$@\"\n")
        (bin_ / "ssh").chmod(0o755)
        self.umgebung.update(PATH=f"{bin_}:{os.environ.get('PATH', '/usr/bin:/bin')}",
                             # The app takes plain http only on loopback.
                             ZELKOR_TEST_HL_URL=f"http://127.0.0.1:{BOERSE_PORT}",
                             ZELKOR_TEST_HL_TESTNET_URL=f"http://127.0.0.1:{BOERSE_PORT}")
        self.kern = self.hilfen.Kern(self.ordner / "daten", self.umgebung).mitlesen()

    def schnitt(self, nach_zeile, im_skript=""):
        """The next ssh run whose script holds `im_skript` and prints
        `nach_zeile` loses its connection right after that line."""
        (self.ordner / "schnitt").write_text(nach_zeile + "\n" + im_skript)

    def beenden(self):
        if self.kern.proc.poll() is None:
            self.kern.beenden()
        for p in self.prozesse:
            p.terminate()
            p.wait(timeout=10)


@pytest.fixture(scope="session")
def app(tmp_path_factory, server, boerse):
    a = App(tmp_path_factory.mktemp("app"))
    a.ok("save_server_zugang", {"host": SERVER, "user": "root"})
    server.autorisieren(a.ok("get_server_zugang")["public_key"])
    yield a
    a.beenden()


def modus(pfad):
    return stat.S_IMODE(os.stat(pfad).st_mode)

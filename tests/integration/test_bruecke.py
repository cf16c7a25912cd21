"""The bridge of the real binary under a low limit of open files, as some
systems set it: a flood of local connections without the token takes no file
descriptor the rest of the core needs (keyring, database, HTTPS, ssh), and
the page's calls still work."""
import json
import resource
import select
import socket
import sys
import time
from pathlib import Path

import pytest

from conftest import Kern

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "werkzeuge"))
from roh_http import antwort_lesen  # noqa: E402

GRENZE = 1024


def grenze_setzen():
    resource.setrlimit(resource.RLIMIT_NOFILE, (GRENZE, GRENZE))


def anfrage(port, befehl, token=None, args=None):
    body = json.dumps(args or {}).encode()
    token_kopf = f"X-Zelkor-Token: {token}\r\n" if token else ""
    return (f"POST /ipc/{befehl} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n{token_kopf}"
            f"Content-Type: application/json\r\nContent-Length: {len(body)}\r\n\r\n").encode() + body


def verbinden(port):
    s = socket.create_connection(("127.0.0.1", port), timeout=30)
    s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    return s


def rufe(s, k, befehl, args=None):
    s.sendall(anfrage(k.port, befehl, k.token, args))
    status, body = antwort_lesen(s)
    return status, json.loads(body)


def beantwortet(verbindungen, frist):
    """Waits until each connection has something to read (its answer, or its
    end), for at most `frist` seconds."""
    offen = {s.fileno(): s for s in verbindungen}
    p = select.poll()
    for fd in offen:
        p.register(fd, select.POLLIN)
    ende = time.monotonic() + frist
    while offen and time.monotonic() < ende:
        for fd, _ in p.poll(100):
            p.unregister(fd)
            del offen[fd]


def test_flut_ohne_token_unter_niedriger_dateigrenze(tmp_path):
    weich, hart = resource.getrlimit(resource.RLIMIT_NOFILE)
    if hart < 4 * GRENZE:
        pytest.skip(f"zu wenige Dateideskriptoren erlaubt: {hart}")
    resource.setrlimit(resource.RLIMIT_NOFILE, (hart, hart))
    k = Kern(tmp_path / "daten", vorher=grenze_setzen).mitlesen()
    flut = []
    try:
        # The page's kept-alive connection, opened before the flood.
        seite = verbinden(k.port)
        flut.append(seite)
        assert rufe(seite, k, "get_app_version")[0] == 200
        # More silent connections than the process may hold, then as many
        # requests without the token left open (each refused with 403).
        for _ in range(GRENZE + 100):
            flut.append(verbinden(k.port))
        abgewiesen = []
        for _ in range(GRENZE + 100):
            s = verbinden(k.port)
            s.sendall(anfrage(k.port, "get_app_version"))
            abgewiesen.append(s)
        flut += abgewiesen
        beantwortet(abgewiesen, 20)

        # The keyring needs descriptors of its own (D-Bus, wake-up pipes).
        assert rufe(seite, k, "store_credential", {"key": "vps_control_secret", "value": "geheim"}) == \
            (200, {"ok": None})
        assert rufe(seite, k, "credential_exists", {"key": "vps_control_secret"}) == (200, {"ok": True})
        assert rufe(seite, k, "set_setting", {"key": "theme", "value": "dark"}) == (200, {"ok": "ok"})
        # A new connection of the page gets its place too.
        with verbinden(k.port) as neu:
            assert rufe(neu, k, "get_setting", {"key": "theme"}) == (200, {"ok": "dark"})
        assert k.proc.poll() is None, k.protokoll()[-3000:]
    finally:
        for s in flut:
            s.close()
    code, protokoll = k.beenden()
    assert code == 0, protokoll[-3000:]

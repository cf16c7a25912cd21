"""Start, restart, failure and shutdown of the real application."""
import os
import signal
import socket
import sqlite3
import stat
import subprocess
import threading
import time
from pathlib import Path

import pytest

from conftest import BIN, DIENSTE_GESCHLOSSEN, VERSION, eigenes_heim


def app_started(db):
    with sqlite3.connect(db) as c:
        return c.execute("SELECT count(*) FROM activity_log WHERE category='system' AND message=?",
                         ('t:{"k":"app_started","p":{"version":"' + VERSION + '"}}',)).fetchone()[0]


def test_erster_und_zweiter_start(starte, tmp_path):
    daten = tmp_path / "neu" / "com.zelkor.core.b"
    k = starte(daten)
    assert k.rufe("get_app_version") == (200, {"ok": VERSION})
    code, err = k.beenden()
    assert code == 0, err
    assert stat.S_IMODE(os.stat(daten).st_mode) == 0o700
    db = daten / "zelkor-core.db"
    assert stat.S_IMODE(os.stat(db).st_mode) == 0o600
    assert "Spalte hl_accounts.testnet ergänzt" in err
    assert app_started(db) == 1
    with sqlite3.connect(db) as c:
        assert c.execute("SELECT count(*) FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%'").fetchone()[0] == 15
        assert c.execute("SELECT name FROM hl_accounts WHERE id='main'").fetchone()[0] == "Unterkonto 1"

    k = starte(daten)
    code, err = k.beenden()
    assert code == 0
    assert "ergänzt" not in err
    assert app_started(db) == 2


@pytest.mark.parametrize("sig", [signal.SIGTERM, signal.SIGINT, signal.SIGHUP])
def test_beenden_leert_das_protokoll(starte, tmp_path, sig):
    k = starte()
    for i in range(50):
        assert k.rufe("set_setting", {"key": f"k{i}", "value": "x" * 1000})[1] == {"ok": "ok"}
    code, err = k.beenden(sig)
    assert code == 0, err
    wal = tmp_path / "daten" / "zelkor-core.db-wal"
    assert not wal.exists() or wal.stat().st_size == 0


def test_datenbank_nicht_zu_oeffnen_stoppt_den_start(tmp_path):
    daten = tmp_path / "daten"
    (daten / "zelkor-core.db").mkdir(parents=True)
    p = subprocess.run([BIN, "--kein-fenster"],
                       env=dict(os.environ, ZELKOR_DATA_DIR=str(daten), **eigenes_heim(tmp_path / "heim")),
                       capture_output=True, text=True, timeout=30)
    assert p.returncode != 0
    assert p.stdout == ""
    assert "Einrichtung fehlgeschlagen: unable to open database file" in p.stderr
    assert "gestartet" not in p.stderr


def test_kill_9_verliert_nichts_was_ok_war(starte, tmp_path):
    """Settings answered "ok" survive a hard kill in the middle of writing."""
    k = starte()
    bestaetigt = []
    halt = threading.Event()

    def schreiber():
        i = 0
        while not halt.is_set():
            try:
                status, a = k.rufe("set_setting", {"key": f"wert{i}", "value": str(i)}, timeout=5)
            except OSError:
                return
            if a == {"ok": "ok"}:
                bestaetigt.append(i)
            i += 1

    t = threading.Thread(target=schreiber)
    t.start()
    frist = time.monotonic() + 60
    while len(bestaetigt) < 200 and t.is_alive() and time.monotonic() < frist:
        time.sleep(0.01)
    assert len(bestaetigt) >= 200
    k.proc.kill()
    k.proc.communicate()
    halt.set()
    t.join()
    with sqlite3.connect(tmp_path / "daten" / "zelkor-core.db") as c:
        gespeichert = {r[0] for r in c.execute("SELECT key FROM app_settings WHERE key LIKE 'wert%'")}
    assert {f"wert{i}" for i in bestaetigt} <= gespeichert


def test_bruecke_weist_fremde_ab(starte):
    k = starte()
    assert k.rufe("get_app_version", koepfe={"X-Zelkor-Token": "0" * 64})[0] == 403
    assert k.rufe("get_app_version", koepfe={"Origin": "http://evil.example"})[0] == 403
    assert k.rufe("gibt_es_nicht") == (200, {"fehler": "Command gibt_es_nicht not found"})


@pytest.mark.parametrize("sperrdatei_geloescht", [False, True])
def test_zweiter_start_auf_demselben_ordner_geht_ohne_etwas_anzufassen(starte, tmp_path, sperrdatei_geloescht):
    """Two instances on one folder once both ran, and 378 of 1000 writes
    answered "database is locked"; they did again once the lock file had been
    deleted while the first ran."""
    daten = tmp_path / "daten"
    k = starte(daten)
    assert k.rufe("set_setting", {"key": "probe", "value": "eins"})[1] == {"ok": "ok"}
    if sperrdatei_geloescht:
        (daten / "zelkor-core.lock").unlink()
    vorher = {p.name: (p.stat().st_mtime_ns, p.stat().st_size) for p in daten.iterdir()}

    zweiter = subprocess.run([BIN, "--kein-fenster"],
                             env={**DIENSTE_GESCHLOSSEN, **os.environ, "ZELKOR_DATA_DIR": str(daten),
                                  **eigenes_heim(tmp_path / "heim")},
                             capture_output=True, text=True, timeout=30)
    assert zweiter.returncode != 0
    assert zweiter.stdout == ""
    assert f"Zelkor·Core läuft bereits für diesen Datenordner ({daten})" in zweiter.stderr
    assert {p.name: (p.stat().st_mtime_ns, p.stat().st_size) for p in daten.iterdir()} == vorher
    assert app_started(daten / "zelkor-core.db") == 1

    # The first goes on undisturbed; once it has ended, the folder is free.
    assert k.rufe("get_setting", {"key": "probe"}) == (200, {"ok": "eins"})
    assert k.beenden()[0] == 0
    k = starte(daten)
    assert k.rufe("get_setting", {"key": "probe"}) == (200, {"ok": "eins"})
    assert k.beenden()[0] == 0
    assert app_started(daten / "zelkor-core.db") == 2


@pytest.mark.parametrize("sig", [signal.SIGTERM, signal.SIGHUP, signal.SIGKILL])
def test_beenden_waehrend_eines_skripts_laesst_kein_ssh_zurueck(starte, tmp_path, schluesselbund, sig):
    """SIGTERM while server_pruefen runs once left its ssh running, adopted by
    init; SIGHUP (a closed terminal) and SIGKILL still do that."""
    stubs = tmp_path / "stubs"
    stubs.mkdir()
    pids = tmp_path / "pids"
    # Stands in for ssh: a child of its own beside it, and no end. The kernel
    # ends only the direct child when the application is killed, so after
    # SIGKILL the stand-in has no child of its own.
    enkel = "sleep 300 &" if sig != signal.SIGKILL else "true"
    (stubs / "ssh").write_text(f"#!/bin/bash\n{enkel}\necho $$ ${{!:-$$}} > '{pids}'\nwait\nexec sleep 300\n")
    (stubs / "ssh").chmod(0o755)
    k = starte(umgebung={"PATH": f"{stubs}:{os.environ['PATH']}",
                         "DBUS_SESSION_BUS_ADDRESS": schluesselbund["DBUS_SESSION_BUS_ADDRESS"]}).mitlesen()
    assert k.rufe("save_server_zugang", {"host": "203.0.113.10", "user": "root"}) == (200, {"ok": None})
    assert "ok" in k.rufe("get_server_zugang")[1]
    pruefung = threading.Thread(target=lambda: k.rufe("server_pruefen", timeout=60), daemon=True)
    pruefung.start()
    frist = time.monotonic() + 20
    while not (pids.exists() and len(pids.read_text().split()) == 2):
        assert time.monotonic() < frist, "ssh wurde nicht gestartet"
        time.sleep(0.02)
    ssh, enkel = (int(p) for p in pids.read_text().split())

    code, _ = k.beenden(sig)
    assert code == (-signal.SIGKILL if sig == signal.SIGKILL else 0)

    def lebt(pid):
        try:
            with open(f"/proc/{pid}/stat") as f:
                return f.read().rsplit(")", 1)[1].split()[0] != "Z"
        except FileNotFoundError:
            return False
    frist = time.monotonic() + 20
    while (lebt(ssh) or lebt(enkel)) and time.monotonic() < frist:
        time.sleep(0.05)
    uebrig = [p for p in (ssh, enkel) if lebt(p)]
    for p in uebrig:
        os.kill(p, signal.SIGKILL)
    assert uebrig == []


def test_halber_anfragekopf_wird_nach_der_frist_geschlossen(starte):
    """A connection that never finishes its request head is closed after the
    bridge's deadline (10 s, a tenth here) instead of holding the bridge."""
    k = starte(umgebung={"ZELKOR_TEST_ZEITRAFFER": "10"})
    with socket.create_connection(("127.0.0.1", k.port), timeout=30) as s:
        s.sendall(f"GET /?token={k.token} HTTP/1.1\r\nHost: 127.0.0.1:{k.port}\r\nX-Langsam: ".encode())
        assert s.recv(1024) == b""
    assert k.rufe("get_app_version") == (200, {"ok": VERSION})


def test_jeder_kern_schreibt_in_sein_eigenes_heim(starte, tmp_path):
    """Files for the user go to the test's own home, never to the machine's
    download folder."""
    echt = Path(os.path.expanduser("~")) / "Downloads"
    vorher = set(echt.iterdir()) if echt.is_dir() else set()
    k = starte()
    assert k.heim != Path(os.path.expanduser("~")) and tmp_path in k.heim.parents
    texte = {"kopf": [f"s{i}" for i in range(15)], "trade": "Trade", "finanzierung": "Finanzierung",
             "alle_jahre": "Alle-Jahre", "richtungen": {}}
    _, antwort = k.rufe("bot_handel_csv", {"jahr": 0, "konto": None, "texte": texte})
    assert "ok" in antwort, antwort
    pfad = Path(antwort["ok"])
    assert pfad.parent == k.heim / "Downloads" and pfad.is_file()
    assert (set(echt.iterdir()) if echt.is_dir() else set()) == vorher

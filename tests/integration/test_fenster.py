"""The real window opens under Xvfb and shows the page."""
import os
import pwd
import random
import shutil
import signal
import subprocess
import time

from pathlib import Path

import pytest

from conftest import BIN, eigenes_heim


@pytest.fixture
def anzeige(tmp_path):
    """A fresh Xvfb on a display number of its own; its log goes to tmp_path."""
    if not shutil.which("Xvfb"):
        pytest.skip("Xvfb fehlt (scripts/install-deps installiert es)")
    for _ in range(20):
        nummer = random.randint(100, 60000)
        if os.path.exists(f"/tmp/.X{nummer}-lock"):
            continue
        log = open(tmp_path / f"xvfb-{nummer}.log", "w")
        xvfb = subprocess.Popen(["Xvfb", f":{nummer}", "-screen", "0", "1400x900x24", "-nolisten", "tcp"],
                                stdout=log, stderr=log)
        frist = time.monotonic() + 10
        while time.monotonic() < frist and xvfb.poll() is None and not os.path.exists(f"/tmp/.X11-unix/X{nummer}"):
            time.sleep(0.05)
        if xvfb.poll() is None and os.path.exists(f"/tmp/.X11-unix/X{nummer}"):
            break
        xvfb.kill()
        xvfb.wait()
    else:
        pytest.fail("Xvfb startet nicht")
    yield f":{nummer}"
    xvfb.terminate()
    xvfb.wait()


def geaendert_seit(ordner, zeit):
    """Files below ordner changed since zeit, the machine's compiler and build
    caches aside."""
    if not ordner.is_dir():
        return []
    return [str(p) for p in ordner.rglob("*")
            if "zelkor-core" not in p.parts and p.is_file() and p.stat().st_mtime >= zeit]


def test_fenster_oeffnet_und_schliesst_sauber(anzeige, tmp_path):
    # Mesa finds the user's cache folder through the password database, not
    # HOME: only the XDG folders keep the window's shader cache out of it.
    echtes_heim = Path(pwd.getpwuid(os.getuid()).pw_dir)
    beginn = time.time() - 1
    env = dict(os.environ, DISPLAY=anzeige, ZELKOR_DATA_DIR=str(tmp_path / "daten"), ZELKOR_LOG="info",
               ZELKOR_LOG_FARBE="nie", **eigenes_heim(tmp_path / "heim"))
    p = subprocess.Popen([BIN], stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env, text=True)
    log = ""
    frist = time.monotonic() + 60
    while "Seite geladen" not in log and time.monotonic() < frist and p.poll() is None:
        log += p.stderr.readline()
    assert "Seite geladen" in log, (log, anzeige, os.listdir("/tmp/.X11-unix"), p.poll())
    p.send_signal(signal.SIGTERM)
    out, rest = p.communicate(timeout=30)
    assert p.returncode == 0, rest
    assert out == "", "with a window nothing is printed"
    assert "Datenbank übertragen" in rest
    assert geaendert_seit(echtes_heim / ".cache", beginn) == []


def test_ohne_anzeige_klare_meldung(tmp_path):
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    env["ZELKOR_DATA_DIR"] = str(tmp_path / "daten")
    env.update(eigenes_heim(tmp_path / "heim"))
    p = subprocess.run([BIN], capture_output=True, text=True, env=env, timeout=60)
    assert p.returncode == 1
    assert "Zelkor·Core konnte nicht gestartet werden: keine Anzeige verfügbar" in p.stderr

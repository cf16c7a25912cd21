"""The core's small command-line door (tests/werkzeuge/pruefwerkzeug.cpp)."""

import json
import os
import subprocess
from pathlib import Path

import pytest


def pfad():
    gesetzt = os.environ.get("ZELKOR_PRUEFWERKZEUG")
    if gesetzt:
        return gesetzt
    vermutet = Path(__file__).resolve().parents[2] / "build" / "tests" / "zelkor_pruefwerkzeug"
    if not vermutet.exists():
        pytest.skip("zelkor_pruefwerkzeug ist nicht gebaut (cmake --build build)")
    return str(vermutet)


def rufe(was, eingabe, *argumente):
    """(exit code, stdout text)."""
    if not isinstance(eingabe, (bytes, str)):
        eingabe = json.dumps(eingabe)
    if isinstance(eingabe, str):
        eingabe = eingabe.encode("utf-8")
    lauf = subprocess.run([pfad(), was, *argumente], input=eingabe, capture_output=True, timeout=30)
    return lauf.returncode, lauf.stdout.decode("utf-8")


def config_json(einstellung, zugang=None):
    code, text = rufe("config_json", {"einstellung": einstellung, "zugang": zugang or {}})
    assert code in (0, 1), text
    return code == 0, text


def config_json_viele(faelle):
    """[(ok, text)] for a list of (einstellung, zugang), in one run."""
    code, text = rufe("config_json", [{"einstellung": e, "zugang": z or {}} for e, z in faelle])
    assert code == 0, text
    return [(r["ok"], r["text"]) for r in json.loads(text)]


def rawstatus(body):
    code, text = rufe("rawstatus", body)
    assert code in (0, 1), text
    return (json.loads(text) if code == 0 else None), text


def status_holen(basis, passwort):
    """The core's status read through its certificate-pinning client."""
    code, text = rufe("status_holen", passwort, basis)
    assert code in (0, 1), text
    return (json.loads(text) if code == 0 else None), text

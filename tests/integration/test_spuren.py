"""A page test and a stand-in test, each with a temporary folder and a home
of their own that are empty at the start: both are empty again afterwards
(the core, the browser, the keyring, the stand-in processes and pytest
remove what they made)."""
import os
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import pytest

TESTS = Path(__file__).resolve().parent.parent

LAEUFE = {
    # Core, browser, keyring and the briefing's stand-in process; one test
    # of the file is enough.
    "seite": ["node", "--test", "--test-name-pattern=Erster Lauf", str(TESTS / "e2e/briefing.test.mjs")],
    # As CTest runs the stand-ins' checks: a test root and tmp_path.
    "stellvertreter": [sys.executable, "-m", "pytest", "-q", "-p", "no:cacheprovider",
                       str(TESTS / "peers/test_stellvertreter.py::test_tls_unter_test_root")],
}


def uebrig(ordner):
    return sorted(str(p.relative_to(ordner)) for p in ordner.rglob("*"))


@pytest.fixture
def ordner():
    # Short: Chromium's socket in TMPDIR must fit a socket address.
    o = Path(tempfile.mkdtemp(prefix="zelkor-spuren-", dir="/tmp"))
    yield o
    shutil.rmtree(o)


@pytest.mark.parametrize("lauf", LAEUFE)
def test_ein_lauf_hinterlaesst_nichts(ordner, lauf):
    tmp, heim = ordner / "tmp", ordner / "heim"
    tmp.mkdir()
    heim.mkdir()
    env = {**os.environ, "TMPDIR": str(tmp), "HOME": str(heim)}
    for name in ("XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"):
        env.pop(name, None)
    r = subprocess.run(LAEUFE[lauf], cwd=ordner, env=env, capture_output=True, text=True, timeout=300)
    assert r.returncode == 0, r.stdout[-4000:] + r.stderr[-4000:]
    # A stand-in process ends when its pipe closes, a moment after the test.
    frist = time.monotonic() + 10
    while (uebrig(tmp) or uebrig(heim)) and time.monotonic() < frist:
        time.sleep(0.1)
    assert (uebrig(tmp), uebrig(heim)) == ([], [])

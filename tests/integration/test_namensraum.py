"""The wrappers that run suites in a network namespace of their own: where
that namespace or its loopback cannot be had (a container without
CAP_SYS_ADMIN or CAP_NET_ADMIN), they skip with exit 77 and say why instead
of failing. The missing capability is taken from the bounding set, as such a
container does."""
import os
import shutil
import subprocess
from pathlib import Path

import pytest

QUELLE = Path(os.environ.get("ZELKOR_QUELLE", Path(__file__).resolve().parents[2]))
BAU = os.environ.get("ZELKOR_BAU")

# (name, command line, the name its reason starts with)
WRAPPER = [
    ("abgleich", [QUELLE / "tests/integration/abgleich/im-namensraum", "-k", "nichts"], "abgleich"),
    ("echtserver", [QUELLE / "tests/echtserver/im-namensraum", "-k", "nichts"], "echtserver"),
    ("e2e", [QUELLE / "tests/e2e/im-namensraum", QUELLE / "tests/e2e/geraete.test.mjs"], "e2e mit Server"),
]
# (missing capability, the reason's words)
OHNE = [
    ("net_admin", "Loopback nicht einschaltbar: RTNETLINK answers: Operation not permitted"),
    ("sys_admin", "kein eigener Netz-/Mount-Namensraum möglich"),
]


def ohne(faehigkeit, argv, **kw):
    return subprocess.run(["setpriv", f"--bounding-set=-{faehigkeit}", "--", *map(str, argv)], capture_output=True,
                          text=True, timeout=120, **kw)


@pytest.fixture(autouse=True)
def root():
    if os.geteuid() != 0 or not shutil.which("setpriv"):
        pytest.skip("braucht root und setpriv")


@pytest.mark.parametrize("faehigkeit,grund", OHNE, ids=[o[0] for o in OHNE])
@pytest.mark.parametrize("name,argv,wer", WRAPPER, ids=[w[0] for w in WRAPPER])
def test_wrapper_ueberspringt_ohne_eigenes_netz(name, argv, wer, faehigkeit, grund):
    r = ohne(faehigkeit, argv)
    assert (r.returncode, r.stdout.strip().startswith(f"{wer}: übersprungen – {grund}")) == (77, True), (
        r.returncode, r.stdout, r.stderr)


@pytest.mark.parametrize("faehigkeit,grund", OHNE, ids=[o[0] for o in OHNE])
def test_panel_eintrag_ueberspringt_ohne_eigenes_netz(faehigkeit, grund):
    if not BAU:
        pytest.skip("ZELKOR_BAU fehlt (läuft unter CTest)")
    r = ohne(faehigkeit, ["ctest", "--test-dir", BAU, "-R", "^e2e_panel$", "-V"])
    assert r.returncode == 0, r.stdout
    assert f"e2e_panel: übersprungen – {grund}" in r.stdout
    assert "Skipped" in r.stdout

"""The update end to end on the real binary: the feed and bundles from a local
HTTPS stand-in, bundles made by scripts/bundle from this build and signed with
Debian's minisign; an installed bundle updates itself and then runs the new
version."""
import gzip
import io
import os
import shutil
import subprocess
import tarfile
from pathlib import Path

import pytest

import zertifikate
from conftest import VERSION
from stellvertreter import Antwort
from update_dienst import FEED, Signierer, UpdateDienst

QUELLE = Path(os.environ.get("ZELKOR_QUELLE", Path(__file__).resolve().parents[2]))
BAU = Path(os.environ.get("ZELKOR_BAU", QUELLE / "build"))
NEU = VERSION
teile = VERSION.split(".")
NEUER = ".".join(teile[:2] + [str(int(teile[2]) + 1)])
# The installed version: this build's program with its version made one lower
# (same length), so the bundle of this build is the newer one.
ALT = ".".join(teile[:2] + [str(int(teile[2]) - 1)])
assert len(ALT) == len(NEU)


@pytest.fixture(scope="module")
def paket(tmp_path_factory):
    """This build as the bundle scripts/bundle makes (no compiling); it keeps
    the test seams the update needs here."""
    aus = tmp_path_factory.mktemp("paket")
    r = subprocess.run([QUELLE / "scripts/bundle", "--mit-testnaehten", BAU, aus], capture_output=True, text=True,
                       check=True)
    pfad = Path(r.stdout.strip())
    assert pfad.name == f"zelkor-core-b-{NEU}-linux-x86_64.tar.gz"
    return pfad


def test_kein_paket_fuer_nutzer_aus_einem_bau_mit_testnaehten(tmp_path):
    """This build lets the environment replace the update key: without being
    told it is for a test, scripts/bundle refuses it and writes nothing."""
    r = subprocess.run([QUELLE / "scripts/bundle", BAU, tmp_path / "aus"], capture_output=True, text=True)
    assert r.returncode == 1, r.stdout + r.stderr
    assert "-DZELKOR_TESTNAEHTE=OFF" in r.stderr and "ZELKOR_TEST_UPDATE_SCHLUESSEL" in r.stderr
    assert not (tmp_path / "aus").exists()


def test_paket_ohne_debug_informationen(paket, tmp_path):
    """Every user downloads the bundle with each update: its program and window
    module carry no debug information (the build's program has it)."""
    subprocess.run(["tar", "-xzf", paket, "-C", tmp_path], check=True)
    programme = [p for p in tmp_path.rglob("*") if p.is_file() and p.read_bytes()[:4] == b"\x7fELF"]
    assert {p.name for p in programme} >= {"zelkor-core-b"}
    for p in programme:
        abschnitte = subprocess.run(["readelf", "-S", "--wide", p], capture_output=True, text=True, check=True).stdout
        assert ".debug_" not in abschnitte, p.name
        assert ".symtab" not in abschnitte, p.name
    assert paket.stat().st_size < 20 * 2**20


@pytest.fixture(scope="module")
def umwelt(tmp_path_factory):
    ordner = tmp_path_factory.mktemp("umwelt")
    ca = zertifikate.TestCA(ordner / "ca")
    return ca, ca.blatt(), Signierer(ordner / "schluessel"), Signierer(ordner / "fremd")


def installieren(paket, ziel):
    """Unpacks the bundle as the user would, then makes it the older version."""
    ziel.parent.mkdir(parents=True, exist_ok=True)
    subprocess.run(["tar", "-xzf", paket, "-C", ziel.parent], check=True)
    (ziel.parent / paket.name.removesuffix(".tar.gz")).rename(ziel)
    programm = ziel / "bin/zelkor-core-b"
    roh = programm.read_bytes()
    marke = b"ZELKOR_VERSION="
    assert roh.count(marke + NEU.encode() + b"\0") == 1
    programm.write_bytes(roh.replace(marke + NEU.encode() + b"\0", marke + ALT.encode() + b"\0"))
    (ziel / "share/zelkor-core-b/version").write_text(ALT + "\n")
    return programm


def umpacken(paket, version):
    """The bundle with another version in its version file."""
    aus = io.BytesIO()
    with tarfile.open(paket) as ein, tarfile.open(fileobj=aus, mode="w:gz") as neu:
        for e in ein.getmembers():
            daten = ein.extractfile(e).read() if e.isfile() else None
            if e.name.endswith("share/zelkor-core-b/version"):
                daten = (version + "\n").encode()
                e.size = len(daten)
            neu.addfile(e, io.BytesIO(daten) if daten is not None else None)
    return aus.getvalue()


def feindlich():
    aus = io.BytesIO()
    with tarfile.open(fileobj=aus, mode="w:gz") as t:
        e = tarfile.TarInfo("../../ausserhalb")
        e.size = 1
        t.addfile(e, io.BytesIO(b"x"))
    return aus.getvalue()


def umgebung(dienst, ca, signierer=None):
    u = {"ZELKOR_TEST_UPDATE_URL": dienst.basis, "ZELKOR_TEST_TLS_WURZEL": str(ca.cert)}
    if signierer:
        u["ZELKOR_TEST_UPDATE_SCHLUESSEL"] = signierer.oeffentlich
    return u


def info(version=None, notes=None, available=False, offline=False, current=NEU, wartend=None):
    return {"available": available, "version": version, "notes": notes, "current_version": current,
            "offline": offline, "error": None, "pending_version": wartend}


def test_pruefen_gegen_den_feed(starte, umwelt):
    ca, blatt, s, _ = umwelt
    with UpdateDienst(zertifikat=blatt) as d:
        kern = starte(umgebung=umgebung(d, ca))
        eintrag = {"linux-x86_64": {"url": d.basis + "/updates/p.tar.gz", "signature": "x"}}
        faelle = [
            ("neuer", dict(version=NEUER, plattformen=eintrag, notes="<b>neu</b>"),
             info(NEUER, "<b>neu</b>", available=True)),
            ("gleich", dict(version=NEU, plattformen=eintrag), info()),
            ("aelter", dict(version=ALT, plattformen=eintrag), info()),
            ("keine plattform", dict(version=NEUER, plattformen={"darwin-x86_64": eintrag["linux-x86_64"]}), info()),
            ("204", dict(version=None, status=204), info()),
            ("404", dict(version=None, status=404), info()),
            ("500", dict(version=None, status=500), info()),
        ]
        for name, feed, erwartet in faelle:
            d.feed(**feed)
            assert kern.rufe("check_for_update") == (200, {"ok": erwartet}), name
        # A feed that is not JSON, and an unreadable version: the server counts as unreachable.
        for roh in ("<html>kein json</html>", '{"version":"neu","platforms":{}}'):
            d.feed(None, roh=roh)
            _, a = kern.rufe("check_for_update")
            assert a["ok"]["offline"] is True and a["ok"]["available"] is False and a["ok"]["error"], roh
        # Nothing newer: install answers false without downloading.
        d.feed(NEU, eintrag)
        assert kern.rufe("install_update") == (200, {"ok": False})
        assert not [a for a in d.anfragen if a.pfad.startswith("/updates/p")]
        assert kern.rufe("update_endpoint") == (200, {"ok": d.basis + FEED})
        assert kern.rufe("current_version") == (200, {"ok": NEU})
        # The build tree is no bundle: nothing to swap.
        d.feed(NEUER, eintrag)
        status, a = kern.rufe("install_update")
        assert status == 200 and "nicht aus dem Zelkor·Core-Paket" in a["fehler"], a
        kern.beenden()
    kern = starte()  # the harness's closed port
    _, a = kern.rufe("check_for_update")
    assert a["ok"]["offline"] is True and a["ok"]["error"]


def test_installiertes_paket_aktualisiert_sich(starte, umwelt, paket, tmp_path):
    ca, blatt, s, fremd = umwelt
    wurzel = tmp_path / "programme" / "zelkor-core-b"
    programm = installieren(paket, wurzel)
    daten = paket.read_bytes()
    name = paket.name

    with UpdateDienst(zertifikat=blatt) as d:
        kern = starte(daten=tmp_path / "daten", umgebung=umgebung(d, ca, s), programm=programm)
        assert kern.rufe("current_version") == (200, {"ok": ALT})
        # The signing key is no setting: the bridge cannot swap in another.
        assert kern.rufe("set_setting", {"key": "update_pubkey", "value": fremd.oeffentlich}) == (200, {
            "fehler": "Der Schlüssel für Updates ist fest eingebaut und lässt sich nicht als Einstellung ändern."})

        # Each refused offer leaves the installation as it was.
        def abgelehnt(vorbereiten, text):
            vorbereiten()
            status, a = kern.rufe("install_update", timeout=120)
            assert status == 200 and "fehler" in a, a
            assert text in a["fehler"], a
            assert (wurzel / "share/zelkor-core-b/version").read_text() == ALT + "\n"
            assert sorted(p.name for p in wurzel.parent.iterdir()) == ["zelkor-core-b"]

        def mit_signatur(sig, paketdaten=daten):
            url = d.paket(name, paketdaten)
            d.feed(NEU, {"linux-x86_64-bundle": {"url": url, "signature": sig}})

        abgelehnt(lambda: mit_signatur(s.signieren(daten[:-1] + bytes([daten[-1] ^ 1]), f"file:{name} version:{NEU}")),
                  "Signatur ungültig")
        abgelehnt(lambda: d.anbieten(fremd, NEU, name, daten), "anderen Schlüssel")
        abgelehnt(lambda: mit_signatur("kein minisign"), "Signatur unlesbar")
        # The true signature of an older bundle cannot carry a newer offer.
        abgelehnt(lambda: d.anbieten(s, NEU, name, daten, signiert_fuer=ALT), f"nicht zu Version {NEU}")
        # An older bundle signed under the newer version's comment.
        abgelehnt(lambda: d.anbieten(s, NEU, name, umpacken(paket, ALT)), f"enthält Version {ALT} statt {NEU}")
        kurz = daten[: len(daten) // 2]
        abgelehnt(lambda: d.anbieten(s, NEU, name, kurz), "unvollständig")
        abgelehnt(lambda: d.anbieten(s, NEU, name, feindlich()), "unzulässigen Pfad")
        abgelehnt(lambda: (d.anbieten(s, NEU, name, daten), d.paket(name, b"", status=404)), "HTTP 404")
        assert not (tmp_path / "ausserhalb").exists()

        # The real offer: downloaded, verified, swapped in.
        d.anbieten(s, NEU, name, daten, notes="Neu")
        assert kern.rufe("check_for_update")[1]["ok"] == info(NEU, "Neu", available=True, current=ALT)
        assert kern.rufe("install_update", timeout=120) == (200, {"ok": True})
        # The running process keeps its version until restarted; the old folder
        # waits, and the same version is not offered again: a restart is.
        assert kern.rufe("current_version") == (200, {"ok": ALT})
        assert (wurzel.parent / "zelkor-core-b.alt").is_dir()
        assert kern.rufe("check_for_update")[1]["ok"] == info(current=ALT, wartend=NEU)
        assert kern.rufe("install_update", timeout=120) == (200, {"ok": False})

        # A newer one before the restart goes into the installed folder too,
        # never into the old one beside it.
        neuer = umpacken(paket, NEUER)
        d.anbieten(s, NEUER, name, neuer)
        assert kern.rufe("check_for_update")[1]["ok"] == info(NEUER, available=True, current=ALT, wartend=NEU)
        assert kern.rufe("install_update", timeout=120) == (200, {"ok": True})
        assert sorted(p.name for p in wurzel.parent.iterdir()) == ["zelkor-core-b", "zelkor-core-b.alt"]
        assert (wurzel / "share/zelkor-core-b/version").read_text() == NEUER + "\n"
        assert (wurzel.parent / "zelkor-core-b.alt/share/zelkor-core-b/version").read_text() == NEU + "\n"
        assert kern.rufe("check_for_update")[1]["ok"] == info(current=ALT, wartend=NEUER)

        # The restart runs the installed folder's program (this build's,
        # whose own version is NEU), which removes the old folder.
        d.anbieten(s, NEU, name, daten)
        assert kern.rufe("app_neustart") == (200, {"ok": None})
        kern._verbinden()
        assert kern.rufe("current_version") == (200, {"ok": NEU})
        assert kern.rufe("get_app_version") == (200, {"ok": NEU})
        assert kern.rufe("check_for_update")[1]["ok"] == info()
        assert sorted(p.name for p in wurzel.parent.iterdir()) == ["zelkor-core-b"]
        kern.beenden()

        neu = starte(daten=tmp_path / "daten", umgebung=umgebung(d, ca, s), programm=programm)
        assert neu.rufe("current_version") == (200, {"ok": NEU})
        neu.beenden()


def test_neustart_antwortet_und_startet_neu(starte):
    kern = starte()
    assert kern.rufe("edge_stand") == (200, {"ok": {"moeglich": False, "angeheftet": False, "geladen": False,
                                                    "bytes": 371877369}})
    assert kern.rufe("edge_laden") == (200, {"fehler": "nur_windows"})
    alter_token = kern.token
    assert kern.rufe("app_neustart") == (200, {"ok": None})
    # The same process runs the program anew and prints its new address.
    kern._verbinden()
    assert kern.token != alter_token and kern.proc.poll() is None
    assert kern.rufe("get_app_version") == (200, {"ok": NEU})
    kern.beenden()

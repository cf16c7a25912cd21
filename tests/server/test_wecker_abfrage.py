"""The signal fetcher against two signal-server stand-ins with their own keys."""

import hashlib
import sys
import time

import pytest

from conftest import QUELLE
from stellvertreter import Antwort
from signaldienst import SignalServer, neuer_schluessel, oeffentlich_b64, versiegeln

sys.path.insert(0, str(QUELLE))
import wecker_abfrage as w  # noqa: E402

sys.path.remove(str(QUELLE))

EINGABEN = [1, 2.5, 0.00001]
STUNDE = 3600000


@pytest.fixture
def server():
    with SignalServer() as s1, SignalServer() as s2:
        yield s1, s2


def schluessel(s1, s2):
    return [s1.oeffentlich, s2.oeffentlich]


def jetzt_ms():
    return int(time.time() * 1000)


def letzte_kerze(minuten):
    schritt = minuten * 60000
    return jetzt_ms() // schritt * schritt


def test_einstellung_id_schreibt_wie_pythons_json():
    text = '["XAUUSDT", "60", [1.0, 2.5, 1e-05]]'
    erwartet = hashlib.sha256(text.encode()).hexdigest()[:24]
    assert w.einstellung_id("xauusdt", "60", EINGABEN) == erwartet
    assert w.einstellung_id("XAUUSDT", 60, [1.0, 2.5, 1e-5]) == erwartet
    assert len(erwartet) == 24
    with pytest.raises(ValueError):
        w.einstellung_id("X", "60", ["abc"])


def test_anmelden_bestaetigt_durch_einen_von_zwei(server):
    s1, s2 = server
    eigene = w.einstellung_id("BTCUSDT", "60", EINGABEN)
    # Server 1 computes another id (it knows another setting); server 2 confirms.
    s1.zugang = {"anderer"}
    assert w.anmelden([s1.basis, s2.basis + "/"], "test-zugang", "btcusdt", "60", EINGABEN, eigene)
    assert len(s1.gesehen("/v1/anmelden")) == 1 and len(s2.gesehen("/v1/anmelden")) == 1
    koerper = s2.gesehen("/v1/anmelden")[0].json()
    assert koerper == {"key": "test-zugang", "symbol": "BTCUSDT", "zeitrahmen": "60", "eingaben": [1.0, 2.5, 1e-05]}
    assert s2.gesehen("/v1/anmelden")[0].koepfe["User-Agent"] == "zelkor-bot"
    assert not w.anmelden([s1.basis], "test-zugang", "BTCUSDT", "60", EINGABEN, "0" * 24)


def test_abholen_nimmt_siegel_beider_schluessel_und_nennt_gruende(server):
    s1, s2 = server
    eigene = w.einstellung_id("ETHUSDT", "60", EINGABEN)
    for s in server:
        w.anmelden([s.basis], "test-zugang", "ETHUSDT", "60", EINGABEN, eigene)
    kerze = letzte_kerze(1)
    # Server 1 delivers a signal sealed by server 2's key: accepted.
    s1.veroeffentlichen(eigene, "ETHUSDT", "1", kerze, "LONG", siegel_von=s2.schluessel)
    signal, gruende = w.abholen([s1.basis, s2.basis], "test-zugang", eigene, "1", schluessel(s1, s2))
    assert signal and signal["richtung"] == "LONG" and gruende == []
    assert s2.gesehen("/v1/signal") == []  # server 2 is asked only when server 1 fails

    # Server 1 unreachable, server 2 valid: the reason names server 1 and the error type.
    tot = "http://127.0.0.1:9"
    s2.veroeffentlichen(eigene, "ETHUSDT", "1", kerze, "SHORT")
    signal, gruende = w.abholen([tot, s2.basis], "test-zugang", eigene, "1", schluessel(s1, s2))
    assert signal["richtung"] == "SHORT"
    assert gruende == [tot + ": URLError"]

    # A seal by a foreign key is refused; an HTTP error status is named as such.
    s2.veroeffentlichen(eigene, "ETHUSDT", "1", kerze, "SHORT", siegel_von=neuer_schluessel())
    s1.vergessen()
    signal, gruende = w.abholen([s1.basis, s2.basis], "test-zugang", eigene, "1", schluessel(s1, s2))
    assert signal is None
    assert gruende == [s1.basis + ": HTTPError", s2.basis + ": siegel"]


def test_abholen_antwort_ohne_objekt_ist_ein_fehler(server):
    s1, _ = server
    s1.route("*", "*", Antwort(200, [1, 2]))
    with pytest.raises(TypeError):
        w.abholen([s1.basis], "k", "x" * 24, "60", [s1.oeffentlich])


def signal_fuer(privat, **werte):
    signal = {"ok": True, "einstellung": "a" * 24, "symbol": "ETHUSDT", "zeitrahmen": "60",
              "kerzenschluss_ms": 100 * STUNDE, "richtung": "LONG"}
    signal.update(werte)
    signal["siegel"] = versiegeln(privat, signal)
    return signal


JETZT = 100 * STUNDE + 5 * 60000


@pytest.mark.parametrize("aenderung, grund", [
    ({}, None),
    ({"richtung": ""}, "kein_signal"),
    ({"ok": False}, "kein_signal"),
    ({"einstellung": "b" * 24}, "fremde_einstellung"),
    ({"zeitrahmen": "30"}, "fremde_einstellung"),
    ({"zeitrahmen": 60}, None),
    # Sealed correctly, but one millisecond off the candle step.
    ({"kerzenschluss_ms": 100 * STUNDE + 1}, "zeitpunkt"),
    ({"kerzenschluss_ms": 99 * STUNDE}, "zeitpunkt"),
    ({"kerzenschluss_ms": JETZT + 3600000}, "zeitpunkt"),
])
def test_pruefen(aenderung, grund):
    privat = neuer_schluessel()
    signal = signal_fuer(privat, **aenderung)
    assert w.pruefen(signal, "a" * 24, "60", [oeffentlich_b64(privat)], jetzt=JETZT) == grund


def test_pruefen_grenzen_der_frische():
    privat = neuer_schluessel()
    schluessel = [oeffentlich_b64(privat)]
    kerze = 100 * STUNDE
    signal = signal_fuer(privat)
    assert w.pruefen(signal, "a" * 24, "60", schluessel, jetzt=kerze + 900000) is None
    assert w.pruefen(signal, "a" * 24, "60", schluessel, jetzt=kerze) is None
    assert w.pruefen(signal, "a" * 24, "60", schluessel, jetzt=kerze + 900001) == "zeitpunkt"
    assert w.pruefen(signal, "a" * 24, "60", schluessel, jetzt=kerze - 1) == "zeitpunkt"


def test_tageskerzen_zaehlen_1440_minuten():
    privat = neuer_schluessel()
    tag = 86400000 * 20000
    for zeitrahmen in ("D", "1D"):
        signal = signal_fuer(privat, zeitrahmen=zeitrahmen, kerzenschluss_ms=tag)
        assert w.pruefen(signal, "a" * 24, zeitrahmen, [oeffentlich_b64(privat)], jetzt=tag + 60000) is None
    schief = signal_fuer(privat, zeitrahmen="D", kerzenschluss_ms=tag + STUNDE)
    assert w.pruefen(schief, "a" * 24, "D", [oeffentlich_b64(privat)], jetzt=tag + STUNDE) == "zeitpunkt"
    assert w.minuten("240") == 240
    with pytest.raises(ValueError):
        w.minuten("4H")


@pytest.mark.parametrize("verderben", [
    lambda s: s.pop("siegel"),
    lambda s: s.update(siegel="kein base64!"),
    lambda s: s.update(siegel="QUJD"),
    lambda s: s.update(symbol=["ETHUSDT"]),
    lambda s: s.update(kerzenschluss_ms="100"),
    lambda s: s.update(richtung="SHORT"),
])
def test_siegel_echt_verwirft_kaputtes(verderben):
    privat = neuer_schluessel()
    signal = signal_fuer(privat)
    assert w.siegel_echt(signal, oeffentlich_b64(privat))
    verderben(signal)
    assert not w.siegel_echt(signal, [oeffentlich_b64(privat)])
    assert not w.siegel_echt(signal_fuer(privat), ["kaputt", oeffentlich_b64(neuer_schluessel())])


def test_abholen_ueber_https_mit_test_ca(tmp_path, monkeypatch):
    import zertifikate

    ca = zertifikate.TestCA(tmp_path / "tls")
    monkeypatch.setenv("SSL_CERT_FILE", str(ca.cert))
    with SignalServer(zertifikat=ca.blatt()) as s:
        eigene = w.einstellung_id("ETHUSDT", "1", EINGABEN)
        assert s.basis.startswith("https://")
        assert w.anmelden([s.basis], "test-zugang", "ETHUSDT", "1", EINGABEN, eigene)
        s.veroeffentlichen(eigene, "ETHUSDT", "1", letzte_kerze(1), "LONG")
        signal, _ = w.abholen([s.basis], "test-zugang", eigene, "1", [s.oeffentlich])
        assert signal and signal["richtung"] == "LONG"

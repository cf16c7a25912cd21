"""The core's config.json and status reader, held against the Python side:
Python re-writes the core's text to the same bytes, the real bot reads it,
and the core reads what the real web service answers."""

import json
import math
import random
import struct

import pytest
from starlette.testclient import TestClient

import werkzeug
from conftest import PASSWORT

GRUND = {"slug": "eth1", "symbol": "ETH", "signal_symbol": "ETHUSDT", "expected_timeframe": "60",
         "sprache": "fr-CA", "reserve_pct": 12.5, "leverage": 4, "max_usdt": None, "sl_pct": 1.5,
         "port": 8100, "cross": False, "dry_run": False, "testnet": False}


def zufallszahl(rng):
    art = rng.randrange(4)
    if art == 0:
        return float(rng.randrange(0, 91))
    if art == 1:
        return rng.uniform(0, 90)
    if art == 2:
        return 10.0 ** rng.uniform(-9, -4) * 90
    # Any finite double from its bits, folded into range by the caller's choice of field.
    while True:
        zahl = struct.unpack("<d", struct.pack("<Q", rng.getrandbits(64)))[0]
        if math.isfinite(zahl) and zahl > 0:
            return zahl


def test_python_schreibt_die_config_byte_gleich_neu():
    rng = random.Random(4711)
    faelle = []
    for _ in range(2000):
        reserve = zufallszahl(rng)
        einstellung = dict(GRUND, reserve_pct=reserve if reserve <= 90 else rng.uniform(0, 90),
                           max_usdt=zufallszahl(rng) or 1.0, sl_pct=rng.choice([None, rng.uniform(0.001, 99.9)]),
                           cross=rng.random() < 0.5, dry_run=rng.random() < 0.5)
        zugang = {"control_secret": "ä\"\\\n\t\u0001€𝄞", "telegram_token": "1:x", "boerse": rng.choice(["", "okx"]),
                  "api_gueltig_bis": rng.choice(["", " 2027-01-31 "])}
        faelle.append((einstellung, zugang))
    for (einstellung, _), (ok, text) in zip(faelle, werkzeug.config_json_viele(faelle)):
        assert ok, text
        objekt = json.loads(text)
        assert json.dumps(objekt, indent=2, ensure_ascii=False) == text
        assert len(objekt) == 25 and not text.endswith("\n")
        assert objekt["reserve_pct"] == einstellung["reserve_pct"] and objekt["max_usdt"] == einstellung["max_usdt"]


def test_fehler_der_pruefung_kommen_unveraendert():
    ok, text = werkzeug.config_json(dict(GRUND, reserve_pct=95))
    assert not ok and text == "FEHLER: Reserve 95.0 % liegt außerhalb von 0–90 %."


def test_der_bot_liest_die_config_des_kerns_und_der_kern_seinen_status(lade, boerse_hl, tmp_path):
    ok, text = werkzeug.config_json(GRUND, {"control_secret": PASSWORT, "private_key": "0x" + "ab" * 32})
    assert ok
    # The bot folder as the install script leaves it: the core's text and a newline.
    neu = lade("webhook", config_text=text + "\n")
    boerse_hl.position_setzen("ETH", 0.4, 2000.0, marge=None, liq="1500.5")
    neu.herzschlag_einmal()
    antwort = TestClient(neu.app).get("/eth1/status", headers={"X-Control-Secret": PASSWORT})
    gelesen, roh = werkzeug.rawstatus(antwort.content)
    assert gelesen, roh
    assert gelesen["symbol"] == "ETH" and gelesen["leverage"] == 4 and gelesen["reserve_pct"] == 12.5
    assert gelesen["sl_pct"] == 1.5 and gelesen["timeframe"] == "60"
    assert gelesen["position"] == "LONG" and gelesen["entry"] == "2000.0" and gelesen["liq_price"] == "1500.5"
    assert gelesen["pnl_pct"] is None  # no margin known
    assert antwort.json()["sprache"] == "fr"


@pytest.mark.parametrize("body, lesbar", [
    ({"running": True, "entry": 2500.5, "liq_price": 12}, True),
    ({"running": None}, False),
    ({"log": [{"time": "1", "msg": "x"}]}, False),
    ({"leverage": 3.5}, False),
    ({"wecker": {}}, True),
    ({"kurs": 3, "pruefung": {"x": [1, 2]}, "fremd": None}, True),
])
def test_rawstatus_fall_fuer_fall(body, lesbar):
    gelesen, roh = werkzeug.rawstatus(json.dumps(body))
    assert (gelesen is not None) == lesbar, roh
    if lesbar and "entry" in body:
        assert gelesen["entry"] == "2500.5" and gelesen["liq_price"] == "12"

"""One bot end to end: the core writes its config.json, the web service runs
under real uvicorn on 127.0.0.1, registers at two signal servers (one over
HTTPS with a test CA), trades their sealed signals against the exchange
stand-in, messages Telegram, obeys the control channel, and the core reads
its /status."""

import json
import os
import socket
import subprocess
import sys
import time
import urllib.request

import pytest

import werkzeug
from conftest import FAKES, HIER, PASSWORT, TOKEN, bot_ordner_anlegen
from warten import warte_bis
from hl_boerse import HlBoerse
from signaldienst import SignalServer, einstellung_id
from telegram_api import Telegram
import zertifikate

EINGABEN = [21, 1.5, 0.25]


def freier_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def kerze(zurueck):
    return (int(time.time() * 1000) // 60000 - zurueck) * 60000


class Bot:
    def __init__(self, basis):
        self.basis = basis

    def status_roh(self):
        anfrage = urllib.request.Request(self.basis + "/status", headers={"X-Control-Secret": PASSWORT})
        with urllib.request.urlopen(anfrage, timeout=5) as antwort:
            return antwort.read()

    def status(self):
        return json.loads(self.status_roh())

    def steuern(self, aktion):
        koerper = json.dumps({"secret": PASSWORT, "action": aktion}).encode()
        anfrage = urllib.request.Request(self.basis + "/control", data=koerper,
                                         headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(anfrage, timeout=10) as antwort:
            return json.loads(antwort.read())


@pytest.fixture
def umgebung(tmp_path):
    ca = zertifikate.TestCA(tmp_path / "tls")
    with HlBoerse() as boerse, Telegram() as telegram, \
            SignalServer(zertifikat=ca.blatt()) as s1, SignalServer() as s2:
        boerse.spot["total"] = 1000.0
        yield tmp_path, ca, boerse, telegram, s1, s2


def test_bot_handelt_signale_und_der_kern_liest_den_status(umgebung):
    tmp_path, ca, boerse, telegram, s1, s2 = umgebung
    port = freier_port()
    ok, text = werkzeug.config_json(
        {"slug": "eth1", "symbol": "ETH", "signal_symbol": "ETHUSDT", "expected_timeframe": "1", "sprache": "de",
         "reserve_pct": 10.0, "leverage": 5, "sl_pct": 2.0, "port": port},
        {"control_secret": PASSWORT, "private_key": "0x" + "11" * 32, "account_address": "0x" + "33" * 20,
         "telegram_token": TOKEN, "telegram_chat_id": "-1001"})
    assert ok, text
    cfg = json.loads(text)
    # What only the test changes: the stand-ins' addresses and the access key.
    cfg.update(wecker_adressen=[s1.basis, s2.basis], telegram_basis=telegram.basis,
               zugangsschluessel="test-zugang")
    ordner = bot_ordner_anlegen(tmp_path / "eth1", cfg, {"eingaben": EINGABEN, "zeitrahmen": "1"})

    umwelt = dict(os.environ, ZELKOR_TEST_HL_URL=boerse.basis, SSL_CERT_FILE=str(ca.cert), PYTHONDONTWRITEBYTECODE="1",
                  ZELKOR_TEST_SIEGEL=json.dumps([s1.oeffentlich, s2.oeffentlich]))
    prozess = subprocess.Popen([sys.executable, str(HIER / "starter.py"), str(FAKES), str(ordner), str(port)],
                               env=umwelt, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    bot = Bot("http://127.0.0.1:%d/eth1" % port)
    try:
        def erreichbar():
            try:
                return bot.status()
            except OSError:
                assert prozess.poll() is None, prozess.stdout.read().decode()
                return None

        assert warte_bis(erreichbar, 20)
        assert bot.steuern("start")["status"] == "Bot gestartet"

        eigene = einstellung_id("ETHUSDT", "1", EINGABEN)
        assert warte_bis(lambda: eigene in s1.bekannt and eigene in s2.bekannt, 10)
        # Server 1 (over HTTPS) delivers a signal sealed with server 2's key.
        s1.veroeffentlichen(eigene, "ETHUSDT", "1", kerze(1), "LONG", siegel_von=s2.schluessel)
        assert warte_bis(lambda: boerse.szi("ETH") > 0, 10)
        assert warte_bis(lambda: [t for t in telegram.texte if t.startswith("LONG eröffnet")], 10)
        assert boerse.ausloeser[0]["order_type"]["trigger"]["triggerPx"] == 2450.0

        def status_long():
            s = bot.status()
            return s if s["position"] == "LONG" and s["wecker"]["angemeldet"] else None

        assert warte_bis(status_long, 10)
        # The core reads the real reply through its certificate-pinning client.
        gelesen, roh = werkzeug.status_holen(bot.basis, PASSWORT)
        assert gelesen, roh
        assert gelesen["running"] is True and gelesen["position"] == "LONG" and gelesen["entry"] == "2500.0"
        assert gelesen["size"] == 1.8 and gelesen["leverage"] == 5 and gelesen["timeframe"] == "1"
        assert gelesen["wecker"] == {"angemeldet": True} and gelesen["waehrung"] == "USDC"
        assert "Signal wird ausgeführt: LONG" in [z["msg"] for z in gelesen["log"]]

        # The next candle turns the position: closed and confirmed before the new order.
        naechste = kerze(0)
        s2.veroeffentlichen(eigene, "ETHUSDT", "1", naechste, "SHORT")
        s1.signale.clear()
        assert warte_bis(lambda: boerse.szi("ETH") < 0, 10)
        methoden = [a["methode"] for a in boerse.aktionen if a["methode"] in ("market_open", "market_close")]
        assert methoden == ["market_open", "market_close", "market_open"]
        assert "Kehrtumkehr: LONG geschlossen | ETH" in telegram.texte

        antwort = bot.steuern("stop")
        assert antwort == {"status": "Bot gestoppt", "close": "SHORT Position geschlossen", "message": "Bot gestoppt"}
        assert boerse.szi("ETH") == 0
        assert warte_bis(lambda: bot.status()["position"] == "KEIN TRADE", 10)
        assert werkzeug.status_holen(bot.basis, "falsch")[1] == "FEHLER: Bot antwortet mit 401"
    finally:
        prozess.terminate()
        prozess.wait(10)
    with open(ordner / "bot.log", encoding="utf-8") as f:
        log = f.read()
    assert "Open Order: signal=LONG qty=1.8" in log and TOKEN not in log
    assert json.load(open(ordner / "wecker_stand.json")) == {"kerzenschluss_ms": naechste, "richtung": "SHORT"}


def test_sigterm_wartet_auf_den_laufenden_handel(umgebung):
    tmp_path, ca, boerse, telegram, s1, s2 = umgebung
    port = freier_port()
    cfg = {"slug": "eth1", "symbol": "ETH", "signal_symbol": "ETHUSDT", "expected_timeframe": "1", "sprache": "de",
           "reserve_pct": 10.0, "leverage": 5, "sl_pct": None, "margin_mode": "isolated", "dry_run": False,
           "testnet": False, "control_secret": PASSWORT, "private_key": "0x" + "11" * 32, "boerse": "hyperliquid",
           "wecker_adressen": [s2.basis], "zugangsschluessel": "test-zugang"}
    ordner = bot_ordner_anlegen(tmp_path / "eth1", cfg, {"eingaben": EINGABEN, "zeitrahmen": "1"})
    (ordner / "status.json").write_text(json.dumps({"running": True, "paused": False}))
    # The opening order hangs at the exchange for 2 s.
    boerse.skript = [{"methode": "market_open", "verzoegerung": 2.0}]
    umwelt = dict(os.environ, ZELKOR_TEST_HL_URL=boerse.basis, PYTHONDONTWRITEBYTECODE="1",
                  ZELKOR_TEST_SIEGEL=json.dumps([s1.oeffentlich, s2.oeffentlich]))
    prozess = subprocess.Popen([sys.executable, str(HIER / "starter.py"), str(FAKES), str(ordner), str(port)],
                               env=umwelt, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    try:
        eigene = einstellung_id("ETHUSDT", "1", EINGABEN)
        assert warte_bis(lambda: eigene in s2.bekannt, 20), prozess.stdout.read1().decode()
        s2.veroeffentlichen(eigene, "ETHUSDT", "1", kerze(1), "LONG")
        assert warte_bis(lambda: boerse.aktionen_von("market_open"), 10), (ordner / "bot.log").read_text()
        # A restart in the middle of the trade: the service ends only after it.
        prozess.terminate()
        prozess.wait(30)
    finally:
        if prozess.poll() is None:
            prozess.kill()
    log = (ordner / "bot.log").read_text(encoding="utf-8")
    assert "Open Order: signal=LONG qty=1.8" in log and "Dienst endet" in log, log
    assert log.index("Open Order: signal=LONG qty=1.8") < log.index("Dienst endet"), log
    assert boerse.szi("ETH") == 1.8

"""The status loop, the exchange connection watch and Telegram notices: the
real binary against stand-ins of the signal servers, the exchange, the
Telegram Bot API, the assistant vendor and the bots, all on 127.0.0.1."""

import json
import time

import pytest

from bot_schnittstelle import PASSWORT, BotServer
from conftest import store
from hl_boerse import HlBoerse
from signaldienst import MARKE, SignalServer
from stellvertreter import Antwort, Stellvertreter
from telegram_api import Telegram
import zertifikate

# Status cycle 0.25 s (a probe cycle every 3 s), watch 1.5 s and 0.5 s after a
# failure; every request's time limit 1 s.
RAFFER = 20
TOKEN = "4711:GEHEIMERtoken_abc"
FUSS = "\n\n📱 Zelkor·Core"


@pytest.fixture
def ca(tmp_path):
    return zertifikate.TestCA(tmp_path / "ca")


@pytest.fixture
def kern(starte, schluesselbund, ca):
    def _starte(**umgebung):
        u = {"DBUS_SESSION_BUS_ADDRESS": schluesselbund["DBUS_SESSION_BUS_ADDRESS"],
             "ZELKOR_TEST_ZEITRAFFER": str(RAFFER), "ZELKOR_TEST_TLS_WURZEL": str(ca.cert), "ZELKOR_LOG": "debug"}
        u.update(umgebung)
        return starte(umgebung=u).mitlesen()
    return _starte


def warte_bis(bedingung, frist=10):
    ende = time.monotonic() + frist
    while not bedingung():
        assert time.monotonic() < ende, "Frist verstrichen"
        time.sleep(0.02)


def ok(k, befehl, args=None):
    status, antwort = k.rufe(befehl, args or {})
    assert status == 200 and "ok" in antwort, (befehl, antwort)
    return antwort["ok"]


# --- Status loop -------------------------------------------------------------------

def test_statusleiste_zaehlt_signalserver_und_bots(kern, ca, tmp_path, schluesselbund):
    with SignalServer(zertifikat=ca.blatt()) as s1, SignalServer() as s2, \
            BotServer(zertifikat=zertifikate.selbst_signiert(tmp_path / "bot")) as bots:
        s2.marke = None  # a refusal without the word: not our service
        k = kern(ZELKOR_TEST_WECKER_URLS=f"{s1.basis}/,{s2.basis}")
        e = k.ereignisse()
        erstes = e.warte("connection-status")
        assert json.dumps(erstes) == json.dumps({
            "tradingview": False, "claude": False, "vps": "off", "db": "ok", "cdp": "off", "vps_detail": None,
            "wecker": "warn", "wecker_detail": "1/2"})
        assert json.loads(s1.gesehen("/v1/signal")[0].koerper) == {"key": "", "einstellung": ""}

        # The bots' server is the user's own: only there the password goes.
        ok(k, "save_vps_credentials", {"baseUrl": "https://127.0.0.1", "controlSecret": PASSWORT,
                                       "webhookSecret": None})
        ids = []
        for slug, laeuft in (("a", True), ("b", False), ("c", False)):
            bots.bot(slug, running=laeuft)
            ids.append(ok(k, "add_bot", {"name": "", "baseUrl": bots.adresse(slug)})["id"])
        bots.stoeren("c", "status", Antwort(503, "weg"))
        s2.marke = MARKE
        n = len(e.von("connection-status"))
        zweites = e.warte("connection-status", lambda d: d["vps_detail"] is not None, ab=n)
        assert (zweites["vps"], zweites["vps_detail"], zweites["wecker"], zweites["wecker_detail"]) == \
            ("warn", "2/3", "ok", "2/2")
        # Between probe cycles the same values come again.
        n = len(e.von("connection-status"))
        zwischen = [e.warte("connection-status", ab=n + i) for i in range(3)]
        assert {(z["vps_detail"], z["wecker_detail"]) for z in zwischen} <= {("2/3", "2/2")}
        # Started means running: only bot a.
        assert ok(k, "get_setting", {"key": "bot_gestartet"}) == "ja"
        assert [ok(k, "get_setting", {"key": f"bot_{i}_gestartet"}) for i in ids] == ["ja", "", ""]

        for slug in ("a", "b"):
            bots.stoeren(slug, "status", Antwort(503, "weg"))
        s1.status = 200
        s2.status = 403  # 403 without the word
        n = len(e.von("connection-status"))
        drittes = e.warte("connection-status", lambda d: d["vps_detail"] == "0/3", ab=n)
        assert (drittes["vps"], drittes["wecker"], drittes["wecker_detail"]) == ("error", "error", "0/2")
        # The loop asked the bots but wrote no history.
        assert ok(k, "get_bot_events", {"botId": str(ids[0])}) == []


def test_assistent_verbunden(kern, schluesselbund, tmp_path):
    with Stellvertreter() as anthropic:
        gueltig = {"sk-test"}
        anthropic.route("GET", "/v1/models", lambda a: Antwort(200 if a.koepfe.get("x-api-key") in gueltig else 401,
                                                               {"data": []}))
        daten = tmp_path / "daten"
        daten.mkdir()
        (daten / "auth.json").write_text(json.dumps({"claude_auth": {"kind": "ApiKey"}}))
        store(schluesselbund, "claude_api_key", "sk-test")
        k = kern(ZELKOR_TEST_ANTHROPIC_URL=anthropic.basis)
        e = k.ereignisse()
        assert e.warte("connection-status")["claude"] is True
        frage = anthropic.anfragen[0]
        assert (frage.methode, frage.koepfe["anthropic-version"]) == ("GET", "2023-06-01")
        # The key stops working (revoked at the vendor).
        gueltig.clear()
        n = len(e.von("connection-status"))
        assert e.warte("connection-status", lambda d: not d["claude"], ab=n)["claude"] is False


# --- Exchange connection watch -----------------------------------------------------

def verbindung(e):
    return [(t, d["connected"]) for t, d in e.mit_zeit("connection_status")]


def test_verbindungswache_schwelle_und_genau_eine_nachricht(kern, ca):
    zert = ca.blatt()
    with Telegram(zertifikat=ca.blatt()) as telegram:
        with HlBoerse(zertifikat=zert) as boerse:
            port = boerse.port
            k = kern(ZELKOR_TEST_HL_URL=boerse.basis, ZELKOR_TEST_TELEGRAM_URL=telegram.basis)
            ok(k, "save_telegram_credentials", {"botToken": TOKEN, "chatId": "-1001"})
            e = k.ereignisse()
            assert e.warte("connection_status")["connected"] is True
            assert ok(k, "get_connection_status") is True
            assert json.loads(boerse.anfragen[0].koerper) == {"type": "meta"}
            assert list(e.von("connection_status")[0]) == ["connected", "timestamp"]

            boerse.info_stoerung["meta"] = {"http": 500}  # any answer counts
            e.warte("connection_status", ab=len(e.von("connection_status")) + 1)
            assert k.im_protokoll("Verbindungswache: Hyperliquid antwortet 500")
            erfolge = len(e.von("connection_status"))
        # The exchange is gone: lost at the third failure, announced once.
        e.warte("connection_status", lambda d: not d["connected"], ab=erfolge)
        e.warte("connection_status", ab=len(e.von("connection_status")) + 1)
        with HlBoerse(zertifikat=zert, port=port):
            e.warte("connection_status", lambda d: d["connected"], ab=erfolge)
            e.warte("connection_status", ab=len(e.von("connection_status")))

        folge = [d["connected"] for d in e.von("connection_status")]
        assert folge[:erfolge] == [True] * erfolge
        assert folge[erfolge:erfolge + 3] == [True, True, False], "lost only at the third failure"
        wieder = folge.index(True, erfolge + 3)
        assert set(folge[erfolge + 2:wieder]) == {False}
        warte_bis(lambda: len(telegram.texte) >= 2)  # notices go out from a task of their own
        time.sleep(0.3)
        assert telegram.texte == ["⚠️ Verbindung getrennt\nHyperliquid nicht erreichbar" + FUSS,
                                  "✅ Verbindung wiederhergestellt\nHyperliquid erreichbar" + FUSS]
        assert {n["token"] for n in telegram.nachrichten} == {TOKEN}
        assert telegram.nachrichten[0]["chat_id"] == "-1001" and telegram.nachrichten[0]["form"] == "json"
        assert k.im_protokoll("Verbindung zu Hyperliquid wiederhergestellt")
        protokoll = k.protokoll()
        assert protokoll.count("Verbindung zu Hyperliquid verloren") == 1
        assert protokoll.count("Verbindung zu Hyperliquid wiederhergestellt") == 1
        assert "Verbindungswache: Hyperliquid ist erreichbar" in protokoll

        # 30 s between good probes, 10 s after a failure (here twenty times faster).
        zeiten = [t for t, _ in e.mit_zeit("connection_status")]
        nach_erfolg = [zeiten[i + 1] - zeiten[i] for i in range(erfolge - 1)]
        nach_fehler = [zeiten[i + 1] - zeiten[i] for i in range(erfolge, wieder)]
        assert nach_erfolg and nach_fehler
        assert max(nach_fehler) < min(nach_erfolg)


def test_erste_probe_meldet_was_sie_fand(kern):
    with HlBoerse() as boerse, Telegram() as telegram:
        boerse.info_stoerung["meta"] = {"verzoegerung": 3}  # hangs past the probe's limit
        telegram.status = 400
        k = kern(ZELKOR_TEST_HL_URL=boerse.basis, ZELKOR_TEST_TELEGRAM_URL=telegram.basis)
        ok(k, "save_telegram_credentials", {"botToken": TOKEN, "chatId": "-1001"})
        e = k.ereignisse()
        assert e.warte("connection_status")["connected"] is False
        assert ok(k, "get_connection_status") is False
        assert k.im_protokoll("Verbindungswache: Hyperliquid ist nicht erreichbar")
        assert k.im_protokoll("Verbindungswache: Hyperliquid nicht erreichbar: Operation timed out")
        assert telegram.anfragen == [], "no notice without a change"

        boerse.info_stoerung.clear()
        e.warte("connection_status", lambda d: d["connected"])
        # The recovery notice is refused: logged, without the token in the address.
        assert k.im_protokoll("Telegram-Nachricht nicht zugestellt: Telegram antwortet 400 Bad Request: "
                              "Bad Request: chat not found")
    code, protokoll = k.beenden()
    assert code == 0 and TOKEN not in protokoll


# --- Telegram ----------------------------------------------------------------------

def test_telegram_testnachricht_und_fehler(kern, ca):
    with Telegram(zertifikat=ca.blatt()) as telegram:
        k = kern(ZELKOR_TEST_TELEGRAM_URL=telegram.basis + "/")
        assert k.rufe("test_telegram") == (200, {"fehler": "Bot-Token und Chat-ID zuerst eintragen."})
        ok(k, "save_telegram_credentials", {"botToken": f" {TOKEN} ", "chatId": " -1001 "})
        assert ok(k, "get_telegram_status") is True
        assert ok(k, "test_telegram") is None
        assert telegram.nachrichten == [{"token": TOKEN, "chat_id": "-1001", "form": "json",
                                         "text": "✅ Zelkor·Core connected\nTelegram notifications are active." + FUSS}]
        assert list(json.loads(telegram.anfragen[0].koerper)) == ["chat_id", "text"]

        telegram.status = 400
        assert k.rufe("test_telegram") == (200, {"fehler": "Telegram antwortet 400 Bad Request: Bad Request: chat not found"})
        telegram.route("*", "*", Antwort(500, "ä" * 1000))
        assert k.rufe("test_telegram") == (200, {"fehler": "Telegram antwortet 500 Internal Server Error: " + "ä" * 200})
        telegram.route("*", "*", lambda a: Antwort(404, {"ok": False, "description": f"Not Found: {a.pfad}"}))
        fehler = k.rufe("test_telegram")[1]["fehler"]
        assert TOKEN not in fehler and fehler.startswith("Telegram antwortet 404 Not Found: Not Found: /bot")

    status, antwort = k.rufe("test_telegram")
    assert "fehler" in antwort and TOKEN not in antwort["fehler"]
    code, protokoll = k.beenden()
    assert code == 0 and TOKEN not in protokoll

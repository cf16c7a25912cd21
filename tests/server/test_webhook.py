"""The bot's web service: its HTTP interface, status file, heartbeat and
signal poll, in-process through the framework's test client."""

import base64
import json
import os
import threading
import time

import pytest
from starlette.testclient import TestClient

from conftest import PASSWORT, TOKEN
from warten import warte_bis
from signaldienst import SignalServer

KOPF = {"X-Control-Secret": PASSWORT}


@pytest.fixture
def dienst(lade):
    def laden(**cfg):
        webhook = lade("webhook", **cfg)
        return webhook, TestClient(webhook.app)

    return laden


def status_json(webhook):
    with open(webhook.STATUS_FILE, encoding="utf-8") as f:
        return json.load(f)


def steuern(client, aktion, passwort=PASSWORT, **kopf):
    return client.post("/eth1/control", json={"secret": passwort, "action": aktion}, headers=kopf).json()


def basic(benutzer, passwort):
    return "Basic " + base64.b64encode((benutzer + ":" + passwort).encode()).decode()


# --- passwords and lockout ---------------------------------------------------------------


@pytest.mark.parametrize("kopf, code", [
    ({"X-Control-Secret": PASSWORT}, 200),
    ({"x-control-secret": PASSWORT}, 200),
    ({"Authorization": basic("app", PASSWORT)}, 200),
    ({"Authorization": "bAsIc  " + base64.b64encode(("irgendwer:" + PASSWORT).encode()).decode() + " "}, 200),
    ({"Authorization": "Basic " + base64.b64encode(PASSWORT.encode()).decode()}, 401),
    ({"Authorization": "Basic %%%"}, 401),
    ({"X-Control-Secret": "falsch", "Authorization": basic("app", PASSWORT)}, 401),
    ({}, 401),
])
def test_passwortquellen_der_leserouten(dienst, kopf, code):
    _, client = dienst()
    antwort = client.get("/eth1/status", headers=kopf)
    assert antwort.status_code == code
    if code == 401:
        assert antwort.json() == {"status": "unauthorized"}


def test_sperre_nach_fuenf_fehlversuchen_je_absender(dienst, monkeypatch):
    webhook, client = dienst()
    uhr = [1000.0]
    monkeypatch.setattr(webhook, "_uhr", lambda: uhr[0])
    boese = {"X-Real-IP": " 203.0.113.9 "}
    for _ in range(5):
        assert client.get("/eth1/status", headers=boese).status_code == 401
        uhr[0] += 60
    # Locked: even the right password is refused, also on the steering routes.
    assert client.get("/eth1/status", headers={**KOPF, **boese}).status_code == 401
    assert steuern(client, "start", **boese) == {"status": "unauthorized"}
    # Another sender is not affected; requests without X-Real-IP never count.
    assert client.get("/eth1/status", headers={**KOPF, "X-Real-IP": "198.51.100.1"}).status_code == 200
    for _ in range(8):
        client.get("/eth1/status", headers={"X-Control-Secret": "falsch"})
    assert client.get("/eth1/status", headers=KOPF).status_code == 200
    # The window ends one hour after the first failure, not after the last one.
    uhr[0] = 1000.0 + 3601
    assert client.get("/eth1/status", headers={**KOPF, **boese}).status_code == 200


def test_neues_fenster_nach_ablauf_und_richtiges_passwort_loescht(dienst, monkeypatch):
    webhook, client = dienst()
    uhr = [0.0]
    monkeypatch.setattr(webhook, "_uhr", lambda: uhr[0])
    ip = {"X-Real-IP": "192.0.2.7"}
    for _ in range(4):
        client.get("/eth1/status", headers=ip)
    assert client.get("/eth1/status", headers={**KOPF, **ip}).status_code == 200
    assert webhook._sperrliste == {}
    client.get("/eth1/status", headers=ip)
    uhr[0] = 3601
    client.get("/eth1/status", headers=ip)
    assert webhook._sperrliste["192.0.2.7"] == (1, 3601)


def test_leeres_steuerpasswort_laesst_niemanden_herein(dienst):
    webhook, client = dienst(control_secret="")
    for _ in range(6):
        assert client.get("/eth1/status", headers={"X-Control-Secret": "", "X-Real-IP": "192.0.2.1"}).status_code == 401
        assert steuern(client, "start", passwort="", **{"X-Real-IP": "192.0.2.1"}) == {"status": "unauthorized"}
    assert webhook._sperrliste == {}


def test_koerper_ohne_json_objekt_ist_serverfehler_und_zaehlt_nicht(dienst):
    webhook, client = dienst()
    for koerper in (b"kein json", b"[1, 2]"):
        antwort = client.post("/eth1/control", content=koerper, headers={"X-Real-IP": "192.0.2.2"})
        assert antwort.status_code == 500
    assert webhook._sperrliste == {}
    assert status_json(webhook)["running"] is False


def test_keine_dokumentationsseiten(dienst):
    _, client = dienst()
    for pfad in ("/docs", "/redoc", "/openapi.json", "/eth1", "/eth2/status"):
        assert client.get(pfad).status_code == 404
    assert client.post("/eth1/status").status_code == 405


# --- status ---------------------------------------------------------------------------------


def test_statusantwort(dienst, boerse_hl, tmp_path):
    webhook, client = dienst(wecker_adressen=["http://127.0.0.1:9", ""], sl_pct=2, sprache="EN")
    antwort = client.get("/eth1/status", headers=KOPF).json()
    assert list(antwort)[:7] == ["running", "paused", "position", "entry", "balance", "heartbeat", "log"]
    assert antwort["running"] is False and antwort["position"] is None
    assert {k: antwort[k] for k in ("symbol", "signal_symbol", "timeframe", "leverage", "reserve_pct",
                                    "max_usdt", "sl_pct", "margin_mode", "boerse", "dry_run", "testnet",
                                    "sprache")} == {
        "symbol": "ETH", "signal_symbol": "ETHUSDT", "timeframe": "60", "leverage": 5, "reserve_pct": 10.0,
        "max_usdt": None, "sl_pct": 2.0, "margin_mode": "isolated", "boerse": "hyperliquid",
        "dry_run": False, "testnet": False, "sprache": "en"}
    assert antwort["wecker"] == {"angemeldet": False}
    assert "kurs" not in antwort and antwort["pruefung"] is None
    with open(os.path.join(webhook.BOT_DIR, "pruefung.json"), "w") as f:
        json.dump({"urteil": "traegt"}, f)
    assert client.get("/eth1/status", headers=KOPF).json()["pruefung"] == {"urteil": "traegt"}


def test_status_ohne_signalserver_und_mit_kurs_auf_anderer_boerse(dienst, adapter):
    adapter.preis = 0
    webhook, client = dienst(boerse="binance")
    antwort = client.get("/eth1/status", headers=KOPF).json()
    assert antwort["wecker"] is None
    assert antwort["kurs"] is None  # a price of 0 counts as none
    adapter.preis = 101.5
    assert client.get("/eth1/status", headers=KOPF).json()["kurs"] is None  # cached for 5 seconds
    webhook._kurs["zeit"] -= 6
    assert client.get("/eth1/status", headers=KOPF).json()["kurs"] == 101.5


# --- start step, log and heartbeat ---------------------------------------------------------------


def test_erster_start_und_neustart(lade, telegram):
    webhook = lade("webhook")
    zustand = status_json(webhook)
    assert zustand["running"] is False and zustand["log"] == [] and zustand["heartbeat"].endswith("Z")
    time.sleep(0.2)
    assert telegram.texte == []
    zustand.update(running=True, log=[{"time": "x", "msg": "alt", "type": ""}])
    with open(webhook.STATUS_FILE, "w") as f:
        json.dump(zustand, f)
    webhook = lade("webhook")
    neu = status_json(webhook)
    assert neu["running"] is True and neu["log"] == []
    assert warte_bis(lambda: telegram.texte) == ["eth1: Bot (neu) gestartet – Status: ONLINE (unverändert übernommen)"]


def test_log_haelt_die_30_neuesten(dienst):
    webhook, _ = dienst()
    for i in range(31):
        webhook.add_log("Zeile %d" % i, "info")
    log = status_json(webhook)["log"]
    assert len(log) == 30 and log[0]["msg"] == "Zeile 30" and log[-1]["msg"] == "Zeile 1"
    assert set(log[0]) == {"time", "msg", "type"}
    with open(webhook.LOG_FILE, encoding="utf-8") as f:
        assert " - Zeile 30\n" in f.read()


@pytest.mark.parametrize("marge, pnl_pct", [("auto", 4.95), (None, None), ("", None), ("0", 0), ("200.0", 25.0)])
def test_herzschlag(dienst, boerse_hl, marge, pnl_pct):
    boerse_hl.position_setzen("ETH", -2.0, 2525.0, marge=marge, liq="2900.0")
    boerse_hl.spot["total"] = 1000.0
    webhook, _ = dienst()
    webhook.herzschlag_einmal()
    zustand = status_json(webhook)
    assert zustand["position"] == "SHORT" and zustand["entry"] == "2525.0" and zustand["size"] == 2.0
    assert zustand["liq_price"] == "2900.0" and zustand["pnl_usdt"] == 50.0
    assert zustand["balance"] == 1000.0 and zustand["waehrung"] == "USDC"
    assert zustand["pnl_pct"] == pnl_pct


def test_herzschlag_fehler_behaelt_den_alten_stand(dienst, boerse_hl):
    boerse_hl.position_setzen("ETH", 1.0, 2500.0)
    webhook, _ = dienst()
    webhook.herzschlag_einmal()
    vorher = status_json(webhook)
    boerse_hl.info_stoerung["clearinghouseState"] = {"http": 500}
    with pytest.raises(Exception):
        webhook.herzschlag_einmal()
    assert status_json(webhook) == vorher
    boerse_hl.info_stoerung.clear()
    del boerse_hl.positionen["ETH"]
    webhook.herzschlag_einmal()
    nachher = status_json(webhook)
    assert nachher["position"] == "KEIN TRADE" and nachher["entry"] is None and nachher["pnl_pct"] == 0


# --- control ----------------------------------------------------------------------------------


def test_start_pause_stop(dienst, boerse_hl, telegram):
    webhook, client = dienst()
    assert steuern(client, "pause") == {"status": "Bot pausiert", "message": "Bot pausiert"}
    assert status_json(webhook)["running"] is False  # pause does not start a stopped bot
    assert steuern(client, "start") == {"status": "Bot gestartet", "message": "Bot gestartet"}
    assert status_json(webhook)["paused"] is False
    assert steuern(client, "pause")["status"] == "Bot pausiert"
    assert steuern(client, "pause")["status"] == "Bot fortgesetzt"
    assert steuern(client, "stop") == {"status": "Bot gestoppt", "close": "keine offene Position",
                                      "message": "Bot gestoppt"}
    zustand = status_json(webhook)
    assert zustand["running"] is False and zustand["paused"] is False
    assert [z["msg"] for z in zustand["log"]][:2] == ["Trade-Schließung: Keine offene Position", "Bot gestoppt"]


def test_stop_schliesst_die_position(dienst, boerse_hl):
    boerse_hl.position_setzen("ETH", 1.0, 2500.0)
    _, client = dienst(sprache="en")
    antwort = steuern(client, "stop")
    assert antwort == {"status": "Bot gestoppt", "close": "LONG Position geschlossen", "message": "Bot stopped"}
    assert boerse_hl.szi("ETH") == 0


def test_unbekannte_aktionen(dienst):
    _, client = dienst(sprache="fr")
    for aktion in ("LONG", "", None, 5):
        assert steuern(client, aktion) == {"status": "Unbekannte Aktion", "message": "Action inconnue"}


def test_manuelles_signal(dienst, boerse_hl, telegram):
    boerse_hl.spot["total"] = 1000.0
    webhook, client = dienst()
    assert steuern(client, "long") == {"status": "ignored"}
    assert boerse_hl.aktionen == []
    steuern(client, "start")
    antwort = steuern(client, "long")
    assert antwort["status"] == "ok" and antwort["ergebnis"]["status"] == "eroeffnet"
    assert "message" not in antwort
    msgs = [z["msg"] for z in status_json(webhook)["log"]]
    assert "Signal wird ausgeführt: LONG" in msgs and "Signal: LONG | ETHUSDT | TF: 60 | Preis: manuell" in msgs
    assert "Signal empfangen: LONG | Zeitrahmen: 60" in telegram.texte
    umkehr = steuern(client, "reverse")
    assert umkehr["status"] == "Reverse zu SHORT abgeschlossen"
    assert umkehr["message"] == "Reverse zu SHORT abgeschlossen"
    assert status_json(webhook)["log"][0]["msg"] == "Reverse-Ergebnis: Reverse zu SHORT abgeschlossen"


def test_positionsschutz_ueber_die_steuerung(dienst, boerse_hl):
    boerse_hl.position_setzen("ETH", 1.0, 2500.0)
    boerse_hl.abhebbar = 51.0
    _, client = dienst(dry_run=True, sprache="en")
    assert steuern(client, "marge_nachlegen") == {"status": "Marge nachgelegt", "betrag": 49.98, "trockenlauf": True,
                                                  "message": "Reserve added as margin"}
    assert steuern(client, "haelfte_schliessen")["menge"] == 0.5


# --- settings ------------------------------------------------------------------------------------


def einstellen(client, **werte):
    return client.post("/eth1/config", json={"secret": PASSWORT, **werte}).json()


@pytest.mark.parametrize("werte, detail", [
    ({"leverage": 5, "reserve_pct": 95}, "reserve_pct 0..90"),
    ({"leverage": "abc"}, "Zahl erwartet"),
    ({"leverage": None}, "Zahl erwartet"),
    ({"leverage": 21}, "leverage 1..20"),
    ({"leverage": "2.5"}, "leverage 1..20"),
    ({"reserve_pct": [1]}, "Zahl erwartet"),
    ({"reserve_pct": "NaN"}, "reserve_pct 0..90"),
    ({"max_usdt": 0}, "max_usdt > 0 oder null"),
    ({"max_usdt": "1e999"}, "max_usdt > 0 oder null"),
    ({"margin_mode": "hedge"}, "margin_mode isolated oder cross"),
    ({"sprache": "pl"}, "sprache de|en|es|fr|it|pt|ru|tr|zh"),
])
def test_einstellungen_alles_oder_nichts(dienst, werte, detail):
    webhook, client = dienst()
    vorher = open(webhook.bot.CONFIG_FILE, "rb").read()
    assert einstellen(client, **werte) == {"status": "fehler", "detail": detail}
    assert open(webhook.bot.CONFIG_FILE, "rb").read() == vorher
    assert webhook.bot.cfg["leverage"] == 5


def test_einstellungen_werden_gespeichert(dienst):
    webhook, client = dienst()
    antwort = einstellen(client, leverage=7.9, reserve_pct="20", max_usdt=None, margin_mode="CROSS",
                         sprache="English", symbol="BTC")
    assert antwort["status"] == "ok"
    assert antwort["leverage"] == 7 and antwort["reserve_pct"] == 20.0 and antwort["margin_mode"] == "cross"
    assert antwort["sprache"] == "en" and antwort["symbol"] == "ETH"
    gespeichert = json.load(open(webhook.bot.CONFIG_FILE, encoding="utf-8"))
    assert gespeichert["leverage"] == 7 and gespeichert["sprache"] == "en" and gespeichert["margin_mode"] == "cross"
    assert status_json(webhook)["log"][0]["msg"] == (
        'Setting changed: {"leverage": 7, "reserve_pct": 20.0, "max_usdt": null, "margin_mode": "cross", "sprache": "en"}')


def test_einstellungen_ohne_werte_schreiben_nichts(dienst):
    webhook, client = dienst()
    zeit = os.stat(webhook.bot.CONFIG_FILE).st_mtime_ns
    antwort = einstellen(client, unbekannt=1)
    assert antwort["status"] == "ok" and len(antwort) == 13
    assert os.stat(webhook.bot.CONFIG_FILE).st_mtime_ns == zeit
    assert client.post("/eth1/config", json={"secret": "falsch", "leverage": 3}).json() == {"status": "unauthorized"}


# --- trade journal route ---------------------------------------------------------------------------


def test_handel_nur_fuer_andere_boersen(dienst):
    _, client = dienst()
    antwort = client.get("/eth1/handel", headers=KOPF)
    assert antwort.status_code == 400 and antwort.json() == {"status": "nur_andere_boersen"}
    assert client.get("/eth1/handel?ab=1.5", headers=KOPF).status_code == 422
    assert client.get("/eth1/handel?ab=abc").status_code == 422
    assert client.get("/eth1/handel").status_code == 401


def test_handel_ueber_den_adapter(dienst, adapter):
    adapter.fills = [{"time": 5, "coin": "X", "side": "B"}]
    adapter.funding = [{"time": 6, "hash": "", "delta": {"type": "funding"}}]
    webhook, client = dienst(boerse="bybit", api_secret="sehr-geheim-123")
    # A bot that first started at 2 days + 10 s after 1970.
    with open(webhook.START_FILE, "w") as f:
        json.dump({"ms": 2 * 86_400_000 + 10_000}, f)
    antwort = client.get("/eth1/handel?ab=86500000", headers=KOPF).json()
    assert antwort == {"status": "ok", "boerse": "bybit", "fills": adapter.fills, "funding": adapter.funding}
    assert ("ausfuehrungen", (86500000,)) in adapter.aufrufe and ("finanzierung", (86500000,)) in adapter.aufrufe
    client.get("/eth1/handel?ab=86500000&ab_finanzierung=86600000", headers=KOPF)
    assert ("finanzierung", (86600000,)) in adapter.aufrufe
    # Never from 1970: from a day before the bot's first start at the earliest.
    adapter.aufrufe.clear()
    client.get("/eth1/handel", headers=KOPF)
    assert adapter.aufrufe == [("ausfuehrungen", (86_410_000,)), ("finanzierung", (86_410_000,))]
    adapter.fehler["ausfuehrungen"] = RuntimeError("Schluessel sehr-geheim-123 abgelehnt " + "x" * 400)
    fehler = client.get("/eth1/handel", headers=KOPF)
    assert fehler.status_code == 502
    text = fehler.json()["fehler"]
    assert text.startswith("RuntimeError: Schluessel *** abgelehnt") and len(text) == len("RuntimeError: ") + 300
    assert "sehr-geheim" not in text


# --- the signal poll ---------------------------------------------------------------------------------

EINGABEN = [14, 2.5, 0.5]


@pytest.fixture
def wecker(lade, boerse_hl):
    boerse_hl.spot["total"] = 1000.0
    with SignalServer() as s1, SignalServer() as s2:
        def laden(zeitrahmen="1", **cfg):
            cfg.setdefault("expected_timeframe", "1")
            cfg.setdefault("zugangsschluessel", " test-zugang ")
            webhook = lade("webhook", strategie={"eingaben": EINGABEN, "zeitrahmen": zeitrahmen},
                           wecker_adressen=[s1.basis, s2.basis], **cfg)
            webhook.wecker_abfrage.OEFFENTLICH = [s1.oeffentlich, s2.oeffentlich]
            return webhook

        yield laden, s1, s2


def kerze(schritte_zurueck=0):
    return (int(time.time() * 1000) // 60000 - schritte_zurueck) * 60000


def test_signal_einmal_je_kerze(wecker, boerse_hl, telegram):
    laden, s1, s2 = wecker
    webhook = laden()
    webhook._laufen_setzen(True, False)
    assert webhook.wecker_einmal(False) is True  # registered, no signal yet
    eigene = webhook.wecker_abfrage.einstellung_id("ETHUSDT", "1", EINGABEN)
    assert set(s1.bekannt) == {eigene}
    s1.veroeffentlichen(eigene, "ETHUSDT", "1", kerze(1), "LONG")
    assert webhook.wecker_einmal(True) is True
    assert webhook.wecker_einmal(True) is True  # the same candle again: nothing
    assert len(boerse_hl.aktionen_von("market_open")) == 1
    assert json.load(open(webhook.WECKER_FILE)) == {"kerzenschluss_ms": kerze(1), "richtung": "LONG"}
    s1.veroeffentlichen(eigene, "ETHUSDT", "1", kerze(2), "SHORT")
    webhook.wecker_einmal(True)  # an earlier candle: nothing
    assert len(boerse_hl.aktionen_von("market_open")) == 1
    assert len(s1.gesehen("/v1/anmelden")) == 1  # registered once while the flag holds


def test_hintergrund_erst_wenn_der_dienst_laeuft(wecker, monkeypatch):
    # A signal taken before uvicorn handles SIGTERM would start a trade that a
    # stop cuts in half: the threads start with the service, not at import.
    gestartet, echt = [], threading.Thread.start

    def starten(t):
        if t.name in ("herzschlag", "wecker"):
            gestartet.append(t.name)
        else:
            echt(t)  # the stand-in servers' own threads

    monkeypatch.setattr(threading.Thread, "start", starten)
    laden, _, _ = wecker
    webhook = laden(hintergrund=True)
    assert gestartet == []
    with TestClient(webhook.app):
        assert sorted(gestartet) == ["herzschlag", "wecker"]


def test_andere_richtung_und_gestoppter_bot_zaehlen_die_kerze(wecker, boerse_hl):
    laden, s1, _ = wecker
    webhook = laden()
    eigene = webhook.wecker_abfrage.einstellung_id("ETHUSDT", "1", EINGABEN)
    webhook.wecker_einmal(False)
    s1.veroeffentlichen(eigene, "ETHUSDT", "1", kerze(2), "FLAT")
    assert webhook.wecker_einmal(True) is True
    assert json.load(open(webhook.WECKER_FILE))["richtung"] == "FLAT"
    s1.veroeffentlichen(eigene, "ETHUSDT", "1", kerze(1), "LONG")
    webhook.wecker_einmal(True)  # the bot stands still
    assert boerse_hl.aktionen == []
    assert json.load(open(webhook.WECKER_FILE))["kerzenschluss_ms"] == kerze(1)
    assert status_json(webhook)["log"][0]["msg"] == "Signal ignoriert (Bot gestoppt/pausiert)"


def test_http_fehler_fuehrt_zur_neuen_anmeldung(wecker):
    laden, s1, s2 = wecker
    webhook = laden()
    assert webhook.wecker_einmal(False) is True
    s1.vergessen()
    s2.vergessen()
    assert webhook.wecker_einmal(True) is False
    assert webhook.wecker_einmal(False) is True
    assert len(s1.gesehen("/v1/anmelden")) == 2


@pytest.mark.parametrize("zeitrahmen, cfg", [("60", {}), ("1", {"zugangsschluessel": "  "})])
def test_ohne_passende_strategie_oder_schluessel_kein_kontakt(wecker, zeitrahmen, cfg):
    laden, s1, s2 = wecker
    webhook = laden(zeitrahmen=zeitrahmen, **cfg)
    assert webhook.wecker_einmal(False) is False
    assert s1.anfragen == [] and s2.anfragen == []


def test_status_meldet_die_anmeldung(wecker):
    laden, _, _ = wecker
    webhook = laden()
    client = TestClient(webhook.app)
    assert client.get("/eth1/status", headers=KOPF).json()["wecker"] == {"angemeldet": False}
    webhook.angemeldet = True
    assert client.get("/eth1/status", headers=KOPF).json()["wecker"] == {"angemeldet": True}


def test_kein_token_in_bot_log(dienst, telegram):
    webhook, client = dienst(telegram_basis="http://127.0.0.1:9")
    steuern(client, "start")
    steuern(client, "long")
    with open(webhook.LOG_FILE, encoding="utf-8") as f:
        inhalt = f.read()
    assert "Telegram Fehler" in inhalt and TOKEN not in inhalt


def test_bot_log_wird_gedreht(dienst):
    import logging
    import logging.handlers

    webhook, _ = dienst()
    (h,) = [h for h in logging.getLogger().handlers if getattr(h, "_zelkor_botlog", False)]
    assert isinstance(h, logging.handlers.RotatingFileHandler)
    assert (h.maxBytes, h.backupCount) == (webhook.LOG_BYTES, webhook.LOG_ALTE)
    h.maxBytes = 300
    for i in range(40):
        webhook.add_log("Zeile %d " % i + "x" * 60)
    assert os.path.getsize(webhook.LOG_FILE) <= 300
    assert [os.path.exists(webhook.LOG_FILE + "." + str(n)) for n in (1, 3, 4)] == [True, True, False]


def test_erster_start_eines_bots_von_frueher_aus_seinem_log(lade, tmp_path):
    ordner = tmp_path / "bot"
    ordner.mkdir()
    (ordner / "bot.log.2").write_text("2025-03-01 10:00:00,123 - Signal: LONG\n")
    (ordner / "bot.log").write_text("2025-06-01 10:00:00,123 - neuer\n")
    webhook = lade("webhook")
    erwartet = int(time.mktime(time.strptime("2025-03-01 10:00:00", "%Y-%m-%d %H:%M:%S")) * 1000)
    assert json.load(open(webhook.START_FILE)) == {"ms": erwartet}
    # Kept from then on.
    (ordner / "bot.log.2").unlink()
    assert webhook.erster_start_ms() == erwartet

"""The bot list, live status, online/offline history, control channel, bot
cards and settings push: the real binary against stand-in bot servers on
127.0.0.1 (self-signed certificates, pinned on first use), with a keyring of
the test's own."""

import base64
import json
import threading
import time

import pytest

from bot_schnittstelle import PASSWORT, BotServer
from stellvertreter import Antwort
from zertifikate import selbst_signiert

# Waits ten times shorter, time limits too but not below a second: a status
# read and a command's request 1 s, the delay of online/offline entries 3 s.
RAFFER = 10
STATUS_LIMIT = 1.0
GEAENDERT = ("Das Zertifikat des Bot-Servers hat sich geändert – aus Sicherheit keine Verbindung. Wurde der Server "
             "neu eingerichtet: unter Bots → VPS-Verbindung die Verbindung einmal neu speichern.")


@pytest.fixture
def kern(starte, schluesselbund):
    def _starte(passwort=PASSWORT, **umgebung):
        u = {"DBUS_SESSION_BUS_ADDRESS": schluesselbund["DBUS_SESSION_BUS_ADDRESS"],
             "ZELKOR_TEST_ZEITRAFFER": str(RAFFER)}
        u.update(umgebung)
        k = starte(umgebung=u).mitlesen()
        if passwort:
            # The stand-ins serve on 127.0.0.1: that is the user's server here.
            assert ok(k, "save_vps_credentials", {"baseUrl": "https://127.0.0.1", "controlSecret": passwort,
                                                  "webhookSecret": None}) is None
        return k
    return _starte


@pytest.fixture
def server(tmp_path):
    with BotServer(zertifikat=selbst_signiert(tmp_path / "zert")) as s:
        yield s


def ok(k, befehl, args=None):
    status, antwort = k.rufe(befehl, args or {})
    assert status == 200 and "ok" in antwort, (befehl, antwort)
    return antwort["ok"]


def fehler(k, befehl, args=None):
    status, antwort = k.rufe(befehl, args or {})
    assert status == 200 and "fehler" in antwort, (befehl, antwort)
    return antwort["fehler"]


def eintragen(k, server, slug, name="", **status):
    server.bot(slug, **status)
    return ok(k, "add_bot", {"name": name, "baseUrl": server.adresse(slug)})


def aktivitaet(k):
    return [json.loads(e["message"][2:]) for e in reversed(ok(k, "get_recent_activity", {"limit": 500}))
            if e["category"] == "bot"]


# --- Bot list ----------------------------------------------------------------------

def test_bot_eintragen(kern, server):
    k = kern()
    server.bot("eth1")
    erster = ok(k, "add_bot", {"name": " ", "baseUrl": f"  {server.adresse('eth1')}// "})
    assert erster == {"id": erster["id"], "name": "ETH", "base_url": server.adresse("eth1"), "symbol": "ETH",
                      "sort_order": 0, "active": True, "account_id": None, "signal_symbol": None,
                      "signal_timeframe": None}
    # The first contact went without the password and pinned the certificate;
    # the status request after it carried the password both ways.
    erste, anfrage = server.gesehen("eth1", "status")
    assert "X-Control-Secret" not in erste.koepfe and "Authorization" not in erste.koepfe
    assert anfrage.koepfe["X-Control-Secret"] == PASSWORT
    assert anfrage.koepfe["Authorization"] == "Basic " + base64.b64encode(f"app:{PASSWORT}".encode()).decode()
    assert ok(k, "credential_exists", {"key": f"tls_pin_127.0.0.1_{server.port}"}) is True

    # The same bot in any spelling the URL parser reads as the same address.
    p = server.port
    for schreibweise in (server.adresse("eth1") + "/", f"https://0x7f000001:{p}/eth1", f"https://127.1:{p}/eth1",
                         f"https://127.0.0.1.:{p}/eth1", f"https://127.0.0.1:{p}/%2e/eth1",
                         f"https://127.0.0.1:0{p}/eth1", f"HTTPS://127.0.0.1:{p}/eth1",
                         f"https:///127.0.0.1:{p}/eth1", f"https://127.0.0.1:{p}//eth1"):
        assert fehler(k, "add_bot", {"name": "x", "baseUrl": schreibweise}) == \
            "dieser Bot ist bereits eingetragen", schreibweise
    # No name and no symbol: the address's last segment in capitals; the
    # answer names the position the bot really got.
    server.bot("btc7", symbol=None)
    zweiter = ok(k, "add_bot", {"name": "", "baseUrl": server.adresse("btc7")})
    assert (zweiter["name"], zweiter["symbol"], zweiter["sort_order"]) == ("BTC7", None, 1)
    assert eintragen(k, server, "sol", name=" Mein Bot ")["name"] == "Mein Bot"
    assert [b["name"] for b in ok(k, "get_bot_configs")] == ["ETH", "BTC7", "Mein Bot"]
    assert aktivitaet(k) == [{"k": "bot_added", "p": {"name": n}} for n in ("ETH", "BTC7", "Mein Bot")]


def test_bot_eintragen_nur_wenn_er_antwortet(kern, server, tmp_path):
    k = kern(passwort="ein-falsches-passwort")
    server.bot("eth1")
    assert fehler(k, "add_bot", {"name": "", "baseUrl": server.adresse("eth1")}) == \
        "Bot antwortet mit 401 Unauthorized"
    assert fehler(k, "add_bot", {"name": "", "baseUrl": "https://127.0.0.1:9/eth1"}).startswith(
        "Bot nicht erreichbar: ")
    assert fehler(k, "add_bot", {"name": "", "baseUrl": "http://203.0.113.9/eth1"}) == \
        "Die Adresse muss mit https:// beginnen."
    assert fehler(k, "add_bot", {"name": "", "baseUrl": " /// "}) == "keine Adresse angegeben"
    server.stoeren("eth1", "status", Antwort(200, "<html>nginx</html>"))
    assert fehler(k, "add_bot", {"name": "", "baseUrl": server.adresse("eth1")}).startswith("Antwort unlesbar: ")
    assert ok(k, "get_bot_configs") == []
    assert aktivitaet(k) == []


FORM = "Eine Bot-Adresse hat die Form https://server[:port]/bot – ohne ?, #, Benutzer, Passwort oder Leerzeichen."


def test_feindliche_adressen_bekommen_kein_passwort(kern, server):
    """add_bot once sent the password to whatever was typed, and stored
    addresses with a query, a fragment or credentials."""
    k = kern()
    server.bot("eth1")
    basis = server.adresse("eth1")
    faelle = [
        (basis + "?x=1#f", FORM),
        (basis + "#f", FORM),
        (basis.replace("https://", "https://benutzer:kennwort@"), FORM),
        (basis.replace("https://", "https://benutzer@"), FORM),
        (basis.rsplit("/", 1)[0], FORM),
        (basis.replace("eth1", "et h1"), FORM),
        # Another host than the user's server: not even a first contact.
        (basis.replace("127.0.0.1", "localhost"),
         "„localhost“ liegt nicht auf deinem Server (127.0.0.1) – das Steuer-Passwort geht nur dorthin. "
         "Bots → VPS-Verbindung."),
    ]
    for adresse, text in faelle:
        assert fehler(k, "add_bot", {"name": "", "baseUrl": adresse}) == text, adresse
    assert server.anfragen == []
    # No bot at that path: the first contact finds none, the password stays home.
    assert fehler(k, "add_bot", {"name": "", "baseUrl": server.adresse("fehlt")}) == "Bot antwortet mit 404 Not Found"
    assert [a.koepfe.get("X-Control-Secret") for a in server.anfragen] == [None]
    assert ok(k, "get_bot_configs") == []

    # Without a stored server nothing carries the password either.
    ok(k, "clear_vps_credentials")
    ok(k, "store_credential", {"key": "vps_control_secret", "value": PASSWORT})
    assert fehler(k, "add_bot", {"name": "", "baseUrl": basis}).startswith(
        "Das Steuer-Passwort geht nur an Bots auf deinem eigenen Server")
    assert len(server.anfragen) == 1


def test_statusabfrage_schickt_das_passwort_nur_zum_eigenen_server(kern, server):
    k = kern()
    bot = eintragen(k, server, "eth1")
    # The user's server moves elsewhere; the listed bot is asked without it.
    ok(k, "save_vps_credentials", {"baseUrl": "https://203.0.113.10", "controlSecret": None, "webhookSecret": None})
    [status] = ok(k, "get_all_bot_statuses")
    assert (status["id"], status["reachable"], status["error"]) == (str(bot["id"]), False,
                                                                  "Bot antwortet mit 401 Unauthorized")
    assert "X-Control-Secret" not in server.gesehen("eth1", "status")[-1].koepfe
    assert fehler(k, "send_bot_control", {"botId": bot["id"], "action": "start"}).startswith(
        "„127.0.0.1“ liegt nicht auf deinem Server (203.0.113.10)")
    assert server.gesehen("eth1", "control") == []


# --- Live status -------------------------------------------------------------------

def test_alle_bots_gleichzeitig_in_listenreihenfolge(kern, server):
    k = kern()
    ids = {slug: eintragen(k, server, slug)["id"] for slug in ("a", "b", "c", "d", "e", "f")}
    ok(k, "reorder_bots", {"ids": [ids["f"], ids["e"], ids["d"], ids["c"], ids["b"], ids["a"]]})
    ok(k, "toggle_bot", {"id": ids["f"], "active": False})

    server.bots["e"].update(waehrung="usdc", running=True, log=[{"time": "08:00:00", "msg": "Hallo", "type": "ok"}])
    del server.bots["e"]["symbol"]
    del server.bots["e"]["balance"]
    # Three slow bots: they must be asked at the same time, not one by one.
    im_flug, hoechstens, sperre = [0], [0], threading.Lock()

    def langsam(anfrage):
        with sperre:
            im_flug[0] += 1
            hoechstens[0] = max(hoechstens[0], im_flug[0])
        time.sleep(STATUS_LIMIT * 3)
        with sperre:
            im_flug[0] -= 1
        return Antwort(200, {})

    for slug in ("d", "c", "b"):
        server.stoeren(slug, "status", langsam)
    server.bots["a"]["running"] = "ja"  # of a type RawStatus refuses
    statusse = ok(k, "get_all_bot_statuses")
    assert [s["id"] for s in statusse] == [str(ids[x]) for x in ("e", "d", "c", "b", "a")]
    assert hoechstens[0] == 3
    e = statusse[0]
    assert (e["reachable"], e["running"], e["symbol"], e["waehrung"], e["balance"], e["error"]) == \
        (True, True, "ETH", "USDC", 0, None)
    assert e["log"] == [{"time": "08:00:00", "msg": "Hallo", "type": "ok"}]
    assert list(e) == ["id", "name", "symbol", "running", "paused", "position", "entry", "balance", "waehrung",
                       "heartbeat", "log", "size", "liq_price", "pnl_usdt", "pnl_pct", "leverage", "sl_pct",
                       "reserve_pct", "timeframe", "reachable", "error", "error_art", "error_status",
                       "last_checked"]
    assert (e["error_art"], e["error_status"]) == (None, None)
    for langsamer in statusse[1:4]:
        assert not langsamer["reachable"] and langsamer["error"].startswith("Bot nicht erreichbar: ")
        assert langsamer["error_art"] in ("keine_antwort", "zeitueberschreitung")
        assert (langsamer["balance"], langsamer["log"], langsamer["symbol"]) == (0, [], "ETH")
    assert statusse[4]["error"].startswith("Antwort unlesbar: ")
    assert (statusse[4]["error_art"], statusse[4]["error_status"]) == ("unlesbar", None)

    # The inactive bot is asked only on its own; an unknown one not at all.
    f = ok(k, "get_bot_monitor_status", {"botId": ids["f"]})
    assert f["reachable"] and f["id"] == str(ids["f"])
    vorher = len(server.anfragen)
    assert fehler(k, "get_bot_monitor_status", {"botId": 999}) == "unbekannter Bot"
    assert len(server.anfragen) == vorher
    server.stoeren("a", "status", Antwort(401, {"status": "unauthorized"}))
    a = ok(k, "get_bot_monitor_status", {"botId": ids["a"]})
    assert (a["error"], a["error_art"], a["error_status"]) == ("Bot antwortet mit 401 Unauthorized", "fehlerstatus", 401)


def test_zertifikatswechsel_wird_abgelehnt(kern, tmp_path):
    zert_a = selbst_signiert(tmp_path / "a")
    with BotServer(zertifikat=zert_a) as alt:
        k = kern()
        port = alt.port
        assert ok(k, "save_vps_credentials", {"baseUrl": f"https://127.0.0.1:{port}/"}) is None
        bot = eintragen(k, alt, "eth1")
    with BotServer(zertifikat=selbst_signiert(tmp_path / "b"), port=port) as neu:
        neu.bot("eth1")
        s = ok(k, "get_bot_monitor_status", {"botId": bot["id"]})
        assert (s["error"], s["error_art"]) == ("Bot nicht erreichbar: " + GEAENDERT, "zertifikat")
        assert fehler(k, "send_bot_control", {"botId": bot["id"], "action": "start"}) == \
            f"Bot nicht erreichbar ({neu.adresse('eth1')}/control): {GEAENDERT}"
        # Saving the same server again (a new password, say) keeps the pin.
        assert ok(k, "save_vps_credentials", {"baseUrl": f"https://127.0.0.1:{port}",
                                              "controlSecret": PASSWORT + "-neu"}) is None
        ok(k, "store_credential", {"key": "vps_control_secret", "value": PASSWORT})
        assert not ok(k, "get_bot_monitor_status", {"botId": bot["id"]})["reachable"]
        assert neu.gesehen("eth1", "status") == []


# --- Online and offline events -----------------------------------------------------

def test_ereignisse_und_entprellte_meldungen(kern, server):
    k = kern()
    a = eintragen(k, server, "a", name="Alpha")["id"]
    b = eintragen(k, server, "b", name="Beta")["id"]
    c = eintragen(k, server, "c", name="Gamma")["id"]
    ok(k, "get_all_bot_statuses")
    assert [e["event_type"] for e in ok(k, "get_bot_events", {"botId": str(a)})] == ["online"]

    for slug in ("a", "b"):
        server.stoeren(slug, "status", Antwort(502, "Bad Gateway"))
    t0 = time.monotonic()
    ok(k, "get_all_bot_statuses")
    ereignisse = ok(k, "get_bot_events", {"botId": str(a)})
    assert [(e["event_type"], e["details"], e["details_art"], e["details_status"]) for e in ereignisse] == \
        [("offline", "Bot antwortet mit 502 Bad Gateway", "fehlerstatus", 502), ("online", None, None, None)]
    ok(k, "get_all_bot_statuses")
    assert aktivitaet(k)[3:] == []
    # Gamma dips and comes back before the delay is over: two rows, no entry.
    server.stoeren("c", "status", Antwort(500, "kaputt"))
    ok(k, "get_all_bot_statuses")
    server.stoeren("c", "status", None)
    # The delay runs from when the core saw each bot fall, a little after t0:
    # poll until the entry is written rather than guess that moment.
    time.sleep(max(0.0, 30 / RAFFER - (time.monotonic() - t0)))
    frist = time.monotonic() + 10
    while True:
        ok(k, "get_all_bot_statuses")
        if aktivitaet(k)[3:] or time.monotonic() > frist:
            break
        time.sleep(0.05)
    assert aktivitaet(k)[3:] == [{"k": "bots_offline", "p": {"count": 2, "names": "Alpha, Beta"}}]
    assert [e["event_type"] for e in ok(k, "get_bot_events", {"botId": str(c)})] == ["online", "offline", "online"]
    # The status loop polls as well, but writes no history.
    assert ok(k, "get_bot_events", {"botId": str(b), "limit": 0})[0]["event_type"] == "offline"


# --- Control channel ---------------------------------------------------------------

def test_steuern_und_startmarken(kern, server):
    k = kern()
    bot = eintragen(k, server, "eth1")
    assert ok(k, "send_bot_control", {"botId": bot["id"], "action": "start"}) == "Bot started"
    assert json.loads(server.gesehen("eth1", "control")[-1].koerper) == {"secret": PASSWORT, "action": "start"}
    assert list(json.loads(server.gesehen("eth1", "control")[-1].koerper)) == ["secret", "action"]
    assert ok(k, "get_setting", {"key": "bot_gestartet"}) == "ja"
    assert ok(k, "get_setting", {"key": f"bot_{bot['id']}_gestartet"}) == "ja"

    assert ok(k, "send_bot_control", {"botId": bot["id"], "action": " STOP "}) == "Bot stopped"
    assert json.loads(server.gesehen("eth1", "control")[-1].koerper)["action"] == "stop"
    assert k.im_protokoll("VPS ETH:  STOP  — Bot stopped")

    faelle = [
        (Antwort(403, {"detail": "gesperrt"}),
         "Der Bot weist das Steuer-Passwort zurück (gesperrt). Stimmt der Eintrag unter Bots → VPS-Verbindung mit "
         "dem CONTROL_SECRET des Bots überein?"),
        (Antwort(404, {"detail": "Not Found"}),
         "„ETH“ kennt diesen Befehl nicht (Not Found). Meist stimmt die Adresse des Bots nicht — ein Bot, den die "
         "App eingerichtet hat, kennt alle Befehle der App."),
        (Antwort(502, "<html>Bad Gateway</html>"), "Der Bot antwortet mit 502 Bad Gateway."),
    ]
    for antwort, text in faelle:
        server.stoeren("eth1", "control", antwort)
        assert fehler(k, "send_bot_control", {"botId": bot["id"], "action": "pause"}) == text
    server.stoeren("eth1", "control", Antwort(200, "kein json"))
    assert ok(k, "send_bot_control", {"botId": bot["id"], "action": "reverse"}) == "reverse an ETH geschickt"
    # A request that went out without an answer may have acted.
    server.stoeren("eth1", "control", Antwort(200, {}, verzoegerung=3))
    assert fehler(k, "send_bot_control", {"botId": bot["id"], "action": "pause"}) == (
        f"Keine Antwort von {server.adresse('eth1')}/control innerhalb von 1 s – unbekannt, ob der Befehl "
        "angekommen ist. Bitte erst im Log des Bots nachsehen, dann gegebenenfalls wiederholen.")



def test_abgelehntes_passwort_ist_ein_fehler(kern, server):
    k = kern()
    bot = eintragen(k, server, "eth1")
    ok(k, "store_credential", {"key": "vps_control_secret", "value": "ein-anderes-passwort"})
    # The bot answers HTTP 200 with the word "unauthorized": nothing started, no marker.
    assert fehler(k, "send_bot_control", {"botId": bot["id"], "action": "start"}) == (
        "Der Bot weist das Steuer-Passwort zurück. Stimmt der Eintrag unter Bots → VPS-Verbindung mit dem "
        "CONTROL_SECRET des Bots überein?")
    assert ok(k, "get_setting", {"key": "bot_gestartet"}) == ""
    assert fehler(k, "send_bot_signal", {"botId": bot["id"], "direction": "long"}) == \
        "Abgelehnt: Das Steuer-Passwort stimmt nicht (Bots → VPS-Verbindung). Kein Trade ausgelöst."
    assert fehler(k, "push_bot_config", {"botId": bot["id"], "leverage": 3, "reservePct": 5, "maxUsdt": None}) \
        .startswith("Der Bot weist das Steuer-Passwort zurück.")
    assert server.bots["eth1"]["leverage"] == 5


def test_einstellungen_nach_neustart_warten_auf_den_bot(kern, server):
    """Right after a restart nginx answered 502 for the bot, and the values were lost."""
    k = kern()
    bot = eintragen(k, server, "eth1")
    server.stoeren("eth1", "config", Antwort(502, "<html>502 Bad Gateway</html>"))
    ergebnis = {}
    args = {"botId": bot["id"], "leverage": 6, "reservePct": 15, "maxUsdt": None}
    laeuft = threading.Thread(target=lambda: ergebnis.update(r=k.rufe("push_bot_config", args)))
    laeuft.start()
    ende = time.monotonic() + 60
    while len(server.gesehen("eth1", "config")) < 2:
        assert time.monotonic() < ende, "the push was not sent again"
        time.sleep(0.05)
    # The bot listens again.
    server.stoeren("eth1", "config", None)
    laeuft.join(120)
    assert not laeuft.is_alive()
    status, antwort = ergebnis["r"]
    assert status == 200 and antwort.get("ok") == {"leverage": 6, "reserve_pct": 15.0, "max_usdt": None}, antwort
    assert (server.bots["eth1"]["leverage"], server.bots["eth1"]["reserve_pct"]) == (6, 15.0)


def test_manuelles_signal(kern, server):
    k = kern()
    bot = eintragen(k, server, "eth1")
    # A stopped bot ignores the signal: no trade, and the user is told so.
    assert fehler(k, "send_bot_signal", {"botId": bot["id"], "direction": " long "}) == (
        "„ETH“ hat das Signal nicht ausgeführt: Der Bot ist gestoppt oder pausiert (ignored). Kein Trade ausgelöst.")
    ok(k, "send_bot_control", {"botId": bot["id"], "action": "start"})
    assert ok(k, "send_bot_signal", {"botId": bot["id"], "direction": "SHORT"}) == "ok"
    assert json.loads(server.gesehen("eth1", "control")[-1].koerper) == {"secret": PASSWORT, "action": "short"}
    assert k.im_protokoll("VPS ETH: manuelles Signal SHORT — ok")
    server.stoeren("eth1", "control", Antwort(401, {"status": "unauthorized"}))
    assert fehler(k, "send_bot_signal", {"botId": bot["id"], "direction": "LONG"}).startswith("Abgelehnt: ")
    server.stoeren("eth1", "control", Antwort(200, {}))
    assert ok(k, "send_bot_signal", {"botId": bot["id"], "direction": "LONG"}) == "ok"


def test_manuelles_signal_ohne_trade_ist_ein_fehler(kern, server):
    """send_bot_signal once answered "ok" when the bot reported that the trade failed."""
    k = kern()
    bot = eintragen(k, server, "eth1", running=True)
    # Every word with which the bot's signal handling reports no trade.
    for wort in ("kein Guthaben", "zu wenig Kapital", "Fehler beim Oeffnen", "kein Preis", "Order abgelehnt",
                 "unbekanntes Signal", "Fehler beim Schliessen", "Fehler beim Schliessen (nicht bestaetigt)",
                 "Fehler: Position weiterhin offen"):
        server.stoeren("eth1", "control", Antwort(200, {"status": "ok", "ergebnis": {"status": wort}}))
        assert fehler(k, "send_bot_signal", {"botId": bot["id"], "direction": "LONG"}) == (
            f"„ETH“ meldet „{wort}“ – das Signal wurde nicht ausgeführt. Einzelheiten stehen im Log des Bots."), wort
    for wort in ("eroeffnet", "bereits offen"):
        server.stoeren("eth1", "control", Antwort(200, {"status": "ok", "ergebnis": {"status": wort}}))
        assert ok(k, "send_bot_signal", {"botId": bot["id"], "direction": "SHORT"}) == "ok"
    assert not k.im_protokoll("manuelles Signal LONG", frist=0)


def test_manuelles_signal_wartet_auf_die_pausen_des_bots(kern, server):
    """Against an open opposite position the bot closes, waits and pauses
    before it answers: once the core gave up first and said "Bot nicht
    erreichbar" while the trade went through."""
    k = kern()
    bot = eintragen(k, server, "eth1", running=True)
    # Three seconds here are thirty at full speed: beyond the old 10 s limit.
    server.stoeren("eth1", "control",
                   Antwort(200, {"status": "ok", "ergebnis": {"status": "eroeffnet"}}, verzoegerung=3))
    assert ok(k, "send_bot_signal", {"botId": bot["id"], "direction": "SHORT"}) == "ok"
    # Past the limit the answer says what is known: nothing about the trade.
    server.stoeren("eth1", "control", Antwort(200, {"status": "ok"}, verzoegerung=8))
    assert fehler(k, "send_bot_signal", {"botId": bot["id"], "direction": "LONG"}) == (
        f"Keine Antwort von {server.adresse('eth1')}/control innerhalb von 6 s – unbekannt, ob das Signal "
        "angekommen ist. Bitte erst im Log des Bots nachsehen, dann gegebenenfalls wiederholen.")


# --- Bot cards and settings push ---------------------------------------------------

def test_karte_liest_tolerant(kern, server):
    k = kern()
    bot = eintragen(k, server, "eth1")
    server.stoeren("eth1", "status", Antwort(200, {
        "symbol": " ethusdt ", "running": True, "position": " long ", "entry_px": " 65000.5 ", "position_size": 2,
        "unrealized_pnl": "-1.5", "leverage": "7", "reserve": 15, "liquidation_price": "1200", "waehrung": "usdt",
        "pruefung": {"ergebnis": "gut"}, "timeframe": " 60 "}))
    karte = ok(k, "vps_bot_status", {"botId": bot["id"]})
    assert {k_: karte[k_] for k_ in ("symbol", "running", "paused", "position", "entry_px", "size", "pnl",
                                     "leverage", "reserve_pct", "sl_pct", "liq_price", "waehrung", "pruefung",
                                     "timeframe")} == {
        "symbol": "ETHUSDT", "running": True, "paused": False, "position": "LONG", "entry_px": 65000.5, "size": 2,
        "pnl": -1.5, "leverage": 7, "reserve_pct": 15, "sl_pct": None, "liq_price": 1200, "waehrung": "USDT",
        "pruefung": {"ergebnis": "gut"}, "timeframe": "60"}
    assert len(karte["timestamp"]) == 20 and karte["timestamp"].endswith("Z")

    server.stoeren("eth1", "status", Antwort(401, {"status": "unauthorized"}))
    assert fehler(k, "vps_bot_status", {"botId": bot["id"]}) == "Bot antwortet mit 401 Unauthorized"
    server.stoeren("eth1", "status", Antwort(200, "<html>"))
    assert fehler(k, "vps_bot_status", {"botId": bot["id"]}).startswith("Antwort unlesbar: ")
    server.stoeren("eth1", "status", Antwort(200, '"ok"'.encode(), {"Content-Type": "application/json"}))
    leer = ok(k, "vps_bot_status", {"botId": bot["id"]})
    assert (leer["leverage"], leer["running"], leer["symbol"]) == (0, False, None)


def test_einstellungen_uebertragen(kern, server):
    k = kern()
    bot = eintragen(k, server, "eth1")
    assert ok(k, "push_bot_config", {"botId": bot["id"], "leverage": 8, "reservePct": 20, "maxUsdt": None}) == \
        {"leverage": 8, "reserve_pct": 20.0, "max_usdt": None}
    assert json.loads(server.gesehen("eth1", "config")[-1].koerper) == \
        {"secret": PASSWORT, "leverage": 8, "reserve_pct": 20.0, "max_usdt": None}
    assert (server.bots["eth1"]["leverage"], server.bots["eth1"]["reserve_pct"]) == (8, 20.0)
    assert k.im_protokoll("VPS ETH: Hebel 8, Reserve 20 %, Max ohne Obergrenze übertragen")

    # What the bot confirms wins; what it leaves out keeps the value sent.
    server.stoeren("eth1", "config", Antwort(200, {"status": "ok", "leverage": "7", "reserve_pct": 12.5,
                                                   "max_usdt": None}))
    assert ok(k, "push_bot_config", {"botId": bot["id"], "leverage": 5, "reservePct": 10, "maxUsdt": 300}) == \
        {"leverage": 7, "reserve_pct": 12.5, "max_usdt": 300.0}
    assert k.im_protokoll("VPS ETH: Hebel 7, Reserve 12.5 %, Max 300 USDC übertragen")

    # A refusal with HTTP 200 is an error, not a confirmation of the values sent.
    server.stoeren("eth1", "config", Antwort(200, {"status": "fehler", "detail": "leverage 1..20"}))
    assert fehler(k, "push_bot_config", {"botId": bot["id"], "leverage": 5, "reservePct": 10, "maxUsdt": None}) == \
        "Der Bot lehnt ab (leverage 1..20)."
    gesendet = len(server.gesehen("eth1", "config"))
    assert fehler(k, "push_bot_config", {"botId": bot["id"], "leverage": 21, "reservePct": 10, "maxUsdt": None}) == \
        "Hebel 21 liegt außerhalb von 1–20."
    assert fehler(k, "push_bot_config", {"botId": bot["id"], "leverage": 5, "reservePct": 10, "maxUsdt": 0}) == \
        "Die Max-Position muss größer als null sein — oder leer für keine Obergrenze."
    assert len(server.gesehen("eth1", "config")) == gesendet

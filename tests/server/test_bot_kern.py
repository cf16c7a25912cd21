"""The bot core on the Hyperliquid path, against the exchange stand-in through
the recording fake of the SDK."""

import json
import logging
import os
import stat
import threading

import pytest

from conftest import TOKEN


def texte_mit(telegram, teil):
    return [t for t in telegram.texte if teil in t]


@pytest.fixture
def geld(boerse_hl):
    boerse_hl.spot["total"] = 1000.0
    return boerse_hl


# --- sizing and opening ---------------------------------------------------------------


def test_durchgerechnetes_signal_mit_stop_loss(lade, geld, telegram, pausen):
    bot = lade(sl_pct=2.0)
    assert bot.handle_signal("LONG") == {"status": "eroeffnet", "qty": 1.8, "kapital": 900.0}
    assert geld.szi("ETH") == 1.8
    assert geld.aktionen_von("update_leverage")[0]["args"] == {"leverage": 5, "name": "ETH", "is_cross": False}
    (sl,) = geld.ausloeser
    assert sl == {"name": "ETH", "is_buy": False, "sz": 1.8, "limit_px": 2450.0, "reduce_only": True,
                  "order_type": {"trigger": {"triggerPx": 2450.0, "isMarket": True, "tpsl": "sl"}}}
    # The API wallet signs for the main account and trades on the sub-account.
    aktion = geld.aktionen_von("market_open")[0]
    assert aktion["vault"] == "0x" + "33" * 20 and bot.exchange.account_address == "0x" + "22" * 20
    assert aktion["signatur"]["s"].endswith(bot.wallet.address[2:])
    assert telegram.texte[-1] == ("LONG eröffnet | Kapital: 900.0 $\nLONG ETH @ 2500.0\nMenge: 1.8 ETH\n"
                                  "Hebel: 5x | SL: 2450.0 (-2.0%)")
    assert pausen == [2.0]


@pytest.mark.parametrize("reserve, deckel, einsatz", [(20, None, 800.0), (20, 500, 500.0), (20, 0, 800.0), (0, None, 1000.0)])
def test_einsatz(lade, reserve, deckel, einsatz):
    bot = lade(reserve_pct=reserve, max_usdt=deckel)
    assert bot.einsatz(1000) == pytest.approx(einsatz)


def test_zu_wenig_kapital_zaehlt_den_einsatz_nicht_die_gerundete_menge(lade, boerse_hl, telegram, caplog):
    boerse_hl.spot["total"] = 4.99
    bot = lade(leverage=2, reserve_pct=0)
    with caplog.at_level(logging.INFO):
        assert bot.handle_signal("LONG") == {"status": "zu wenig Kapital"}
    assert boerse_hl.aktionen_von("market_open") == []
    assert "Zu wenig Kapital: 4.99 x Hebel unter 10.0" in caplog.text
    assert texte_mit(telegram, "Zu wenig Kapital: 4.99 $")


def test_signal_wort_und_unbekanntes(lade, geld, telegram):
    bot = lade()
    assert bot.handle_signal("BUY") == {"status": "unbekanntes Signal"}
    assert geld.aktionen == [] and telegram.texte == []
    assert bot.handle_signal(" long ")["status"] == "eroeffnet"


def test_gleiche_seite_setzt_hebel_und_bleibt(lade, geld, telegram):
    geld.position_setzen("ETH", 1.0, 2400)
    bot = lade()
    assert bot.handle_signal("LONG") == {"status": "bereits offen"}
    assert len(geld.aktionen_von("update_leverage")) == 1
    assert geld.aktionen_von("market_open") == []
    assert telegram.texte == ["Signal LONG ignoriert – ETH bereits LONG offen"]


def test_trockenlauf_ohne_geld_handelt_mit_gedachtem_kapital(lade, boerse_hl, telegram):
    boerse_hl.kontowert = 0.0
    bot = lade(dry_run=True, private_key="", sl_pct=2.0, trockenlauf_kapital=2000)
    assert bot.handle_signal("SHORT") == {"status": "eroeffnet", "qty": 3.6, "kapital": 1800.0}
    assert boerse_hl.aktionen == []  # nothing reaches the exchange, not even the leverage
    assert telegram.texte == ["TROCKENLAUF: SHORT eröffnet | Kapital: 1800.0 $\nSHORT 3.6 ETH"]


def test_angenommene_order_ohne_position_schickt_keine_handelsmeldung(lade, geld, telegram):
    geld.skript = [{"methode": "market_open", "antwort": {"status": "ok"}}]
    bot = lade()
    assert bot.handle_signal("LONG")["status"] == "eroeffnet"
    assert telegram.texte == []


def test_stop_loss_fehler_warnt_und_steht_in_der_meldung(lade, geld, telegram):
    geld.skript = [{"methode": "order", "http": 500}]
    bot = lade(sl_pct=2.0)
    assert bot.handle_signal("LONG")["status"] == "eroeffnet"
    assert texte_mit(telegram, "WARNUNG: Stop-Loss konnte nicht gesetzt werden!")
    assert telegram.texte[-1].endswith("Hebel: 5x | SL FEHLER – manuell prüfen!")


def test_ohne_stop_loss_sagt_die_meldung_es(lade, geld, telegram):
    bot = lade(sl_pct=0)
    bot.handle_signal("SHORT")
    assert geld.ausloeser == []
    assert telegram.texte[-1].endswith("| Kein SL (laut Einstellung)")


def test_abgelehnte_order(lade, geld, telegram):
    geld.skript = [{"methode": "market_open", "err": "Insufficient margin"}]
    bot = lade()
    assert bot.handle_signal("LONG") == {"status": "Order abgelehnt", "fehler": "Insufficient margin"}
    assert texte_mit(telegram, "FEHLER: Order nicht ausgeführt! Signal: LONG | Antwort: Insufficient margin")


# --- the opposite side, and reads that fail --------------------------------------------------


def test_gegensignal_schliesst_wartet_und_oeffnet_mit_neuem_guthaben(lade, geld, telegram, pausen):
    geld.position_setzen("ETH", -1.0, 2600)
    bot = lade()
    assert bot.handle_signal("LONG")["status"] == "eroeffnet"
    assert [a["methode"] for a in geld.aktionen] == ["update_leverage", "market_close", "market_open"]
    assert geld.szi("ETH") == 1.8
    assert telegram.texte[0] == "Kehrtumkehr: SHORT geschlossen | ETH"
    assert pausen == [3.0, 2.0]


@pytest.mark.parametrize("skript, status", [
    ({"methode": "market_close", "antwort": {"status": "err"}}, "Fehler beim Schliessen (nicht bestaetigt)"),
    ({"methode": "market_close", "fuellung": 0.5}, "Fehler: Position weiterhin offen"),
    ({"methode": "market_close", "http": 500}, "Fehler beim Schliessen"),
])
def test_gegensignal_oeffnet_nie_ohne_bestaetigtes_schliessen(lade, geld, telegram, skript, status):
    geld.position_setzen("ETH", -1.0, 2600)
    geld.skript = [skript]
    bot = lade()
    assert bot.handle_signal("LONG")["status"] == status
    assert geld.aktionen_von("market_open") == []
    assert geld.szi("ETH") < 0


def test_gescheiterte_positionsabfrage_ist_kein_leeres_konto(lade, geld, telegram):
    geld.position_setzen("ETH", 1.8, 2500)
    geld.info_stoerung["clearinghouseState"] = {"http": 500}
    bot = lade()
    assert bot.handle_signal("LONG")["status"] == "Fehler beim Oeffnen"
    assert geld.aktionen_von("market_open") == []
    assert texte_mit(telegram, "FEHLER beim Öffnen der LONG-Position")
    for operation, status in [("reverse_position", "Fehler beim Schliessen"), ("close_position", "Fehler beim Schliessen"),
                              ("marge_nachlegen", "Fehler beim Nachlegen"), ("haelfte_schliessen", "Fehler beim Schliessen")]:
        assert getattr(bot, operation)() == {"status": status, "fehler": 'HTTP 500: {"error": "gest\\u00f6rt"}'}
    assert [a["methode"] for a in geld.aktionen] == ["update_leverage"]


def test_warten_zaehlt_lesefehler_nicht_als_geschlossen(lade, geld, pausen):
    geld.position_setzen("ETH", 1.0, 2500)
    bot = lade()
    geld.info_stoerung["clearinghouseState"] = {"http": 500}
    assert bot._warte_bis_zu("LONG") is False
    assert pausen == [0.3] * 15


# --- time limits -------------------------------------------------------------------------------


def test_jede_boersenanfrage_hat_ein_zeitlimit(lade, geld):
    bot = lade()
    assert bot.info.timeout == 10 and bot.exchange.timeout == 10


def test_order_im_zeitlimit_wird_nachgelesen(lade, geld, telegram, caplog):
    # The order fills, but its reply comes too late: the position is read back.
    geld.skript = [{"methode": "market_open", "verzoegerung_danach": 1.0}]
    bot = lade()
    bot.exchange.timeout = 0.3
    with caplog.at_level(logging.INFO):
        assert bot.handle_signal("LONG")["status"] == "eroeffnet"
    assert "Order Fehler:" in caplog.text
    assert geld.szi("ETH") == 1.8
    assert texte_mit(telegram, "LONG eröffnet")


def test_schliessen_im_zeitlimit_wird_nachgelesen(lade, geld, telegram):
    geld.position_setzen("ETH", 1.0, 2500)
    geld.skript = [{"methode": "market_close", "verzoegerung_danach": 1.0}]
    bot = lade()
    bot.exchange.timeout = 0.3
    assert bot.close_position() == {"status": "LONG Position geschlossen"}


def test_telegram_zeitlimit_und_kein_token_im_log(lade, geld, telegram, caplog, tmp_path):
    telegram.verzoegerung = 1.0
    bot = lade()
    bot.TELEGRAM_ZEITLIMIT_SEK = 0.2
    with caplog.at_level(logging.INFO):
        assert bot.handle_signal("LONG")["status"] == "eroeffnet"
        bot.cfg["telegram_basis"] = "http://127.0.0.1:9"
        bot.telegram("hallo")
        telegram.verzoegerung = 0
        telegram.status = 401
        bot.cfg["telegram_basis"] = telegram.basis
        bot.telegram("hallo")
    fehler = [r.getMessage() for r in caplog.records if r.getMessage().startswith("Telegram Fehler: ")]
    assert len(fehler) >= 3
    assert "HTTP 401" in fehler[-1]
    assert TOKEN not in caplog.text and "GEHEIMER" not in caplog.text


def test_telegram_schickt_json_an_den_eigenen_chat(lade, geld, telegram):
    bot = lade()
    bot.telegram("Grüße")
    assert telegram.nachrichten == [{"token": TOKEN, "chat_id": "-1001", "text": "Grüße", "form": "json"}]
    bot.cfg["telegram_chat_id"] = ""
    bot.telegram("still")
    assert len(telegram.nachrichten) == 1


# --- the trade lock -------------------------------------------------------------------------------


def test_handelssperre_unter_gleichzeitigen_signalen(lade, geld):
    geld.skript = [{"methode": "market_open", "verzoegerung": 0.2}]
    bot = lade()
    ergebnisse = []
    signale = ["LONG", "LONG", "SHORT", "LONG", "SHORT", "SHORT"]
    start = threading.Barrier(len(signale))

    def laufen(s):
        start.wait()
        ergebnisse.append(bot.handle_signal(s)["status"])

    faeden = [threading.Thread(target=laufen, args=(s,)) for s in signale]
    for f in faeden:
        f.start()
    for f in faeden:
        f.join()
    # Never two orders at once, and never more than one position's worth.
    assert geld.hoechstens_im_flug == 1
    assert abs(geld.szi("ETH")) == 1.8
    assert ergebnisse.count("eroeffnet") + ergebnisse.count("bereits offen") == len(signale)


# --- reverse, close, guard ----------------------------------------------------------------------


@pytest.mark.parametrize("skript, methoden", [
    ([], ["market_open"]),
    ([{"methode": "market_open", "fuellung": 0.5}], ["market_open", "market_open"]),
    ([{"methode": "market_open", "http": 500}], ["market_open", "market_close", "market_open"]),
])
def test_reverse_auf_hyperliquid(lade, geld, telegram, skript, methoden):
    geld.position_setzen("ETH", 1.8, 2500)
    geld.skript = list(skript)
    bot = lade()
    assert bot.reverse_position() == {"status": "Reverse zu SHORT abgeschlossen"}
    assert [a["methode"] for a in geld.aktionen] == methoden
    assert geld.szi("ETH") == -1.8
    assert telegram.texte[-1].startswith("Reverse abgeschlossen (Menge unverändert)\nSHORT ETH @")


def test_reverse_in_zwei_schritten_meldet_das_schliessen_nach_der_order(lade, geld, telegram):
    geld.position_setzen("ETH", 1.8, 2500)
    geld.skript = [{"methode": "market_open", "http": 500}]
    bot = lade()
    bot.reverse_position()
    assert telegram.texte[0] == "Reverse: LONG geschlossen | ETH"


def test_reverse_und_schliessen_ohne_position(lade, geld, telegram):
    bot = lade()
    assert bot.close_position() == {"status": "keine offene Position"}
    assert telegram.texte == []
    assert bot.reverse_position() == {"status": "keine offene Position"}
    assert telegram.texte == ["Reverse nicht möglich: keine offene ETH-Position"]


def test_schliessen(lade, geld, telegram, pausen):
    geld.position_setzen("ETH", -2.0, 2500)
    bot = lade()
    assert bot.close_position() == {"status": "SHORT Position geschlossen"}
    assert telegram.texte == ["Stop: SHORT-Position geschlossen | ETH"]
    geld.position_setzen("ETH", 2.0, 2500)
    geld.skript = [{"methode": "market_close", "fuellung": 0.5}]
    assert bot.close_position() == {"status": "Fehler: Position weiterhin offen"}
    assert pausen.count(0.3) == 15


def test_haelfte_schliessen_rundet_ab(lade, geld, telegram):
    geld.universum[""][0]["szDecimals"] = 2
    geld.position_setzen("ETH", 0.03, 2500)
    bot = lade()
    assert bot.haelfte_schliessen() == {"status": "Haelfte geschlossen", "menge": 0.01}
    assert geld.aktionen_von("market_close")[0]["args"]["sz"] == 0.01
    assert geld.szi("ETH") == pytest.approx(0.02)
    geld.position_setzen("ETH", 0.01, 2500)
    assert bot.haelfte_schliessen() == {"status": "Position zu klein"}


@pytest.mark.parametrize("abhebbar, spot, betrag, status", [
    (100.009, (0, 0), 98.0, "Marge nachgelegt"),
    (0.0, (50.0, 10.0), 39.2, "Marge nachgelegt"),
    (1.01, (0, 0), None, "keine freie Reserve"),
])
def test_marge_nachlegen(lade, boerse_hl, telegram, abhebbar, spot, betrag, status):
    boerse_hl.position_setzen("ETH", 1.0, 2500, marge="500.0")
    boerse_hl.abhebbar = abhebbar
    boerse_hl.spot = {"total": spot[0], "hold": spot[1]}
    bot = lade()
    ergebnis = bot.marge_nachlegen()
    assert ergebnis["status"] == status
    if betrag:
        assert ergebnis["betrag"] == betrag
        assert boerse_hl.aktionen_von("update_isolated_margin")[0]["args"] == {"amount": betrag, "name": "ETH"}
        assert telegram.texte[-1].startswith("ETH: %s USDC Reserve als Marge nachgelegt." % betrag)


def test_marge_nur_bei_isolated_nach_dem_wort_der_boerse(lade, boerse_hl):
    boerse_hl.position_setzen("ETH", 1.0, 2500, typ="cross")
    boerse_hl.abhebbar = 500
    bot = lade(margin_mode="isolated")
    assert bot.marge_nachlegen() == {"status": "nur bei Isolated"}
    assert bot.ist_cross({"coin": "ETH"}) is False
    bot.cfg["margin_mode"] = "CROSS"
    assert bot.ist_cross({"coin": "ETH"}) is True


# --- markets, prices, connection ------------------------------------------------------------


@pytest.mark.parametrize("preis, stellen, gerundet", [
    (123456.7, 0, 123460.0), (0.000123456, 0, 0.000123), (2450.0, 4, 2450.0), (1.234567, 2, 1.2346),
])
def test_preis_rundung(lade, boerse_hl, preis, stellen, gerundet):
    boerse_hl.universum[""][0]["szDecimals"] = stellen
    bot = lade()
    assert bot.runde_preis(preis) == gerundet


def test_menge_rundet_zur_naechsten_stufe(lade, boerse_hl):
    boerse_hl.universum[""][0]["szDecimals"] = 2
    bot = lade(leverage=1)
    assert bot.menge(10, 640) == 0.02


def test_markt_einer_weiteren_boerse(lade, boerse_hl):
    boerse_hl.weitere_boersen = ["xyz"]
    boerse_hl.mitten["xyz"] = {"xyz:GOLD": "2650.5"}
    boerse_hl.universum["xyz"] = [{"name": "xyz:GOLD", "szDecimals": 2, "onlyIsolated": True}]
    boerse_hl.position_setzen("xyz:GOLD", 0.5, 2600)
    bot = lade(symbol="xyz:GOLD", margin_mode="cross")
    assert bot.boerse() == "xyz" and bot.PERP_DEXS == ["", "xyz"]
    assert bot.get_price() == 2650.5
    assert bot.get_position()["coin"] == "xyz:GOLD"
    bot.set_leverage()
    assert boerse_hl.aktionen_von("update_leverage")[0]["args"]["is_cross"] is False


def test_ohne_doppelpunkt_keine_weitere_boerse(lade, boerse_hl):
    bot = lade()
    assert bot.boerse() == "" and bot.PERP_DEXS is None


def test_guthaben_erst_spot_dann_perp(lade, boerse_hl):
    boerse_hl.kontowert = 700.0
    bot = lade()
    assert bot.get_balance() == 700.0
    boerse_hl.spot["total"] = 250.0
    assert bot.get_balance() == 250.0
    boerse_hl.info_stoerung["spotClearinghouseState"] = {"http": 500}
    assert bot.get_balance() == 0.0


def test_ohne_privaten_schluessel(lade, boerse_hl):
    with pytest.raises(SystemExit) as ende:
        lade(private_key="  ")
    assert "Kein privater Schluessel in config.json" in str(ende.value)
    bot = lade(private_key="", dry_run=True)
    assert bot.wallet.address.startswith("0x")


def test_testnetz(lade, boerse_hl):
    bot = lade(testnet=True)
    bot.get_price()
    assert boerse_hl.anfragen[-1].koepfe["X-Netz"] == "test"


def test_boerse_sperrt_erklaert_den_grund(lade, boerse_hl, adapter):
    gemeldet = []
    bot = lade()
    bot.app_hinweis = lambda text, art: gemeldet.append((text, art))
    text = bot.fehlertext(RuntimeError("Trading is restricted in your region"))
    assert text.startswith("Deine Börse Hyperliquid lässt das für dieses Konto nicht zu")
    assert gemeldet == [(text, "warn")]
    assert bot.fehlertext(RuntimeError("Zeitüberschreitung")) == "Zeitüberschreitung"


def test_speichere_config_ersetzt_atomar_mit_modus_600(lade, boerse_hl):
    bot = lade(sprache="de")
    bot.speichere_config({"leverage": 7, "sprache": "en", "neu": "ö"})
    pfad = bot.CONFIG_FILE
    assert stat.S_IMODE(os.stat(pfad).st_mode) == 0o600
    gespeichert = json.loads(open(pfad, encoding="utf-8").read())
    assert list(gespeichert)[:2] == ["slug", "symbol"] and list(gespeichert)[-1] == "neu"
    assert gespeichert["leverage"] == 7 and gespeichert["neu"] == "ö"
    assert "ö" in open(pfad, encoding="utf-8").read()
    assert not os.path.exists(pfad + ".neu")
    assert bot.T("st_eroeffnet") == "Opened"


@pytest.mark.parametrize("stelle", ["open", "fsync", "replace"])
def test_speichere_config_gescheitert_laesst_alles_beim_alten(lade, boerse_hl, monkeypatch, stelle):
    bot = lade(sprache="de")
    pfad = bot.CONFIG_FILE
    vorher = open(pfad, encoding="utf-8").read()
    hebel = bot.cfg.get("leverage")

    def scheitert(*args, **kwargs):
        raise OSError(28, "No space left on device")

    monkeypatch.setattr(bot.os, stelle, scheitert)
    with pytest.raises(OSError):
        bot.speichere_config({"leverage": 9})
    monkeypatch.undo()
    assert bot.cfg.get("leverage") == hebel, "the running settings stay"
    assert open(pfad, encoding="utf-8").read() == vorher
    assert not os.path.exists(pfad + ".neu")

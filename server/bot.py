# Zelkor·Core Bot: the trading core of one bot.
#
# One bot trades one symbol on one exchange account, as a rule a sub-account
# of its own. What makes this bot this bot is config.json beside this file.
# The bot's web service (webhook.py) loads this module once as `bot` and calls
# its operations when a signal arrives or the user steers the bot.
#
# The flow of a signal: set the leverage; the same side already open: do
# nothing; the opposite side open: close it and wait until the close is
# confirmed; stake = balance x (1 - reserve), at most the maximum position
# (without a maximum gains compound); size = stake x leverage / price, rounded
# by the exchange's rules; order, read the position back, stop-loss if
# wanted, message.
#
# In a dry run no order reaches the exchange; the bot logs and messages what
# it would have done.
#
# Margin modes: with isolated margin (the default) only the stake hangs on the
# trade; the reserve lies beside it, does not move the liquidation price and
# is left over after a liquidation. With cross margin the whole sub-account is
# liable: the reserve becomes a margin buffer and pushes the liquidation
# further away, and a liquidation then takes the whole sub-account, never the
# main account.

import json
import logging
import math
import os
import threading
import time
from decimal import ROUND_DOWN, Decimal
from urllib.parse import quote

import requests

import texte

BOT_DIR = os.path.dirname(os.path.abspath(__file__))
CONFIG_FILE = os.path.join(BOT_DIR, "config.json")

log = logging.getLogger()
# urllib3 would write request paths (with the Telegram token) at debug level.
logging.getLogger("urllib3").setLevel(logging.WARNING)


def lade_config():
    with open(CONFIG_FILE, encoding="utf-8") as f:
        return json.load(f)


cfg = lade_config()

MIN_ORDER_USD = 10.0
TELEGRAM_BASIS = "https://api.telegram.org"
TELEGRAM_ZEITLIMIT_SEK = 5
BOERSE_ZEITLIMIT_SEK = 10
# A connection that failed at start is tried again, but reads try at most this often.
VERBINDEN_ABSTAND_SEK = 10
# Pauses of live trading: after closing the opposite side, before reading back
# a newly opened position, between looks while waiting for a close.
PAUSE_NACH_KEHRTUMKEHR = 3.0
PAUSE_VOR_NACHLESEN = 2.0
PAUSE_WARTEN = 0.3
WARTEN_BLICKE = 16

BOERSEN_NAMEN = {
    "hyperliquid": "Hyperliquid",
    "binance": "Binance",
    "bybit": "Bybit",
    "okx": "OKX",
    "bitget": "Bitget",
    "gate": "Gate",
    "bingx": "BingX",
    "kucoin": "KuCoin",
    "cryptocom": "Crypto.com",
    "mexc": "MEXC",
}

# Trading, reversing, closing and the settings write never run at once.
handel_sperre = threading.Lock()

# Set by the web service to its log function (text, type).
app_hinweis = None


def _pause(sekunden):
    time.sleep(sekunden)


# --- settings and texts -------------------------------------------------------


def T(schluessel, **werte):
    return texte.text(texte.sprache_von(cfg), schluessel, **werte)


def meldung(status):
    return texte.status_text(texte.sprache_von(cfg), status)


def trockenlauf():
    return bool(cfg.get("dry_run"))


def marge_cross():
    return str(cfg.get("margin_mode") or "").lower() == "cross"


def symbol():
    return cfg["symbol"]


def _boerse_id():
    return (str(cfg.get("boerse") or "").strip().lower()) or "hyperliquid"


def boersen_name():
    kennung = _boerse_id()
    return BOERSEN_NAMEN.get(kennung, kennung)


def einsatz(balance):
    nutzbar = balance * (1 - float(cfg.get("reserve_pct") or 0) / 100)
    deckel = cfg.get("max_usdt")
    if deckel:
        return min(nutzbar, float(deckel))
    return nutzbar


def _hebel():
    return int(cfg["leverage"])


# --- Telegram -----------------------------------------------------------------


def _ohne_token(text, token):
    if token:
        for form in (token, quote(token, safe=""), quote(token)):
            text = text.replace(form, "***")
    return text


def telegram(msg):
    token = cfg.get("telegram_token")
    chat = cfg.get("telegram_chat_id")
    if not token or not chat:
        return
    token = str(token)
    basis = str(cfg.get("telegram_basis") or TELEGRAM_BASIS).rstrip("/")
    try:
        antwort = requests.post(
            basis + "/bot" + token + "/sendMessage",
            json={"chat_id": chat, "text": msg},
            timeout=TELEGRAM_ZEITLIMIT_SEK,
        )
        if not 200 <= antwort.status_code < 300:
            raise RuntimeError("HTTP " + str(antwort.status_code))
    except Exception as e:
        # The token is part of the address and would otherwise stand in bot.log.
        log.error("Telegram Fehler: " + _ohne_token(type(e).__name__ + ": " + str(e), token))


def hinweis(text):
    telegram(text)
    if app_hinweis:
        try:
            app_hinweis(text, "warn")
        except Exception:
            pass


def _wortlaut(e):
    # The exchange's own words. The SDK's errors keep them in fields: str() of
    # one is the tuple of its arguments, headers included.
    status = getattr(e, "status_code", None)
    if status is not None:
        worte = getattr(e, "error_message", None) or getattr(e, "message", None)
        return "HTTP " + str(status) + (": " + str(worte)[:300] if worte else "")
    if isinstance(e, KeyError):
        return "unerwartete Antwort (" + str(e) + " fehlt)"
    return str(e) or type(e).__name__


def fehlertext(e):
    grund = _wortlaut(e)
    try:
        import boerse as _adapter

        gesperrt = bool(_adapter.ist_sperre(e))
    except Exception:
        gesperrt = False
    if not gesperrt:
        return grund
    text = T("boerse_sperrt", boerse=boersen_name(), grund=grund)
    if app_hinweis:
        try:
            app_hinweis(text, "warn")
        except Exception:
            pass
    return text


def antwort_fehler(antwort):
    """None when the exchange took the request, else its words. Hyperliquid
    answers a refused order with "status": "ok" and the refusal in that
    order's own status; only "filled" and "resting" mean it was taken."""
    if not isinstance(antwort, dict):
        return "keine Antwort" if antwort is None else str(antwort)[:300]
    if antwort.get("status") != "ok":
        grund = antwort.get("response") or antwort.get("error") or antwort
        return str(grund)[:300]
    antwort_teil = antwort.get("response")
    daten = antwort_teil.get("data") if isinstance(antwort_teil, dict) else None
    statusse = daten.get("statuses") if isinstance(daten, dict) else None
    for status in statusse or []:
        if isinstance(status, dict) and ("filled" in status or "resting" in status):
            continue
        if isinstance(status, dict) and "error" in status:
            return str(status["error"])[:300]
        return "unbekannte Antwort: " + str(status)[:200]
    return None


def _zahl(wert, ersatz=0.0):
    try:
        return float(wert)
    except (TypeError, ValueError):
        return ersatz


# --- exchange access: the connection ----------------------------------------------

ANDERE_BOERSE = _boerse_id() != "hyperliquid"

info = None
exchange = None
wallet = None
uebersetzer = None
API_URL = None
PERP_DEXS = None

# Why the exchange cannot be reached; None while the connection stands. The
# web service reports it in /status.
verbindung_fehler = None
_verbindung_sperre = threading.Lock()
_letzter_versuch = None


class KeineVerbindung(Exception):
    pass


class MarktFehler(Exception):
    pass


def boerse():
    # The symbol's additional Hyperliquid exchange ("xyz" of "xyz:GOLD").
    s = str(cfg.get("symbol") or "")
    return s.split(":", 1)[0] if ":" in s else ""


def _unbekannter_markt():
    return "Hyperliquid kennt den Markt „" + str(cfg.get("symbol")) + "“ nicht."


def _hyperliquid_vorbereiten():
    # Without network: addresses and the signing wallet.
    global wallet, API_URL, PERP_DEXS
    import eth_account
    from hyperliquid.utils import constants

    API_URL = constants.TESTNET_API_URL if cfg.get("testnet") else constants.MAINNET_API_URL
    PERP_DEXS = ["", boerse()] if boerse() else None
    schluessel = str(cfg.get("private_key") or "").strip()
    if schluessel:
        wallet = eth_account.Account.from_key(schluessel)
    elif trockenlauf():
        wallet = eth_account.Account.create()
    else:
        raise SystemExit(
            "Kein privater Schluessel in config.json - ohne ihn kann der Bot nicht handeln (Probelauf: dry_run)."
        )


def _hyperliquid_aufbauen():
    # Both constructors ask the exchange for its market lists.
    global info, exchange
    from hyperliquid.exchange import Exchange
    from hyperliquid.info import Info

    try:
        neu_info = Info(API_URL, skip_ws=True, perp_dexs=PERP_DEXS, timeout=BOERSE_ZEITLIMIT_SEK)
    except KeyError as e:
        if boerse() and e.args == (boerse(),):
            raise KeineVerbindung(_unbekannter_markt())
        raise
    if symbol() not in neu_info.name_to_coin:
        raise KeineVerbindung(_unbekannter_markt())
    haupt = str(cfg.get("master_address") or "").strip() or None
    unter = str(cfg.get("account_address") or "").strip() or None
    # Orders get a time limit too: a hanging reply must never hold the trade lock.
    neu_exchange = Exchange(wallet, API_URL, account_address=haupt, vault_address=unter,
                            perp_dexs=PERP_DEXS, timeout=BOERSE_ZEITLIMIT_SEK)
    info, exchange = neu_info, neu_exchange


def verbinden(sofort=False):
    """Builds the Hyperliquid connection when it is missing. A failure leaves
    the bot running without it and says why (KeineVerbindung); reads try again
    at most every VERBINDEN_ABSTAND_SEK, trades (sofort) at once."""
    global verbindung_fehler, _letzter_versuch
    if ANDERE_BOERSE or exchange is not None:
        return
    with _verbindung_sperre:
        if exchange is not None:
            return
        jetzt = time.monotonic()
        if not sofort and _letzter_versuch is not None and jetzt - _letzter_versuch < VERBINDEN_ABSTAND_SEK:
            raise KeineVerbindung(verbindung_fehler)
        _letzter_versuch = jetzt
        try:
            _hyperliquid_aufbauen()
        except Exception as e:
            grund = e.args[0] if isinstance(e, KeineVerbindung) else "Hyperliquid nicht erreichbar: " + _wortlaut(e)
            if grund != verbindung_fehler:
                log.error("Verbindung Fehler: " + grund)
            verbindung_fehler = grund
            raise KeineVerbindung(grund)
        if verbindung_fehler:
            log.info("Verbindung zu Hyperliquid steht wieder")
        verbindung_fehler = None


def _info():
    verbinden()
    return info


def _exchange():
    verbinden(sofort=True)
    return exchange


def _verbinden_adapter():
    global uebersetzer
    import boerse as _adapter

    uebersetzer = _adapter.Boerse(cfg)


if ANDERE_BOERSE:
    _verbinden_adapter()
else:
    _hyperliquid_vorbereiten()
    try:
        verbinden(sofort=True)
    except KeineVerbindung:
        pass


# --- exchange access: shared by both paths ----------------------------------------


def konto():
    if ANDERE_BOERSE:
        return cfg.get("boerse")
    return (
        str(cfg.get("account_address") or "").strip()
        or str(cfg.get("master_address") or "").strip()
        or wallet.address
    )


def _seite_von(pos):
    if not pos:
        return None
    return "LONG" if _zahl(pos.get("szi")) > 0 else "SHORT"


def get_position(streng=False):
    positionen = get_all_positions(streng)
    return positionen[0] if positionen else None


def get_position_by_side(side, streng=False):
    for pos in get_all_positions(streng):
        szi = _zahl(pos.get("szi"))
        if (side == "LONG" and szi > 0) or (side == "SHORT" and szi < 0):
            return pos
    return None


def _seite_jetzt(streng=False):
    return _seite_von(get_position(streng))


def ist_cross(pos):
    hebel = pos.get("leverage") if isinstance(pos, dict) else None
    if isinstance(hebel, dict):
        return hebel.get("type") == "cross"
    return marge_cross()


# --- exchange access: Hyperliquid path --------------------------------------------


def _markt_eintrag():
    meta = _info().meta(dex=boerse())
    universum = meta.get("universe") if isinstance(meta, dict) else None
    if not isinstance(universum, list):
        raise MarktFehler("Marktdaten unlesbar: " + str(meta)[:200])
    for eintrag in universum:
        if isinstance(eintrag, dict) and eintrag.get("name") == symbol():
            return eintrag
    raise MarktFehler(_unbekannter_markt())


def markt_info():
    try:
        return _markt_eintrag()
    except Exception as e:
        log.error("Meta Fehler: " + _wortlaut(e))
    return {}


def nur_isolated():
    m = markt_info()
    return bool(m.get("onlyIsolated")) or m.get("marginMode") in ("noCross", "strictIsolated")


def sz_decimals():
    # A size step that cannot be read is an error, never 0 decimals: an ETH
    # order of 1.8 would go out as 2.0, 11 % over the stake.
    try:
        stellen = _markt_eintrag().get("szDecimals")
        if isinstance(stellen, bool) or stellen is None:
            raise MarktFehler("Marktdaten ohne Mengenschritt")
        return int(stellen)
    except Exception as e:
        log.error("Meta Fehler: " + _wortlaut(e))
        if isinstance(e, MarktFehler):
            raise
        raise MarktFehler("Marktdaten nicht lesbar: " + _wortlaut(e))


def set_leverage():
    """Sets margin mode and leverage; answers None, or the reason it failed
    (logged here; the caller decides what the failure stops)."""
    cross = marge_cross() and not nur_isolated()
    if marge_cross() and not cross:
        log.info("Markt " + symbol() + " erlaubt nur Isolated - Hebel wird isoliert gesetzt")
    if trockenlauf():
        log.info("Trockenlauf: Hebel " + str(_hebel()) + " (" + ("Cross" if cross else "Isolated") + ") wuerde gesetzt")
        return None
    try:
        antwort = _exchange().update_leverage(_hebel(), symbol(), is_cross=cross)
        log.info("Leverage gesetzt: " + str(antwort))
    except Exception as e:
        log.error("Leverage Fehler: " + _wortlaut(e))
        return fehlertext(e)
    grund = antwort_fehler(antwort)
    if grund:
        log.error("Leverage Fehler: " + grund)
    return grund


def waehrung():
    return "USDC"


def get_balance():
    try:
        spot = _info().spot_user_state(konto())
        for eintrag in spot.get("balances", []):
            if eintrag.get("coin") == "USDC":
                gesamt = _zahl(eintrag.get("total"))
                if gesamt > 0:
                    return gesamt
        zustand = _info().user_state(konto())
        return _zahl((zustand.get("marginSummary") or {}).get("accountValue"))
    except Exception as e:
        log.error("Balance Fehler: " + _wortlaut(e))
        return 0.0


def get_price():
    try:
        mitten = _info().all_mids(dex=boerse())
        return _zahl(mitten.get(symbol(), 0))
    except Exception as e:
        log.error("Preis Fehler: " + _wortlaut(e))
        return 0.0


def runde_preis(preis):
    preis = float(f"{preis:.5g}")
    return round(preis, max(0, 6 - sz_decimals()))


def menge(trade_capital, price):
    return round(trade_capital * _hebel() / price, sz_decimals())


def get_all_positions(streng=False):
    try:
        zustand = _info().user_state(konto(), dex=boerse())
        ergebnis = []
        for eintrag in zustand.get("assetPositions", []):
            pos = eintrag.get("position") or {}
            if pos.get("coin") == symbol() and _zahl(pos.get("szi")) != 0:
                ergebnis.append(pos)
        return ergebnis
    except Exception as e:
        log.error("Positionen Fehler: " + _wortlaut(e))
        if streng:
            raise
        return []


def _open(is_buy, qty):
    if trockenlauf():
        log.info("Trockenlauf: " + ("LONG" if is_buy else "SHORT") + " " + str(qty) + " " + symbol())
        return {"status": "ok", "trockenlauf": True}
    return _exchange().market_open(symbol(), is_buy, qty)


def _close():
    if trockenlauf():
        log.info("Trockenlauf: Position " + symbol() + " wuerde geschlossen")
        return {"status": "ok", "trockenlauf": True}
    return _exchange().market_close(symbol())


def _umkehr_in_einem_auftrag(new_side, is_buy, qty):
    try:
        menge2 = round(2 * qty, sz_decimals())
        antwort = _exchange().market_open(symbol(), is_buy, menge2)
        log.info("Reverse in einem Auftrag: side=" + new_side + " qty=" + str(menge2) + " result=" + str(antwort))
    except Exception as e:
        log.error("Reverse in einem Auftrag Fehler: " + _wortlaut(e))
        return None
    grund = antwort_fehler(antwort)
    if grund:
        log.error("Reverse in einem Auftrag abgelehnt: " + grund)
        return None
    if _seite_jetzt() == new_side:
        return antwort
    return None


def _stop_preis(entry_price, is_buy):
    pct = float(cfg.get("sl_pct"))
    if is_buy:
        return runde_preis(entry_price * (1 - pct / 100))
    return runde_preis(entry_price * (1 + pct / 100))


def _stop_fehlt(grund):
    # A position without its stop-loss: said in Telegram and in the bot's log.
    log.error("Stop-Loss Fehler: " + grund)
    hinweis(T("sl_fehler", fehler=grund))
    return None


def set_stop_loss(entry_price, is_buy, qty):
    try:
        preis = _stop_preis(entry_price, is_buy)
        if trockenlauf():
            log.info("Trockenlauf: Stop-Loss " + str(preis) + " wuerde gesetzt")
            return preis
        antwort = _exchange().order(
            symbol(), not is_buy, qty, preis,
            {"trigger": {"triggerPx": preis, "isMarket": True, "tpsl": "sl"}},
            reduce_only=True,
        )
        log.info("Stop-Loss gesetzt: " + str(preis) + " | Ergebnis: " + str(antwort))
    except Exception as e:
        return _stop_fehlt(fehlertext(e))
    grund = antwort_fehler(antwort)
    if grund:
        return _stop_fehlt(grund)
    return preis


def _frei_runden(frei):
    return max(0.0, math.floor(frei * 0.98 * 100) / 100)


def freie_reserve():
    frei = 0.0
    try:
        frei = _zahl(_info().user_state(konto(), dex=boerse()).get("withdrawable"))
    except Exception as e:
        log.error("Reserve Fehler: " + _wortlaut(e))
    if frei <= 0:
        try:
            for eintrag in _info().spot_user_state(konto()).get("balances", []):
                if eintrag.get("coin") == "USDC":
                    frei = _zahl(eintrag.get("total")) - _zahl(eintrag.get("hold"))
                    break
        except Exception as e:
            log.error("Reserve Fehler: " + _wortlaut(e))
    return _frei_runden(frei)


# --- exchange access: adapter path (every exchange but Hyperliquid) ---------------

if ANDERE_BOERSE:
    def _adapter_ok(antwort):
        return {"status": "ok", "antwort": antwort}

    def markt_info():
        try:
            return uebersetzer.markt()
        except Exception as e:
            log.error("Markt Fehler: " + _wortlaut(e))
            return {}

    def nur_isolated():
        return False

    def set_leverage():
        if trockenlauf():
            log.info("Trockenlauf: Hebel " + str(_hebel()) + " wuerde gesetzt")
            return None
        # A leverage or margin mode changed through /config counts from now on.
        uebersetzer.einstellungen_uebernehmen(cfg)
        vorher = uebersetzer.hebel
        try:
            uebersetzer.hebel_setzen()
            log.info("Leverage gesetzt: " + str(uebersetzer.hebel) + (" Cross" if marge_cross() else " Isolated"))
        except Exception as e:
            log.error("Leverage Fehler: " + _wortlaut(e))
            return fehlertext(e)
        jetzt = uebersetzer.hebel
        # Told once, when the cap first applies, not at every trade.
        if jetzt < uebersetzer.hebel_wunsch and jetzt != vorher:
            hinweis(T("hebel_gekappt", symbol=symbol(), boerse=boersen_name(),
                      wunsch=uebersetzer.hebel_wunsch, erlaubt=jetzt))
        return None

    def waehrung():
        try:
            return uebersetzer.waehrung() or "USDT"
        except Exception:
            return "USDT"

    def get_balance():
        try:
            return float(uebersetzer.guthaben())
        except Exception as e:
            log.error("Balance Fehler: " + _wortlaut(e))
            return 0.0

    def get_price():
        try:
            return float(uebersetzer.preis() or 0)
        except Exception as e:
            log.error("Preis Fehler: " + _wortlaut(e))
            return 0.0

    def runde_preis(preis):
        return uebersetzer.preis_runden(preis)

    def menge(trade_capital, price):
        qty = uebersetzer.menge_runden((trade_capital * uebersetzer.hebel) / price)
        kleinste, kleinster_wert = uebersetzer.mindestmenge()
        if kleinste is not None and qty < kleinste:
            return 0
        if kleinster_wert is not None and qty * price < kleinster_wert:
            return 0
        return qty

    def get_all_positions(streng=False):
        try:
            return list(uebersetzer.positionen())
        except Exception as e:
            log.error("Positionen Fehler: " + _wortlaut(e))
            if streng:
                raise
            return []

    def _open(is_buy, qty):
        if trockenlauf():
            log.info("Trockenlauf: " + ("LONG" if is_buy else "SHORT") + " " + str(qty) + " " + symbol())
            return {"status": "ok", "trockenlauf": True}
        uebersetzer.stops_entfernen()
        return _adapter_ok(uebersetzer.oeffnen(is_buy, qty))

    def _close():
        if trockenlauf():
            log.info("Trockenlauf: Position " + symbol() + " wuerde geschlossen")
            return {"status": "ok", "trockenlauf": True}
        antwort = _adapter_ok(uebersetzer.schliessen())
        uebersetzer.stops_entfernen()
        return antwort

    def set_stop_loss(entry_price, is_buy, qty):
        try:
            preis = _stop_preis(entry_price, is_buy)
            if trockenlauf():
                log.info("Trockenlauf: Stop-Loss " + str(preis) + " wuerde gesetzt")
                return preis
            antwort = uebersetzer.stop_loss(preis, is_buy, qty)
            kennung = antwort.get("id") if isinstance(antwort, dict) else antwort
            log.info("Stop-Loss gesetzt: " + str(preis) + " | Ergebnis: " + str(kennung))
            return preis
        except Exception as e:
            return _stop_fehlt(fehlertext(e))

    def freie_reserve():
        frei = 0.0
        try:
            frei = float(uebersetzer.frei())
        except Exception as e:
            log.error("Reserve Fehler: " + _wortlaut(e))
        return _frei_runden(frei)


# --- operations -----------------------------------------------------------------------


def _gegenseite(seite):
    return "SHORT" if seite == "LONG" else "LONG"


def _flach_nachgelesen(seite):
    # After an order that raised (a time limit, say): did it close after all?
    try:
        return get_position_by_side(seite, streng=True) is None
    except Exception:
        return False


def _offen_nachgelesen(seite):
    # After an order that raised: does the position stand after all?
    try:
        return get_position_by_side(seite, streng=True) is not None
    except Exception:
        return False


def _warte_bis_zu(side):
    # A failed read proves nothing: only a read that shows no position ends the wait.
    for blick in range(WARTEN_BLICKE):
        if blick:
            _pause(PAUSE_WARTEN)
        try:
            if get_position_by_side(side, streng=True) is None:
                return True
        except Exception:
            pass
    return False


def _nach_eroeffnung(signal, is_buy, qty, kopf):
    if trockenlauf():
        telegram(T("trockenlauf", kopf=kopf, signal=signal, menge=qty, symbol=symbol()))
        return
    _pause(PAUSE_VOR_NACHLESEN)
    sl_pct = cfg.get("sl_pct")
    try:
        pos = get_position_by_side(signal, streng=True)
    except Exception as e:
        # The position may stand without its stop-loss: the user must look.
        if sl_pct and float(sl_pct) != 0:
            _stop_fehlt(fehlertext(e))
        return
    if not pos:
        return
    entry = float(pos["entryPx"])
    if sl_pct and float(sl_pct) != 0:
        preis = set_stop_loss(entry, is_buy, qty)
        sl_info = T("sl_info", preis=preis, pct=sl_pct) if preis is not None else T("sl_fehler_kurz")
    else:
        sl_info = T("kein_sl")
    telegram(T("trade_meldung", kopf=kopf, signal=signal, symbol=symbol(), einstieg=entry,
               menge=qty, hebel=cfg.get("leverage"), sl_info=sl_info))


def _fehler(status, grund):
    # A failure with the exchange's (or the bot's) words beside its status.
    return {"status": status, "fehler": grund} if grund else {"status": status}


def _schliessen_bestaetigt(seite, log_ok, log_fehler, text_fehler, text_abgelehnt, text_offen):
    # Closes the position on `seite` and waits until it is gone. Answers a
    # result record when the close is not confirmed, None when it is.
    try:
        antwort = _close()
        log.info(log_ok + str(antwort))
    except Exception as e:
        log.error(log_fehler + _wortlaut(e))
        if not _flach_nachgelesen(seite):
            grund = fehlertext(e)
            telegram(T(text_fehler, seite=seite, fehler=grund))
            return _fehler("Fehler beim Schliessen", grund)
        antwort = {"status": "ok", "nachgelesen": True}
    # No reply: the SDK found no position left to close; the wait below checks.
    grund = None if antwort is None else antwort_fehler(antwort)
    if grund:
        log.error(log_fehler + grund)
        telegram(T(text_abgelehnt, seite=seite, antwort=grund))
        return _fehler("Fehler beim Schliessen (nicht bestaetigt)", grund)
    if not trockenlauf() and not _warte_bis_zu(seite):
        telegram(T(text_offen, seite=seite))
        return {"status": "Fehler: Position weiterhin offen"}
    return None


def _gegenseite_schliessen(gegen):
    # Closes the opposite side before a new opening, so that no second
    # position is opened while the first may still stand.
    fehler = _schliessen_bestaetigt(gegen, "Kehrtumkehr Close: ", "Kehrtumkehr Fehler: ", "fehler_schliessen",
                                    "stop_nicht_bestaetigt", "stop_noch_offen")
    if fehler:
        return fehler
    telegram(T("kehrtumkehr", seite=gegen, symbol=symbol()))
    if not trockenlauf():
        _pause(PAUSE_NACH_KEHRTUMKEHR)
    return None


def handle_signal(signal):
    signal = str(signal).strip().upper()
    if signal not in ("LONG", "SHORT"):
        log.warning("Unbekanntes Signal: " + signal)
        return {"status": "unbekanntes Signal"}
    with handel_sperre:
        return _signal_ausfuehren(signal)


def _oeffnen_gescheitert(signal, grund):
    telegram(T("fehler_oeffnen", signal=signal, fehler=grund))
    return _fehler("Fehler beim Oeffnen", grund)


def _signal_ausfuehren(signal):
    if not ANDERE_BOERSE and not trockenlauf():
        try:
            verbinden(sofort=True)
        except KeineVerbindung as e:
            return _oeffnen_gescheitert(signal, e.args[0])
    hebel_fehler = set_leverage()
    try:
        seite = _seite_jetzt(streng=True)
    except Exception as e:
        # Without a readable position a new order could double it.
        return _oeffnen_gescheitert(signal, fehlertext(e))
    if seite == signal:
        log.info("Signal " + signal + " ignoriert - Position bereits offen")
        telegram(T("schon_offen", signal=signal, symbol=symbol()))
        return {"status": "bereits offen"}
    if seite == _gegenseite(signal):
        ergebnis = _gegenseite_schliessen(seite)
        if ergebnis:
            return ergebnis
        if hebel_fehler is not None:
            # A margin mode cannot change while a position stands: now it can.
            hebel_fehler = set_leverage()
    if hebel_fehler is not None:
        # Never an order at a leverage the bot did not set: its size and
        # margin would not be what the user chose.
        hinweis(T("hebel_fehler", symbol=symbol(), fehler=hebel_fehler))
        return _fehler("Fehler beim Oeffnen", hebel_fehler)

    balance = get_balance()
    price = get_price()
    log.info("Balance: " + str(balance) + " | Preis: " + str(price))
    if price == 0:
        telegram(T("kein_preis", symbol=symbol()))
        return {"status": "kein Preis"}
    if balance == 0 and trockenlauf():
        balance = float(cfg.get("trockenlauf_kapital") or 0) or 1000.0
        log.info("Trockenlauf: gedachtes Guthaben " + str(balance))
    if balance == 0:
        telegram(T("kein_guthaben"))
        return {"status": "kein Guthaben"}

    stake = einsatz(balance)
    try:
        qty = menge(stake, price)
    except Exception as e:
        # Without the exchange's size step there is no order: a guessed step
        # could stake more than the user allowed.
        log.error("Order Fehler: " + _wortlaut(e))
        return _oeffnen_gescheitert(signal, fehlertext(e))
    # Tested against the stake: rounding could lift a too small size to the minimum step.
    if qty <= 0 or stake * _hebel() < MIN_ORDER_USD:
        log.warning("Zu wenig Kapital: " + format(stake, ".2f") + " x Hebel unter " + str(MIN_ORDER_USD))
        telegram(T("zu_wenig", kapital=round(stake, 2), menge=qty, symbol=symbol()))
        return {"status": "zu wenig Kapital"}

    is_buy = signal == "LONG"
    try:
        antwort = _open(is_buy, qty)
    except Exception as e:
        log.error("Order Fehler: " + _wortlaut(e))
        if not _offen_nachgelesen(signal):
            return _oeffnen_gescheitert(signal, fehlertext(e))
        antwort = {"status": "ok", "nachgelesen": True}
    log.info("Open Order: signal=" + signal + " qty=" + str(qty) + " result=" + str(antwort))
    grund = antwort_fehler(antwort)
    if grund:
        log.error("Order abgelehnt: " + grund)
        telegram(T("order_abgelehnt", signal=signal, antwort=grund))
        return _fehler("Order abgelehnt", grund)
    try:
        _nach_eroeffnung(signal, is_buy, qty, T("eroeffnet", signal=signal, kapital=round(stake, 2)))
    except Exception as e:
        log.error("Order Fehler: " + _wortlaut(e))
        return _oeffnen_gescheitert(signal, fehlertext(e))
    return {"status": "eroeffnet", "qty": qty, "kapital": stake}


def _reverse_fertig(neu, is_buy, qty):
    try:
        _nach_eroeffnung(neu, is_buy, qty, T("reverse_kopf"))
    except Exception as e:
        log.error("Reverse Folgeschritt Fehler: " + _wortlaut(e))
    return {"status": "Reverse zu " + neu + " abgeschlossen"}


def _reverse_oeffnen_gescheitert(neu, grund):
    telegram(T("reverse_fehler_oeffnen", seite=neu, fehler=grund))
    return _fehler("Fehler beim Oeffnen", grund)


def reverse_position():
    with handel_sperre:
        try:
            pos = get_position(streng=True)
        except Exception as e:
            return _fehler("Fehler beim Schliessen", fehlertext(e))
        if not pos:
            telegram(T("reverse_keine", symbol=symbol()))
            return {"status": "keine offene Position"}
        alt = _seite_von(pos)
        neu = _gegenseite(alt)
        qty = abs(_zahl(pos.get("szi")))
        is_buy = neu == "LONG"

        if not ANDERE_BOERSE and not trockenlauf():
            antwort = _umkehr_in_einem_auftrag(neu, is_buy, qty)
            if antwort is not None:
                return _reverse_fertig(neu, is_buy, qty)
            try:
                jetzt = _seite_jetzt(streng=True)
            except Exception as e:
                return _reverse_oeffnen_gescheitert(neu, fehlertext(e))
            if jetzt is None:
                # Only part of the double order filled: the account is flat.
                try:
                    antwort = _open(is_buy, qty)
                    log.info("Reverse Open nach Teilausfuehrung: " + str(antwort))
                except Exception as e:
                    log.error("Reverse Open nach Teilausfuehrung Fehler: " + _wortlaut(e))
                    if _offen_nachgelesen(neu):
                        return _reverse_fertig(neu, is_buy, qty)
                    return _reverse_oeffnen_gescheitert(neu, fehlertext(e))
                grund = antwort_fehler(antwort)
                if grund is None:
                    return _reverse_fertig(neu, is_buy, qty)
                log.error("Reverse Open nach Teilausfuehrung abgelehnt: " + grund)
                return _reverse_oeffnen_gescheitert(neu, grund)
            if jetzt == neu:
                return _reverse_fertig(neu, is_buy, qty)
            # The old side is still open: close, wait, open.

        return _reverse_in_zwei_schritten(alt, neu, is_buy, qty)


def _reverse_in_zwei_schritten(alt, neu, is_buy, qty):
    fehler = _schliessen_bestaetigt(alt, "Reverse Close: ", "Reverse Close Fehler: ", "reverse_fehler_schliessen",
                                    "reverse_nicht_bestaetigt", "reverse_noch_offen")
    if fehler:
        return fehler
    try:
        antwort = _open(is_buy, qty)
    except Exception as e:
        log.error("Reverse Open Fehler: " + _wortlaut(e))
        if not _offen_nachgelesen(neu):
            return _reverse_oeffnen_gescheitert(neu, fehlertext(e))
        antwort = {"status": "ok", "nachgelesen": True}
    log.info("Reverse Open: side=" + neu + " qty=" + str(qty) + " result=" + str(antwort))
    # Sent after the new order, so that Telegram never delays the turn.
    telegram(T("reverse_geschlossen", seite=alt, symbol=symbol()))
    grund = antwort_fehler(antwort)
    if grund is None:
        return _reverse_fertig(neu, is_buy, qty)
    log.error("Reverse Open abgelehnt: " + grund)
    telegram(T("reverse_order_fehler", antwort=grund))
    return _fehler("Fehler beim Oeffnen", grund)


def close_position():
    with handel_sperre:
        try:
            pos = get_position(streng=True)
        except Exception as e:
            return _fehler("Fehler beim Schliessen", fehlertext(e))
        if not pos:
            return {"status": "keine offene Position"}
        seite = _seite_von(pos)
        fehler = _schliessen_bestaetigt(seite, "Stop-Close: ", "Stop-Close Fehler: ", "stop_fehler",
                                        "stop_nicht_bestaetigt", "stop_noch_offen")
        if fehler:
            return fehler
        telegram(T("stop_geschlossen", seite=seite, symbol=symbol()))
        return {"status": seite + " Position geschlossen"}


def marge_nachlegen():
    with handel_sperre:
        try:
            pos = get_position(streng=True)
        except Exception as e:
            return _fehler("Fehler beim Nachlegen", fehlertext(e))
        if not pos:
            return {"status": "keine offene Position"}
        if ist_cross(pos):
            return {"status": "nur bei Isolated"}
        betrag = freie_reserve()
        if betrag < 1:
            return {"status": "keine freie Reserve"}
        if trockenlauf():
            if ANDERE_BOERSE:
                log.info("Trockenlauf: " + str(betrag) + " Marge wuerden nachgelegt")
            else:
                log.info("Trockenlauf: " + str(betrag) + " " + waehrung() + " Marge wuerden nachgelegt")
            return {"status": "Marge nachgelegt", "betrag": betrag, "trockenlauf": True}
        try:
            if ANDERE_BOERSE:
                antwort = uebersetzer.marge_nachlegen(betrag)
                grund = None
            else:
                antwort = _exchange().update_isolated_margin(betrag, symbol())
                grund = antwort_fehler(antwort)
            log.info("Marge nachgelegt: " + str(betrag) + " | Ergebnis: " + str(antwort))
        except Exception as e:
            log.error("Nachlegen Fehler: " + _wortlaut(e))
            grund = fehlertext(e)
        if grund:
            telegram(T("fehler_nachlegen", fehler=grund))
            return _fehler("Fehler beim Nachlegen", grund)
        telegram(T("marge_nachgelegt", symbol=symbol(), betrag=betrag, waehrung=waehrung()))
        return {"status": "Marge nachgelegt", "betrag": betrag}


def _halb_abgerundet(groesse, stellen):
    # Never more than half: cut, never round, to the size step.
    schritt = Decimal(1).scaleb(-stellen)
    return float((Decimal(repr(groesse)) / 2).quantize(schritt, rounding=ROUND_DOWN))


def haelfte_schliessen():
    with handel_sperre:
        try:
            pos = get_position(streng=True)
        except Exception as e:
            return _fehler("Fehler beim Schliessen", fehlertext(e))
        if not pos:
            return {"status": "keine offene Position"}
        seite = _seite_von(pos)
        groesse = abs(_zahl(pos.get("szi")))
        try:
            if ANDERE_BOERSE:
                halb = float(uebersetzer.menge_runden(groesse / 2))
            else:
                halb = _halb_abgerundet(groesse, sz_decimals())
        except Exception as e:
            grund = fehlertext(e)
            telegram(T("fehler_schliessen", seite=seite, fehler=grund))
            return _fehler("Fehler beim Schliessen", grund)
        if halb <= 0 or halb * get_price() < MIN_ORDER_USD:
            return {"status": "Position zu klein"}
        if trockenlauf():
            log.info("Trockenlauf: Haelfte (" + str(halb) + ") wuerde geschlossen")
            return {"status": "Haelfte geschlossen", "menge": halb, "trockenlauf": True}
        try:
            if ANDERE_BOERSE:
                antwort = uebersetzer.schliessen(halb)
                kennung = antwort.get("id") if isinstance(antwort, dict) else antwort
                log.info("Haelfte geschlossen: " + str(halb) + " | Ergebnis: " + str(kennung))
                grund = None
            else:
                antwort = _exchange().market_close(symbol(), sz=halb)
                log.info("Haelfte geschlossen: " + str(halb) + " | Ergebnis: " + str(antwort))
                grund = antwort_fehler(antwort)
        except Exception as e:
            log.error("Haelfte Fehler: " + _wortlaut(e))
            grund = None if _halb_nachgelesen(seite, groesse, halb) else fehlertext(e)
        if grund:
            telegram(T("fehler_schliessen", seite=seite, fehler=grund))
            return _fehler("Fehler beim Schliessen", grund)
        telegram(T("haelfte_geschlossen", symbol=symbol(), seite=seite, menge=halb))
        return {"status": "Haelfte geschlossen", "menge": halb}


def _halb_nachgelesen(seite, vorher, halb):
    # After a half close that raised: has the position shrunk by about half?
    try:
        pos = get_position_by_side(seite, streng=True)
    except Exception:
        return False
    jetzt = abs(_zahl(pos.get("szi"))) if pos else 0.0
    return jetzt <= vorher - halb / 2


def speichere_config(aenderungen):
    # The caller holds the trade lock. Written under a new name with mode 600
    # from the start (it holds keys), then moved over the old file in one step.
    # The running settings change only once the file holds them: a failed
    # write leaves the bot as it was, and no half-written file behind.
    neu_cfg = dict(cfg)
    neu_cfg.update(aenderungen)
    neu = CONFIG_FILE + ".neu"
    try:
        fd = os.open(neu, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
        try:
            os.fchmod(fd, 0o600)
            with os.fdopen(fd, "w", encoding="utf-8") as f:
                fd = None
                json.dump(neu_cfg, f, indent=2, ensure_ascii=False)
                f.write("\n")
                f.flush()
                os.fsync(f.fileno())
        finally:
            if fd is not None:
                os.close(fd)
        os.replace(neu, CONFIG_FILE)
    except BaseException:
        try:
            os.unlink(neu)
        except OSError:
            pass
        raise
    cfg.update(aenderungen)

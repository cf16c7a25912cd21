# Zelkor·Core Bot: the web service of one bot (started as webhook:app by the
# bot's systemd unit, behind nginx on 127.0.0.1).
#
# It owns the bot's live state: status.json, the log, a heartbeat that reads
# position and balance every 30 seconds, and a signal thread that asks the
# signal servers every 20 seconds for a sealed signal, handed to the bot core
# exactly once per candle close. It answers four routes below the bot's
# identifier (status, handel, control, config), all behind the control
# password, with a lockout after five failed passwords per sender.
#
# Lock order: the bot core's trade lock before the status lock; the status
# lock is never held while waiting for the trade lock or the exchange.

import base64
import binascii
import datetime
import hashlib
import hmac
import json
import logging
import logging.handlers
import math
import os
import threading
import time

from fastapi import FastAPI, Request
from fastapi.responses import JSONResponse, PlainTextResponse
from starlette.concurrency import run_in_threadpool

import bot
import texte
import wecker_abfrage

BOT_DIR = bot.BOT_DIR
STATUS_FILE = os.path.join(BOT_DIR, "status.json")
LOG_FILE = os.path.join(BOT_DIR, "bot.log")
WECKER_FILE = os.path.join(BOT_DIR, "wecker_stand.json")
STRATEGIE_FILE = os.path.join(BOT_DIR, "strategie.json")
PRUEFUNG_FILE = os.path.join(BOT_DIR, "pruefung.json")
START_FILE = os.path.join(BOT_DIR, "erster_start.json")

HERZSCHLAG_SEK = 30
WECKER_SEK = 20
LOG_ZEILEN = 30
FEHLVERSUCHE_MAX = 5
SPERRZEIT = 3600
KURS_SEK = 5
# bot.log is rotated at this size, with this many older files kept.
LOG_BYTES = 5 * 1024 * 1024
LOG_ALTE = 3
# How long a stopping service waits for a running trade to end.
ENDE_WARTEN_SEK = 60
TAG_MS = 86_400_000

log = logging.getLogger()

# Guards every read-modify-write of status.json.
status_sperre = threading.Lock()

# Whether the strategy values are registered at a signal server right now.
angemeldet = False

_uhr = time.monotonic


# --- files --------------------------------------------------------------------------


def _jetzt_utc():
    return datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")


def _grundzustand():
    return {"running": False, "paused": False, "position": None, "entry": None,
            "balance": 0, "heartbeat": None, "log": []}


def _lies_json(pfad):
    # Missing or unreadable counts as absent.
    try:
        with open(pfad, encoding="utf-8") as f:
            return json.load(f)
    except (OSError, ValueError):
        return None


def _schreibe_json(pfad, daten):
    # A reader never sees half a file: written beside it, then renamed over it.
    neu = pfad + ".neu"
    with open(neu, "w", encoding="utf-8") as f:
        json.dump(daten, f)
        f.flush()
        os.fsync(f.fileno())
    os.replace(neu, pfad)


def _lies_status():
    zustand = _lies_json(STATUS_FILE)
    if not isinstance(zustand, dict):
        return _grundzustand()
    return zustand


def _schreibe_status(zustand):
    _schreibe_json(STATUS_FILE, zustand)


def add_log(msg, typ=""):
    with status_sperre:
        zustand = _lies_status()
        alt = zustand.get("log")
        zeilen = alt if isinstance(alt, list) else []
        zeile = {"time": time.strftime("%H:%M:%S"), "msg": msg, "type": typ}
        zustand["log"] = ([zeile] + zeilen)[:LOG_ZEILEN]
        try:
            _schreibe_status(zustand)
        except OSError as e:
            log.error("status.json nicht schreibbar: " + str(e))
    log.info(msg)


def _logdatei_einrichten():
    wurzel = logging.getLogger()
    for h in list(wurzel.handlers):
        if getattr(h, "_zelkor_botlog", False):
            wurzel.removeHandler(h)
            h.close()
    # Rotated, so that a bot that runs for years never fills the disk.
    h = logging.handlers.RotatingFileHandler(LOG_FILE, maxBytes=LOG_BYTES, backupCount=LOG_ALTE, encoding="utf-8")
    h.setFormatter(logging.Formatter("%(asctime)s - %(message)s"))
    h._zelkor_botlog = True
    wurzel.addHandler(h)
    wurzel.setLevel(logging.INFO)


# --- settings as the service reports them -------------------------------------------------


def _text_oder_none(wert):
    return None if wert is None else str(wert)


def _zahl_oder_none(wert):
    if wert is None or isinstance(wert, bool):
        return None
    try:
        zahl = float(wert)
    except (TypeError, ValueError):
        return None
    return zahl if math.isfinite(zahl) else None


def _ganz_oder_none(wert):
    try:
        return int(wert) if not isinstance(wert, bool) else None
    except (TypeError, ValueError, OverflowError):
        return None


def einstellungen_block():
    c = bot.cfg
    return {
        "symbol": _text_oder_none(c.get("symbol")),
        "signal_symbol": _text_oder_none(c.get("signal_symbol")),
        "timeframe": _text_oder_none(c.get("expected_timeframe")),
        "leverage": _ganz_oder_none(c.get("leverage")),
        "reserve_pct": _zahl_oder_none(c.get("reserve_pct")),
        "max_usdt": _zahl_oder_none(c.get("max_usdt")),
        "sl_pct": _zahl_oder_none(c.get("sl_pct")),
        "margin_mode": "cross" if str(c.get("margin_mode") or "").lower() == "cross" else "isolated",
        "boerse": c.get("boerse"),
        "dry_run": bool(c.get("dry_run")),
        "testnet": bool(c.get("testnet")),
        "sprache": texte.sprache_von(c),
    }


def wecker_adressen():
    liste = bot.cfg.get("wecker_adressen")
    if not isinstance(liste, list):
        return []
    return [str(a) for a in liste if a]


def signal_schluessel():
    # The user's access key of the signal service; the application puts it
    # into config.json together with the account's keys.
    return str(bot.cfg.get("zugangsschluessel") or "").strip()


# --- start step ----------------------------------------------------------------------------


def _start_status():
    with status_sperre:
        neu = not os.path.exists(STATUS_FILE)
        if neu:
            zustand = _grundzustand()
        else:
            zustand = _lies_status()
            zustand["log"] = []
        zustand["heartbeat"] = _jetzt_utc()
        _schreibe_status(zustand)
    if not neu:
        zustand_text = bot.T("online" if zustand.get("running") else "offline")
        text = bot.T("neustart", bot=bot.cfg.get("slug"), zustand=zustand_text)
        # Not awaited: the service must come up even when Telegram is slow.
        threading.Thread(target=bot.telegram, args=(text,), daemon=True).start()


def _aeltester_logeintrag_ms():
    # The first line of the oldest bot.log: when a bot from before this file started.
    for pfad in [LOG_FILE + "." + str(n) for n in range(LOG_ALTE, 0, -1)] + [LOG_FILE]:
        try:
            with open(pfad, encoding="utf-8", errors="replace") as f:
                zeile = f.readline()
            return int(time.mktime(time.strptime(zeile[:19], "%Y-%m-%d %H:%M:%S")) * 1000)
        except (OSError, ValueError, OverflowError):
            continue
    return None


def erster_start_ms():
    """When this bot first started; /handel never asks the exchange for
    anything before it (less a day), so that it never walks from 1970."""
    stand = _lies_json(START_FILE)
    if isinstance(stand, dict) and isinstance(stand.get("ms"), int) and not isinstance(stand.get("ms"), bool):
        return stand["ms"]
    jetzt = int(time.time() * 1000)
    ms = min(_aeltester_logeintrag_ms() or jetzt, jetzt)
    try:
        _schreibe_json(START_FILE, {"ms": ms})
    except OSError as e:
        log.error("erster_start.json nicht schreibbar: " + str(e))
    return ms


# --- heartbeat --------------------------------------------------------------------------------


def _pnl_pct(pos, pnl):
    roh = pos.get("marginUsed")
    if roh is None or (isinstance(roh, str) and not roh.strip()):
        # Without a known margin there is no percentage, not profit x 100.
        return None
    marge = _zahl_oder_none(roh)
    if marge is None:
        return None
    if marge <= 0:
        return 0
    return round(pnl / marge * 100, 2)


def herzschlag_einmal():
    pos = bot.get_position(streng=True)
    neu = {"heartbeat": _jetzt_utc(), "balance": bot.get_balance(), "waehrung": bot.waehrung()}
    if pos:
        szi = float(pos.get("szi") or 0)
        pnl = _zahl_oder_none(pos.get("unrealizedPnl")) or 0.0
        neu.update({
            "position": "LONG" if szi > 0 else "SHORT",
            "entry": pos.get("entryPx"),
            "size": abs(szi),
            "liq_price": pos.get("liquidationPx"),
            "pnl_usdt": round(pnl, 4),
            "pnl_pct": _pnl_pct(pos, pnl),
        })
    else:
        neu.update({"position": "KEIN TRADE", "entry": None, "size": None, "liq_price": None,
                    "pnl_usdt": 0, "pnl_pct": 0})
    with status_sperre:
        zustand = _lies_status()
        zustand.update(neu)
        _schreibe_status(zustand)


def _herzschlag_schleife():
    while True:
        try:
            herzschlag_einmal()
        except Exception as e:
            # The old state stays, so that a failed read shows as stale, never as "KEIN TRADE".
            log.error("Herzschlag Fehler: " + str(e))
        time.sleep(HERZSCHLAG_SEK)


# --- signals -------------------------------------------------------------------------------------


def signal_annehmen(signal, symbol, timeframe, preis):
    add_log(bot.T("signal_log", signal=signal, symbol=symbol, timeframe=timeframe, preis=preis), "info")
    with status_sperre:
        zustand = _lies_status()
    if not zustand.get("running") or zustand.get("paused"):
        add_log(bot.T("ignoriert_gestoppt"), "warn")
        return {"status": "ignored"}
    if str(timeframe) != str(bot.cfg.get("expected_timeframe")) or symbol != bot.cfg.get("signal_symbol"):
        add_log(bot.T("ignoriert_falsch", timeframe=timeframe, symbol=symbol), "warn")
        return {"status": "ignored"}
    add_log(bot.T("wird_ausgefuehrt", signal=signal), "ok")
    bot.telegram(bot.T("signal_empfangen", signal=signal, timeframe=timeframe))
    return {"status": "ok", "ergebnis": bot.handle_signal(signal)}


def _http_fehler(grund):
    return grund.endswith(": HTTPError")


def wecker_einmal(bisher_angemeldet):
    key = signal_schluessel()
    strategie = _lies_json(STRATEGIE_FILE)
    if not isinstance(strategie, dict):
        strategie = {}
    eingaben = strategie.get("eingaben")
    zeitrahmen = _text_oder_none(strategie.get("zeitrahmen"))
    erwartet = _text_oder_none(bot.cfg.get("expected_timeframe"))
    if not key or not eingaben or zeitrahmen != erwartet:
        return False
    symbol = str(bot.cfg.get("signal_symbol") or "").upper()
    eigene_id = wecker_abfrage.einstellung_id(symbol, zeitrahmen, eingaben)
    adressen = wecker_adressen()
    if not bisher_angemeldet:
        if not wecker_abfrage.anmelden(adressen, key, symbol, zeitrahmen, eingaben, eigene_id):
            return False
    signal, gruende = wecker_abfrage.abholen(adressen, key, eigene_id, zeitrahmen, wecker_abfrage.OEFFENTLICH)
    if signal is None:
        # An HTTP error status: the server no longer knows the setting (after its
        # own restart, say); the next poll registers again.
        return not any(_http_fehler(g) for g in gruende)
    kerze = int(signal.get("kerzenschluss_ms") or 0)
    stand = _lies_json(WECKER_FILE)
    try:
        bisher = int(stand.get("kerzenschluss_ms") or 0) if isinstance(stand, dict) else 0
    except (TypeError, ValueError):
        bisher = 0
    if kerze <= bisher:
        return True
    richtung = str(signal.get("richtung"))
    # Recorded before acting: a crash in the middle of a trade must never let
    # the same candle trigger twice.
    _schreibe_json(WECKER_FILE, {"kerzenschluss_ms": kerze, "richtung": richtung})
    if richtung in ("LONG", "SHORT"):
        signal_annehmen(richtung, symbol, zeitrahmen, "Zelkor·Signal")
    return True


def _wecker_schleife():
    global angemeldet
    while True:
        try:
            angemeldet = wecker_einmal(angemeldet)
        except Exception as e:
            log.error("Zelkor·Signal Fehler: " + str(e))
        time.sleep(WECKER_SEK)


# --- passwords and lockout ---------------------------------------------------------------------

_sperrliste = {}
_sperrliste_sperre = threading.Lock()


def _sender(request):
    wert = request.headers.get("x-real-ip")
    wert = wert.strip() if wert else ""
    return wert or None


def gesperrt(sender):
    if sender is None:
        return False
    with _sperrliste_sperre:
        fehler, seit = _sperrliste.get(sender, (0, 0))
        if _uhr() - seit > SPERRZEIT:
            _sperrliste.pop(sender, None)
            return False
        return fehler >= FEHLVERSUCHE_MAX


def _vermerken(sender, richtig):
    if sender is None:
        return
    with _sperrliste_sperre:
        if richtig:
            _sperrliste.pop(sender, None)
            return
        jetzt = _uhr()
        fehler, seit = _sperrliste.get(sender, (0, jetzt))
        if jetzt - seit > SPERRZEIT:
            fehler, seit = 0, jetzt
        _sperrliste[sender] = (fehler + 1, seit)


def _fingerabdruck(text):
    return hashlib.sha256(text.encode("utf-8", "surrogatepass")).digest()


def passwort_stimmt(request, geliefert):
    erwartet = bot.cfg.get("control_secret")
    erwartet = "" if erwartet is None else str(erwartet)
    if not erwartet:
        return False
    sender = _sender(request)
    if gesperrt(sender):
        return False
    if not isinstance(geliefert, str):
        geliefert = ""
    # Equal-length digests: the comparison time reveals neither place nor length.
    richtig = hmac.compare_digest(_fingerabdruck(geliefert), _fingerabdruck(erwartet))
    _vermerken(sender, richtig)
    return richtig


def status_passwort(request):
    wert = request.headers.get("x-control-secret")
    if wert:
        return wert
    auth = request.headers.get("authorization") or ""
    if auth[:6].lower() != "basic ":
        return ""
    try:
        roh = base64.b64decode(auth[6:].strip(), validate=False).decode("utf-8")
    except (binascii.Error, ValueError):
        return ""
    if ":" not in roh:
        return ""
    return roh.split(":", 1)[1]


# --- replies -----------------------------------------------------------------------------------


def _endlich(wert):
    # JSON knows no infinity or NaN; such a value is reported as unknown.
    if isinstance(wert, float) and not math.isfinite(wert):
        return None
    if isinstance(wert, dict):
        return {k: _endlich(v) for k, v in wert.items()}
    if isinstance(wert, list):
        return [_endlich(v) for v in wert]
    return wert


def _antwort(inhalt, code=200):
    return JSONResponse(_endlich(inhalt), status_code=code)


_NICHT_ERLAUBT = {"status": "unauthorized"}


async def _json_objekt(request):
    # Read by hand, so that the service does not depend on one pydantic version.
    try:
        daten = json.loads(await request.body())
    except ValueError:
        return None
    return daten if isinstance(daten, dict) else None


def _serverfehler():
    return PlainTextResponse("Internal Server Error", status_code=500)


_kurs = {"zeit": None, "wert": None}
_kurs_sperre = threading.Lock()


def kurs_jetzt():
    with _kurs_sperre:
        if _kurs["zeit"] is not None and _uhr() - _kurs["zeit"] < KURS_SEK:
            return _kurs["wert"]
        try:
            wert = float(bot.uebersetzer.preis() or 0)
            _kurs["wert"] = wert if wert and math.isfinite(wert) else None
        except Exception:
            pass
        _kurs["zeit"] = _uhr()
        return _kurs["wert"]


def _ohne_schluessel(text):
    for name in ("api_key", "api_secret", "api_passphrase", "private_key", "control_secret", "telegram_token"):
        geheim = str(bot.cfg.get(name) or "")
        if len(geheim) >= 4:
            text = text.replace(geheim, "***")
    return text


# --- start ---------------------------------------------------------------------------------------

def _beim_beenden():
    # A stop or restart must never cut a trade (a reverse) in half: wait for
    # the trade lock, and keep it, so that no new trade starts on the way out.
    if bot.handel_sperre.acquire(timeout=ENDE_WARTEN_SEK):
        log.info("Dienst endet")
    else:
        log.error("Dienst endet während eines laufenden Handels")


_logdatei_einrichten()
app = FastAPI(docs_url=None, redoc_url=None, openapi_url=None)
app.add_event_handler("shutdown", _beim_beenden)
bot.app_hinweis = add_log
_start_status()
erster_start_ms()
if bot.verbindung_fehler:
    add_log(bot.verbindung_fehler, "warn")


def _hintergrund_starten():
    # Only once uvicorn handles SIGTERM: a trade that a signal starts before
    # would be cut in half by a stop's default action, the trade lock unasked.
    if os.environ.get("ZELKOR_OHNE_HERZSCHLAG") != "1":
        threading.Thread(target=_herzschlag_schleife, name="herzschlag", daemon=True).start()
    if wecker_adressen() and os.environ.get("ZELKOR_OHNE_WECKER") != "1":
        threading.Thread(target=_wecker_schleife, name="wecker", daemon=True).start()


app.add_event_handler("startup", _hintergrund_starten)

SLUG = str(bot.cfg["slug"])


@app.get("/" + SLUG + "/status")
async def status_route(request: Request):
    if not passwort_stimmt(request, status_passwort(request)):
        return _antwort(_NICHT_ERLAUBT, 401)
    with status_sperre:
        zustand = _lies_status()
    zustand.update(einstellungen_block())
    zustand["wecker"] = {"angemeldet": bool(angemeldet)} if wecker_adressen() else None
    if bot.ANDERE_BOERSE:
        zustand["kurs"] = await run_in_threadpool(kurs_jetzt)
    zustand["pruefung"] = _lies_json(PRUEFUNG_FILE)
    # Why the exchange cannot be reached; null while the connection stands.
    zustand["boerse_fehler"] = bot.verbindung_fehler
    return _antwort(zustand)


@app.get("/" + SLUG + "/handel")
async def handel_route(request: Request, ab: int = 0, ab_finanzierung: int = 0):
    if not passwort_stimmt(request, status_passwort(request)):
        return _antwort(_NICHT_ERLAUBT, 401)
    if not bot.ANDERE_BOERSE:
        return _antwort({"status": "nur_andere_boersen"}, 400)

    untergrenze = erster_start_ms() - TAG_MS

    def holen():
        fills = bot.uebersetzer.ausfuehrungen(max(ab, untergrenze))
        funding = bot.uebersetzer.finanzierung(max(ab_finanzierung or ab, untergrenze))
        return fills, funding

    try:
        fills, funding = await run_in_threadpool(holen)
    except Exception as e:
        text = type(e).__name__ + ": " + _ohne_schluessel(str(e))[:300]
        return _antwort({"status": "fehler", "fehler": text}, 502)
    return _antwort({"status": "ok", "boerse": bot.cfg.get("boerse"), "fills": fills, "funding": funding})


def _mit_meldung(ergebnis):
    ergebnis = dict(ergebnis)
    satz = bot.meldung(ergebnis.get("status"))
    # A failure carries the exchange's own words.
    if ergebnis.get("fehler"):
        satz += ": " + str(ergebnis["fehler"])
    ergebnis["message"] = satz
    return ergebnis


def _laufen_setzen(running, paused):
    with status_sperre:
        zustand = _lies_status()
        zustand["running"] = running
        zustand["paused"] = paused
        _schreibe_status(zustand)


def _pause_umschalten():
    with status_sperre:
        zustand = _lies_status()
        zustand["paused"] = not zustand.get("paused")
        _schreibe_status(zustand)
        return zustand["paused"]


@app.post("/" + SLUG + "/control")
async def control_route(request: Request):
    daten = await _json_objekt(request)
    if daten is None:
        return _serverfehler()
    if not passwort_stimmt(request, daten.get("secret")):
        return _antwort(_NICHT_ERLAUBT)
    aktion = daten.get("action")
    aktion = aktion if isinstance(aktion, str) else ""

    if aktion == "start":
        _laufen_setzen(True, False)
        add_log(bot.T("bot_gestartet"), "ok")
        return _antwort(_mit_meldung({"status": "Bot gestartet"}))
    if aktion == "stop":
        _laufen_setzen(False, False)
        add_log(bot.T("bot_gestoppt"), "warn")
        try:
            schluss = await run_in_threadpool(bot.close_position)
        except Exception as e:
            log.error("Stop-Close Fehler: " + str(e))
            schluss = {"status": "Fehler beim Schliessen"}
        add_log(bot.T("trade_schliessung", ergebnis=bot.meldung(schluss.get("status"))), "warn")
        return _antwort(_mit_meldung({"status": "Bot gestoppt", "close": schluss.get("status")}))
    if aktion == "pause":
        status = "Bot pausiert" if _pause_umschalten() else "Bot fortgesetzt"
        add_log(bot.meldung(status), "warn")
        return _antwort(_mit_meldung({"status": status}))
    if aktion == "reverse":
        add_log(bot.T("reverse_angefordert"), "warn")
        ergebnis = await run_in_threadpool(bot.reverse_position)
        add_log(bot.T("reverse_ergebnis", ergebnis=bot.meldung(ergebnis.get("status"))), "ok")
        return _antwort(_mit_meldung(ergebnis))
    if aktion in ("marge_nachlegen", "haelfte_schliessen"):
        ergebnis = await run_in_threadpool(getattr(bot, aktion))
        add_log(bot.meldung(ergebnis.get("status")), "warn")
        return _antwort(_mit_meldung(ergebnis))
    if aktion in ("long", "short"):
        ergebnis = await run_in_threadpool(
            signal_annehmen, aktion.upper(), bot.cfg.get("signal_symbol"),
            bot.cfg.get("expected_timeframe"), "manuell",
        )
        return _antwort(ergebnis)
    return _antwort(_mit_meldung({"status": "Unbekannte Aktion"}))


class _Ungueltig(Exception):
    pass


def _zahl_aus(wert):
    # A JSON number or numeric text; anything else is no number at all.
    if isinstance(wert, bool):
        raise _Ungueltig("Zahl erwartet")
    if isinstance(wert, (int, float)):
        return float(wert)
    if isinstance(wert, str):
        try:
            return float(wert.strip())
        except ValueError:
            pass
    raise _Ungueltig("Zahl erwartet")


def _pruefe_hebel(wert):
    if isinstance(wert, str):
        text = wert.strip()
        try:
            hebel = int(text)
        except ValueError:
            _zahl_aus(text)
            raise _Ungueltig("leverage 1..20")
    else:
        zahl = _zahl_aus(wert)
        if not math.isfinite(zahl):
            raise _Ungueltig("leverage 1..20")
        hebel = int(zahl)
    if not 1 <= hebel <= 20:
        raise _Ungueltig("leverage 1..20")
    return hebel


def _pruefe_reserve(wert):
    zahl = _zahl_aus(wert)
    if not 0 <= zahl <= 90:
        raise _Ungueltig("reserve_pct 0..90")
    return zahl


def _pruefe_max(wert):
    if wert is None:
        return None
    zahl = _zahl_aus(wert)
    if not (zahl > 0 and math.isfinite(zahl)):
        raise _Ungueltig("max_usdt > 0 oder null")
    return zahl


def _pruefe_marge(wert):
    if isinstance(wert, str) and wert.lower() in ("isolated", "cross"):
        return wert.lower()
    raise _Ungueltig("margin_mode isolated oder cross")


def _pruefe_sprache(wert):
    code = str(wert).strip().lower()[:2]
    if code in texte.SPRACHEN:
        return code
    raise _Ungueltig("sprache " + "|".join(texte.SPRACHEN))


_PRUEFUNGEN = (
    ("leverage", _pruefe_hebel),
    ("reserve_pct", _pruefe_reserve),
    ("max_usdt", _pruefe_max),
    ("margin_mode", _pruefe_marge),
    ("sprache", _pruefe_sprache),
)


def _einstellung_speichern(werte):
    with bot.handel_sperre:
        bot.speichere_config(werte)


@app.post("/" + SLUG + "/config")
async def config_route(request: Request):
    daten = await _json_objekt(request)
    if daten is None:
        return _serverfehler()
    if not passwort_stimmt(request, daten.get("secret")):
        return _antwort(_NICHT_ERLAUBT)
    werte = {}
    try:
        for name, pruefe in _PRUEFUNGEN:
            if name in daten:
                werte[name] = pruefe(daten[name])
    except _Ungueltig as e:
        return _antwort({"status": "fehler", "detail": str(e)})
    if werte:
        # Under the trade lock: a settings change never falls into a trade.
        await run_in_threadpool(_einstellung_speichern, werte)
        add_log(bot.T("einstellung_geaendert", werte=json.dumps(werte, ensure_ascii=False)), "ok")
    antwort = {"status": "ok"}
    antwort.update(einstellungen_block())
    return _antwort(antwort)

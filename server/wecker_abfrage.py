# Zelkor·Core: the bot's client of the signal service Zelkor·Signal ("Wecker").
# The bot registers its own strategy setting at the signal servers and asks
# them for the signal of the candle that has just closed. A signal counts only
# with a genuine seal, for the bot's own setting, from the last closed candle.
# This module neither trades nor writes files.

import base64
import hashlib
import http.client
import json
import re
import time
import urllib.error
import urllib.request

from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PublicKey

# The oldest candle close accepted, for every timeframe.
HOECHSTENS_ALT_MS = 15 * 60000

# Public seal keys of signal server 1 and signal server 2 (Ed25519, Base64).
OEFFENTLICH = [
    "UPr8IXY+Z1yEu4HSfjac8gpQipRPxZ+f78E2P2fVKGA=",
    "zGbDOQeyDCWW9T85UAPq9EjKhOPAsI9+0OaYfiWdqK8=",
]

# The signal service puts this tag at the head of every sealed message.
SIEGEL_TAG = "ZSG1"

ZEITLIMIT_SEK = 10

# What a failed request may raise; anything else is our own fault and rises.
_ANFRAGEFEHLER = (urllib.error.URLError, OSError, http.client.HTTPException, ValueError)


def einstellung_id(symbol, zeitrahmen, eingaben):
    # Exactly as the signal service computes it: Python's default JSON writer.
    text = json.dumps([str(symbol).upper(), str(zeitrahmen), [float(x) for x in eingaben]])
    return hashlib.sha256(text.encode("utf-8")).hexdigest()[:24]


def _adresse(basis, pfad):
    return str(basis).rstrip("/") + pfad


def _senden(basis, pfad, daten):
    koerper = json.dumps(daten).encode("utf-8")
    anfrage = urllib.request.Request(
        _adresse(basis, pfad),
        data=koerper,
        headers={"Content-Type": "application/json", "User-Agent": "zelkor-bot"},
        method="POST",
    )
    with urllib.request.urlopen(anfrage, timeout=ZEITLIMIT_SEK) as antwort:
        return json.loads(antwort.read().decode("utf-8"))


def _objekt(antwort, basis):
    if not isinstance(antwort, dict):
        raise TypeError(str(basis) + ": Antwort ist kein JSON-Objekt")
    return antwort


def anmelden(adressen, key, symbol, zeitrahmen, eingaben, eigene_id):
    daten = {
        "key": key,
        "symbol": str(symbol).upper(),
        "zeitrahmen": str(zeitrahmen),
        "eingaben": [float(x) for x in eingaben],
    }
    bestaetigt = False
    for basis in adressen:
        try:
            antwort = _senden(basis, "/v1/anmelden", daten)
        except _ANFRAGEFEHLER:
            continue
        antwort = _objekt(antwort, basis)
        if antwort.get("ok") and antwort.get("einstellung") == eigene_id:
            bestaetigt = True
    return bestaetigt


def abholen(adressen, key, eigene_id, zeitrahmen, schluessel):
    gruende = []
    for basis in adressen:
        try:
            antwort = _senden(basis, "/v1/signal", {"key": key, "einstellung": eigene_id})
        except _ANFRAGEFEHLER as e:
            gruende.append(str(basis) + ": " + type(e).__name__)
            continue
        antwort = _objekt(antwort, basis)
        grund = pruefen(antwort, eigene_id, zeitrahmen, schluessel)
        if grund is None:
            return antwort, gruende
        gruende.append(str(basis) + ": " + grund)
    return None, gruende


def minuten(zeitrahmen):
    # Minutes as a number ("60"); a daily candle as "D" or "1D" (also "2D").
    text = str(zeitrahmen).strip()
    if re.fullmatch(r"[0-9]+", text):
        wert = int(text)
    else:
        treffer = re.fullmatch(r"([0-9]*)[dD]", text)
        if not treffer:
            raise ValueError("Zeitrahmen " + repr(text) + " ist keine ganze Zahl von Minuten")
        wert = int(treffer.group(1) or "1") * 1440
    if wert < 1:
        raise ValueError("Zeitrahmen " + repr(text) + " ist keine ganze Zahl von Minuten")
    return wert


def _ganzzahl(wert):
    if isinstance(wert, bool):
        raise TypeError("keine Zahl")
    if isinstance(wert, int):
        return wert
    if isinstance(wert, float) and wert.is_integer():
        return int(wert)
    raise TypeError("keine ganze Zahl")


def _nachricht(signal):
    teile = [signal["einstellung"], signal["symbol"], signal["zeitrahmen"], signal["richtung"]]
    if not all(isinstance(t, str) for t in (teile[0], teile[1], teile[3])):
        raise TypeError("Text erwartet")
    if isinstance(teile[2], bool) or not isinstance(teile[2], (str, int)):
        raise TypeError("Zeitrahmen erwartet")
    kerze = _ganzzahl(signal["kerzenschluss_ms"])
    return "|".join([SIEGEL_TAG, teile[0], teile[1], str(teile[2]), str(kerze), teile[3]]).encode("utf-8")


def siegel_echt(signal, schluessel):
    if isinstance(schluessel, str):
        schluessel = [schluessel]
    try:
        nachricht = _nachricht(signal)
        siegel = signal["siegel"]
        if not isinstance(siegel, str):
            return False
        unterschrift = base64.b64decode(siegel, validate=True)
    except Exception:
        return False
    for k in schluessel:
        try:
            oeffentlich = Ed25519PublicKey.from_public_bytes(base64.b64decode(k, validate=True))
            oeffentlich.verify(unterschrift, nachricht)
            return True
        except Exception:
            continue
    return False


def pruefen(signal, eigene_id, zeitrahmen, schluessel, jetzt=None):
    if not isinstance(signal, dict) or signal.get("ok") is not True or not signal.get("richtung"):
        return "kein_signal"
    zr = signal.get("zeitrahmen")
    if signal.get("einstellung") != eigene_id or ("" if zr is None else str(zr)) != str(zeitrahmen):
        return "fremde_einstellung"
    if not siegel_echt(signal, schluessel):
        return "siegel"
    schritt = minuten(zeitrahmen) * 60000
    kerze = _ganzzahl(signal.get("kerzenschluss_ms") or 0)
    if jetzt is None:
        jetzt = int(time.time() * 1000)
    if kerze % schritt != 0 or kerze > jetzt or jetzt - kerze > HOECHSTENS_ALT_MS:
        return "zeitpunkt"
    return None

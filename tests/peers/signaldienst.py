"""Stand-in of one Zelkor·Signal server: registration and sealed signals.

Each server seals with an Ed25519 key of its own (made per test); the bots
are given the public keys through their test seam."""

import base64
import hashlib
import json

from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey

from stellvertreter import Antwort, Stellvertreter

SIEGEL_TAG = "ZSG1"


def neuer_schluessel():
    return Ed25519PrivateKey.generate()


def oeffentlich_b64(privat):
    roh = privat.public_key().public_bytes(serialization.Encoding.Raw, serialization.PublicFormat.Raw)
    return base64.b64encode(roh).decode("ascii")


def einstellung_id(symbol, zeitrahmen, eingaben):
    text = json.dumps([str(symbol).upper(), str(zeitrahmen), [float(x) for x in eingaben]])
    return hashlib.sha256(text.encode("utf-8")).hexdigest()[:24]


def versiegeln(privat, signal):
    nachricht = "|".join([SIEGEL_TAG, signal["einstellung"], signal["symbol"], str(signal["zeitrahmen"]),
                          str(int(signal["kerzenschluss_ms"])), signal["richtung"]])
    return base64.b64encode(privat.sign(nachricht.encode("utf-8"))).decode("ascii")


class SignalServer(Stellvertreter):
    def __init__(self, schluessel=None, zugang=("test-zugang",), **kw):
        super().__init__(**kw)
        self.schluessel = schluessel or neuer_schluessel()
        self.zugang = set(zugang)
        self.bekannt = {}   # setting id → registration
        self.signale = {}   # setting id → signal reply
        self.status = None  # when set: every request answers this HTTP status
        self.route("*", "*", lambda anfrage: Antwort(*self._anfrage(anfrage)))

    def gesehen(self, pfad):
        with self._sperre:
            return [a for a in self.anfragen if a.pfad == pfad]

    @property
    def oeffentlich(self):
        return oeffentlich_b64(self.schluessel)

    def vergessen(self):
        """As after a restart of the service: no setting is known any more."""
        self.bekannt.clear()

    def veroeffentlichen(self, einstellung, symbol, zeitrahmen, kerzenschluss_ms, richtung, siegel_von=None):
        signal = {"ok": True, "einstellung": einstellung, "symbol": symbol, "zeitrahmen": zeitrahmen,
                  "kerzenschluss_ms": kerzenschluss_ms, "richtung": richtung}
        signal["siegel"] = versiegeln(siegel_von or self.schluessel, signal)
        self.signale[einstellung] = signal
        return signal

    def _anfrage(self, anfrage):
        if self.status:
            return self.status, {"ok": False}
        try:
            daten = anfrage.json()
        except ValueError:
            return 400, {"ok": False}
        if daten.get("key") not in self.zugang:
            return 403, {"ok": False, "text": "Zugang unbekannt"}
        if anfrage.pfad == "/v1/anmelden":
            kennung = einstellung_id(daten["symbol"], daten["zeitrahmen"], daten["eingaben"])
            self.bekannt[kennung] = daten
            return 200, {"ok": True, "einstellung": kennung}
        if anfrage.pfad == "/v1/signal":
            kennung = daten.get("einstellung")
            if kennung not in self.bekannt:
                return 404, {"ok": False, "text": "Einstellung unbekannt"}
            return 200, self.signale.get(kennung, {"ok": False})
        return 404, {"ok": False}

"""Stand-in of the maker's scan service (Zelkor·Scan), the routes below
/scan/v1. Every run follows a script: the "/stand" replies in order (the last
one repeats), then "fertig" and the result of "/ergebnis". Single replies can
be replaced on demand (stall, dropped connection, HTML, refusals, …); every
raw request body is kept."""

import itertools
import json
import threading

from stellvertreter import Antwort, Stellvertreter

PRAEFIX = "/scan/v1"


def wartet(platz):
    return {"ok": True, "status": "wartet", "platz": platz}


def laeuft(stage="start", current=0, total=0, percent=0.0, best=None):
    f = {"stage": stage, "current": current, "total": total, "percent": percent}
    if best is not None:
        f["best_holdout_pf"] = best
    return {"ok": True, "status": "laeuft", "fortschritt": f}


FERTIG = {"ok": True, "status": "fertig"}


def ergebnis(accepted=True, pf=1.9, asset="BTCUSDT", **mehr):
    summary = {"asset": asset, "timeframe": "1h", "pf_holdout": pf,
               "parameters": {"linreg_length": 50, "ut_key": 2.0}}
    summary.update(mehr)
    return {"accepted": accepted, "summary": summary, "warnings": [], "gates": [], "duration_seconds": 12.5}


# What a reply may look like besides a good one.
def html(status=200):
    return Antwort(status, "<html><body>Wartung</body></html>", {"Content-Type": "text/html"})


def abgelehnt(text=None, ok=False, status=200):
    body = {"ok": ok}
    if text is not None:
        body["text"] = text
    return Antwort(status, body)


ABBRUCH = Antwort(abbrechen=True)


def haenger(sekunden):
    return Antwort(200, {"ok": True}, verzoegerung=sekunden)


class Lauf:
    def __init__(self, lauf, staende, ergebnis, platz):
        self.lauf = lauf
        self.staende = list(staende) or [FERTIG]
        self.ergebnis = ergebnis
        self.platz = platz
        self.gefragt = 0
        self.abgebrochen = False

    def stand(self, weiter=True):
        s = self.staende[min(self.gefragt, len(self.staende) - 1)]
        if weiter:
            self.gefragt += 1
        return s


class ZelkorScan(Stellvertreter):
    def __init__(self, **kw):
        super().__init__(**kw)
        self.laeufe = {}
        self._nummer = itertools.count(1)
        self._naechster = None
        self._stoerungen = {}   # endpoint → replies to give once each, in order
        self.letzter = None     # the reply of "/letzter"; default: the newest run
        self.gehalten = False   # every run repeats its current stand until let go
        self.kerzen = {"ok": True, "kerzen": []}
        self.trades = {"ok": True, "trades": [], "source": "engine", "currency": "USDT"}
        self._sperre_lauf = threading.Lock()
        self.route("*", "*", self._anfrage)

    # --- scripting -----------------------------------------------------------

    def naechster_lauf(self, staende, ergebnis=None, platz=1, lauf=None):
        """The script of the next run started with "/start"; `lauf` replaces
        the run id the service hands out (also a malformed one)."""
        self._naechster = (staende, ergebnis, platz, lauf)

    def lauf_anlegen(self, staende, ergebnis=None, platz=1):
        """A run that exists on the service without a "/start" of this test
        (started elsewhere, or before a restart)."""
        lauf = self._neue_id()
        self.laeufe[lauf] = Lauf(lauf, staende, ergebnis, platz)
        return lauf

    def stoeren(self, endpunkt, *antworten):
        """The next requests to `endpunkt` ("/stand", …) get these replies
        (an Antwort, or a JSON body sent with 200)."""
        with self._sperre:
            self._stoerungen.setdefault(endpunkt, []).extend(antworten)

    def koerper(self, endpunkt):
        """The raw bodies of every request to `endpunkt`, in order."""
        with self._sperre:
            return [a.koerper.decode("utf-8") for a in self.anfragen if a.pfad == PRAEFIX + endpunkt]

    def gefragt(self, endpunkt):
        return len(self.koerper(endpunkt))

    # --- serving ---------------------------------------------------------------

    def _neue_id(self):
        return "s" + format(next(self._nummer), "024x")

    def _anfrage(self, anfrage):
        if anfrage.methode != "POST" or not anfrage.pfad.startswith(PRAEFIX):
            return Antwort(404, {"ok": False, "text": "unbekannt"})
        endpunkt = anfrage.pfad[len(PRAEFIX):]
        with self._sperre:
            gestoert = self._stoerungen.get(endpunkt)
            if gestoert:
                a = gestoert.pop(0)
                return a if isinstance(a, Antwort) else Antwort(200, a)
        try:
            daten = json.loads(anfrage.koerper or b"null")
        except ValueError:
            return Antwort(400, {"ok": False, "text": "kein JSON"})
        with self._sperre_lauf:
            return self._beantworten(endpunkt, daten)

    def _beantworten(self, endpunkt, daten):
        if endpunkt == "/start":
            staende, erg, platz, lauf = self._naechster or ([FERTIG], ergebnis(), 1, None)
            self._naechster = None
            if lauf is None:
                lauf = self._neue_id()
                self.laeufe[lauf] = Lauf(lauf, staende, erg, platz)
                self.laeufe[lauf].auftrag = daten.get("auftrag")
            antwort = {"ok": True, "platz": platz}
            if lauf is not False:
                antwort["lauf"] = lauf
            return Antwort(200, antwort)
        if endpunkt == "/letzter":
            if self.letzter is not None:
                return Antwort(200, self.letzter)
            if not self.laeufe:
                return Antwort(200, {"ok": True})
            l = list(self.laeufe.values())[-1]
            return Antwort(200, {"ok": True, "lauf": l.lauf, "status": l.staende[-1].get("status", "laeuft"),
                                 "auftrag": getattr(l, "auftrag", None) or {}})
        if endpunkt == "/kerzen":
            return Antwort(200, self.kerzen)
        if endpunkt == "/trades":
            return Antwort(200, self.trades)
        l = self.laeufe.get(daten.get("lauf") if isinstance(daten, dict) else None)
        if l is None:
            return Antwort(404, {"ok": False, "text": "Lauf unbekannt."})
        if endpunkt == "/stand":
            return Antwort(200, l.stand(weiter=not self.gehalten))
        if endpunkt == "/ergebnis":
            body = {"ok": True}
            if l.ergebnis is not None:
                body["ergebnis"] = l.ergebnis
            return Antwort(200, body)
        if endpunkt == "/abbrechen":
            l.abgebrochen = True
            return Antwort(200, {"ok": True})
        return Antwort(404, {"ok": False, "text": "unbekannt"})

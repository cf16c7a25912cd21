"""Stand-in of the Hyperliquid exchange.

`/info` answers the public information requests in Hyperliquid's own form:
the market lists (meta, spotMeta, perpDexs), mids, account states, and the
account history the weekly check pages through (userFillsByTime at most 2000
and userFunding at most 500 per reply, oldest first, from startTime on;
userNonFundingLedgerUpdates, portfolio, candleSnapshot).

`/exchange` takes the signed actions of the SDK's wire format ("order",
"updateLeverage", "updateIsolatedMargin") and answers as the exchange does: a
request it accepts is {"status": "ok"}, and each order gets its own status,
"filled", "resting" or "error" with the exchange's words. Orders are checked
as the exchange checks them (size step, price precision, the $10 minimum, an
IOC limit that does not reach the mid price, reduce-only) and fill at the
mid price, moving one net position per coin.

A test scripts faults with `skript`: each entry is used by the next
/exchange action of its kind ("methode": market_open, market_close, order
(a trigger order), update_leverage, update_isolated_margin; absent: any) and
may hold "fuellung" (the filled share), "fehler" (that order's status is an
error with these words), "err" (the whole action is refused:
{"status": "err", "response": words}), "http" (answer that HTTP status, with
"koerper" as the body, default a JSON object without "code"), "roh" (answer
200 with this text, which is not JSON), "antwort" (answer this JSON),
"verzoegerung" (seconds before anything happens) and "verzoegerung_danach"
(seconds after the order took effect, before the answer).
`kontoart` is the account kind that userAbstraction answers.
`vortag` holds each coin's previous day price (prevDayPx of metaAndAssetCtxs).
`info_stoerung` maps an info type to {"http": status} or {"verzoegerung": s};
with "nach" the first that many requests of the type pass undisturbed, with
"anzahl" only that many requests are disturbed. `fuellung()` and `zahlung()`
make entries of the account's history (`fills`, `funding`).
"""

import json
import threading
import time
from decimal import Decimal

from stellvertreter import Antwort, Stellvertreter

SPOT_META = {
    "universe": [{"tokens": [1, 0], "name": "PURR/USDC", "index": 0, "isCanonical": True}],
    "tokens": [
        {"name": "USDC", "szDecimals": 8, "weiDecimals": 8, "index": 0, "isCanonical": True},
        {"name": "PURR", "szDecimals": 0, "weiDecimals": 5, "index": 1, "isCanonical": True},
    ],
}


def _text(zahl):
    return None if zahl is None else repr(float(zahl))


SEITE_FUELLUNGEN = 2000
SEITE_FINANZIERUNG = 500


def fuellung(zeit, tid, coin="ETH", seite="B", menge="0.5", preis="2500.0", start="0", gewinn="0.0", gebuehr="0.25",
             oid=None, richtung=None):
    """One fill as userFillsByTime lists it."""
    if richtung is None:
        richtung = "Open Long" if seite == "B" else "Close Long"
    return {"coin": coin, "px": preis, "sz": menge, "side": seite, "time": zeit, "startPosition": start,
            "dir": richtung, "closedPnl": gewinn, "hash": f"0x{tid:064x}", "oid": oid if oid is not None else tid,
            "crossed": True, "fee": gebuehr, "tid": tid, "feeToken": "USDC"}


def zahlung(zeit, coin="ETH", usdc="-0.0125", szi="0.5", rate="0.0000125"):
    """One funding payment as userFunding lists it."""
    return {"time": zeit, "hash": "0x" + "0" * 64,
            "delta": {"type": "funding", "coin": coin, "usdc": usdc, "szi": szi, "fundingRate": rate,
                      "nSamples": None}}


def _stellen(text):
    exponent = Decimal(text).normalize().as_tuple().exponent
    return max(0, -exponent)


def _gueltiger_preis(text, sz_decimals):
    # At most five significant digits (whole prices always pass) and at most
    # 6 - szDecimals decimals: the exchange's rule for perpetual prices.
    wert = Decimal(text).normalize()
    if wert == wert.to_integral_value():
        return True
    ziffern = len(wert.as_tuple().digits)
    return ziffern <= 5 and _stellen(text) <= 6 - sz_decimals


class HlBoerse(Stellvertreter):
    def __init__(self, **kw):
        super().__init__(**kw)
        self.mitten = {"": {"ETH": "2500.0", "BTC": "60000.0"}}
        self.universum = {"": [
            {"name": "ETH", "szDecimals": 4, "maxLeverage": 25},
            {"name": "BTC", "szDecimals": 5, "maxLeverage": 40},
        ]}
        self.weitere_boersen = []   # names of additional (HIP-3) exchanges, in perpDexs order
        self.positionen = {}        # coin → {"szi", "entry", "typ", "hebel", "marge", "liq"}
        self.spot = {"total": 0.0, "hold": 0.0}
        self.kontowert = 1000.0
        self.kontoart = "unifiedAccount"  # answer of userAbstraction
        self.abhebbar = 0.0
        self.fills = []             # the account's fills in Hyperliquid's form
        self.funding = []
        self.kontobuch = []         # userNonFundingLedgerUpdates entries
        self.portfolio = []
        self.kerzen = {}            # coin → [{"t", "o", "h", "l", "c"}]
        self.vortag = {}            # coin → previous day price (text)
        self.skript = []
        self.info_stoerung = {}
        self.ausloeser = []         # stop-loss trigger orders
        self.aktionen = []          # every /exchange action, in order
        self.hebel = {}             # coin → {"value", "is_cross"}
        self._im_flug = 0
        self.hoechstens_im_flug = 0
        self._zustand = threading.Lock()
        self._oid = 0
        self.route("*", "*", self._anfrage)

    # --- scripting helpers ---------------------------------------------------------

    def position_setzen(self, coin, szi, entry, typ="isolated", hebel=5, marge="auto", liq=None):
        self.positionen[coin] = {"szi": float(szi), "entry": float(entry), "typ": typ, "hebel": hebel,
                                 "marge": marge, "liq": liq}

    def szi(self, coin):
        pos = self.positionen.get(coin)
        return pos["szi"] if pos else 0.0

    def aktionen_von(self, methode):
        return [a for a in self.aktionen if a["methode"] == methode]

    def info_anfragen(self, art=None):
        return [a.json() for a in self.anfragen
                if a.pfad == "/info" and a.methode == "POST" and (art is None or (a.json() or {}).get("type") == art)]

    # --- markets --------------------------------------------------------------------

    def _dex(self, coin):
        return coin.split(":", 1)[0] if ":" in coin else ""

    def _mitte(self, coin):
        return float(self.mitten.get(self._dex(coin), {}).get(coin, 0) or 0)

    def _assets(self):
        # Asset numbers as the SDK counts them: the main exchange from 0, each
        # additional exchange from 110000 + 10000 per place in perpDexs.
        karte = {}
        for i, eintrag in enumerate(self.universum.get("", [])):
            karte[i] = eintrag
        for k, dex in enumerate(self.weitere_boersen):
            for i, eintrag in enumerate(self.universum.get(dex, [])):
                karte[110000 + k * 10000 + i] = eintrag
        return karte

    # --- requests ------------------------------------------------------------------

    def _anfrage(self, anfrage):
        # Browsers ask too (the control panel's prices): the exchange allows
        # every origin, after a preflight for the JSON body.
        if anfrage.methode == "OPTIONS":
            return Antwort(204, b"", {"Access-Control-Allow-Origin": "*", "Access-Control-Allow-Methods": "POST",
                                      "Access-Control-Allow-Headers": "Content-Type"})
        antwort = self._beantworten(anfrage)
        antwort.koepfe = {**antwort.koepfe, "Access-Control-Allow-Origin": "*"}
        return antwort

    def _beantworten(self, anfrage):
        if anfrage.methode != "POST":
            return Antwort(405, {"error": "method"})
        daten = anfrage.json()
        if anfrage.pfad == "/info":
            return self._info(daten)
        if anfrage.pfad == "/exchange":
            with self._zustand:
                self._im_flug += 1
                self.hoechstens_im_flug = max(self.hoechstens_im_flug, self._im_flug)
            try:
                return self._exchange(daten)
            finally:
                with self._zustand:
                    self._im_flug -= 1
        return Antwort(404, {"error": "unknown path"})

    def _position_form(self, coin, pos):
        mitte = self._mitte(coin)
        wert = abs(pos["szi"]) * mitte
        if pos["marge"] == "auto":
            marge = _text(abs(pos["szi"]) * pos["entry"] / max(1, pos["hebel"]))
        else:
            marge = pos["marge"]
        return {"type": "oneWay", "position": {
            "coin": coin,
            "szi": _text(pos["szi"]),
            "entryPx": _text(pos["entry"]),
            "positionValue": _text(wert),
            "unrealizedPnl": _text((mitte - pos["entry"]) * pos["szi"]),
            "marginUsed": marge,
            "liquidationPx": pos["liq"],
            "leverage": {"type": pos["typ"], "value": pos["hebel"]},
        }}

    def _seite(self, liste, start, ende, groesse):
        # From startTime on, oldest first, at most one page.
        auswahl = [e for e in sorted(liste, key=lambda e: e["time"])
                   if e["time"] >= start and (ende is None or e["time"] <= ende)]
        return auswahl[:groesse]

    def _stoerung(self, art):
        with self._zustand:
            stoerung = self.info_stoerung.get(art) or {}
            if stoerung.get("nach", 0) > 0:
                stoerung["nach"] -= 1
                return {}
            if "anzahl" in stoerung:
                if stoerung["anzahl"] <= 0:
                    return {}
                stoerung["anzahl"] -= 1
            return stoerung

    def _info(self, daten):
        art = daten.get("type")
        stoerung = self._stoerung(art)
        if stoerung.get("verzoegerung"):
            time.sleep(stoerung["verzoegerung"])
        if stoerung.get("http"):
            return Antwort(stoerung["http"], {"error": "gestört"})
        dex = daten.get("dex") or ""
        if art == "allMids":
            return Antwort(200, self.mitten.get(dex, {}))
        if art == "meta":
            return Antwort(200, {"universe": self.universum.get(dex, [])})
        if art == "metaAndAssetCtxs":
            universum = self.universum.get(dex, [])
            kontexte = [{"markPx": self.mitten.get(dex, {}).get(e["name"]), "prevDayPx": self.vortag.get(e["name"]),
                         "funding": "0.0000125", "openInterest": "100.0", "dayNtlVlm": "1000000.0"}
                        for e in universum]
            return Antwort(200, [{"universe": universum}, kontexte])
        if art == "spotMeta":
            return Antwort(200, SPOT_META)
        if art == "perpDexs":
            return Antwort(200, [None] + [{"name": n, "fullName": n.upper(), "deployer": "0x" + "00" * 20}
                                         for n in self.weitere_boersen])
        if art == "clearinghouseState":
            with self._zustand:
                positionen = [self._position_form(c, p) for c, p in self.positionen.items()
                              if self._dex(c) == dex and p["szi"] != 0]
            return Antwort(200, {"assetPositions": positionen,
                                 "marginSummary": {"accountValue": _text(self.kontowert)},
                                 "withdrawable": _text(self.abhebbar)})
        if art == "userAbstraction":
            # A JSON string, as the exchange answers it: plain text would not parse.
            return Antwort(200, json.dumps(self.kontoart).encode(), {"Content-Type": "application/json"})
        if art == "spotClearinghouseState":
            return Antwort(200, {"balances": [{"coin": "USDC", "total": _text(self.spot["total"]),
                                               "hold": _text(self.spot["hold"])}]})
        if art == "userFillsByTime":
            return Antwort(200, self._seite(self.fills, daten.get("startTime") or 0, daten.get("endTime"),
                                            SEITE_FUELLUNGEN))
        if art == "userFunding":
            return Antwort(200, self._seite(self.funding, daten.get("startTime") or 0, daten.get("endTime"),
                                            SEITE_FINANZIERUNG))
        if art == "userNonFundingLedgerUpdates":
            return Antwort(200, self._seite(self.kontobuch, daten.get("startTime") or 0, daten.get("endTime"),
                                            2000))
        if art == "portfolio":
            return Antwort(200, self.portfolio)
        if art == "candleSnapshot":
            req = daten.get("req") or {}
            kerzen = [k for k in self.kerzen.get(req.get("coin"), [])
                      if req.get("startTime", 0) <= k["t"] <= req.get("endTime", k["t"])]
            return Antwort(200, kerzen)
        return Antwort(422, "Failed to deserialize the JSON body into the target type")

    # --- actions -------------------------------------------------------------------

    def _lesbar(self, action):
        """The action as the SDK call that made it: (methode, args)."""
        art = action.get("type")
        assets = self._assets()

        def name(asset):
            return (assets.get(asset) or {}).get("name")

        if art == "updateLeverage":
            return "update_leverage", {"leverage": action["leverage"], "name": name(action["asset"]),
                                       "is_cross": action["isCross"]}
        if art == "updateIsolatedMargin":
            return "update_isolated_margin", {"amount": action["ntli"] / 1e6,
                                              "name": name(action["asset"])}
        if art == "order":
            o = action["orders"][0]
            t = dict(o["t"])
            if "trigger" in t:
                t["trigger"] = dict(t["trigger"], triggerPx=float(t["trigger"]["triggerPx"]))
                methode = "order"
            else:
                methode = "market_close" if o["r"] else "market_open"
            return methode, {"name": name(o["a"]), "is_buy": o["b"], "sz": float(o["s"]),
                             "limit_px": float(o["p"]), "order_type": t, "reduce_only": o["r"]}
        return art, {}

    def _skript_fuer(self, methode):
        with self._zustand:
            for i, eintrag in enumerate(self.skript):
                if eintrag.get("methode") in (None, methode):
                    return self.skript.pop(i)
        return {}

    def _exchange(self, daten):
        action = daten.get("action") or {}
        methode, args = self._lesbar(action)
        self.aktionen.append({"methode": methode, "args": args, "zeit": time.time(),
                              "vault": daten.get("vaultAddress"), "roh": action,
                              "signatur": daten.get("signature")})
        schritt = self._skript_fuer(methode)
        if schritt.get("verzoegerung"):
            time.sleep(schritt["verzoegerung"])
        if schritt.get("http"):
            return Antwort(schritt["http"], schritt.get("koerper", {"error": "gestört"}))
        if "roh" in schritt:
            return Antwort(200, schritt["roh"], {"Content-Type": "text/plain"})
        if "antwort" in schritt:
            return Antwort(200, schritt["antwort"])
        if schritt.get("err"):
            return Antwort(200, {"status": "err", "response": schritt["err"]})
        if action.get("type") == "order":
            antwort = self._auftraege(action, schritt)
        elif action.get("type") == "updateLeverage":
            antwort = self._update_leverage(args)
        elif action.get("type") == "updateIsolatedMargin":
            antwort = self._update_isolated_margin(args)
        else:
            antwort = {"status": "err", "response": "Unknown action"}
        if schritt.get("verzoegerung_danach"):
            time.sleep(schritt["verzoegerung_danach"])
        return Antwort(200, antwort)

    def _fuellen(self, coin, kaufen, menge):
        with self._zustand:
            pos = self.positionen.get(coin)
            preis = self._mitte(coin)
            vorher = pos["szi"] if pos else 0.0
            nachher = round(vorher + (menge if kaufen else -menge), 10)
            if pos is None:
                pos = self.positionen[coin] = {"szi": 0.0, "entry": preis, "typ": "isolated",
                                               "hebel": self.hebel.get(coin, {}).get("value", 1),
                                               "marge": "auto", "liq": None}
            if nachher == 0:
                del self.positionen[coin]
                return
            if vorher == 0 or (vorher > 0) != (nachher > 0):
                pos["entry"] = preis
            elif abs(nachher) > abs(vorher):
                pos["entry"] = (pos["entry"] * abs(vorher) + preis * menge) / abs(nachher)
            pos["szi"] = nachher
            h = self.hebel.get(coin)
            if h:
                pos["hebel"] = h["value"]
                pos["typ"] = "cross" if h["is_cross"] else "isolated"

    def _auftraege(self, action, schritt):
        assets = self._assets()
        status = []
        for o in action.get("orders", []):
            status.append(self._auftrag(o, assets, schritt))
        return {"status": "ok", "response": {"type": "order", "data": {"statuses": status}}}

    def _auftrag(self, o, assets, schritt):
        markt = assets.get(o["a"])
        if markt is None:
            return {"error": "Order has invalid asset."}
        if schritt.get("fehler"):
            return {"error": schritt["fehler"]}
        coin = markt["name"]
        asset_text = " asset=" + str(o["a"])
        if _stellen(o["s"]) > markt["szDecimals"]:
            return {"error": "Order has invalid size."}
        if not _gueltiger_preis(o["p"], markt["szDecimals"]):
            return {"error": "Order has invalid price."}
        menge, preis, mitte = float(o["s"]), float(o["p"]), self._mitte(coin)
        if menge <= 0:
            return {"error": "Order has zero size."}
        if "trigger" in o["t"]:
            self.ausloeser.append(self._lesbar({"type": "order", "orders": [o]})[1])
            self._oid += 1
            return {"resting": {"oid": self._oid}}
        if o["r"]:
            vorher = self.szi(coin)
            if vorher == 0 or (vorher > 0) == o["b"]:
                return {"error": "Reduce only order would increase position." + asset_text}
            menge = min(menge, abs(vorher))
        elif menge * mitte < 10:
            return {"error": "Order must have minimum value of $10." + asset_text}
        if (o["b"] and preis < mitte) or (not o["b"] and preis > mitte):
            return {"error": "Order could not immediately match against any resting orders." + asset_text}
        menge = round(menge * float(schritt.get("fuellung", 1.0)), 10)
        self._fuellen(coin, o["b"], menge)
        self._oid += 1
        return {"filled": {"totalSz": _text(menge), "avgPx": _text(mitte), "oid": self._oid}}

    def _update_leverage(self, args):
        markt = next((m for m in self._assets().values() if m["name"] == args["name"]), {})
        if args["leverage"] > markt.get("maxLeverage", 50):
            return {"status": "err", "response": "Invalid leverage value"}
        if args["is_cross"] and markt.get("onlyIsolated"):
            return {"status": "err", "response": "Cross margin is not allowed for this asset."}
        self.hebel[args["name"]] = {"value": args["leverage"], "is_cross": args["is_cross"]}
        return {"status": "ok", "response": {"type": "default"}}

    def _update_isolated_margin(self, args):
        pos = self.positionen.get(args["name"])
        if not pos:
            return {"status": "err", "response": "Cannot update margin of empty position."}
        if pos["marge"] != "auto" and pos["marge"] is not None:
            pos["marge"] = _text(float(pos["marge"]) + float(args["amount"]))
        return {"status": "ok", "response": {"type": "default"}}

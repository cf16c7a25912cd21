"""An installation written from the file format alone, beside the
application's own: it reads and writes the sync file with the plain read and
write scripts (compare-and-swap under the folder's lock, no copy of the last
good file), lists no device, never drops an entry, stamps every change with
its own clock and lets the later stamp (on a tie the file's) win. Its state is
a map from entry key to value; it takes over only the kinds an installation
applies and turns every other key it has agreed on into a tombstone, as a
snapshot that never holds such a key does."""
import base64
import hashlib
import hmac
import json
import os
import subprocess
import threading
import time

from cryptography.hazmat.primitives.ciphers.aead import AESGCM

ARTEN = {"konto", "geheimnis", "einstellung", "bot", "merker", "analyse"}

LESEN = """f={}
if [ -f "$f" ]; then printf 'HASH %s\\n' "$(sha256sum "$f" | cut -d' ' -f1)"; base64 -w0 "$f"; echo; else echo 'HASH leer'; fi
"""

SCHREIBEN = """set -e
d={}
f={}
mkdir -p "$d"
chmod 700 "$d"
exec 9>"$d/.sperre"
flock -w 20 9
if [ -f "$f" ]; then jetzt=$(sha256sum "$f" | cut -d' ' -f1); else jetzt=leer; fi
if [ "$jetzt" != "{}" ]; then echo GEAENDERT; exit 0; fi
base64 -d > "$f.neu" <<'ZELKOR_STAND_ENDE'
{}ZELKOR_STAND_ENDE
chmod 600 "$f.neu"
mv "$f.neu" "$f"
echo GESCHRIEBEN
"""


def _fuellen(vorlage, *werte):
    teile = vorlage.split("{}")
    assert len(teile) == len(werte) + 1
    return "".join(t + w for t, w in zip(teile, list(werte) + [""]))


def _kompakt(wert):
    return json.dumps(wert, ensure_ascii=False, separators=(",", ":"))


class Treu:
    """Quacks like conftest.Geraet for the calls the model test makes."""

    treu = True

    def __init__(self, name, ordner, server_wurzel, geheimnis_b64):
        self.name = name
        self.ordner = ordner
        self.ordner.mkdir(parents=True, exist_ok=True)
        self.verzeichnis = server_wurzel / "opt/zelkor-bots/abgleich"
        self.geheimnis = base64.b64decode(geheimnis_b64)
        self.werte = {}  # entry key -> JSON value
        self.index = {}  # entry key -> (fingerprint, t)
        self.sperre = threading.Lock()
        self.zaehler = 0
        self.kern = self  # for the log the model test prints on failure

    def protokoll(self):
        return ""

    def uhr(self, versatz_ms):
        """Its stamps follow its own clock only; a clock set back would lose
        its changes by design, so the model keeps this clock right."""

    # ------------------------------------------------------------ the file

    def _skript(self, text):
        r = subprocess.run(["bash", "-c", text], capture_output=True, text=True, timeout=120)
        return r.stdout

    def _lesen(self):
        aus = self._skript(_fuellen(LESEN, str(self.verzeichnis / "stand.bin"))).splitlines()
        if not aus or not aus[0].startswith("HASH "):
            raise RuntimeError(f"Antwort: {aus!r}")
        h = aus[0][5:].strip()
        if h == "leer":
            return h, {}
        roh = base64.b64decode(aus[1].strip() if len(aus) > 1 else "")
        klar = AESGCM(self.geheimnis).decrypt(roh[:12], roh[12:], None)
        karte = json.loads(klar)
        return h, {k: (e["t"], e.get("v")) for k, e in karte.items()}

    def _schreiben(self, h, karte):
        text = _kompakt({k: {"t": t, "v": v} for k, (t, v) in sorted(karte.items(), key=lambda x: x[0].encode())})
        nonce = os.urandom(12)
        roh = nonce + AESGCM(self.geheimnis).encrypt(nonce, text.encode(), None)
        b64 = base64.b64encode(roh).decode()
        zeilen = "".join(b64[i:i + 76] + "\n" for i in range(0, len(b64), 76))
        aus = self._skript(_fuellen(SCHREIBEN, str(self.verzeichnis), str(self.verzeichnis / "stand.bin"), h, zeilen))
        if "GESCHRIEBEN" in aus:
            return True
        if "GEAENDERT" in aus:
            return False
        raise RuntimeError(f"Stand ließ sich nicht schreiben: {aus!r}")

    def _fp(self, wert):
        return hmac.new(self.geheimnis, _kompakt(wert).encode(), hashlib.sha256).hexdigest()[:32]

    # ------------------------------------------------------------ one run

    def _lauf(self):
        for _ in range(3):
            h, entfernt = self._lesen()
            jetzt = time.time_ns() // 1_000_000
            lokal = {}
            for k, v in self.werte.items():
                i = self.index.get(k)
                lokal[k] = (i[1] if i and i[0] == self._fp(v) else jetzt, v)
            for k, (fp, t) in self.index.items():
                if k not in self.werte:
                    lokal[k] = (t if fp == self._fp(None) else jetzt, None)
            zusammen = dict(entfernt)
            for k in sorted(lokal):
                if k not in zusammen or zusammen[k][0] < lokal[k][0]:
                    zusammen[k] = lokal[k]
            uebernommen = [k for k in sorted(zusammen) if lokal.get(k) != zusammen[k]]
            for k in uebernommen:
                t, v = zusammen[k]
                if k.split(":", 1)[0] not in ARTEN:
                    continue
                if v is None:
                    self.werte.pop(k, None)
                else:
                    self.werte[k] = v
            if zusammen != entfernt and not self._schreiben(h, zusammen):
                continue
            self.index = {k: (self._fp(v), t) for k, (t, v) in zusammen.items()}
            return {"gekoppelt": True, "uebernommen": len(uebernommen), "zuletzt": jetzt}
        raise RuntimeError("Der Stand auf dem Server änderte sich dreimal hintereinander.")

    # ------------------------------------------------------------ the calls

    def rufe(self, befehl, args=None, timeout=None):
        args = args or {}
        with self.sperre:
            try:
                return {"ok": self._befehl(befehl, args)}
            except RuntimeError as e:
                return {"fehler": str(e)}

    def _befehl(self, befehl, args):
        if befehl == "abgleich_jetzt":
            return self._lauf()
        if befehl == "set_setting":
            self.werte["einstellung:" + args["key"]] = args["value"]
        elif befehl == "get_setting":
            return self.werte.get("einstellung:" + args["key"])
        elif befehl == "store_credential":
            self.werte["geheimnis:" + args["key"]] = args["value"]
        elif befehl == "remove_credential":
            self.werte.pop("geheimnis:" + args["key"], None)
        elif befehl == "hl_account_list":
            return [{"id": k.split(":", 1)[1], "name": v.get("name")}
                    for k, v in sorted(self.werte.items()) if k.startswith("konto:") and isinstance(v, dict)]
        elif befehl == "hl_account_add":
            self.zaehler += 1
            kid = f"treu{self.zaehler}"
            self.werte["konto:" + kid] = {"id": kid, "name": args["name"]}
            return kid
        elif befehl == "hl_account_rename":
            alt = self.werte.get("konto:" + args["id"])
            if not isinstance(alt, dict):
                raise RuntimeError("Konto nicht gefunden")
            self.werte["konto:" + args["id"]] = {**alt, "name": args["name"]}
        elif befehl == "hl_account_remove":
            self.werte.pop("konto:" + args["id"], None)
        else:
            raise RuntimeError(f"unbekannt: {befehl}")
        return None

    def ok(self, befehl, args=None, timeout=None):
        antwort = self.rufe(befehl, args)
        assert "ok" in antwort, f"{self.name} {befehl}: {antwort}"
        return antwort["ok"]

    def geheim(self, key):
        return self.werte.get("geheimnis:" + key)

    def nach_abbruch(self, antwort):
        pass

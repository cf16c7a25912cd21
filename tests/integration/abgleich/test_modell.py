"""Three installations sync through the real runner, sshd and server scripts
while random operations and faults run: settings, secrets and accounts set,
deleted and renamed; clocks set back and ahead; the read or the write
refused; the connection cut after the write landed or in the middle of the
script; a crash between applying and recording; two installations syncing
at the same time, beside their own background syncs.

After the faults stop and two quiet rounds, the three hold the same state;
every key holds a value that was written to it; and a change that causally
follows every other change of its key (its installation had synced after
each of them had reached the server) is the one that holds.

A fourth installation written from the file format alone (treues_geraet.py:
it lists no device and drops no entry) changes and syncs beside them on a
random stream of its own; its deletions must stay deleted and its values
must reach the others. As it stamps a change with its own clock only, a
change of its is not held to the causal check (a clock ahead elsewhere may
outrank it), but every value it ends with was written.

A fixed seed and a modest number of steps in CI; a longer soak with
ZELKOR_ABGLEICH_SCHRITTE=500 (and ZELKOR_ABGLEICH_SAAT=…)."""
import os
import random
import threading
import time
from collections import defaultdict
from dataclasses import dataclass

from conftest import neues_geheimnis, schluessel_uebernehmen, server_zugang
from treues_geraet import Treu

SCHRITTE = int(os.environ.get("ZELKOR_ABGLEICH_SCHRITTE", "40"))
SAAT = int(os.environ.get("ZELKOR_ABGLEICH_SAAT", "2312"))
TREU_SAAT = int(os.environ.get("ZELKOR_ABGLEICH_TREU_SAAT", "1"))

EINSTELLUNGEN = {
    "language": ["de", "en", "fr", "it", "es", "pt", "ru", "tr", "zh"],
    "claude_model": ["haiku", "sonnet", "opus"],
    "direction_colors": ["klassisch", "invertiert", "eigen"],
}
GEHEIMNISSE = ["telegram_token", "vps_control_secret"]
STOERUNGEN = ["lesen", "schreiben", "schnitt", "halb", "absturz"]
UHREN = [-3 * 3600_000, -600_000, 0, 3600_000, 86400_000]


@dataclass
class Aenderung:
    geraet: str
    wert: object
    vorher: float  # before the call
    nachher: float  # after its answer


class Modell:
    """What the test did and which syncs it saw succeed."""

    def __init__(self, ohne_uhrschutz=()):
        self.ohne_uhrschutz = set(ohne_uhrschutz)
        self.aenderungen = defaultdict(list)
        self.laeufe = defaultdict(list)
        self.protokoll = []

    def aendern(self, geraet, key, wert, vorher):
        self.aenderungen[key].append(Aenderung(geraet, wert, vorher, time.monotonic()))
        self.protokoll.append(f"{geraet}: {key} = {wert!r}")

    def lauf(self, geraet, start, ende):
        self.laeufe[geraet].append((start, ende))

    def angekommen(self, a):
        """When the change had surely reached the server: the end of its
        installation's first successful sync that began after it."""
        return min((e for s, e in self.laeufe[a.geraet] if s > a.nachher), default=None)

    def folgt(self, spaeter, frueher):
        if spaeter.geraet == frueher.geraet:
            return spaeter.vorher > frueher.nachher
        da = self.angekommen(frueher)
        return da is not None and any(s > da and e < spaeter.vorher for s, e in self.laeufe[spaeter.geraet])

    def pruefen(self, zustand, anfang):
        """Answers how many keys had a causally last change, and how many
        keys had a change held to that check."""
        belegt = 0
        geprueft = 0
        for key, liste in self.aenderungen.items():
            endwert = zustand.get(key)
            erlaubt = [anfang.get(key)] + [a.wert for a in liste]
            assert endwert in erlaubt, f"{key}: {endwert!r} wurde nie geschrieben ({erlaubt})"
            geprueft += any(a.geraet not in self.ohne_uhrschutz for a in liste)
            for a in liste:
                if a.geraet in self.ohne_uhrschutz:
                    continue
                if all(self.folgt(a, o) for o in liste if o is not a):
                    assert endwert == a.wert, f"{key}: {a} ging verloren, es gilt {endwert!r}"
                    belegt += 1
        return belegt, geprueft


def zustand(g):
    z = {}
    for key in EINSTELLUNGEN:
        z["einstellung:" + key] = g.ok("get_setting", {"key": key}) or None
    for key in GEHEIMNISSE:
        z["geheimnis:" + key] = g.geheim(key)
    for konto in g.ok("hl_account_list"):
        z["konto:" + konto["id"]] = konto["name"]
    return z


class Lauf:
    def __init__(self, geraete, modell, rng):
        self.geraete = geraete
        self.modell = modell
        self.rng = rng
        self.zaehler = 0
        self.naechste_stoerungen = []
        # Installations with changes not yet synced: a fault of the write
        # hits only a run that writes.
        self.offen = set()
        self.getroffen = set()

    def abgleichen(self, g, stoerung=None):
        if getattr(g, "treu", False):
            stoerung = None  # its scripts run without the faulty ssh
        if stoerung == "absturz":
            g.absturz_vormerken()
        elif stoerung:
            g.stoerung(stoerung)
        start = time.monotonic()
        antwort = g.rufe("abgleich_jetzt", timeout=400)
        ende = time.monotonic()
        # A fault is used up when it hit a run (this one or a background run
        # that came first); one that no run reached must not hit a later call.
        if stoerung and not (g.ordner / ("absturz" if stoerung == "absturz" else "fehler")).exists():
            self.getroffen.add(stoerung)
        elif stoerung:
            self.naechste_stoerungen.append(stoerung)  # tried again at the next chance
        for datei in ("absturz", "fehler"):
            (g.ordner / datei).unlink(missing_ok=True)
        if "ok" in antwort:
            self.modell.lauf(g.name, start, ende)
            self.offen.discard(g.name)
        g.nach_abbruch(antwort)
        self.modell.protokoll.append(f"{g.name}: abgleich {stoerung or ''} → {antwort}")
        return "ok" in antwort

    def aendern(self, g, befehl, args, key, wert):
        vorher = time.monotonic()
        antwort = g.rufe(befehl, args)
        if "ok" in antwort:
            self.modell.aendern(g.name, key, wert, vorher)
            self.offen.add(g.name)
            return antwort["ok"]
        g.nach_abbruch(antwort)
        self.modell.protokoll.append(f"{g.name}: {befehl} {args} → {antwort}")
        return None

    def schritt(self):
        self.handeln(self.rng.choice(self.geraete), self.rng)

    def handeln(self, g, rng):
        art = rng.random()
        if art < 0.28:
            key = rng.choice(list(EINSTELLUNGEN))
            wert = rng.choice(EINSTELLUNGEN[key])
            self.aendern(g, "set_setting", {"key": key, "value": wert}, "einstellung:" + key, wert)
        elif art < 0.42:
            key = rng.choice(GEHEIMNISSE)
            if rng.random() < 0.3:
                self.aendern(g, "remove_credential", {"key": key}, "geheimnis:" + key, None)
            else:
                self.zaehler += 1
                wert = f"wert-{self.zaehler}"
                self.aendern(g, "store_credential", {"key": key, "value": wert}, "geheimnis:" + key, wert)
        elif art < 0.56:
            liste = g.rufe("hl_account_list")
            if "ok" not in liste:
                g.nach_abbruch(liste)
                return
            konten = [k["id"] for k in liste["ok"]]
            wahl = rng.random()
            self.zaehler += 1
            if wahl < 0.4 or not konten:
                name = f"Konto {self.zaehler}"
                vorher = time.monotonic()
                antwort = g.rufe("hl_account_add", {"name": name})
                if "ok" in antwort:
                    self.modell.aendern(g.name, "konto:" + antwort["ok"], name, vorher)
                    self.offen.add(g.name)
                else:
                    g.nach_abbruch(antwort)
            elif wahl < 0.75:
                kid, name = rng.choice(konten), f"Umbenannt {self.zaehler}"
                self.aendern(g, "hl_account_rename", {"id": kid, "name": name}, "konto:" + kid, name)
            else:
                kid = rng.choice(konten)
                self.aendern(g, "hl_account_remove", {"id": kid}, "konto:" + kid, None)
        elif art < 0.85:
            stoerung = None
            if not getattr(g, "treu", False) and rng.random() < 0.6:
                # Every kind in turn, in an order of the seed's.
                if not self.naechste_stoerungen:
                    self.naechste_stoerungen = rng.sample(STOERUNGEN, len(STOERUNGEN))
                stoerung = self.naechste_stoerungen.pop()
                offen = [x for x in self.geraete if x.name in self.offen]
                if stoerung in ("schreiben", "schnitt", "halb"):
                    if offen:
                        g = rng.choice(offen)
                    # A background run may have sent what was open: a fresh
                    # change makes sure this run writes.
                    self.zaehler += 1
                    key = rng.choice(GEHEIMNISSE)
                    self.aendern(g, "store_credential", {"key": key, "value": f"wert-{self.zaehler}"},
                                 "geheimnis:" + key, f"wert-{self.zaehler}")
            self.abgleichen(g, stoerung)
        elif art < 0.93:
            # Two installations at the same time: one of them finds the file
            # changed under it.
            a, b = rng.sample(self.geraete, 2)
            faeden = [threading.Thread(target=self.abgleichen, args=(x,)) for x in (a, b)]
            for f in faeden:
                f.start()
            for f in faeden:
                f.join()
        else:
            versatz = rng.choice(UHREN)
            g.uhr(versatz)
            self.modell.protokoll.append(f"{g.name}: Uhr {versatz:+} ms")


def test_drei_geraete_unter_stoerungen(server, geraete, tmp_path):
    a, b, c = geraete("a"), geraete("b"), geraete("c")
    server_zugang(a, server)
    geheimnis = neues_geheimnis()
    for g in (b, c):
        schluessel_uebernehmen(a, g)
    for g in (a, b, c):
        g.speichere("abgleich_geheimnis", geheimnis)
    d = Treu("d", tmp_path / "d", server.wurzel, geheimnis)
    modell = Modell(ohne_uhrschutz={"d"})
    lauf = Lauf([a, b, c], modell, random.Random(SAAT))
    treu_rng = random.Random(SAAT + TREU_SAAT)
    for _ in range(2):
        for g in (a, b, c, d):
            assert lauf.abgleichen(g)
    anfang = zustand(a)
    assert zustand(b) == anfang and zustand(c) == anfang and zustand(d) == anfang

    try:
        for _ in range(SCHRITTE):
            lauf.schritt()
            if treu_rng.random() < 0.3:
                # Its change reaches the file at once, so that later changes
                # elsewhere follow it.
                lauf.handeln(d, treu_rng)
                assert lauf.abgleichen(d)

        # The faults stop; two quiet rounds.
        for g in (a, b, c):
            for datei in ("absturz", "fehler"):
                (g.ordner / datei).unlink(missing_ok=True)
        for _ in range(2):
            for g in (a, b, c, d):
                assert lauf.abgleichen(g) or lauf.abgleichen(g), g.kern.protokoll()[-4000:]

        ende = {g.name: zustand(g) for g in (a, b, c, d)}
        assert ende["a"] == ende["b"] == ende["c"] == ende["d"], ende
        belegt, geprueft = modell.pruefen(ende["a"], anfang)
        modell.protokoll.append(f"{belegt} von {geprueft} Schlüsseln mit einer kausal letzten Änderung")
        # The check has teeth: most keys end with such a change.
        assert belegt * 2 >= geprueft
    except AssertionError:
        print(f"Saat {SAAT}, {SCHRITTE} Schritte:")
        print("\n".join(modell.protokoll))
        raise

    # Shown with -s, and by pytest when a check below fails.
    print("\n".join(modell.protokoll))
    # Each kind of fault hit a run at least once (the CI seed is one where
    # every kind meets a run it fits; a long soak meets them all anyway).
    if SAAT == 2312 or SCHRITTE >= 150:
        assert lauf.getroffen == set(STOERUNGEN), lauf.getroffen


def test_loeschung_bleibt_auch_fuer_ein_geraet_nach_dem_dateiformat(server, geraete, tmp_path):
    """A deletion made while a device written from the file format alone
    stays away is still in the file when it syncs again: it takes the
    deletion over instead of writing the old value back."""
    a, b = geraete("a"), geraete("b")
    server_zugang(a, server)
    schluessel_uebernehmen(a, b)
    geheimnis = neues_geheimnis()
    for g in (a, b):
        g.speichere("abgleich_geheimnis", geheimnis)
    d = Treu("d", tmp_path / "d", server.wurzel, geheimnis)

    a.ok("store_credential", {"key": "telegram_token", "value": "123:alt"})
    for g in (a, b, d, a, b):
        assert "ok" in g.rufe("abgleich_jetzt", timeout=400)
    assert d.geheim("telegram_token") == "123:alt" and b.geheim("telegram_token") == "123:alt"

    a.ok("remove_credential", {"key": "telegram_token"})
    for g in (a, b, a, b, a):
        assert "ok" in g.rufe("abgleich_jetzt", timeout=400)
    assert not b.geheim("telegram_token")

    for g in (d, a, b, d):
        assert "ok" in g.rufe("abgleich_jetzt", timeout=400)
    assert d.geheim("telegram_token") is None
    assert not a.geheim("telegram_token") and not b.geheim("telegram_token")

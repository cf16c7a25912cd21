"""The stand-ins of the scan subsystem as one process for the page tests:
the scan service, Binance's candles and the update server, HTTPS under a
test root made here. The first line on stdout is a JSON object with their
addresses and the root's file; then every line on stdin is one JSON
command, answered by one JSON line (see BEFEHLE)."""

import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

from binance_kerzen import BinanceKerzen  # noqa: E402
from stellvertreter import Antwort, Stellvertreter, befehlsschleife  # noqa: E402
from zelkor_scan import ZelkorScan  # noqa: E402
from zertifikate import TestCA  # noqa: E402


def antwort_aus(a):
    """A JSON body (sent with 200), or {"status", "koerper", "verzoegerung", "abbrechen"}."""
    if isinstance(a, dict) and "status" in a and ("koerper" in a or "abbrechen" in a):
        return Antwort(a["status"], a.get("koerper", b""), verzoegerung=a.get("verzoegerung", 0.0),
                       abbrechen=a.get("abbrechen", False))
    return Antwort(200, a)


def main():
    with tempfile.TemporaryDirectory(prefix="zelkor-scan-dienste-") as ordner:
        laufen(TestCA(Path(ordner)))


def laufen(ca):
    scan = ZelkorScan(zertifikat=ca.blatt())
    binance = BinanceKerzen(zertifikat=ca.blatt())
    update = Stellvertreter(zertifikat=ca.blatt())
    update.route("GET", "/updates/maerkte.json", Antwort(200, {"stand": "test", "boersen": {}}))

    befehle = {
        "naechster_lauf": lambda d: scan.naechster_lauf(d.get("staende", []), d.get("ergebnis"), d.get("platz", 1)),
        "lauf_anlegen": lambda d: scan.lauf_anlegen(d.get("staende", []), d.get("ergebnis"), d.get("platz", 1)),
        "stoeren": lambda d: scan.stoeren(d["endpunkt"], *[antwort_aus(a) for a in d["antworten"]]),
        "kerzen": lambda d: setattr(scan, "kerzen", d["antwort"]),
        "trades": lambda d: setattr(scan, "trades", d["antwort"]),
        "letzter": lambda d: setattr(scan, "letzter", d.get("antwort")),
        "halten": lambda d: setattr(scan, "gehalten", d.get("an", True)),
        "koerper": lambda d: scan.koerper(d["endpunkt"]),
        "binance_seit": lambda d: setattr(binance, "seit", d.get("seit")),
        "binance_stoeren": lambda d: binance.stoeren(*[antwort_aus(a) for a in d["antworten"]]),
        "binance_fragen": lambda d: binance.fragen(),
        "maerkte": lambda d: update.route("GET", "/updates/maerkte.json", antwort_aus(d["antwort"])),
    }

    with scan, binance, update:
        befehlsschleife({"scan": scan.basis, "binance": binance.basis, "update": update.basis,
                         "wurzel": str(ca.cert)}, befehle)


if __name__ == "__main__":
    main()

"""The stand-ins of the morning briefing as one process for the page tests:
the market-data services, the exchange and the assistant vendor, HTTPS under
a test root made here. The first line on stdout is a JSON object with their
addresses and the root's file; then every line on stdin is one JSON command,
answered by one JSON line (see befehle)."""

import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

from anthropic_api import AnthropicApi  # noqa: E402
from hl_boerse import HlBoerse  # noqa: E402
from marktdaten import Marktdaten, chart_meta  # noqa: E402
from stellvertreter import Antwort, befehlsschleife  # noqa: E402
from zertifikate import TestCA  # noqa: E402


def main():
    with tempfile.TemporaryDirectory(prefix="zelkor-briefing-dienste-") as ordner:
        laufen(TestCA(Path(ordner)))


def laufen(ca):
    markt = Marktdaten(zertifikat=ca.blatt())
    boerse = HlBoerse(zertifikat=ca.blatt())
    api = AnthropicApi(zertifikat=ca.blatt())
    markt.fmp_schluessel = {"fmp-test"}
    markt.kurse = {"SPY": chart_meta(5873.123456, 5847.0), "QQQ": chart_meta(20875.5, 20990.25),
                   "^DJI": chart_meta(43850.2, 43700.0), "^VIX": chart_meta(14.32, 15.01),
                   "EURUSD=X": chart_meta(1.08456, 1.0851), "BTC-USD": chart_meta(64000.5, 63010.0),
                   "GC=F": chart_meta(2650.4, 2641.0), "MSFT": chart_meta(445.12, 440.0)}
    markt.news = [{"title": "Notenbank hält die Zinsen <b>stabil</b>", "site": "Reuters",
                   "publishedDate": "2026-12-16 06:45:12"},
                  {"title": "Ölpreis steigt nach Lagerdaten", "site": "Bloomberg", "publishedDate": "2026-12-16 05:30:00"}]
    markt.termine = []
    befehle = {
        # The assistant's next answer text, or {"status": …} for a refusal.
        "einordnung": lambda d: setattr(api, "antwort", [{"type": "text", "text": d["text"]}] if "text" in d
                                        else Antwort(d["status"], d.get("koerper", {}))),
        "kurse": lambda d: setattr(markt, "kurse", {s: chart_meta(*w) for s, w in d["kurse"].items()}),
        "fragen": lambda d: [a.pfad.split("?")[0] for a in markt.anfragen],
    }
    with markt, boerse, api:
        befehlsschleife({"markt": markt.basis, "boerse": boerse.basis, "api": api.basis, "wurzel": str(ca.cert)},
                        befehle)


if __name__ == "__main__":
    main()

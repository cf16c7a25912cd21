"""What the control panel page talks to, as a process of its own for the
page's end-to-end test: the stand-in bot server in plain HTTP on 127.0.0.1
(nginx on the test server terminates HTTPS in front of it, as on a real
server) and the exchange's information endpoint over HTTPS with a
certificate for its real names (the browser is pointed at it). It takes one
JSON command per line on standard input and answers one JSON line each on
standard output. The first line it prints is {"bots": <port>, "boerse": <port>}.

Commands:
  {"op": "bot", "slug": s, "werte": {...}}          add or replace a bot
  {"op": "setzen", "slug": s, "werte": {...}}       change a bot's status members
  {"op": "stoeren", "slug": s, "route": r, "antwort": a}
        a: {"status", "koerper", "verzoegerung"} as an answer, "trennen" to
        close the connection without any answer, null to lift the fault
  {"op": "gesehen", "slug": s, "route": r}          the requests of that route
  {"op": "mitten", "dex": d, "werte": {...}}        the exchange's mid prices
  {"op": "mitten_gefragt"}                          the bodies of the allMids requests
"""
import json
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

from bot_schnittstelle import BotServer  # noqa: E402
from hl_boerse import HlBoerse  # noqa: E402
from stellvertreter import stoerung  # noqa: E402
from zertifikate import TestCA  # noqa: E402

NAMEN = ("api.hyperliquid.xyz", "api.hyperliquid-testnet.xyz")


def main():
    with tempfile.TemporaryDirectory(prefix="zelkor-panel-gegenstellen-") as ordner:
        laufen(TestCA(Path(ordner)))


def laufen(ca):
    with BotServer() as bots, HlBoerse(zertifikat=ca.blatt(NAMEN)) as boerse:
        # A dropped connection is the test's intent, not an error to print.
        bots.server.handle_error = lambda *args: None
        print(json.dumps({"bots": bots.port, "boerse": boerse.port}), flush=True)
        for zeile in sys.stdin:
            if not zeile.strip():
                continue
            b = json.loads(zeile)
            op = b.get("op")
            antwort = {"ok": True}
            if op == "bot":
                bots.bot(b["slug"], **b.get("werte", {}))
            elif op == "setzen":
                with bots._sperre:
                    bots.bots[b["slug"]].update(b.get("werte", {}))
            elif op == "stoeren":
                bots.stoeren(b["slug"], b["route"], stoerung(b.get("antwort")))
            elif op == "gesehen":
                antwort = {"ok": [{"methode": a.methode, "pfad": a.pfad, "koepfe": a.koepfe,
                                   "koerper": a.koerper.decode("utf-8", "replace")}
                                  for a in bots.gesehen(b["slug"], b["route"])]}
            elif op == "mitten":
                boerse.mitten[b.get("dex", "")] = b.get("werte", {})
            elif op == "mitten_gefragt":
                antwort = {"ok": boerse.info_anfragen("allMids")}
            else:
                antwort = {"fehler": f"unbekannt: {op}"}
            print(json.dumps(antwort), flush=True)


if __name__ == "__main__":
    main()

"""The stand-in bot server as a process of its own, for tests written in
another language (the page's end-to-end tests): it serves HTTPS on
127.0.0.1 with a fresh self-signed certificate and takes one JSON command
per line on standard input, answering one JSON line each on standard
output. The first line it prints is {"basis": <base address>}.

Commands:
  {"op": "bot", "slug": s, "werte": {...}}          add or replace a bot
  {"op": "setzen", "slug": s, "werte": {...}}       change a bot's status members
  {"op": "stoeren", "slug": s, "route": r, "antwort": a}
        a: {"status", "koerper", "verzoegerung"} as an answer, "trennen" to
        close the connection without any answer, null to lift the fault
  {"op": "gesehen", "slug": s, "route": r}          the requests of that route
  {"op": "zertifikat_tauschen"}                     a new certificate from now on
"""
import json
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

from bot_schnittstelle import BotServer  # noqa: E402
from stellvertreter import stoerung  # noqa: E402
from zertifikate import selbst_signiert  # noqa: E402


def main():
    with tempfile.TemporaryDirectory(prefix="zelkor-botserver-") as ordner:
        laufen(Path(ordner))


def laufen(ordner):
    with BotServer(zertifikat=selbst_signiert(ordner)) as server:
        # A dropped connection is the test's intent, not an error to print.
        server.server.handle_error = lambda *args: None
        print(json.dumps({"basis": server.basis}), flush=True)
        for zeile in sys.stdin:
            if not zeile.strip():
                continue
            b = json.loads(zeile)
            op = b.get("op")
            antwort = {"ok": True}
            if op == "bot":
                server.bot(b["slug"], **b.get("werte", {}))
                antwort = {"ok": server.adresse(b["slug"])}
            elif op == "setzen":
                with server._sperre:
                    server.bots[b["slug"]].update(b.get("werte", {}))
            elif op == "stoeren":
                server.stoeren(b["slug"], b["route"], stoerung(b.get("antwort")))
            elif op == "gesehen":
                antwort = {"ok": [{"methode": a.methode, "pfad": a.pfad,
                                   "koerper": a.koerper.decode("utf-8", "replace")}
                                  for a in server.gesehen(b["slug"], b["route"])]}
            elif op == "zertifikat_tauschen":
                neu = selbst_signiert(ordner)
                server.server.socket.context.load_cert_chain(neu.cert, neu.key)
            else:
                antwort = {"fehler": f"unbekannt: {op}"}
            print(json.dumps(antwort), flush=True)


if __name__ == "__main__":
    main()

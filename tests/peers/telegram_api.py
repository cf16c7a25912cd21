"""Stand-in of the Telegram Bot API's sendMessage."""

import re
import time

from grundlage import Stellvertreter

_WEG = re.compile(r"^/bot(?P<token>[^/]+)/sendMessage$")


class Telegram(Stellvertreter):
    def __init__(self, **kw):
        super().__init__(**kw)
        self.nachrichten = []  # {"token", "chat_id", "text", "form"}
        self.status = 200
        self.verzoegerung = 0.0

    def behandle(self, anfrage):
        treffer = _WEG.match(anfrage.pfad)
        if anfrage.methode != "POST" or not treffer:
            return 404, {"ok": False, "description": "Not Found"}
        if "json" in (anfrage.kopf.get("Content-Type") or ""):
            daten = anfrage.json()
            form = "json"
        else:
            from urllib.parse import parse_qs
            daten = {k: v[0] for k, v in parse_qs(anfrage.koerper.decode("utf-8")).items()}
            form = "formular"
        if self.verzoegerung:
            time.sleep(self.verzoegerung)
        if self.status != 200:
            return self.status, {"ok": False, "description": "Bad Request: chat not found"}
        self.nachrichten.append({"token": treffer.group("token"), "chat_id": daten.get("chat_id"),
                                 "text": daten.get("text"), "form": form})
        return 200, {"ok": True, "result": {"message_id": len(self.nachrichten)}}

    @property
    def texte(self):
        return [n["text"] for n in self.nachrichten]

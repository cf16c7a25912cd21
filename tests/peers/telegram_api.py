"""Stand-in of the Telegram Bot API's sendMessage."""

import re
from urllib.parse import parse_qs

from stellvertreter import Antwort, Stellvertreter

_WEG = re.compile(r"^/bot(?P<token>[^/]+)/sendMessage$")


class Telegram(Stellvertreter):
    def __init__(self, **kw):
        super().__init__(**kw)
        self.nachrichten = []  # {"token", "chat_id", "text", "form"}
        self.status = 200
        self.verzoegerung = 0.0
        self.route("*", "*", self._anfrage)

    def _anfrage(self, anfrage):
        treffer = _WEG.match(anfrage.pfad)
        if anfrage.methode != "POST" or not treffer:
            return Antwort(404, {"ok": False, "description": "Not Found"})
        if "json" in (anfrage.koepfe.get("Content-Type") or ""):
            daten = anfrage.json()
            form = "json"
        else:
            daten = {k: v[0] for k, v in parse_qs(anfrage.koerper.decode("utf-8")).items()}
            form = "formular"
        if self.status != 200:
            return Antwort(self.status, {"ok": False, "description": "Bad Request: chat not found"},
                           verzoegerung=self.verzoegerung)
        self.nachrichten.append({"token": treffer.group("token"), "chat_id": daten.get("chat_id"),
                                 "text": daten.get("text"), "form": form})
        return Antwort(200, {"ok": True, "result": {"message_id": len(self.nachrichten)}},
                       verzoegerung=self.verzoegerung)

    @property
    def texte(self):
        return [n["text"] for n in self.nachrichten]

"""Base of the stand-in services: a small HTTP(S) server on 127.0.0.1 that
answers what a test scripts and records every request it receives."""

import json
import ssl
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


class Anfrage:
    def __init__(self, methode, pfad, kopf, koerper):
        self.methode = methode
        self.pfad = pfad
        self.kopf = kopf
        self.koerper = koerper
        self.zeit = time.time()

    def json(self):
        return json.loads(self.koerper.decode("utf-8"))


class Stellvertreter:
    """Subclasses answer in `behandle(anfrage)` with (status, JSON value) or
    (status, bytes, content type)."""

    def __init__(self, tls=None):
        self.anfragen = []
        self._sperre = threading.Lock()
        dienst = self

        class Handler(BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def _einmal(self):
                laenge = int(self.headers.get("Content-Length") or 0)
                koerper = self.rfile.read(laenge) if laenge else b""
                anfrage = Anfrage(self.command, self.path, dict(self.headers.items()), koerper)
                with dienst._sperre:
                    dienst.anfragen.append(anfrage)
                antwort = dienst.behandle(anfrage)
                status, inhalt = antwort[0], antwort[1]
                art = antwort[2] if len(antwort) > 2 else "application/json"
                if not isinstance(inhalt, bytes):
                    inhalt = json.dumps(inhalt).encode("utf-8")
                try:
                    self.send_response(status)
                    self.send_header("Content-Type", art)
                    self.send_header("Content-Length", str(len(inhalt)))
                    self.end_headers()
                    self.wfile.write(inhalt)
                except (BrokenPipeError, ConnectionResetError):
                    pass

            do_GET = _einmal
            do_POST = _einmal

            def log_message(self, *args):
                pass

        self._server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self._server.daemon_threads = True
        self.schema = "http"
        if tls:
            zert, schluessel = tls
            kontext = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            kontext.load_cert_chain(zert, schluessel)
            self._server.socket = kontext.wrap_socket(self._server.socket, server_side=True)
            self.schema = "https"
        self._faden = threading.Thread(target=self._server.serve_forever, kwargs={"poll_interval": 0.05},
                                       daemon=True)

    @property
    def adresse(self):
        return "%s://127.0.0.1:%d" % (self.schema, self._server.server_address[1])

    def behandle(self, anfrage):
        return 404, {"fehler": "unbekannt"}

    def gesehen(self, pfad_anfang):
        with self._sperre:
            return [a for a in self.anfragen if a.pfad.startswith(pfad_anfang)]

    def starten(self):
        self._faden.start()
        return self

    def stoppen(self):
        self._server.shutdown()
        self._server.server_close()

    def __enter__(self):
        return self.starten()

    def __exit__(self, *args):
        self.stoppen()


def warte_bis(bedingung, sekunden=10.0, takt=0.02):
    """Polls until the condition holds; returns its last value."""
    ende = time.time() + sekunden
    while True:
        wert = bedingung()
        if wert or time.time() > ende:
            return wert
        time.sleep(takt)

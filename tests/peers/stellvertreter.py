"""Scriptable HTTP(S) servers on 127.0.0.1 that stand in for outside services.

A test gives each route an answer (status, JSON or text, headers, delay) or a
function of the request; every request is logged for assertions.
"""
import json
import ssl
import threading
import time
from dataclasses import dataclass, field
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


@dataclass
class Anfrage:
    methode: str
    pfad: str
    koepfe: dict
    koerper: bytes

    def json(self):
        return json.loads(self.koerper or b"null")


@dataclass
class Antwort:
    status: int = 200
    koerper: object = b""          # bytes, str, or anything JSON-serialisable
    koepfe: dict = field(default_factory=dict)
    verzoegerung: float = 0.0      # seconds before answering
    abbrechen: bool = False        # close the connection without an answer

    def bytes(self):
        if isinstance(self.koerper, bytes):
            return self.koerper, self.koepfe.get("Content-Type", "application/octet-stream")
        if isinstance(self.koerper, str):
            return self.koerper.encode(), self.koepfe.get("Content-Type", "text/plain; charset=utf-8")
        return json.dumps(self.koerper).encode(), "application/json"


class _Server(ThreadingHTTPServer):
    # As a real web server: many clients may connect at the same moment
    # (socketserver's default backlog of 5 drops the rest).
    request_queue_size = 128


class Stellvertreter:
    """One server. Use as a context manager; `basis` is its base address."""

    def __init__(self, zertifikat=None, port=0, adresse="127.0.0.1"):
        self.routen = {}
        self.anfragen = []
        self._sperre = threading.Lock()
        vertreter = self

        class Behandler(BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def _eins(self):
                laenge = int(self.headers.get("Content-Length") or 0)
                a = Anfrage(self.command, self.path, dict(self.headers.items()), self.rfile.read(laenge))
                with vertreter._sperre:
                    vertreter.anfragen.append(a)
                    ziel = vertreter.routen.get((a.methode, a.pfad.split("?")[0])) or \
                        vertreter.routen.get(("*", a.pfad.split("?")[0])) or vertreter.routen.get(("*", "*"))
                antwort = ziel(a) if callable(ziel) else (ziel or Antwort(404, {"fehler": "keine Route"}))
                if antwort.verzoegerung:
                    time.sleep(antwort.verzoegerung)
                if antwort.abbrechen:
                    self.close_connection = True
                    self.connection.shutdown(2)
                    return
                daten, typ = antwort.bytes()
                self.send_response(antwort.status)
                self.send_header("Content-Type", typ)
                self.send_header("Content-Length", str(len(daten)))
                for k, v in antwort.koepfe.items():
                    if k != "Content-Type":
                        self.send_header(k, v)
                self.end_headers()
                self.wfile.write(daten)

            do_GET = do_POST = do_PUT = do_DELETE = do_OPTIONS = _eins

        # Another address only for a network namespace the test made itself.
        self.server = _Server((adresse, port), Behandler)
        self.server.daemon_threads = True
        self.tls = zertifikat is not None
        if zertifikat:
            kontext = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            kontext.load_cert_chain(zertifikat.cert, zertifikat.key)
            self.server.socket = kontext.wrap_socket(self.server.socket, server_side=True)
        self.port = self.server.server_address[1]
        self.basis = f"{'https' if self.tls else 'http'}://{adresse}:{self.port}"
        # A short poll, so that leaving the context does not wait half a second.
        self._faden = threading.Thread(target=self.server.serve_forever, kwargs={"poll_interval": 0.05},
                                       daemon=True)

    def route(self, methode, pfad, antwort):
        """methode "*" matches any; pfad "*" any path; antwort an Antwort or f(Anfrage) -> Antwort."""
        with self._sperre:
            self.routen[(methode, pfad)] = antwort

    def __enter__(self):
        self._faden.start()
        return self

    def __exit__(self, *exc):
        self.server.shutdown()
        self.server.server_close()



def trennen(anfrage):
    """A disturbance that drops the connection without an answer."""
    raise ConnectionAbortedError("ohne Antwort getrennt")


def stoerung(a):
    """A disturbance scripted as JSON: None, "trennen" or an answer's
    {"status", "koerper", "verzoegerung"}."""
    if a is None:
        return None
    if a == "trennen":
        return trennen
    return Antwort(int(a.get("status", 200)), a.get("koerper", b""), verzoegerung=float(a.get("verzoegerung", 0)))

def befehlsschleife(kopf, befehle):
    """For the page tests' stand-in processes: prints `kopf` as the first JSON
    line, then answers each JSON line on stdin ({"befehl": name, ...}) with
    {"ok": result} or {"fehler": reason}."""
    import sys
    print(json.dumps(kopf), flush=True)
    for zeile in sys.stdin:
        if not zeile.strip():
            continue
        try:
            d = json.loads(zeile)
            print(json.dumps({"ok": befehle[d["befehl"]](d)}), flush=True)
        except Exception as e:  # the page test reads the reason
            print(json.dumps({"fehler": repr(e)}), flush=True)

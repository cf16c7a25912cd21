"""Reading the bridge's answers straight off a socket, for tests and
benchmarks that need requests no HTTP library would send."""
import re


def antwort_lesen(s):
    """One HTTP answer with a Content-Length: (status, body bytes)."""
    daten = b""
    while b"\r\n\r\n" not in daten:
        stueck = s.recv(65536)
        if not stueck:
            raise ConnectionError("geschlossen")
        daten += stueck
    kopf, rest = daten.split(b"\r\n\r\n", 1)
    laenge = int(re.search(rb"(?i)content-length:\s*(\d+)", kopf).group(1))
    while len(rest) < laenge:
        stueck = s.recv(65536)
        if not stueck:
            raise ConnectionError("geschlossen")
        rest += stueck
    return int(kopf.split()[1]), rest[:laenge]

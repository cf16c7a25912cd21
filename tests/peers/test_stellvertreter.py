"""The stand-in servers themselves: routes, logging, TLS under the test root."""
import json
import ssl
import urllib.error
import urllib.request

import pytest

from stellvertreter import Antwort, Stellvertreter
from zertifikate import selbst_signiert


def hole(url, daten=None, kontext=None):
    req = urllib.request.Request(url, data=daten, method="POST" if daten is not None else "GET")
    try:
        with urllib.request.urlopen(req, context=kontext, timeout=5) as r:
            return r.status, r.read()
    except urllib.error.HTTPError as e:
        return e.code, e.read()


def test_routen_und_protokoll():
    with Stellvertreter() as s:
        s.route("POST", "/info", Antwort(200, {"ok": True}))
        s.route("GET", "/teapot", lambda a: Antwort(418, f"pfad {a.pfad}"))
        assert hole(s.basis + "/info", b'{"type":"meta"}') == (200, b'{"ok": true}')
        assert hole(s.basis + "/teapot?x=1") == (418, b"pfad /teapot?x=1")
        assert hole(s.basis + "/fehlt")[0] == 404
        assert [a.pfad for a in s.anfragen] == ["/info", "/teapot?x=1", "/fehlt"]
        assert s.anfragen[0].json() == {"type": "meta"}


def test_tls_unter_test_root(test_ca, tmp_path):
    with Stellvertreter(test_ca.blatt()) as s:
        s.route("*", "*", Antwort(200, "hallo"))
        kontext = ssl.create_default_context(cafile=str(test_ca.cert))
        assert hole(s.basis + "/", kontext=kontext) == (200, b"hallo")
        with pytest.raises(urllib.error.URLError):
            hole(s.basis + "/", kontext=ssl.create_default_context())

    with Stellvertreter(selbst_signiert(tmp_path)) as s:
        s.route("*", "*", Antwort(200, "x"))
        with pytest.raises(urllib.error.URLError):
            hole(s.basis + "/", kontext=ssl.create_default_context(cafile=str(test_ca.cert)))

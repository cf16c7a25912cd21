"""The bot stand-in that the core's tests use (tests/peers/bot_schnittstelle.py)
against the real web service: the same requests must get the same status
codes and the same program words where the core relies on them."""

import base64
import json

import pytest
from starlette.testclient import TestClient

from bot_schnittstelle import BotServer
from conftest import PASSWORT
from stellvertreter import Anfrage


def basic(benutzer, passwort):
    return "Basic " + base64.b64encode(f"{benutzer}:{passwort}".encode()).decode()


# In order: one bot lives through all of them.
FOLGE = [
    ("GET", "status", {"X-Control-Secret": PASSWORT}, None),
    ("GET", "status", {"Authorization": basic("irgendwer", PASSWORT)}, None),
    ("GET", "status", {"X-Control-Secret": "falsch", "Authorization": basic("app", PASSWORT)}, None),
    ("GET", "status", {}, None),
    ("POST", "control", {}, {"secret": "falsch", "action": "start"}),
    ("POST", "control", {}, {"action": "start"}),
    ("POST", "control", {}, {"secret": PASSWORT, "action": "long"}),
    ("POST", "control", {}, {"secret": PASSWORT, "action": "start"}),
    ("POST", "control", {}, {"secret": PASSWORT, "action": "pause"}),
    ("POST", "control", {}, {"secret": PASSWORT, "action": "pause"}),
    ("POST", "control", {}, {"secret": PASSWORT, "action": "LONG"}),
    ("POST", "config", {}, {"secret": "falsch", "leverage": 3}),
    ("POST", "config", {}, {"secret": PASSWORT, "leverage": 5, "reserve_pct": 95}),
    ("POST", "config", {}, {"secret": PASSWORT, "leverage": "abc"}),
    ("POST", "config", {}, {"secret": PASSWORT, "leverage": 21}),
    ("POST", "config", {}, {"secret": PASSWORT, "max_usdt": 0}),
    ("POST", "config", {}, {"secret": PASSWORT, "leverage": "7", "reserve_pct": "12.5", "max_usdt": None}),
    ("POST", "config", {}, {"secret": PASSWORT, "max_usdt": 300}),
    ("GET", "status", {"X-Control-Secret": PASSWORT}, None),
]


def wesentlich(route, code, antwort):
    """What the core reads of a reply."""
    if route == "status" and code == 200:
        return code, {k: antwort[k] for k in ("running", "paused", "leverage", "reserve_pct", "max_usdt")}
    if route == "config" and antwort.get("status") == "ok":
        return code, {k: antwort[k] for k in ("status", "leverage", "reserve_pct", "max_usdt")}
    return code, {k: antwort[k] for k in ("status", "detail") if k in antwort}


def test_stellvertreter_antwortet_wie_der_bot(lade):
    webhook = lade("webhook")
    echt = TestClient(webhook.app)
    with BotServer(passwort=PASSWORT) as stellvertreter:
        stellvertreter.bot("eth1", leverage=5, reserve_pct=10.0, max_usdt=None)
        for methode, route, koepfe, koerper in FOLGE:
            pfad = f"/eth1/{route}"
            if methode == "GET":
                a = echt.get(pfad, headers=koepfe)
            else:
                a = echt.post(pfad, json=koerper, headers=koepfe)
            roh = json.dumps(koerper).encode() if koerper is not None else b""
            s = stellvertreter._anfrage(Anfrage(methode, pfad, koepfe, roh))
            s_koerper = s.koerper if isinstance(s.koerper, dict) else json.loads(s.koerper)
            assert wesentlich(route, s.status, s_koerper) == wesentlich(route, a.status_code, a.json()), \
                (methode, route, koepfe, koerper)

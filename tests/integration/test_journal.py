"""The trade journal end to end: the real binary fetches fills and funding
from stand-ins of the exchange's Info endpoint (HTTPS under a test root,
paging, rate limits) and of a bot on another exchange (/handel, pinned
self-signed certificate), stores them and lists them by year."""

import json
import time

import pytest

import zertifikate
from conftest import store
from bot_schnittstelle import PASSWORT, BotServer
from hl_boerse import HlBoerse, fuellung, zahlung
from stellvertreter import Antwort

ADRESSE = "0x" + "ab12" * 10
KURZ = "0xab12…ab12"
JAHR_MS = 365 * 86_400_000
RAFFER = 100  # the 10 s waits after a 429 take 0.1 s


@pytest.fixture
def ca(tmp_path):
    return zertifikate.TestCA(tmp_path / "ca")


@pytest.fixture
def boerse(ca):
    with HlBoerse(zertifikat=ca.blatt()) as b:
        yield b


@pytest.fixture
def bots(tmp_path):
    with BotServer(zertifikat=zertifikate.selbst_signiert(tmp_path / "bots")) as s:
        yield s


@pytest.fixture
def kern(starte, schluesselbund, ca, boerse):
    k = starte(umgebung=dict(schluesselbund, ZELKOR_TEST_HL_URL=boerse.basis, ZELKOR_TEST_TLS_WURZEL=str(ca.cert),
                             ZELKOR_TEST_ZEITRAFFER=str(RAFFER))).mitlesen()
    # The stand-ins serve on 127.0.0.1: that is the user's server here.
    assert ok(k, "save_vps_credentials", {"baseUrl": "https://127.0.0.1", "controlSecret": PASSWORT,
                                          "webhookSecret": None}) is None
    return k


def ok(k, befehl, args=None):
    status, antwort = k.rufe(befehl, args or {}, timeout=120)
    assert status == 200 and "ok" in antwort, (befehl, antwort)
    return antwort["ok"]


def konto(k, bots, name, slug, adresse=None, boerse=None, testnetz=False):
    """An account with a bot bound to it; answers the account id."""
    kid = ok(k, "hl_account_add", {"name": name})
    if testnetz:
        ok(k, "hl_account_set_testnet", {"id": kid, "testnet": True})
    if adresse:
        ok(k, "store_credential", {"key": f"hl_account_address__{kid}", "value": adresse})
    if boerse:
        ok(k, "store_credential", {"key": f"bx_boerse__{kid}", "value": boerse})
    bots.bot(slug, boerse=(boerse or "hyperliquid").strip().lower())
    bot = ok(k, "add_bot", {"name": name, "baseUrl": bots.adresse(slug)})
    ok(k, "set_bot_account", {"botId": bot["id"], "accountId": kid})
    return kid


def verlauf(k):
    return [json.loads(e["message"][2:]) for e in reversed(ok(k, "get_recent_activity", {"limit": 50}))
            if e["category"] == "bot" and "history_fetched" in e["message"]]


def infos(boerse, art):
    return [json.loads(a.koerper) for a in boerse.anfragen if a.pfad == "/info" and json.loads(a.koerper)["type"] == art]


def test_direkt_von_der_boerse_seitenweise(kern, boerse, bots):
    k = kern
    kid = konto(k, bots, "ETH-Bot", "eth1", adresse="  HL:" + ADRESSE.upper().replace("0X", "0x") + " ")
    jetzt = int(time.time() * 1000)
    start = jetzt - 10 * 86_400_000
    boerse.fills = [fuellung(start + i * 60_000, i + 1) for i in range(4500)]
    boerse.funding = [zahlung(start + i * 600_000) for i in range(700)]

    [a] = ok(k, "bot_handel_abholen")
    assert a == {"konto": kid, "name": "ETH-Bot", "neue_trades": 4500, "neue_finanzierungen": 700, "unlesbar": 0,
                 "fehler": None, "mehr": False}
    fills = infos(boerse, "userFillsByTime")
    # Member order, the full address in lower case, one end time for all.
    assert list(fills[0]) == ["type", "user", "startTime", "endTime", "aggregateByTime"]
    assert fills[0]["user"] == ADRESSE and fills[0]["startTime"] == 0 and fills[0]["aggregateByTime"] is False
    assert len({f["endTime"] for f in fills}) == 1 and abs(fills[0]["endTime"] - jetzt) < 60_000
    # The next page starts at the newest time seen; a short page ends it.
    assert [f["startTime"] for f in fills] == [0, start + 1999 * 60_000, start + 3998 * 60_000]
    funding = infos(boerse, "userFunding")
    assert list(funding[0]) == ["type", "user", "startTime", "endTime"]
    assert funding[0]["startTime"] == start, "no funding stored yet: from the oldest stored fill"
    assert [f["startTime"] for f in funding] == [start, start + 499 * 600_000]
    assert verlauf(k) == [{"k": "history_fetched", "p": {"trades": 4500, "funding": 700}}]

    # The next fetch continues at the newest stored entries and finds nothing new.
    boerse.anfragen.clear()
    [b] = ok(k, "bot_handel_abholen")
    assert (b["neue_trades"], b["neue_finanzierungen"], b["fehler"]) == (0, 0, None)
    assert infos(boerse, "userFillsByTime")[0]["startTime"] == start + 4499 * 60_000
    assert infos(boerse, "userFunding")[0]["startTime"] == start + 699 * 600_000
    assert len(verlauf(k)) == 1, "nothing new: no activity entry"

    # Only funding new: {"trades": 0, "funding": F}.
    boerse.funding.append(zahlung(jetzt - 1000))
    ok(k, "bot_handel_abholen")
    assert verlauf(k)[-1] == {"k": "history_fetched", "p": {"trades": 0, "funding": 1}}

    # The year's listing shows what was stored, under the short address.
    liste = ok(k, "bot_handel_liste", {"jahr": 0})
    assert liste["trades_gesamt"] == 4500 and len(liste["trades"]) == 4500
    assert liste["summe"]["finanzierung"] == pytest.approx(-0.0125 * 701)
    assert liste["konten"][0]["name"] == "ETH-Bot"


def test_grenze_der_anfragen_sagt_dass_mehr_bereitliegt(kern, boerse, bots):
    """40 pages of funding are one fetch's limit: the answer says that more
    is waiting, and the next fetch continues there until all is in."""
    k = kern
    konto(k, bots, "ETH-Bot", "eth1", adresse=ADRESSE)
    jetzt = int(time.time() * 1000)
    start = jetzt - 30 * 86_400_000
    boerse.fills = [fuellung(start, 1)]
    boerse.funding = [zahlung(start + i * 1000) for i in range(20_500)]
    [a] = ok(k, "bot_handel_abholen")
    assert len(infos(boerse, "userFunding")) == 40
    # Each page after the first asks for its start's millisecond again.
    assert (a["neue_finanzierungen"], a["fehler"], a["mehr"]) == (500 + 39 * 499, None, True)
    [b] = ok(k, "bot_handel_abholen")
    assert (b["neue_finanzierungen"], b["fehler"], b["mehr"]) == (20_500 - a["neue_finanzierungen"], None, False)
    [c] = ok(k, "bot_handel_abholen")
    assert (c["neue_finanzierungen"], c["mehr"]) == (0, False)


def test_drosselung_fehler_und_unlesbares(kern, boerse, bots):
    k = kern
    konto(k, bots, "A", "a1", adresse=ADRESSE)
    start = int(time.time() * 1000) - 86_400_000
    kaputt = fuellung(start, 1)
    del kaputt["tid"]
    boerse.fills = [kaputt] + [fuellung(start + i, i + 1) for i in range(1, 4100)]

    # Seven 429 in a row: six waits, then the seventh error is the account's.
    boerse.info_stoerung["userFillsByTime"] = {"http": 429, "anzahl": 7}
    [a] = ok(k, "bot_handel_abholen")
    assert a["fehler"].startswith("Hyperliquid antwortet mit 429: ")
    assert a["neue_trades"] == 0
    for n in range(1, 7):
        # The log is in the message: a miss under load must show what the core wrote.
        assert k.im_protokoll(f"Hyperliquid bremst (429) — Versuch {n} in 10 s"), k.protokoll()[-4000:]
    assert "Versuch 7" not in k.protokoll()
    assert k.im_protokoll("Handel von „")

    # A failure on the third page keeps the first two stored and counted.
    boerse.info_stoerung["userFillsByTime"] = {"http": 500, "nach": 2, "anzahl": 1}
    [b] = ok(k, "bot_handel_abholen")
    assert b["fehler"].startswith("Hyperliquid antwortet mit 500")
    assert (b["neue_trades"], b["unlesbar"]) == (3998, 1)
    assert k.im_protokoll("Ausführung von Hyperliquid unlesbar: {")

    # 429 twice, then the exchange answers: the fetch goes on.
    boerse.info_stoerung["userFillsByTime"] = {"http": 429, "anzahl": 2}
    [c] = ok(k, "bot_handel_abholen")
    assert c["fehler"] is None and c["neue_trades"] == 101


def test_konten_ohne_adresse_im_testnetz_und_ohne_bot(kern, boerse, bots, schluesselbund, starte, ca):
    k = kern
    ohne = konto(k, bots, "Ohne", "o1")
    falsch = konto(k, bots, "Falsch", "f1")
    # Stored by an older version: the store refuses such a value today. The
    # keychain is read once a run: it counts from the next start.
    store(schluesselbund, f"hl_account_address__{falsch}", "0x" + "ab" * 32)
    k.beenden()
    k = starte(umgebung=dict(schluesselbund, ZELKOR_TEST_HL_URL=boerse.basis, ZELKOR_TEST_TLS_WURZEL=str(ca.cert),
                             ZELKOR_TEST_ZEITRAFFER=str(RAFFER))).mitlesen()
    test = konto(k, bots, "Test", "t1", adresse=ADRESSE, testnetz=True)
    frei = ok(k, "hl_account_add", {"name": "Frei"})
    ok(k, "store_credential", {"key": f"bx_boerse__{frei}", "value": "okx"})
    ergebnis = {a["konto"]: a for a in ok(k, "bot_handel_abholen")}
    assert set(ergebnis) == {ohne, falsch}, "the test-network account is never fetched; a bot-less one not listed"
    assert ergebnis[ohne]["fehler"] == "Keine Account Address hinterlegt (Setup → „API-Zugänge“)."
    assert ergebnis[falsch]["fehler"].startswith("Account Address: Das ist ein Private Key")
    assert not infos(boerse, "userFillsByTime")
    assert verlauf(k) == []


def test_ueber_den_bot_einer_anderen_boerse(kern, boerse, bots):
    k = kern
    kid = konto(k, bots, "OKX-Bot", "okx1", boerse=" OKX ")
    jetzt = int(time.time() * 1000)
    verlauf_bot = bots.handel("okx1")
    verlauf_bot["fills"] = [fuellung(jetzt - 5000 + i, 100 + i) for i in range(3)]
    verlauf_bot["funding"] = [zahlung(jetzt - 4000)]

    [a] = ok(k, "bot_handel_abholen")
    assert (a["neue_trades"], a["neue_finanzierungen"], a["fehler"]) == (3, 1, None)
    anfrage = bots.gesehen("okx1", "handel")[-1]
    assert anfrage.koepfe["X-Control-Secret"] == PASSWORT
    query = dict(p.split("=") for p in anfrage.pfad.split("?")[1].split("&"))
    # The first fetch starts a year back, not at 1970.
    assert abs(int(query["ab"]) - (jetzt - JAHR_MS)) < 120_000
    assert query["ab_finanzierung"] == query["ab"]
    assert not infos(boerse, "userFillsByTime"), "never asked at the exchange"
    liste = ok(k, "bot_handel_liste", {"jahr": 0})
    assert {t["konto"] for t in liste["trades"]} == {kid}

    ok(k, "bot_handel_abholen")
    query = dict(p.split("=") for p in bots.gesehen("okx1", "handel")[-1].pfad.split("?")[1].split("&"))
    assert (int(query["ab"]), int(query["ab_finanzierung"])) == (jetzt - 4998, jetzt - 4000)

    melde = "Bot meldet beim Abholen des Handels: "
    for antwort, fehler in [
        (Antwort(401, {"status": "unauthorized"}), melde + "unauthorized"),
        (Antwort(502, {"status": "fehler", "fehler": "NetworkError: okx down"}), melde + "NetworkError: okx down"),
        (Antwort(404, "<html>nope</html>", {"Content-Type": "text/html"}), melde + "404 Not Found"),
        (Antwort(500, {"status": 7}), melde + "500 Internal Server Error"),
        (Antwort(200, {"status": "ok"}), None),
    ]:
        bots.stoeren("okx1", "handel", antwort)
        [b] = ok(k, "bot_handel_abholen")
        assert b["fehler"] == fehler
        assert b["neue_trades"] == 0
    bots.stoeren("okx1", "handel", None)
    ok(k, "store_credential", {"key": "vps_control_secret", "value": "falsch"})
    assert ok(k, "bot_handel_abholen")[0]["fehler"] == melde + "unauthorized"


def test_anderer_boerse_ohne_erreichbaren_bot(kern, bots):
    k = kern
    konto(k, bots, "OKX-Bot", "okx1", boerse="okx")
    port = bots.port
    bots.__exit__()
    [a] = ok(k, "bot_handel_abholen")
    assert a["fehler"].startswith(f"Bot nicht erreichbar (https://127.0.0.1:{port}/okx1/handel?ab=")
    assert k.im_protokoll("nicht vollständig abgeholt")

"""Exchange accounts with the real binary and a real keyring, and the
reachability probes against an HTTPS stand-in with a certificate of a test
authority."""
import sys
import time
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).parent.parent / "peers"))

from stellvertreter import Antwort, Stellvertreter  # noqa: E402
import zertifikate  # noqa: E402

KEY = "0x" + "ab" * 32
ADRESSE = "0x" + "cd" * 20


def ok(kern, befehl, args=None):
    status, antwort = kern.rufe(befehl, args or {})
    assert status == 200 and "ok" in antwort, (befehl, antwort)
    return antwort["ok"]


def test_konto_mit_schluesseln_im_echten_schluesselbund(starte, schluesselbund):  # noqa: F811
    kern = starte(umgebung=schluesselbund)
    konto = ok(kern, "hl_account_add", {"name": "  Über Gebühr! "})
    assert konto == "ueber_gebuehr"
    ok(kern, "store_credential", {"key": f"hl_private_key__{konto}", "value": f"  {KEY} "})
    ok(kern, "store_credential", {"key": f"hl_master_address__{konto}", "value": ADRESSE})
    ok(kern, "store_credential", {"key": f"bx_boerse__{konto}", "value": " OKX "})
    ok(kern, "store_credential", {"key": "hl_private_key__main", "value": KEY})

    liste = {k["id"]: k for k in ok(kern, "hl_account_list")}
    assert list(liste) == ["main", konto]
    k = liste[konto]
    assert (k["name"], k["boerse"], k["has_private_key"], k["has_master_address"], k["has_account_address"]) == \
        ("Über Gebühr!", "okx", True, True, False)
    assert KEY not in str(liste) and ADRESSE not in str(liste)

    ok(kern, "hl_account_remove", {"id": konto})
    for basis in ("hl_private_key", "hl_master_address", "bx_boerse"):
        assert ok(kern, "credential_exists", {"key": f"{basis}__{konto}"}) is False
    assert ok(kern, "credential_exists", {"key": "hl_private_key__main"}) is True
    assert [k["id"] for k in ok(kern, "hl_account_list")] == ["main"]
    assert kern.beenden()[0] == 0


@pytest.fixture
def boersen(tmp_path):
    """An HTTPS stand-in for every exchange: Binance and Hyperliquid answer,
    Bybit refuses with 403, OKX and Gate never answer."""
    ca = zertifikate.TestCA(tmp_path / "ca")
    with Stellvertreter(ca.blatt()) as s:
        s.route("POST", "/info", Antwort(200, {"universe": []}))
        s.route("GET", "/fapi/v1/ping", Antwort(200, {}))
        s.route("GET", "/v5/market/time", Antwort(403, "Forbidden"))
        s.route("GET", "/api/v5/public/time", Antwort(200, {}, verzoegerung=15))
        s.route("GET", "/api/v4/spot/time", Antwort(200, {}, verzoegerung=15))
        yield s, ca


def konten_anlegen(kern, boersen_ids):
    for b in boersen_ids:
        konto = ok(kern, "hl_account_add", {"name": f"Konto {b}"})
        ok(kern, "store_credential", {"key": f"bx_boerse__{konto}", "value": b})


def test_boersen_status_fragt_alle_gleichzeitig(starte, schluesselbund, boersen):  # noqa: F811
    s, ca = boersen
    kern = starte(umgebung=dict(schluesselbund, ZELKOR_TEST_TLS_WURZEL=str(ca.cert),
                                ZELKOR_TEST_BOERSEN_URL=s.basis, ZELKOR_TEST_HL_URL=s.basis))
    konten_anlegen(kern, ["binance", "bybit", "okx", "gate"])
    anfang = time.monotonic()
    stand = ok(kern, "boersen_status")
    dauer = time.monotonic() - anfang
    assert stand == [
        {"boerse": "binance", "erreichbar": True},
        {"boerse": "bybit", "erreichbar": False},
        {"boerse": "gate", "erreichbar": False},
        {"boerse": "hyperliquid", "erreichbar": True},
        {"boerse": "okx", "erreichbar": False},
    ]
    # Two exchanges that never answer cost one time limit of 8 seconds, not two.
    assert 7.5 < dauer < 12, dauer
    # The connection watch asks /info on its own, without the product's name.
    proben = [a for a in s.anfragen if a.koepfe.get("User-Agent", "").startswith("Zelkor-Core/")]
    gefragt = sorted((a.methode, a.pfad) for a in proben)
    assert gefragt == [("GET", "/api/v4/spot/time"), ("GET", "/api/v5/public/time"), ("GET", "/fapi/v1/ping"),
                       ("GET", "/v5/market/time"), ("POST", "/info")]
    info = next(a for a in proben if a.pfad == "/info")
    assert info.json() == {"type": "meta"}
    assert all("Authorization" not in a.koepfe for a in s.anfragen)


def test_boersen_status_ohne_vertrauen_in_den_server(starte, schluesselbund, boersen):  # noqa: F811
    s, _ = boersen
    kern = starte(umgebung=dict(schluesselbund, ZELKOR_TEST_BOERSEN_URL=s.basis, ZELKOR_TEST_HL_URL=s.basis))
    konten_anlegen(kern, ["binance"])
    assert ok(kern, "boersen_status") == [{"boerse": "binance", "erreichbar": False},
                                          {"boerse": "hyperliquid", "erreichbar": False}]
    assert s.anfragen == [], "no request passes an untrusted certificate"

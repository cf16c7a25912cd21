"""Pairing end to end: a prepared server (the real preparation, nginx with
its certificate), the first installation places a package, others redeem it
over HTTPS through the real sshd and nginx: a good code, wrong codes, a
reused one, an expired package, an altered one, and a device that belongs to
another set."""
import hashlib
import hmac
import json
import os
import re
import secrets
import subprocess
import time

from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
from cryptography.hazmat.primitives.kdf.pbkdf2 import PBKDF2HMAC

from conftest import modus, server_zugang
from treues_geraet import Treu

UNBEKANNT = "Code unbekannt oder abgelaufen. Auf dem anderen Gerät einen neuen Code holen."
POSTFACH = "var/www/zelkor-kopplung"


# The package format, written down a second time from its description: a
# peer that follows it must be understood.
def code_schluessel(code):
    normal = re.sub(r"[^0-9A-Z]", "", code.upper())
    kdf = PBKDF2HMAC(algorithm=hashes.SHA256(), length=32, salt=b"zelkor-kopplung-v1", iterations=200_000)
    return kdf.derive(normal.encode())


def kennung(schluessel):
    return hmac.new(schluessel, b"zelkor-kopplung-id", hashlib.sha256).digest()[:16].hex()


def paket_ablegen(server, code, paket):
    schluessel = code_schluessel(code)
    nonce = secrets.token_bytes(12)
    daten = nonce + AESGCM(schluessel).encrypt(nonce, json.dumps(paket, separators=(",", ":")).encode(), None)
    pfad = server.wurzel / POSTFACH / f"{kennung(schluessel)}.bin"
    pfad.write_bytes(daten)
    os.chmod(pfad, 0o644)
    return pfad


def paket_pfad(server, code):
    return server.wurzel / POSTFACH / f"{kennung(code_schluessel(code))}.bin"


def test_kopplung_ende_zu_ende(server, geraete):
    a, b, c = geraete("a"), geraete("b"), geraete("c")
    server_zugang(a, server)
    schritte = a.ok("server_vorbereiten", timeout=900)
    assert schritte[-1] == "FERTIG", schritte
    a.ok("set_setting", {"key": "language", "value": "fr"})

    # A code that cannot be one is refused before anything is asked.
    assert b.fehler("kopplung_einloesen", {"adresse": "127.0.0.1", "code": "HT3W-6PZB-N8K0"}) == \
        "Der Code hat 12 Zeichen, z. B. HT3W-6PZB-N8KC."
    assert b.fehler("kopplung_einloesen", {"adresse": "ssh://", "code": "HT3W-6PZB-N8KC"}) == \
        "„“ ist keine Server-Adresse (z. B. 203.0.113.10)."

    code = a.ok("kopplung_starten")
    assert re.fullmatch(r"[2-9A-HJKMNP-Z]{4}-[2-9A-HJKMNP-Z]{4}-[2-9A-HJKMNP-Z]{4}", code["code"]), code
    paket = paket_pfad(server, code["code"])
    assert paket.exists() and modus(paket) == 0o644
    einheit = f"zelkor-kopplung-{paket.stem[:8]}"
    assert any(f"--unit={einheit} /bin/rm -f /{POSTFACH}/{paket.name}" in z for z in server.aufrufe())

    # A wrong code (well formed, never issued) finds nothing.
    falsch = "HT3W-6PZB-N8KC" if code["code"] != "HT3W-6PZB-N8KC" else "HT3W-6PZB-N8KD"
    assert b.fehler("kopplung_einloesen", {"adresse": "127.0.0.1", "code": falsch}) == UNBEKANNT
    assert b.geheim("server_host") is None

    # The good code, typed loosely, with scheme, port and path.
    ergebnis = b.ok("kopplung_einloesen", {"adresse": " https://127.0.0.1:8443/panel/ ",
                                           "code": " " + code["code"].lower().replace("-", " ")})
    assert ergebnis["uebernommen"] > 0
    assert b.geheim("abgleich_geheimnis") == a.geheim("abgleich_geheimnis")
    assert b.geheim("server_host") == "127.0.0.1" and b.geheim("server_user") == "root"
    assert b.geheim("tls_pin_127.0.0.1_443")
    assert (b.daten / "ssh/zelkor_core_ed25519").read_bytes() == (a.daten / "ssh/zelkor_core_ed25519").read_bytes()
    assert modus(b.daten / "ssh/zelkor_core_ed25519") == 0o600
    assert (b.daten / "ssh/known_hosts").read_text() == f"127.0.0.1 {server.hostschluessel()}\n"
    assert not paket.exists()
    assert b.ok("get_setting", {"key": "language"}) == "fr"
    assert b.ok("abgleich_status")["gekoppelt"] is True

    # Used once: gone.
    assert c.fehler("kopplung_einloesen", {"adresse": "127.0.0.1", "code": code["code"]}) == UNBEKANNT

    # Expired: the server's timer removed the package.
    code2 = a.ok("kopplung_starten")["code"]
    timer = [z for z in server.aufrufe() if f"/{kennung(code_schluessel(code2))}.bin" in z]
    assert timer and "--on-active=600" in timer[-1]
    paket_pfad(server, code2).unlink()
    assert c.fehler("kopplung_einloesen", {"adresse": "127.0.0.1", "code": code2}) == UNBEKANNT

    # Altered on the server: refused, and nothing at all is kept.
    code3 = a.ok("kopplung_starten")["code"]
    p3 = paket_pfad(server, code3)
    daten = bytearray(p3.read_bytes())
    daten[20] ^= 1
    p3.write_bytes(bytes(daten))
    assert c.fehler("kopplung_einloesen", {"adresse": "127.0.0.1", "code": code3}) == "Code passt nicht zu diesem Server."
    for key in ("server_host", "abgleich_geheimnis", "tls_pin_127.0.0.1_443"):
        assert c.geheim(key) is None, key

    # A package of another set, written by this test from the format: a
    # device that belongs to a set says so, and the way out works.
    fremd = "K7QX-M4PB-RZ2W"
    echt = json.loads(json.dumps({
        "host": "127.0.0.1", "user": "root",
        "ssh_privat": (a.daten / "ssh/zelkor_core_ed25519").read_text(),
        "ssh_oeffentlich": (a.daten / "ssh/zelkor_core_ed25519.pub").read_text().strip(),
        "host_schluessel": server.hostschluessel(),
        "geheimnis": "QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVowMTIzNDU=",
    }))
    paket_ablegen(server, fremd, echt)
    meldung = b.fehler("kopplung_einloesen", {"adresse": "127.0.0.1", "code": fremd})
    assert meldung.startswith("Dieses Gerät gehört schon zu einem anderen Abgleich."), meldung
    assert "Vom Abgleich lösen" in meldung
    b.ok("abgleich_loesen")
    assert b.ok("abgleich_status") == {"gekoppelt": False, "zuletzt": None}
    assert b.geheim("abgleich_geheimnis") is None
    # … and joins again with a fresh code; its data stayed.
    code4 = a.ok("kopplung_starten")["code"]
    assert b.ok("kopplung_einloesen", {"adresse": "127.0.0.1", "code": code4})["uebernommen"] >= 0
    assert b.ok("get_setting", {"key": "language"}) == "fr"

    # The pair syncs both ways.
    b.ok("set_setting", {"key": "language", "value": "it"})
    b.ok("abgleich_jetzt")
    a.ok("abgleich_jetzt")
    assert a.ok("get_setting", {"key": "language"}) == "it"

    # A package older than ten minutes is swept at the next upload, whatever
    # was to remove it.
    alt = server.wurzel / POSTFACH / ("0" * 32 + ".bin")
    alt.write_bytes(b"x")
    subprocess.run(["touch", "-d", "11 minutes ago", str(alt)], check=True)
    a.ok("kopplung_starten")
    assert not alt.exists()


def test_wieder_gekoppelt_bringt_geloeschtes_nicht_zurueck(server, geraete, tmp_path):
    """A device that left the set and pairs again learns of what was deleted
    meanwhile: the deleted value comes back nowhere, neither to it, nor to
    the other installation, nor to a device written from the file format
    alone. A value it set after the deletion stays and spreads."""
    a, b = geraete("a"), geraete("b")
    server_zugang(a, server)
    schritte = a.ok("server_vorbereiten", timeout=900)
    assert schritte[-1] == "FERTIG", schritte
    a.ok("store_credential", {"key": "telegram_token", "value": "123:alt"})
    a.ok("store_credential", {"key": "vps_control_secret", "value": "geheim-alt"})
    # The first package on this server: nginx serves its new location a
    # moment after the reload the upload asked for.
    code = a.ok("kopplung_starten")["code"]
    for _ in range(100):
        antwort = b.rufe("kopplung_einloesen", {"adresse": "127.0.0.1", "code": code})
        if antwort.get("fehler") != UNBEKANNT:
            break
        time.sleep(0.1)
    assert "ok" in antwort, antwort
    d = Treu("d", tmp_path / "d", server.wurzel, a.geheim("abgleich_geheimnis"))
    for g in (a, b, d):
        assert "ok" in g.rufe("abgleich_jetzt", timeout=400), g.name
    for g in (b, d):
        assert g.geheim("telegram_token") == "123:alt" and g.geheim("vps_control_secret") == "geheim-alt", g.name

    # b leaves; meanwhile a deletes both, which the others take over, and b
    # sets one of them anew.
    b.ok("abgleich_loesen")
    a.ok("remove_credential", {"key": "telegram_token"})
    a.ok("remove_credential", {"key": "vps_control_secret"})
    for g in (a, d):
        assert "ok" in g.rufe("abgleich_jetzt", timeout=400), g.name
    assert d.geheim("telegram_token") is None and d.geheim("vps_control_secret") is None
    b.ok("store_credential", {"key": "vps_control_secret", "value": "geheim-neu"})

    # Pairing again (a device in no set only); its run is b's first.
    b.ok("kopplung_einloesen", {"adresse": "127.0.0.1", "code": a.ok("kopplung_starten")["code"]})
    assert not b.geheim("telegram_token")
    for g in (a, d, b, a, d):
        assert "ok" in g.rufe("abgleich_jetzt", timeout=400), g.name
    for g in (a, b, d):
        assert not g.geheim("telegram_token"), g.name
        assert g.geheim("vps_control_secret") == "geheim-neu", g.name

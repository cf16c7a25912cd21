"""The real binary with a real Secret Service: gnome-keyring-daemon on a D-Bus
session bus of the test's own, unlocked from standard input."""
import json
import os
import stat
from pathlib import Path

from conftest import lookup, store


def test_start_zieht_alte_schluessel_in_den_schluesselbund(starte, tmp_path, schluesselbund):
    daten = tmp_path / "daten"
    daten.mkdir()
    (daten / "auth.json").write_text(json.dumps(
        {"claude_model": "sonnet", "claude_auth": {"kind": "ApiKey", "value": " sk-ant-alt "}}))
    (daten / "briefing.json").write_text(json.dumps(
        {"fmp_key": "fmp-1", "fred_key": 7, "databento_key": "  ", "briefing": {"text": "Guten Morgen"}}))
    os.chmod(daten / "auth.json", 0o644)
    store(schluesselbund, "hl_private_key", "0x" + "a" * 64)

    k = starte(daten, {"DBUS_SESSION_BUS_ADDRESS": schluesselbund["DBUS_SESSION_BUS_ADDRESS"]})
    assert k.rufe("credential_exists", {"key": "claude_api_key"}) == (200, {"ok": True})
    code, err = k.beenden()
    assert code == 0, err

    assert json.loads((daten / "auth.json").read_text()) == {"claude_model": "sonnet",
                                                             "claude_auth": {"kind": "ApiKey"}}
    assert stat.S_IMODE(os.stat(daten / "auth.json").st_mode) == 0o600
    assert json.loads((daten / "briefing.json").read_text()) == {
        "fred_key": 7, "databento_key": "  ", "briefing": {"text": "Guten Morgen"}}
    assert lookup(schluesselbund, "claude_api_key") == " sk-ant-alt "
    assert lookup(schluesselbund, "fmp_key") == "fmp-1"
    assert lookup(schluesselbund, "fred_key") is None
    assert lookup(schluesselbund, "hl_private_key__main") == "0x" + "a" * 64
    assert lookup(schluesselbund, "hl_private_key") is None
    assert "API-Schlüssel in den Schlüsselbund übernommen" in err
    assert "Zugang fmp_key in den Schlüsselbund übernommen" in err
    assert "sk-ant-alt" not in err and "fmp-1" not in err


def test_zugaenge_ueber_die_bruecke(starte, schluesselbund):
    k = starte(umgebung={"DBUS_SESSION_BUS_ADDRESS": schluesselbund["DBUS_SESSION_BUS_ADDRESS"]})
    adresse = "0x" + "Ab" * 20
    assert k.rufe("store_credential", {"key": "hl_master_address__main", "value": f" HL:{adresse} "}) == \
        (200, {"ok": None})
    assert lookup(schluesselbund, "hl_master_address__main") == adresse
    assert k.rufe("store_credential", {"key": "server_host", "value": "x"}) == \
        (200, {"fehler": "dieser Zugang wird hier nicht eingetragen"})

    # Put there by another program: the keychain is read once a run, so they
    # count from the next start.
    store(schluesselbund, "vps_control_secret", "steuer-geheim")
    store(schluesselbund, "vps_base_url", "https://203.0.113.7")
    k.beenden()
    k = starte(umgebung={"DBUS_SESSION_BUS_ADDRESS": schluesselbund["DBUS_SESSION_BUS_ADDRESS"]})
    assert k.rufe("load_credential", {"key": "vps_control_secret"}) == \
        (200, {"fehler": "dieser Zugang wird nicht herausgegeben"})
    assert k.rufe("load_credential", {"key": "vps_base_url"}) == (200, {"ok": "https://203.0.113.7"})

    _, uebersicht = k.rufe("credential_overview")
    assert [paar[0] for paar in uebersicht["ok"]] == [
        "hl_private_key", "bx_boerse", "bx_api_key", "bx_api_secret", "bx_api_passphrase", "hl_master_address",
        "hl_account_address", "telegram_token", "telegram_chat_id", "vps_control_secret", "vps_webhook_secret"]
    assert [paar[0] for paar in uebersicht["ok"] if paar[1]] == ["vps_control_secret"]

    assert k.rufe("clear_vps_credentials") == (200, {"ok": None})
    assert lookup(schluesselbund, "vps_control_secret") is None
    assert lookup(schluesselbund, "vps_base_url") is None
    assert k.rufe("remove_credential", {"key": "hl_master_address__main"}) == (200, {"ok": None})
    assert lookup(schluesselbund, "hl_master_address__main") is None
    code, err = k.beenden()
    assert code == 0
    assert "steuer-geheim" not in err


def geladen(k, name):
    return name in Path(f"/proc/{k.proc.pid}/maps").read_text()


def test_schluesselbund_wird_erst_beim_ersten_zugriff_geladen(starte, tmp_path, schluesselbund):
    umgebung = {"DBUS_SESSION_BUS_ADDRESS": schluesselbund["DBUS_SESSION_BUS_ADDRESS"]}
    starte(tmp_path / "daten", umgebung).beenden()
    # A start on an existing folder touches no keyring until a call needs it;
    # sound is never loaded without the microphone.
    k = starte(tmp_path / "daten", umgebung)
    assert k.rufe("get_app_version")[0] == 200
    assert not geladen(k, "libsecret-1.so") and not geladen(k, "libpulse.so")
    store(schluesselbund, "fmp_key", "fmp-2")
    assert k.rufe("credential_exists", {"key": "fmp_key"}) == (200, {"ok": True})
    assert geladen(k, "libsecret-1.so")
    assert not geladen(k, "libpulse.so")


def test_unbrauchbare_schluesselbund_bibliothek_ist_ein_fehler(starte, tmp_path, schluesselbund):
    # A damaged library in the search path stands for one that is missing.
    ordner = tmp_path / "bibliotheken"
    ordner.mkdir()
    (ordner / "libsecret-1.so.0").write_bytes(b"kaputt")
    k = starte(umgebung={"DBUS_SESSION_BUS_ADDRESS": schluesselbund["DBUS_SESSION_BUS_ADDRESS"],
                         "LD_LIBRARY_PATH": str(ordner)})
    adresse = "0x" + "Cd" * 20
    code, antwort = k.rufe("store_credential", {"key": "hl_master_address__main", "value": adresse})
    assert code == 200
    assert antwort["fehler"].startswith("Schlüsselbund: Bibliothek libsecret-1.so.0 fehlt oder ist unbrauchbar")
    assert lookup(schluesselbund, "hl_master_address__main") is None
    assert k.rufe("get_app_version")[0] == 200

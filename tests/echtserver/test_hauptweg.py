"""The main road through the commands against the real server, one step after
the other on one booted container (the steps build on each other, in file
order), with a look at the server's files, owners, modes, units and
listeners after each."""
import json
import time

import pytest

from conftest import SERVER

SCHLUESSEL = "0x" + "a" * 64
NEUER_SCHLUESSEL = "0x" + "d" * 64
MASTER = "0x" + "b" * 40
KONTO = "0x" + "c" * 40
PASSWORT = "ge'heim$(id)`x`\"12"
WERTE = [14, 2.5, 1, 10, 80, 27, 50, 0.5, 14, 20, 5, 0.1]
ORDNER = "/opt/zelkor-bots/btc1"
EINHEIT = "zelkor-bot-btc1.service"

zustand = {}


def eingabe(slug, name):
    return {"name": name, "slug": slug, "symbol": "BTC", "signalSymbol": "BTCUSDT", "timeframe": "60",
            "leverage": 5, "reservePct": 10, "maxUsdt": None, "slPct": 2.5, "accountId": zustand["konto"],
            "cross": False, "dryRun": False, "testnet": False, "eingaben": WERTE}


def bot_lauscht(server, port):
    return any(z.startswith(f"127.0.0.1:{port} ") for z in server.lauscher())


def test_vorbereiten(app, server):
    schritte = app.ok("server_vorbereiten", timeout=900)
    assert schritte[-1] == "FERTIG", schritte
    assert server.datei("/opt/zelkor-bots") == ("root", "root", 0o755)
    assert server.gibt_es("/opt/zelkor-bots/venv/bin/python")
    assert server.datei("/opt/zelkor-bots/requirements.txt") == ("root", "root", 0o644)
    assert server.datei("/etc/ssl/zelkor/bots.key") == ("root", "root", 0o600)
    assert server.zustand("zelkor-waechter.timer") == ("enabled", "active")
    assert server.ssh("nginx -t")[0] == 0
    lauscher = server.lauscher()
    assert "0.0.0.0:443 nginx" in lauscher and "0.0.0.0:22 sshd" in lauscher, lauscher

    info = app.ok("server_pruefen")
    assert info["ipv4"] == [SERVER] and info["ipv4_ok"] is True, info
    assert info["vorbereitet"] is True and info["waechter"] is True and info["systemd"] is True, info
    assert info["system"].startswith("Debian GNU/Linux 12"), info
    # Again: safe to repeat, nothing changes.
    assert app.ok("server_vorbereiten", timeout=900)[-1] == "FERTIG"


def test_vorbereitung_ohne_reste(server):
    # No certificate could be fetched here: port 80 stays as it was, no unused certbot.
    assert not server.gibt_es("/opt/zelkor-certbot")
    assert not server.gibt_es("/etc/nginx/sites-enabled/zelkor-acme")


def test_bot_einrichten(app, server, boerse):
    zustand["konto"] = app.ok("hl_account_add", {"name": "Hauptkonto"})
    for basis, wert in (("hl_private_key", SCHLUESSEL), ("hl_master_address", MASTER),
                        ("hl_account_address", KONTO)):
        app.ok("store_credential", {"key": f"{basis}__{zustand['konto']}", "value": wert})
    app.ok("store_credential", {"key": "vps_control_secret", "value": PASSWORT})

    neu = app.ok("bot_einrichten", {"eingabe": eingabe("btc1", "BTC Bot")}, timeout=600)
    assert neu["base_url"] == f"https://{SERVER}/btc1", neu
    zustand["bot"], zustand["port"] = neu["bot_id"], neu["port"]
    # The account was checked at the exchange stand-in, not skipped.
    assert "weiter ohne Prüfung" not in app.kern.protokoll(), app.kern.protokoll()[-2500:]

    assert server.datei(ORDNER) == ("zelkor", "zelkor", 0o700)
    assert server.datei(f"{ORDNER}/config.json") == ("zelkor", "zelkor", 0o600)
    assert server.datei(f"{ORDNER}/bot.py")[:2] == ("root", "root")
    assert server.datei(f"/etc/systemd/system/{EINHEIT}") == ("root", "root", 0o644)
    assert server.datei("/etc/nginx/zelkor-bots.d/btc1.conf") == ("root", "root", 0o644)
    config = json.loads(server.lies(f"{ORDNER}/config.json"))
    assert config["private_key"] == SCHLUESSEL and config["control_secret"] == PASSWORT
    assert server.zustand(EINHEIT) == ("enabled", "active")
    assert bot_lauscht(server, zustand["port"]), server.lauscher()
    # The bot runs as its own user, not as root.
    assert server.aus(f"systemctl show -p User --value {EINHEIT}").strip() == "zelkor"


def test_status(app, server):
    status = app.ok("vps_bot_status", {"botId": zustand["bot"]})
    assert status["symbol"] == "BTC", status
    alle = app.ok("get_all_bot_statuses")
    assert len(alle) == 1, alle


def test_control_panel(app, server):
    app.ok("web_panel_einrichten", {"benutzer": "chef", "passwort": "ein-langes-passwort-1"}, timeout=600)
    stand = app.ok("web_panel_stand")
    assert stand, stand
    assert server.ssh("nginx -t")[0] == 0
    assert bot_lauscht(server, zustand["port"])


def test_strategie_uebertragen(app, server):
    werte = list(WERTE)
    werte[0] = 21
    app.ok("bot_strategie_uebertragen", {"botId": zustand["bot"], "eingaben": werte, "zeitrahmen": "60"})
    assert json.loads(server.lies(f"{ORDNER}/strategie.json"))["eingaben"][0] == 21
    assert server.zustand(EINHEIT) == ("enabled", "active")


def test_schluessel_uebertragen(app, server):
    app.ok("store_credential", {"key": f"hl_private_key__{zustand['konto']}", "value": NEUER_SCHLUESSEL})
    assert app.ok("konto_an_bots", {"accountId": zustand["konto"]}) == ["BTC Bot"]
    config = json.loads(server.lies(f"{ORDNER}/config.json"))
    assert config["private_key"] == NEUER_SCHLUESSEL and config["control_secret"] == PASSWORT
    assert server.datei(f"{ORDNER}/config.json") == ("zelkor", "zelkor", 0o600)
    assert server.zustand(EINHEIT) == ("enabled", "active")
    # No temporary file is left beside it.
    assert server.aus(f"ls -A {ORDNER} | grep -E '^\\.|\\.neu$' || true").strip() == ""


def test_aktualisieren(app, server):
    app.ok("bot_aktualisieren", {"id": zustand["bot"]}, timeout=600)
    assert server.datei(f"{ORDNER}/bot.py")[:2] == ("root", "root")
    assert server.zustand(EINHEIT) == ("enabled", "active")
    assert app.ok("vps_bot_status", {"botId": zustand["bot"]})["symbol"] == "BTC"


def test_neustart_des_servers(app, server):
    server.neu_starten()
    assert server.zustand(EINHEIT) == ("enabled", "active")
    assert server.zustand("zelkor-waechter.timer") == ("enabled", "active")
    assert app.ok("vps_bot_status", {"botId": zustand["bot"]})["symbol"] == "BTC"


def test_gestoppter_bot(app, server):
    # The watchdog starts every enabled bot it finds stopped: a round of it
    # during the stop would cancel the stop's job or bring the bot back
    # before the core is asked (seen on a loaded machine just after a boot).
    server.aus("systemctl stop zelkor-waechter.timer zelkor-waechter.service")
    try:
        server.aus(f"systemctl stop {EINHEIT}")
        fehler = app.fehler("vps_bot_status", {"botId": zustand["bot"]})
        assert fehler, fehler
        server.aus(f"systemctl start {EINHEIT}")
    finally:
        server.aus("systemctl start zelkor-waechter.timer")
    ende = time.monotonic() + 60
    while not bot_lauscht(server, zustand["port"]) and time.monotonic() < ende:
        time.sleep(0.5)
    assert app.ok("vps_bot_status", {"botId": zustand["bot"]})["symbol"] == "BTC"


def test_entfernen(app, server):
    assert app.ok("bot_entfernen", {"id": zustand["bot"]}, timeout=600) is True
    assert not server.gibt_es(ORDNER)
    assert not server.gibt_es(f"/etc/systemd/system/{EINHEIT}")
    assert not server.gibt_es("/etc/nginx/zelkor-bots.d/btc1.conf")
    assert server.zustand(EINHEIT)[1] != "active"
    assert not bot_lauscht(server, zustand["port"])
    assert server.ssh("nginx -t")[0] == 0
    assert app.ok("get_bot_configs") == []

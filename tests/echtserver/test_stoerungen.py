"""The faults on the real server: a connection cut in the middle of an
install, a read-only config.json, a config.json the key push cannot merge
into, a program that cannot be replaced during an update. Each test sets up
the bot it needs on its own account and leaves the server without it."""
import json
import time

import pytest

from conftest import SERVER

SCHLUESSEL = "0x" + "a" * 64
NEUER_SCHLUESSEL = "0x" + "e" * 64
PASSWORT = "stoerung-passwort-1"
WERTE = [14, 2.5, 1, 10, 80, 27, 50, 0.5, 14, 20, 5, 0.1]


def konto(app, name):
    k = app.ok("hl_account_add", {"name": name})
    for basis, wert in (("hl_private_key", SCHLUESSEL), ("hl_master_address", "0x" + "b" * 40),
                        ("hl_account_address", "0x" + "c" * 40)):
        app.ok("store_credential", {"key": f"{basis}__{k}", "value": wert})
    return k


def eingabe(slug, konto_id, symbol="ETH"):
    return {"name": f"Bot {slug}", "slug": slug, "symbol": symbol, "signalSymbol": symbol + "USDT",
            "timeframe": "60", "leverage": 3, "reservePct": 10, "maxUsdt": None, "slPct": 2.5,
            "accountId": konto_id, "cross": False, "dryRun": False, "testnet": False, "eingaben": WERTE}


def bot_id(app, slug):
    for b in app.ok("get_bot_configs"):
        if b["base_url"].rstrip("/").endswith("/" + slug):
            return b["id"]
    return None


def bot_weg(app, server, slug):
    """Leaves neither the app's row nor anything on the server."""
    server.ssh(f"umount /opt/zelkor-bots/{slug}/config.json /opt/zelkor-bots/{slug}/bot.py 2>/dev/null; "
               f"printf '%s' '{{\"position\": \"KEIN TRADE\"}}' > /opt/zelkor-bots/{slug}/status.json 2>/dev/null")
    i = bot_id(app, slug)
    if i is not None:
        app.rufe("bot_entfernen", {"id": i}, timeout=600)
        if bot_id(app, slug) is not None:
            app.ok("remove_bot", {"id": i})
    server.ssh(f"systemctl disable --now zelkor-bot-{slug}.service; rm -rf /opt/zelkor-bots/{slug} "
               f"/etc/systemd/system/zelkor-bot-{slug}.service /etc/nginx/zelkor-bots.d/{slug}.conf; "
               "systemctl daemon-reload; systemctl reload nginx")


@pytest.fixture
def vorbereitet(app, server, boerse):
    if not server.gibt_es("/opt/zelkor-bots/venv/bin/python"):
        assert app.ok("server_vorbereiten", timeout=900)[-1] == "FERTIG"
    app.ok("store_credential", {"key": "vps_control_secret", "value": PASSWORT})


@pytest.fixture
def bot(app, server, vorbereitet):
    """One installed bot "s<n>" on an account of its own."""
    angelegt = []

    def neu(slug):
        k = konto(app, "Konto " + slug)
        neu = app.ok("bot_einrichten", {"eingabe": eingabe(slug, k)}, timeout=600)
        angelegt.append(slug)
        return neu["bot_id"], k

    yield neu
    for slug in angelegt:
        bot_weg(app, server, slug)


def nur_lesbar(server, pfad):
    """A file that stays readable but takes no write (as on a full or
    read-only disk): a read-only bind mount over itself."""
    server.aus(f"mount --bind {pfad} {pfad} && mount -o remount,ro,bind {pfad}")


def reste(server, ordner):
    """Temporary files the scripts or the bot left behind. The watcher and the
    bots write their files beside them every few seconds, so a file counts
    only if it is still there at a second look."""
    def suche():
        return set(server.aus(f"find {ordner} -path {ordner}/venv -prune -o \\( -name '.*' -o -name '*.neu' "
                              "-o -name '*.tmp*' \\) -print").split())
    erste = suche()
    if not erste:
        return []
    time.sleep(3)
    return sorted(erste & suche())


def test_abbruch_meldet_unbekannten_stand(app, server, vorbereitet):
    """The connection dies after the script ran: said as such, never as a
    refused login; a look afterwards found the bot whole, so it is listed and
    the answer says what happened."""
    k = konto(app, "Konto abbruch 1")
    try:
        app.schnitt("FERTIG", "DIENST_STARTET_NICHT")
        a = app.rufe("bot_einrichten", {"eingabe": eingabe("s1", k)}, timeout=600)
        if "fehler" in a:
            assert not a["fehler"].startswith("Anmeldung bei"), a
            assert "unbekannt" in a["fehler"], a
        else:
            assert bot_id(app, "s1") is not None, a
            assert any("riss während der Einrichtung ab" in w for w in a["ok"]["warnungen"]), a
    finally:
        bot_weg(app, server, "s1")
    assert server.zustand("zelkor-bot-s1.service")[1] != "active"


def test_abbruch_laesst_keinen_versteckten_bot(app, server, vorbereitet):
    """The connection dies after the service started: the bot is registered
    or rolled back, never trading hidden from the app."""
    k = konto(app, "Konto abbruch 2")
    try:
        app.schnitt("FERTIG", "DIENST_STARTET_NICHT")
        app.rufe("bot_einrichten", {"eingabe": eingabe("s6", k)}, timeout=600)
        laeuft = server.zustand("zelkor-bot-s6.service")[1] == "active"
        assert laeuft == (bot_id(app, "s6") is not None), (laeuft, app.ok("get_bot_configs"))
        # Setting up again on the same account must not start a second bot on it.
        app.rufe("bot_einrichten", {"eingabe": eingabe("s7", k)}, timeout=600)
        aktive = [e for e in ("s6", "s7") if server.zustand(f"zelkor-bot-{e}.service")[1] == "active"]
        assert len(aktive) <= 1, aktive
    finally:
        bot_weg(app, server, "s6")
        bot_weg(app, server, "s7")


def test_schluessel_an_kaputte_config(app, server, bot):
    """A config.json that is a JSON list: the push fails and names the bot."""
    i, k = bot("s2")
    d = "/opt/zelkor-bots/s2/config.json"
    server.aus(f"printf '[]' > {d}")
    app.ok("store_credential", {"key": f"hl_private_key__{k}", "value": NEUER_SCHLUESSEL})
    fehler = app.fehler("konto_an_bots", {"accountId": k}, timeout=300)
    assert "Bot s2" in fehler, fehler
    assert server.datei(d) == ("zelkor", "zelkor", 0o600)
    assert reste(server, "/opt/zelkor-bots/s2") == []


def test_schluessel_an_nur_lesbare_config(app, server, bot):
    i, k = bot("s3")
    d = "/opt/zelkor-bots/s3/config.json"
    vorher = server.lies(d)
    nur_lesbar(server, d)
    app.ok("store_credential", {"key": f"hl_private_key__{k}", "value": NEUER_SCHLUESSEL})
    fehler = app.fehler("konto_an_bots", {"accountId": k}, timeout=300)
    assert "Bot s3" in fehler, fehler
    assert server.lies(d) == vorher
    assert reste(server, "/opt/zelkor-bots") == []


def test_einstellungen_an_nur_lesbare_config(app, server, bot):
    """Saving the new settings fails: the bot keeps trading with the old ones."""
    i, _ = bot("s4")
    d = "/opt/zelkor-bots/s4/config.json"
    nur_lesbar(server, d)
    app.fehler("push_bot_config", {"botId": i, "leverage": 7, "reservePct": 20, "maxUsdt": None})
    assert json.loads(server.lies(d))["leverage"] == 3
    status = app.ok("vps_bot_status", {"botId": i})
    assert status.get("leverage", 3) == 3, status
    assert reste(server, "/opt/zelkor-bots/s4") == []


def test_aktualisierung_mit_unersetzbarem_programm(app, server, bot):
    """A program that cannot be replaced: the update fails, the old programs
    stay complete and nothing temporary is left."""
    i, _ = bot("s5")
    d = "/opt/zelkor-bots/s5"
    server.aus(f"for f in {d}/*.py; do echo '# alt' >> $f; done")
    vorher = server.aus(f"cd {d} && sha256sum *.py")
    nur_lesbar(server, f"{d}/bot.py")
    app.fehler("bot_aktualisieren", {"id": i}, timeout=600)
    server.aus(f"umount {d}/bot.py")
    assert server.aus(f"cd {d} && sha256sum *.py") == vorher
    assert reste(server, "/opt/zelkor-bots") == []
    assert server.zustand("zelkor-bot-s5.service") == ("enabled", "active")


def test_aufrufe_gleich_nach_dem_neustart(app, server, bot):
    """The key push restarts the bot; the calls chained right after it wait
    for the bot to answer again instead of failing with 502."""
    i, k = bot("s8")
    app.ok("store_credential", {"key": f"hl_private_key__{k}", "value": NEUER_SCHLUESSEL})
    assert app.ok("konto_an_bots", {"accountId": k}) == ["Bot s8"]
    app.ok("bot_strategie_uebertragen", {"botId": i, "eingaben": WERTE, "zeitrahmen": "60"})
    app.ok("konto_an_bots", {"accountId": k})
    app.ok("push_bot_config", {"botId": i, "leverage": 4, "reservePct": 10, "maxUsdt": None})
    assert json.loads(server.lies("/opt/zelkor-bots/s8/config.json"))["leverage"] == 4


def test_server_sauber(app, server):
    """After the faults: no bot left, the web server's configuration good."""
    # The watchdog and the control panel stay beside the environment; no bot folder does.
    ordner = "find /opt/zelkor-bots -mindepth 1 -maxdepth 1 -type d ! -name venv ! -name __pycache__ ! -name panel"
    assert server.aus(ordner).split() == []
    assert server.aus("ls /etc/nginx/zelkor-bots.d").split() == ["panel.conf"]
    assert "zelkor-bot-" not in server.aus("systemctl list-units --all --no-legend 'zelkor-bot-*'")
    assert server.ssh("nginx -t")[0] == 0
    assert not [z for z in server.lauscher() if z.startswith("127.0.0.1:81")]
    assert SERVER in app.ok("server_pruefen")["ipv4"]

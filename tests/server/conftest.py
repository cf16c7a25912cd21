"""Fixtures for the bot programs under server/: a bot folder in a temporary
directory with the programs copied in byte for byte, the exchange, Telegram
and signal stand-ins on 127.0.0.1, and fresh imports per test."""

import importlib
import importlib.util
import json
import os
import shutil
import sys
from pathlib import Path

import pytest

# No byte code beside the programs: server/ is embedded into the binary as it lies.
sys.dont_write_bytecode = True

HIER = Path(__file__).resolve().parent
QUELLE = HIER.parent.parent / "server"
FAKES = HIER / "fakes"
PEERS = HIER.parent / "peers"

# The fakes of the Hyperliquid SDK, eth-account and the exchange adapter come
# first, then the stand-in services.
for pfad in (str(PEERS), str(FAKES)):
    if pfad not in sys.path:
        sys.path.insert(0, pfad)

from hl_boerse import HlBoerse  # noqa: E402
from telegram_api import Telegram  # noqa: E402
from wegwerf import pytest_configure, pytest_unconfigure  # noqa: E402,F401

PROGRAMME = ["bot.py", "webhook.py", "texte.py", "wecker_abfrage.py"]
# Without it the bot folder uses the recording fake of the adapter module.
ADAPTER = "boerse.py"
# The fake adapter module stays loaded, so that a test can script it.
MODULE = ["bot", "webhook", "texte", "wecker_abfrage"]

TOKEN = "4711:GEHEIMERtoken_abc"
PASSWORT = "steuer-passwort"


def grund_cfg(telegram_adresse):
    return {
        "slug": "eth1",
        "symbol": "ETH",
        "signal_symbol": "ETHUSDT",
        "expected_timeframe": "60",
        "leverage": 5,
        "reserve_pct": 10.0,
        "max_usdt": None,
        "sl_pct": None,
        "margin_mode": "isolated",
        "dry_run": False,
        "testnet": False,
        "sprache": "de",
        "webhook_secret": "",
        "control_secret": PASSWORT,
        "private_key": "0x" + "11" * 32,
        "master_address": "0x" + "22" * 20,
        "account_address": "0x" + "33" * 20,
        "boerse": "hyperliquid",
        "api_key": "",
        "api_secret": "",
        "api_passphrase": "",
        "wecker_adressen": [],
        "telegram_token": TOKEN,
        "telegram_chat_id": "-1001",
        "api_gueltig_bis": None,
        "telegram_basis": telegram_adresse,
    }


def bot_ordner_anlegen(ordner, cfg, strategie=None, config_text=None, echter_adapter=False):
    ordner = Path(ordner)
    ordner.mkdir(parents=True, exist_ok=True)
    for name in PROGRAMME + ([ADAPTER] if echter_adapter else []):
        shutil.copyfile(QUELLE / name, ordner / name)
    if config_text is None:
        config_text = json.dumps(cfg, indent=2, ensure_ascii=False)
    (ordner / "config.json").write_text(config_text, encoding="utf-8")
    os.chmod(ordner / "config.json", 0o600)
    if strategie is not None:
        (ordner / "strategie.json").write_text(json.dumps(strategie), encoding="utf-8")
    return ordner


@pytest.fixture
def boerse_hl(monkeypatch):
    with HlBoerse() as b:
        monkeypatch.setenv("ZELKOR_TEST_HL_URL", b.basis)
        yield b


@pytest.fixture
def telegram():
    with Telegram() as t:
        yield t


@pytest.fixture
def pausen():
    return []


@pytest.fixture
def lade(tmp_path, monkeypatch, boerse_hl, telegram, pausen):
    """lade(modul="bot", **config) imports the bot core (or the web service)
    afresh from a new bot folder; pauses are recorded, not slept. With
    config_text the folder gets exactly that text as its config.json; with
    echter_adapter the real boerse.py (over the ccxt fake) instead of the
    adapter module's fake. With hintergrund the web service's heartbeat and
    signal poll are not switched off."""

    def laden(modul="bot", strategie=None, config_text=None, echter_adapter=False, hintergrund=False, **aenderungen):
        cfg = grund_cfg(telegram.basis)
        cfg.update(aenderungen)
        ordner = bot_ordner_anlegen(tmp_path / "bot", cfg, strategie, config_text, echter_adapter)
        if echter_adapter:
            import boerse  # noqa: F401  (the fake, put back after the test)

            monkeypatch.delitem(sys.modules, "boerse")
        monkeypatch.syspath_prepend(str(ordner))
        for name in ("ZELKOR_OHNE_HERZSCHLAG", "ZELKOR_OHNE_WECKER"):
            if hintergrund:
                monkeypatch.delenv(name, raising=False)
            else:
                monkeypatch.setenv(name, "1")
        for name in MODULE:
            sys.modules.pop(name, None)
        geladen = importlib.import_module(modul)
        bot = sys.modules["bot"]
        monkeypatch.setattr(bot, "_pause", pausen.append)
        return geladen

    yield laden
    for name in MODULE:
        sys.modules.pop(name, None)


@pytest.fixture
def adapter():
    """The fake exchange adapter, reset for this test."""
    import boerse

    return boerse.zuruecksetzen()


@pytest.fixture
def ccxt_welt():
    """The ccxt fake's worlds, empty for this test; welt(id) gives one."""
    import ccxt

    ccxt.zuruecksetzen()
    yield ccxt.welt
    ccxt.zuruecksetzen()


@pytest.fixture(scope="session")
def echt():
    """The real exchange adapter module (server/boerse.py) over the ccxt fake."""
    spec = importlib.util.spec_from_file_location("boerse_echt", QUELLE / ADAPTER)
    modul = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(modul)
    return modul

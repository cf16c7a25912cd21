"""Starts one bot's web service under real uvicorn, for the end-to-end test.

The test seams live here and nowhere in the programs: the fakes of the
Hyperliquid SDK and eth-account first on sys.path, the signal servers' test
keys in place of the built-in ones, and short periods.

    starter.py FAKES_ORDNER BOT_ORDNER PORT   (test keys in ZELKOR_TEST_SIEGEL)
"""

import json
import os
import sys
import threading
import time

fakes, ordner, port = sys.argv[1], sys.argv[2], int(sys.argv[3])
os.chdir(ordner)
sys.path[:0] = [ordner, fakes]
# The threads are started below, once the periods are short.
os.environ["ZELKOR_OHNE_HERZSCHLAG"] = "1"
os.environ["ZELKOR_OHNE_WECKER"] = "1"

import wecker_abfrage  # noqa: E402

wecker_abfrage.OEFFENTLICH = json.loads(os.environ["ZELKOR_TEST_SIEGEL"])

import bot  # noqa: E402

bot._pause = lambda sekunden: time.sleep(min(sekunden, 0.05))

import webhook  # noqa: E402

webhook.HERZSCHLAG_SEK = 0.2
webhook.WECKER_SEK = 0.2


# As the service does: only once uvicorn handles SIGTERM.
def _starten():
    threading.Thread(target=webhook._herzschlag_schleife, daemon=True).start()
    threading.Thread(target=webhook._wecker_schleife, daemon=True).start()


webhook.app.add_event_handler("startup", _starten)

import uvicorn  # noqa: E402

uvicorn.run(webhook.app, host="127.0.0.1", port=port, log_level="warning")

"""Waiting for something another thread or process brings about."""

import time


def warte_bis(bedingung, sekunden=10.0, takt=0.02):
    """Polls until the condition holds; returns its last value."""
    ende = time.time() + sekunden
    while True:
        wert = bedingung()
        if wert or time.time() > ende:
            return wert
        time.sleep(takt)

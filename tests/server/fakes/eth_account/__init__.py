"""Fake of eth-account's Account: an address derived from the key, no signing."""

import hashlib
import os


class _Konto:
    def __init__(self, schluessel):
        self.key = schluessel
        self.address = "0x" + hashlib.sha256(schluessel.encode("utf-8")).hexdigest()[:40]


class Account:
    erzeugt = 0

    @staticmethod
    def from_key(private_key):
        return _Konto(private_key)

    @staticmethod
    def create(extra_entropy=""):
        Account.erzeugt += 1
        return _Konto(os.urandom(32).hex())

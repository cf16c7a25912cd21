import os

import requests

from hyperliquid.utils.error import ClientError, ServerError


class API:
    def __init__(self, base_url=None, timeout=None):
        self.base_url = base_url
        self.timeout = timeout
        self.session = requests.Session()

    def post(self, url_path, payload=None):
        ziel = os.environ["ZELKOR_TEST_HL_URL"].rstrip("/") + url_path
        netz = "test" if "testnet" in str(self.base_url) else "haupt"
        antwort = self.session.post(ziel, json=payload or {}, timeout=self.timeout, headers={"X-Netz": netz})
        if 400 <= antwort.status_code < 500:
            raise ClientError(antwort.status_code, None, antwort.text, antwort.headers, None)
        if antwort.status_code >= 500:
            raise ServerError(antwort.status_code, antwort.text)
        return antwort.json()

from hyperliquid.api import API


class Info(API):
    def __init__(self, base_url=None, skip_ws=False, meta=None, spot_meta=None, perp_dexs=None, timeout=None):
        super().__init__(base_url, timeout)
        self.skip_ws = skip_ws
        self.perp_dexs = perp_dexs

    def all_mids(self, dex=""):
        return self.post("/info", {"type": "allMids", "dex": dex})

    def meta(self, dex=""):
        return self.post("/info", {"type": "meta", "dex": dex})

    def user_state(self, address, dex=""):
        return self.post("/info", {"type": "clearinghouseState", "user": address, "dex": dex})

    def spot_user_state(self, address):
        return self.post("/info", {"type": "spotClearinghouseState", "user": address})

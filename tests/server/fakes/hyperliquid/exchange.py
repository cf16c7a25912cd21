from hyperliquid.api import API


class Exchange(API):
    DEFAULT_SLIPPAGE = 0.05

    def __init__(self, wallet, base_url=None, meta=None, vault_address=None, account_address=None,
                 spot_meta=None, perp_dexs=None, timeout=None):
        super().__init__(base_url, timeout)
        self.wallet = wallet
        self.vault_address = vault_address
        self.account_address = account_address
        self.perp_dexs = perp_dexs

    def _aktion(self, methode, **args):
        return self.post("/exchange", {"action": {"methode": methode, "args": args},
                                       "wallet": self.wallet.address,
                                       "vaultAddress": self.vault_address,
                                       "accountAddress": self.account_address})

    def update_leverage(self, leverage, name, is_cross=True):
        return self._aktion("update_leverage", leverage=leverage, name=name, is_cross=is_cross)

    def update_isolated_margin(self, amount, name):
        return self._aktion("update_isolated_margin", amount=amount, name=name)

    def market_open(self, name, is_buy, sz, px=None, slippage=DEFAULT_SLIPPAGE, cloid=None, builder=None):
        return self._aktion("market_open", name=name, is_buy=is_buy, sz=sz, px=px)

    def market_close(self, coin, sz=None, px=None, slippage=DEFAULT_SLIPPAGE, cloid=None, builder=None):
        return self._aktion("market_close", coin=coin, sz=sz, px=px)

    def order(self, name, is_buy, sz, limit_px, order_type, reduce_only=False, cloid=None, builder=None):
        return self._aktion("order", name=name, is_buy=is_buy, sz=sz, limit_px=limit_px,
                            order_type=order_type, reduce_only=reduce_only)

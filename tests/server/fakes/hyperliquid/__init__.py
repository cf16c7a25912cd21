"""Recording fake of the Hyperliquid Python SDK's surface that the bots use.

Every call travels as JSON to the exchange stand-in (tests/peers/hl_boerse.py)
at the address in ZELKOR_TEST_HL_URL, which answers in the exchange's form and
records it. Time limits are real: the requests carry the SDK's `timeout`."""

// The market catalogue: its evaluation per symbol and its 30-minute slot.
// Fetching from the update server runs against a stand-in in
// tests/integration/test_scan.py.
#include "modules/scan/markt_angebot.hpp"

#include "hilfen.hpp"

namespace {

using ojson = nlohmann::ordered_json;

const char* kKatalog = R"({
  "stand": "2025-06-01",
  "aliase": {"BTC": ["XBT", "BTC", "XBT", 7], "": ["LEER"], "GOLD": "kein Array"},
  "boersen": {
    "binance": {"maerkte": {"BTC": ["USDT", "USDC"], "ETHUSDC": ["USDT"]}},
    "bybit": {"maerkte": {"XBT": ["USD"]}},
    "okx": {"maerkte": null},
    "mexc": {"maerkte": ["BTC"]},
    "gate": {"maerkte": {"BTC": ["USDT"], "XBT": ["USD"]}},
    "kucoin": {},
    "hyperliquid": {"maerkte": {"LEER": ["USDC"]}}
  }
})";

std::string boerse(const ojson& r, const char* id) {
  for (const auto& b : r["boersen"])
    if (b["id"] == id) return json_hilfe::kompakt(b);
  return "fehlt";
}

TEST(Marktangebot, Auswerten) {
  auto k = ojson::parse(kKatalog);
  auto r = markt_angebot::auswerten(k, "BTCUSDT");
  EXPECT_EQ(r["basis"], "BTC");
  EXPECT_EQ(r["stand"], "2025-06-01");
  ASSERT_EQ(r["boersen"].size(), 10u);
  std::string ids;
  for (const auto& b : r["boersen"]) ids += b["id"].get<std::string>() + "/" + b["name"].get<std::string>() + " ";
  EXPECT_EQ(ids,
            "binance/Binance bybit/Bybit bitget/Bitget okx/OKX mexc/MEXC gate/Gate bingx/BingX kucoin/KuCoin "
            "cryptocom/Crypto.com hyperliquid/Hyperliquid ");
  EXPECT_EQ(
      boerse(r, "binance"),
      R"({"id":"binance","name":"Binance","bekannt":true,"gefuehrt":true,"symbol":"BTC","waehrungen":["USDT","USDC"]})");
  EXPECT_EQ(boerse(r, "bybit"),
            R"({"id":"bybit","name":"Bybit","bekannt":true,"gefuehrt":true,"symbol":"XBT","waehrungen":["USD"]})");
  EXPECT_EQ(boerse(r, "gate"),
            R"({"id":"gate","name":"Gate","bekannt":true,"gefuehrt":true,"symbol":"BTC","waehrungen":["USDT"]})")
      << "the base name stands first";
  EXPECT_EQ(boerse(r, "okx"),
            R"({"id":"okx","name":"OKX","bekannt":true,"gefuehrt":false,"symbol":null,"waehrungen":null})");
  EXPECT_EQ(boerse(r, "mexc"),
            R"({"id":"mexc","name":"MEXC","bekannt":true,"gefuehrt":false,"symbol":null,"waehrungen":null})");
  EXPECT_EQ(boerse(r, "kucoin"),
            R"({"id":"kucoin","name":"KuCoin","bekannt":false,"gefuehrt":false,"symbol":null,"waehrungen":null})");
  EXPECT_EQ(boerse(r, "bitget"),
            R"({"id":"bitget","name":"Bitget","bekannt":false,"gefuehrt":false,"symbol":null,"waehrungen":null})");

  EXPECT_EQ(markt_angebot::auswerten(k, "ETHUSDCUSDT")["basis"], "ETHUSDC");
  EXPECT_NE(boerse(markt_angebot::auswerten(k, "ETHUSDCUSDT"), "binance").find(R"("gefuehrt":true)"),
            std::string::npos);
  auto leer = markt_angebot::auswerten(k, "USDT");
  EXPECT_EQ(leer["basis"], "");
  EXPECT_NE(boerse(leer, "hyperliquid").find(R"("symbol":"LEER")"), std::string::npos);
  EXPECT_NE(boerse(markt_angebot::auswerten(k, "XAUUSDT"), "binance").find(R"("gefuehrt":false)"), std::string::npos);

  // Another shape is no error: ten unknown exchanges and no state.
  for (auto anders : {"[]", "null", R"({"boersen": 5, "stand": null})"}) {
    auto a = markt_angebot::auswerten(ojson::parse(anders), "BTCUSDT");
    EXPECT_EQ(a["stand"], nullptr);
    ASSERT_EQ(a["boersen"].size(), 10u);
    for (const auto& b : a["boersen"]) EXPECT_EQ(b["bekannt"], false) << anders;
  }
}

TEST(Marktangebot, ZwischenspeicherDreissigMinuten) {
  markt_angebot::Zwischenspeicher z;
  auto t0 = markt_angebot::Uhr::now();
  EXPECT_EQ(*z.frisch(t0), std::nullopt);
  ASSERT_TRUE(z.ablegen(t0, ojson{{"stand", 1}}));
  EXPECT_EQ(*z.frisch(t0 + std::chrono::minutes(29)), ojson({{"stand", 1}}));
  EXPECT_EQ(*z.frisch(t0 + std::chrono::minutes(30)), std::nullopt);
  z.roh().vergiften();
  EXPECT_EQ(z.frisch(t0).error(), "poisoned lock: another task failed inside");
  EXPECT_EQ(z.ablegen(t0, ojson()).error(), "poisoned lock: another task failed inside");
}

TEST(Marktangebot, Befehl) {
  test::TestApp t;
  EXPECT_EQ(test::rufe(t.app, "markt_angebot", {{"symbol", "BTC/USDT"}}).wert, "Kein gültiges Symbol angegeben.");
  auto weg = test::rufe(t.app, "markt_angebot", {{"symbol", " btc "}});
  EXPECT_FALSE(weg.ok) << weg.wert;
}

}  // namespace

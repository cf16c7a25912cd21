// The exchange information client: its readers on fixed replies, and its
// requests against a stand-in of /info on 127.0.0.1.
#include "modules/journal/hyperliquid.hpp"

#include <httplib.h>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include <mutex>
#include <thread>

#include "hilfen.hpp"
#include "modules/konten/credential_store.hpp"
#include "platform/testnaht.hpp"
#include "schluesselbund_hilfe.hpp"

namespace {

using json = nlohmann::json;
namespace hl = hyperliquid;
using namespace std::chrono_literals;

template <class T>
T warte(App& app, asio::awaitable<T> a) {
  return asio::co_spawn(app.aufgaben(), std::move(a), asio::use_future).get();
}

TEST(Hyperliquid, MitBoerse) {
  EXPECT_EQ(hl::mit_boerse(json{{"type", "meta"}}, ""), (json{{"type", "meta"}}));
  EXPECT_EQ(hl::mit_boerse(json{{"type", "meta"}}, "xyz"), (json{{"type", "meta"}, {"dex", "xyz"}}));
}

TEST(Hyperliquid, MuenzeAusMeta) {
  json meta = json::parse(R"({"universe": [
    {"name": "BTC", "maxLeverage": 40},
    {"name": "ETH", "maxLeverage": 40.0, "isDelisted": true},
    {"name": "SOL", "maxLeverage": "40", "marginMode": "strictIsolated"},
    {"name": "DOGE", "onlyIsolated": false},
    {"name": "PEPE", "onlyIsolated": true, "isDelisted": "ja"},
    {"name": "WIF", "marginMode": "noCross", "maxLeverage": -3},
    {"name": "xyz:GOLD", "maxLeverage": 10}
  ]})");
  struct Fall {
    const char* coin;
    std::optional<hl::Muenze> erwartet;
  } faelle[] = {
      {"BTC", hl::Muenze{"BTC", 40, false, false}},
      {" BTC ", hl::Muenze{"BTC", 40, false, false}},
      {"ETH", hl::Muenze{"ETH", 0, true, false}},  // a floating 40.0 is no whole number
      {"SOL", hl::Muenze{"SOL", 0, false, true}},
      {"DOGE", hl::Muenze{"DOGE", 0, false, false}},
      {"PEPE", hl::Muenze{"PEPE", 0, false, true}},
      {"WIF", hl::Muenze{"WIF", 0, false, true}},
      {"xyz:GOLD", hl::Muenze{"xyz:GOLD", 10, false, false}},
      {"btc", std::nullopt},
      {"GOLD", std::nullopt},
  };
  for (auto& f : faelle) {
    auto m = hl::muenze_aus_meta(meta, f.coin);
    ASSERT_EQ(m.has_value(), f.erwartet.has_value()) << f.coin;
    if (!m) continue;
    EXPECT_EQ(m->name, f.erwartet->name) << f.coin;
    EXPECT_EQ(m->hoechster_hebel, f.erwartet->hoechster_hebel) << f.coin;
    EXPECT_EQ(m->delistet, f.erwartet->delistet) << f.coin;
    EXPECT_EQ(m->nur_isoliert, f.erwartet->nur_isoliert) << f.coin;
  }
  EXPECT_FALSE(hl::muenze_aus_meta(json::object(), "BTC"));
  EXPECT_FALSE(hl::muenze_aus_meta(json{{"universe", "nein"}}, "BTC"));
}

TEST(Hyperliquid, PositionLesen) {
  auto pos = [](const char* text) { return hl::read_position(json::parse(text)); };
  EXPECT_FALSE(pos(R"({"type": "oneWay"})"));
  EXPECT_FALSE(pos(R"({"position": {"coin": "BTC", "szi": "0.0"}})"));
  EXPECT_FALSE(pos(R"({"position": {"coin": "BTC", "szi": "viel"}})"));
  EXPECT_FALSE(pos(R"({"position": {"coin": "BTC", "szi": 0.0000000001}})"));

  auto p = pos(R"({"position": {"coin": "ETH", "szi": "-0.5", "entryPx": "2500", "positionValue": "1300",
      "unrealizedPnl": -50, "marginUsed": "260", "liquidationPx": "12.5", "returnOnEquity": "0.034",
      "leverage": {"type": "isolated", "value": 5}}})");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->coin, "ETH");
  EXPECT_EQ(p->side, "Short");
  EXPECT_DOUBLE_EQ(p->size, 0.5);
  EXPECT_DOUBLE_EQ(p->entry_px, 2500);
  EXPECT_DOUBLE_EQ(p->mark_px, 2600);
  EXPECT_DOUBLE_EQ(p->unrealized_pnl, -50);
  EXPECT_DOUBLE_EQ(p->margin_used, 260);
  EXPECT_DOUBLE_EQ(p->leverage, 5);
  ASSERT_TRUE(p->liquidation_px);
  EXPECT_DOUBLE_EQ(*p->liquidation_px, 12.5);
  EXPECT_DOUBLE_EQ(p->roe_pct, 3.4);

  auto q = pos(R"({"position": {"coin": 7, "szi": 2, "liquidationPx": null, "leverage": "x"}})");
  ASSERT_TRUE(q);
  EXPECT_EQ(q->coin, "?");
  EXPECT_EQ(q->side, "Long");
  EXPECT_FALSE(q->liquidation_px);
  EXPECT_DOUBLE_EQ(q->leverage, 0);

  EXPECT_EQ(hl::positionen_aus(json::parse(R"({"assetPositions": [
      {"position": {"coin": "BTC", "szi": "0.1"}}, {"position": {"coin": "ETH", "szi": "0"}},
      {"position": {"coin": "SOL", "szi": -3}}]})")),
            (std::vector<std::string>{"BTC", "SOL"}));
  EXPECT_TRUE(hl::positionen_aus(json{{"assetPositions", nullptr}}).empty());
}

TEST(Hyperliquid, Kurzform) {
  EXPECT_EQ(hl::shorten("0x123456789"), "0x123456789");
  EXPECT_EQ(hl::shorten("0x1234567890"), "0x1234…7890");
  EXPECT_EQ(hl::shorten("0x00112233445566778899aabbccddeeff00112233"), "0x0011…2233");
}

TEST(Hyperliquid, KontoImTestnetz) {
  test::ImSchluesselbund kb;
  test::TestApp t;
  auto& v = t.ohne_sperre();
  ASSERT_TRUE(v.batch("INSERT INTO hl_accounts (id, name, testnet) VALUES ('a', 'A', 1), ('b', 'B', 0)"));
  EXPECT_TRUE(hl::konto_im_testnetz(t.app, "a"));
  EXPECT_FALSE(hl::konto_im_testnetz(t.app, "b"));
  EXPECT_FALSE(hl::konto_im_testnetz(t.app, "fehlt"));
}

// Main and test network each a stand-in of /info that answers what the test
// scripted per request type and records every body.
struct HyperliquidInfo : testing::Test {
  struct Stelle {
    httplib::Server server;
    std::thread faden;
    std::mutex m;
    std::vector<json> gefragt;
    std::map<std::string, std::pair<int, std::string>> antwort;  // type (+ "@dex") → status, body
    std::string basis;
    void starten() {
      server.Post("/info", [this](const httplib::Request& r, httplib::Response& a) {
        std::lock_guard l(m);
        json body = json::parse(r.body);
        gefragt.push_back(body);
        std::string art = body.value("type", "") + (body.contains("dex") ? "@" + body["dex"].get<std::string>() : "");
        auto it = antwort.find(art);
        a.status = it == antwort.end() ? 200 : it->second.first;
        a.set_content(it == antwort.end() ? "{}" : it->second.second, "application/json");
      });
      int port = server.bind_to_any_port("127.0.0.1");
      faden = std::thread([this] { server.listen_after_bind(); });
      while (!server.is_running()) std::this_thread::sleep_for(1ms);
      basis = "http://127.0.0.1:" + std::to_string(port);
    }
    ~Stelle() {
      server.stop();
      if (faden.joinable()) faden.join();
    }
  };
  test::TestApp t;
  Stelle haupt, test;
  void SetUp() override {
    haupt.starten();
    test.starten();
    ::setenv("ZELKOR_TEST_HL_URL", haupt.basis.c_str(), 1);
    ::setenv("ZELKOR_TEST_HL_TESTNET_URL", (test.basis + "/").c_str(), 1);
    testnaht::neu_lesen();
  }
  void TearDown() override {
    for (auto seam : {"ZELKOR_TEST_HL_URL", "ZELKOR_TEST_HL_TESTNET_URL"}) ::setenv(seam, "http://127.0.0.1:9", 1);
    testnaht::neu_lesen();
  }
  std::expected<json, std::string> frage(bool testnet, json body) {
    return warte(t.app, hl::ask_info_bei(testnet, std::move(body)));
  }
};

TEST_F(HyperliquidInfo, NetzWahlUndAntworten) {
  haupt.antwort["meta"] = {200, "[]"};
  test.antwort["meta"] = {200, R"({"universe": []})"};
  EXPECT_EQ(frage(false, {{"type", "meta"}}), json::array()) << "an empty list is an answer";
  EXPECT_EQ(frage(true, {{"type", "meta"}}), (json{{"universe", json::array()}}));
  EXPECT_EQ(warte(t.app, hl::ask_info(json{{"type", "meta"}})), json::array());
  EXPECT_EQ(haupt.gefragt.size(), 2u);
  EXPECT_EQ(test.gefragt.size(), 1u);

  std::string lang;
  for (int i = 0; i < 500; ++i) lang += "ü";
  haupt.antwort["userFills"] = {429, lang};
  auto r = frage(false, {{"type", "userFills"}});
  ASSERT_FALSE(r);
  std::string erwartet = "Hyperliquid antwortet mit 429: ";
  for (int i = 0; i < 200; ++i) erwartet += "ü";
  EXPECT_EQ(r.error(), erwartet) << "200 characters, not bytes";
  // The journal waits out a rate limit: known by its kind, whatever the text.
  auto geordnet = warte(t.app, hl::ask_info_geordnet(nlohmann::ordered_json{{"type", "userFills"}}));
  ASSERT_FALSE(geordnet);
  EXPECT_EQ(geordnet.error().art, fehler::Art::gebremst);
  haupt.antwort["userFills"] = {500, "kaputt"};
  geordnet = warte(t.app, hl::ask_info_geordnet(nlohmann::ordered_json{{"type", "userFills"}}));
  ASSERT_FALSE(geordnet);
  EXPECT_EQ(geordnet.error().art, fehler::Art::keine);

  haupt.antwort["kaputt"] = {200, "{nicht json"};
  r = frage(false, {{"type", "kaputt"}});
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("Antwort unlesbar: ")) << r.error();
  EXPECT_EQ(r.error().find("[json.exception"), std::string::npos);

  ::setenv("ZELKOR_TEST_HL_URL", "http://127.0.0.1:9", 1);
  testnaht::neu_lesen();
  r = frage(false, {{"type", "meta"}});
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("Hyperliquid nicht erreichbar: ")) << r.error();
}

TEST_F(HyperliquidInfo, MuenzeFragtDenRichtigenMarkt) {
  haupt.antwort["meta"] = {200, R"({"universe": [{"name": "BTC", "maxLeverage": 40}]})"};
  haupt.antwort["meta@xyz"] = {200, R"({"universe": [{"name": "xyz:GOLD", "maxLeverage": 20}]})"};
  auto btc = warte(t.app, hl::muenze("BTC"));
  ASSERT_TRUE(btc && *btc);
  EXPECT_EQ((*btc)->hoechster_hebel, 40u);
  auto gold = warte(t.app, hl::muenze(" xyz:GOLD "));
  ASSERT_TRUE(gold && *gold);
  EXPECT_EQ((*gold)->name, "xyz:GOLD");
  auto fehlt = warte(t.app, hl::muenze("ETH"));
  ASSERT_TRUE(fehlt);
  EXPECT_FALSE(*fehlt);
  EXPECT_EQ(haupt.gefragt[0], (json{{"type", "meta"}}));
  EXPECT_EQ(haupt.gefragt[1], (json{{"type", "meta"}, {"dex", "xyz"}}));

  haupt.antwort["meta"] = {200, R"({"universe": {}})"};
  auto r = warte(t.app, hl::muenze("BTC"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Liste der Münzen unlesbar");
}

TEST_F(HyperliquidInfo, OffenePositionenBeiderMaerkte) {
  haupt.antwort["clearinghouseState"] = {
      200,
      R"({"assetPositions": [{"position": {"coin": "ETH", "szi": "1"}}, {"position": {"coin": "BTC", "szi": "0"}}]})"};
  haupt.antwort["clearinghouseState@xyz"] = {
      200, R"({"assetPositions": [{"position": {"coin": "xyz:GOLD", "szi": "-2"}}]})"};
  auto r = warte(t.app, hl::offene_positionen("0xabc"));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, (std::vector<std::string>{"ETH", "xyz:GOLD"}));
  EXPECT_EQ(haupt.gefragt[0], (json{{"type", "clearinghouseState"}, {"user", "0xabc"}}));
  EXPECT_EQ(haupt.gefragt[1], (json{{"type", "clearinghouseState"}, {"user", "0xabc"}, {"dex", "xyz"}}));

  haupt.antwort["clearinghouseState@xyz"] = {502, "Bad Gateway"};
  r = warte(t.app, hl::offene_positionen("0xabc"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Hyperliquid antwortet mit 502: Bad Gateway");
}

}  // namespace

// The pure parts of runs and candle loading: the symbol mapping, reading and
// checking a configuration, the order with its days rule, the expected
// total, and the summaries of candle loading. The commands against the scan
// service run in tests/integration/test_scan.py.
#include "modules/scan/optuna_optimizer.hpp"

#include "hilfen.hpp"

namespace {

namespace oo = optuna_optimizer;
using ojson = nlohmann::ordered_json;
using befehle::json;

// 2025-06-15 12:00:00 UTC
constexpr std::int64_t kJetzt = 1749988800;

TEST(Symbol, Abbildung) {
  struct Fall {
    const char* ein;
    std::optional<std::string> aus;
  } faelle[] = {
      {"  binance:btcusdt.p ", "BTCUSDT"},
      {"eth", "ETHUSDT"},
      {"SOLUSDT", "SOLUSDT"},
      {"COMEX:GC1!", "XAUUSDT"},
      {"GOLD", "XAUUSDT"},
      {"GOLDUSDT", "XAUUSDT"},
      {"xauusd", "XAUUSDT"},
      {"xyz:GOLD", "XAUUSDT"},
      {"xyz:XYZ100", "QQQUSDT"},
      {"UKOIL", "BZUSDT"},
      {"US500", "SPYUSDT"},
      {"PL", "PLUSDT"},
      {"PL1", "XPTUSDT"},
      {"PA1", "XPDUSDT"},
      {"HG1", "COPPERUSDT"},
      {"wti", "CLUSDT"},
      {"NG1", "NATGASUSDT"},
      {"SI", "XAGUSDT"},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"BINANCE:", std::nullopt},
      {"!!", std::nullopt},
      {"BTC-PERP", std::nullopt},
      {"BTC/USDT", std::nullopt},
      {"BTC USDT", std::nullopt},
      {"BTC.P!", std::nullopt},
      {"BTC!.P", "BTCUSDT"},
      {"USDT", "USDT"},
      {"ETHUSDC", "ETHUSDCUSDT"},
      {"btc.p.p", "BTCUSDT"},
      {"\u00a0sol\u3000", "SOLUSDT"},
      {"stra\u00dfe", "STRASSEUSDT"},
      {"\ufb01l", "FILUSDT"},
      {"\u00e9th", std::nullopt},
      {"a:b:ethusdt", "ETHUSDT"},
      {"\u00e9:eth", "ETHUSDT"},
  };
  for (const auto& f : faelle) {
    auto r = oo::binance_symbol(f.ein);
    EXPECT_EQ(r, f.aus) << f.ein;
    // Idempotent: the answer maps to itself.
    if (r) {
      EXPECT_EQ(oo::binance_symbol(*r), r) << *r;
    }
  }
}

TEST(Konfiguration, LesenMitVorgaben) {
  auto c = argumente::Leser<oo::OptunaConfig>::lies({{"symbol", "BTCUSDT"}});
  ASSERT_TRUE(c) << c.error();
  EXPECT_EQ(c->timeframes, std::vector<std::string>{});
  EXPECT_EQ(c->train_pct, 0.65);
  EXPECT_EQ(c->trials, 500u);
  EXPECT_EQ(c->min_trades, 60u);
  EXPECT_EQ(c->seed, 42u);
  EXPECT_EQ(c->min_win_rate, 50.0);
  EXPECT_EQ(c->seed_count, 20u);
  EXPECT_FALSE(c->use_mtf);
  EXPECT_FALSE(c->date_from);

  // The same as an array in declaration order; missing values at its end take their defaults.
  auto a = argumente::Leser<oo::OptunaConfig>::lies(json::array({"ETH", {"1h"}, 0.7, 10}));
  ASSERT_TRUE(a) << a.error();
  EXPECT_EQ(a->symbol, "ETH");
  EXPECT_EQ(a->timeframes, std::vector<std::string>{"1h"});
  EXPECT_EQ(a->train_pct, 0.7);
  EXPECT_EQ(a->trials, 10u);
  EXPECT_EQ(a->min_trades, 60u);

  struct Fall {
    json ein;
    const char* fehler;
  } faelle[] = {
      {json::object(), "missing field `symbol`"},
      {"BTC", "invalid type: string \"BTC\", expected struct OptunaConfig"},
      {{{"symbol", "BTC"}, {"trials", 12.5}}, "invalid type: floating point `12.5`, expected u32"},
      {{{"symbol", "BTC"}, {"trials", -1}}, "invalid value: integer `-1`, expected u32"},
      {{{"symbol", "BTC"}, {"seed", "42"}}, "invalid type: string \"42\", expected u64"},
      {{{"symbol", "BTC"}, {"train_pct", nullptr}}, "invalid type: null, expected f64"},
      {{{"symbol", "BTC"}, {"timeframes", {"1h", 5}}}, "invalid type: integer `5`, expected a string"},
      {json::array(), "invalid length 0, expected struct OptunaConfig with 13 elements"},
  };
  for (const auto& f : faelle) {
    auto r = argumente::Leser<oo::OptunaConfig>::lies(f.ein);
    ASSERT_FALSE(r) << f.ein;
    EXPECT_EQ(r.error(), f.fehler) << f.ein;
  }
  // Through the bridge the key and command come first.
  test::TestApp t;
  EXPECT_EQ(
      test::rufe(t.app, "optuna_start_optimization", {{"config", {{"symbol", 5}}}}).wert,
      "invalid args `config` for command `optuna_start_optimization`: invalid type: integer `5`, expected a string");
}

TEST(Konfiguration, DieFuenfPruefungen) {
  auto mit = [](auto aendern) {
    oo::OptunaConfig c;
    c.symbol = "BTCUSDT";
    aendern(c);
    return oo::validate(c);
  };
  using C = oo::OptunaConfig;
  struct Fall {
    std::function<void(C&)> aendern;
    std::variant<std::vector<std::string>, std::string> erwartet;
  } faelle[] = {
      {[](C&) {}, std::vector<std::string>{"30m", "1h"}},
      {[](C& c) { c.symbol = " \t "; }, "Kein Asset angegeben."},
      {[](C& c) {
         c.symbol = "";
         c.train_pct = 0.9;
       },
       "Kein Asset angegeben."},
      {[](C& c) { c.train_pct = 0.6; }, std::vector<std::string>{"30m", "1h"}},
      {[](C& c) { c.train_pct = 0.7; }, std::vector<std::string>{"30m", "1h"}},
      {[](C& c) { c.train_pct = 0.71; },
       "Die Aufteilung muss zwischen 60 und 70 % Training liegen (Vorgabe), eingestellt sind 71 %."},
      {[](C& c) { c.train_pct = 0.8; },
       "Die Aufteilung muss zwischen 60 und 70 % Training liegen (Vorgabe), eingestellt sind 80 %."},
      {[](C& c) { c.min_trades = 59; },
       "Weniger als 60 Trades sind statistisch nicht belastbar (Vorgabe); eingestellt sind 59."},
      {[](C& c) { c.trials = 9; }, "Die Zahl der Versuche muss zwischen 10 und 2000 liegen."},
      {[](C& c) { c.trials = 2001; }, "Die Zahl der Versuche muss zwischen 10 und 2000 liegen."},
      {[](C& c) { c.trials = 10; }, std::vector<std::string>{"30m", "1h"}},
      {[](C& c) {
         c.trials = 2000;
         c.timeframes = {"1h", "1h"};
       },
       std::vector<std::string>{"1h", "1h"}},
      {[](C& c) {
         c.timeframes = {"1h", "4h"};
       },
       "Unbekannter Zeitrahmen „4h“."},
      {[](C& c) { c.timeframes = {"1H"}; }, "Unbekannter Zeitrahmen „1H“."},
  };
  for (std::size_t i = 0; i < std::size(faelle); ++i) {
    auto r = mit(faelle[i].aendern);
    if (std::holds_alternative<std::string>(faelle[i].erwartet)) {
      ASSERT_FALSE(r) << i;
      EXPECT_EQ(r.error(), std::get<std::string>(faelle[i].erwartet)) << i;
    } else {
      ASSERT_TRUE(r) << i << " " << r.error();
      EXPECT_EQ(*r, std::get<std::vector<std::string>>(faelle[i].erwartet)) << i;
    }
  }
}

TEST(Konfiguration, TageRegel) {
  auto vor = [](int tage) { return oo::iso_from_epoch(kJetzt - tage * 86400LL).substr(0, 10); };
  struct Fall {
    std::optional<std::string> ab;
    std::int64_t tage;
  } faelle[] = {
      {std::nullopt, 365}, {vor(10), 30},      {vor(400), 402},     {vor(3000), 2400},    {vor(28), 30},
      {vor(2398), 2400},   {vor(-3), 365},     {"2025/01/01", 365}, {"2025-02-30", 365},  {"2025-1-5", 163},
      {"25-01-01", 365},   {"2025-06-15", 30}, {"2025-06-16", 365}, {"2025-01-01x", 365}, {"", 365},
  };
  for (const auto& f : faelle) EXPECT_EQ(oo::tage(f.ab, kJetzt), f.tage) << f.ab.value_or("null");
}

TEST(Konfiguration, AuftragUndErwarteteSumme) {
  oo::OptunaConfig c;
  c.symbol = "  BTCUSDT ";
  c.date_to = "2025-03-01";
  auto tfs = oo::validate(c);
  ASSERT_TRUE(tfs);
  EXPECT_EQ(json_hilfe::kompakt(oo::auftrag(c, *tfs, kJetzt)),
            R"({"symbol":"BTCUSDT","timeframes":["30m","1h"],"days":365,"train_pct":0.65,"trials":500,)"
            R"("min_trades":60,"min_win_rate":50.0,"seed":42,"date_from":null,"date_to":"2025-03-01"})");
  EXPECT_EQ(oo::erwartete_summe(c, 2), 20000u);
  c.seed_count = 0;
  EXPECT_EQ(oo::erwartete_summe(c, 2), 1000u) << "0 start values count as 1";
  // Never wraps round: held at the largest 32-bit count.
  c.seed_count = 4'000'000'000u;
  c.trials = 2000;
  EXPECT_EQ(oo::erwartete_summe(c, 2), 4294967295u);
  c.seed_count = 2'147'483'648u;
  c.trials = 1;
  EXPECT_EQ(oo::erwartete_summe(c, 2), 4294967295u);
  EXPECT_EQ(oo::erwartete_summe(c, 1), 2147483648u);
}

TEST(Kerzen, IsoAusEpoche) {
  struct Fall {
    std::int64_t s;
    const char* text;
  } faelle[] = {{0, "1970-01-01T00:00:00Z"},           {-1, "1969-12-31T23:59:59Z"},
                {1700000000, "2023-11-14T22:13:20Z"},  {1731536000, "2024-11-13T22:13:20Z"},
                {951782400, "2000-02-29T00:00:00Z"},   {-86400 * 365LL, "1969-01-01T00:00:00Z"},
                {253402300799, "9999-12-31T23:59:59Z"}};
  for (const auto& f : faelle) EXPECT_EQ(oo::iso_from_epoch(f.s), f.text) << f.s;
}

TEST(Kerzen, ZusammenfassungJeZeitrahmen) {
  auto zf = [](const char* el, bool mtf, std::uint32_t tage) {
    return json_hilfe::kompakt(oo::loaded_candles(ojson::parse(el), "XAUUSDT", mtf, tage));
  };
  EXPECT_EQ(zf(R"({"timeframe":"30m","first_time":1700000000,"last_time":1731536000,"candles":17520,)"
               R"("end_of_history":true})",
               true, 365),
            R"({"timeframe":"30m","mtf":"1h","symbol":"BINANCE:XAUUSDT.P","candles":17520,"days":365.0,)"
            R"("first_time":"2023-11-14T22:13:20Z","last_time":"2024-11-13T22:13:20Z","end_of_history":true,)"
            R"("enough":true,"stored_at":""})");
  // 364.5 days is not enough for 365.
  EXPECT_NE(zf(R"({"timeframe":"1h","first_time":0,"last_time":31492800})", false, 365).find(R"("enough":false)"),
            std::string::npos);
  struct Fall {
    const char* el;
    bool mtf;
    const char* teil;
  } faelle[] = {
      {R"({"timeframe":"1h"})", true, R"("mtf":"4h")"},
      {R"({"timeframe":"4h"})", true, R"("mtf":"—")"},
      {R"({"timeframe":"15m"})", true, R"("mtf":"—")"},
      {R"({"timeframe":"30m"})", false, R"("mtf":"—")"},
      {R"({"timeframe":5})", false, R"({"timeframe":"","mtf")"},
      {R"({"candles":-5})", false, R"("candles":0)"},
      {R"({"candles":12.5})", false, R"("candles":0)"},
      {R"({"candles":"100"})", false, R"("candles":0)"},
      {R"({"last_time":864000})", false, R"("days":10.0,"first_time":"1970-01-01T00:00:00Z")"},
      {R"({"first_time":1.5,"last_time":"9"})", false, R"("days":0.0)"},
      {R"({"first_time":18446744073709551615})", false, R"("first_time":"1970-01-01T00:00:00Z")"},
      {R"({"end_of_history":"true"})", false, R"("end_of_history":false)"},
      {R"(7)", false, R"({"timeframe":"","mtf":"—")"},
  };
  for (const auto& f : faelle)
    EXPECT_NE(zf(f.el, f.mtf, 365).find(f.teil), std::string::npos) << f.el << " " << zf(f.el, f.mtf, 365);
}

TEST(Kerzen, UnbrauchbaresSymbolFragtNichts) {
  test::TestApp t;
  test::LogMitschnitt log;
  auto a = test::rufe(t.app, "load_candles_from_binance", {{"symbol", "BTC/USDT"}, {"timeframes", {"1h"}}});
  EXPECT_EQ(a.wert, "Kein gültiges Symbol angegeben.");
  EXPECT_EQ(log.zaehle("Zelkor·Scan"), 0);
  EXPECT_EQ(test::wert(t.ohne_sperre(), "SELECT count(*) FROM activity_log WHERE message LIKE '%binance_candles%'"),
            "0");
  // With the service out of reach the client's text comes back unchanged, and nothing is logged.
  a = test::rufe(t.app, "load_candles_from_binance", {{"symbol", "gold"}, {"timeframes", {"1h"}}});
  EXPECT_EQ(a.wert, "Zelkor·Scan ist gerade nicht erreichbar. Bitte gleich noch einmal.");
  EXPECT_EQ(test::wert(t.ohne_sperre(), "SELECT count(*) FROM activity_log WHERE message LIKE '%binance_candles%'"),
            "0");
}

}  // namespace

// Chart data: the request window, reading klines rows, when paging goes on,
// and the filters of the answer. The pages against a stand-in of Binance run
// in tests/integration/test_scan.py.
#include "modules/scan/chart_b.hpp"

#include "hilfen.hpp"
#include "platform/testnaht.hpp"

namespace {

using ojson = nlohmann::ordered_json;
using nlohmann::json;
// In seconds, while kStunde below is in milliseconds; the tests multiply by 1000 where the two
// meet.
constexpr std::int64_t kJetzt = 1'750'000'000;
constexpr std::int64_t kStunde = 3'600'000;

TEST(ChartDaten, Fenster) {
  auto f = chart_b::fenster(std::nullopt, "1h", kJetzt);
  ASSERT_TRUE(f);
  // Without a number of days the period is 365 days: 1,750,000,000 - 365 * 86,400 = 1,718,464,000
  // seconds. The request starts 1500 candles earlier, which is 5,400,000,000 ms for hours and
  // 2,700,000,000 ms for half hours.
  EXPECT_EQ(f->periode_ab, 1'718'464'000'000);
  EXPECT_EQ(f->anfrage_ab, 1'713'064'000'000);
  EXPECT_EQ(f->kerze_ms, kStunde);
  EXPECT_EQ(chart_b::fenster(std::nullopt, "30m", kJetzt)->anfrage_ab, 1'718'464'000'000 - 2'700'000'000);
  struct Fall {
    std::optional<std::uint32_t> tage;
    std::int64_t periode;
  } faelle[] = {{0, 30}, {10, 30}, {30, 30}, {731, 731}, {1100, 1100}, {5000, 1100}, {4294967295u, 1100}};
  // The days are held between 30 and 1100. The largest 32-bit value is there because the limit has
  // to apply before the multiplication.
  for (const auto& c : faelle)
    EXPECT_EQ(chart_b::fenster(c.tage, "1h", kJetzt)->periode_ab, (kJetzt - c.periode * 86400) * 1000) << *c.tage;
  // The timeframe must match exactly, with neither case nor blanks forgiven.
  for (auto tf : {"4h", "1H", " 1h", "60"}) EXPECT_FALSE(chart_b::fenster(365, tf, kJetzt)) << tf;
}

TEST(ChartDaten, KerzenZeilen) {
  const std::int64_t jetzt_ms = kJetzt * 1000;
  // Ten hours back, so these candles are long closed and a refusal must come from the row itself.
  const std::int64_t alt = jetzt_ms - 10 * kStunde;
  struct Fall {
    json zeile;
    std::optional<chart_b::Kerze> kerze;
  } faelle[] = {
      {{alt, "1.5", "2", "1", "1.75", "99"}, chart_b::Kerze{static_cast<double>(alt / 1000), 1.5, 2, 1, 1.75}},
      {{alt + 999, 1, 2.5, 0.5, 2}, chart_b::Kerze{static_cast<double>(alt / 1000), 1, 2.5, 0.5, 2}},
      {{alt, "+1e2", "2", "1", "1"}, chart_b::Kerze{static_cast<double>(alt / 1000), 100, 2, 1, 1}},
      {{jetzt_ms - kStunde, "1", "1", "1", "1"}, chart_b::Kerze{static_cast<double>(kJetzt - 3600), 1, 1, 1, 1}},
      {{jetzt_ms - kStunde + 1, "1", "1", "1", "1"}, std::nullopt},  // still forming
      {{alt, "abc", "2", "1", "1"}, std::nullopt},
      {{alt, "1", "2", "1"}, std::nullopt},
      {{alt, "1", "inf", "1", "1"}, std::nullopt},
      {{alt, "1", "NaN", "1", "1"}, std::nullopt},
      {{alt, " 1", "2", "1", "1"}, std::nullopt},
      {{alt, true, "2", "1", "1"}, std::nullopt},
      {{"123", "1", "2", "1", "1"}, chart_b::Kerze{0, 1, 2, 1, 1}},
      {json::array(), std::nullopt},
  };
  // Prices may be numbers or text, but a boolean, a leading blank, inf and NaN void the row, as
  // does a missing field; extra columns are ignored. Times are cut to whole seconds, so "123" ms
  // gives 0. A candle that ends exactly now counts as closed, and one that ends a millisecond
  // later does not.
  for (const auto& f : faelle) EXPECT_EQ(chart_b::kerze(f.zeile, kStunde, jetzt_ms), f.kerze) << f.zeile;
}

TEST(ChartDaten, BlaetternEndetImmer) {
  const std::int64_t jetzt_ms = kJetzt * 1000;
  // Builds a page of n rows in which only the last has a real time, since the page length and that
  // last time decide. i + 1 < n avoids the wrap-around that n - 1 would have for an empty page.
  auto seite = [](std::size_t n, std::int64_t letzte) {
    json s = json::array();
    for (std::size_t i = 0; i + 1 < n; ++i) s.push_back({0, "1", "1", "1", "1"});
    if (n) s.push_back({letzte, "1", "1", "1", "1"});
    return s;
  };
  const std::int64_t start = jetzt_ms - 3000 * kStunde;
  // A full page of 1500 rows asks for more, starting one candle after the last: start + 1499 hours
  // + 1 hour. With 1499 rows the page is not full and paging ends.
  EXPECT_EQ(chart_b::naechster_start(seite(1500, start + 1499 * kStunde), start, kStunde, jetzt_ms),
            start + 1500 * kStunde);
  EXPECT_EQ(chart_b::naechster_start(seite(1499, start + 1498 * kStunde), start, kStunde, jetzt_ms), std::nullopt);
  // A page that does not move forward, or reaches now, is the last one.
  EXPECT_EQ(chart_b::naechster_start(seite(1500, start - kStunde), start, kStunde, jetzt_ms), std::nullopt);
  // Going on from here would ask for start - 1 hour, further back than the page just read.
  EXPECT_EQ(chart_b::naechster_start(seite(1500, start - 2 * kStunde), start, kStunde, jetzt_ms), std::nullopt);
  EXPECT_EQ(chart_b::naechster_start(seite(1500, jetzt_ms - kStunde), start, kStunde, jetzt_ms), std::nullopt);
  json ohne_zeit = seite(1500, 0);
  // A last row without a time gives no next start, so paging ends instead of repeating.
  ohne_zeit.back() = json::array();
  EXPECT_EQ(chart_b::naechster_start(ohne_zeit, start, kStunde, jetzt_ms), std::nullopt);
}

TEST(ChartDaten, Zusammenstellen) {
  auto f = *chart_b::fenster(30, "1h", kJetzt);
  double ab_s = static_cast<double>(f.periode_ab / 1000);
  // The first candle belongs to the lead-in before the period and must not appear in the answer.
  std::vector<chart_b::Kerze> kerzen = {{ab_s - 3600, 1, 1, 1, 1}, {ab_s, 2, 2, 2, 2}, {ab_s + 3600, 3, 3, 3, 3}};
  // Of the four trades, one was entered a millisecond too early, one exactly at the start of the
  // period, one has no entry time and one has text there. Only the second is kept, so the start
  // itself is included.
  auto antwort = ojson::parse(std::string(R"({"trades":[{"eingestiegen":)") + std::to_string(f.periode_ab - 1) +
                              R"(,"rendite":1},{"eingestiegen":)" + std::to_string(f.periode_ab) +
                              R"(,"rendite":2,"richtung":"Long"},{"rendite":3},{"eingestiegen":"x"}],)"
                              R"("offen":{"richtung":"Short"}})");
  auto r = chart_b::zusammenstellen("XAUUSDT", "1h", kerzen, antwort, f);
  EXPECT_EQ(json_hilfe::kompakt(r["kerzen"]), "[[" + fmt::format("{:.1f}", ab_s) + ",2.0,2.0,2.0,2.0],[" +
                                                  fmt::format("{:.1f}", ab_s + 3600) + ",3.0,3.0,3.0,3.0]]");
  ASSERT_EQ(r["trades"].size(), 1u);
  EXPECT_EQ(r["trades"][0]["rendite"], 2);
  EXPECT_EQ(r["offen"]["richtung"], "Short");
  EXPECT_EQ(r["anfang_der_historie"], true) << "the first candle lies far after the lead-in's start";
  std::string schluessel;
  // The ordered JSON type keeps the keys as they were inserted, so this pins their order too.
  for (auto it = r.begin(); it != r.end(); ++it) schluessel += it.key() + " ";
  EXPECT_EQ(schluessel, "symbol timeframe kerzen trades offen anfang_der_historie ");

  // With a candle right at the start of the request, the history may reach further back, so the
  // flag turns false.
  kerzen.insert(kerzen.begin(), chart_b::Kerze{static_cast<double>(f.anfrage_ab / 1000), 0, 0, 0, 0});
  // A trades value that is no list becomes an empty list, and a missing open position becomes
  // null.
  auto voll = chart_b::zusammenstellen("XAUUSDT", "1h", kerzen, ojson::parse(R"({"trades":5})"), f);
  EXPECT_EQ(voll["anfang_der_historie"], false);
  EXPECT_EQ(json_hilfe::kompakt(voll["trades"]), "[]");
  EXPECT_EQ(voll["offen"], nullptr);
}

TEST(ChartDaten, FehlerVorDemNetz) {
  test::TestApp t;
  auto antwort = [&](const char* symbol, const char* tf) {
    return test::rufe(t.app, "chart_b_daten", {{"symbol", symbol}, {"timeframe", tf}, {"parameter", json::object()}});
  };
  auto rufe = [&](const char* symbol, const char* tf) { return antwort(symbol, tf).wert; };
  EXPECT_EQ(rufe("BTC/USDT", "4h"), "Kein gültiges Symbol angegeben.") << "the symbol is checked first";
  EXPECT_EQ(rufe("BTC", "4h"), "Unbekannter Zeitrahmen „4h“.");
  EXPECT_EQ(rufe("BTC", "1H"), "Unbekannter Zeitrahmen „1H“.");
  // Binance out of reach: three attempts, then the transport's text.
  ::setenv("ZELKOR_TEST_ZEITRAFFER", "50", 1);
  // The test setting has to be read again after the change, and once more after it is removed, so
  // that later tests run at normal speed.
  testnaht::neu_lesen();
  auto weg = antwort("BTC", "1h");
  ::unsetenv("ZELKOR_TEST_ZEITRAFFER");
  testnaht::neu_lesen();
  // The rest of the text comes from the transport and can vary, so only its beginning is compared.
  EXPECT_TRUE(weg.wert.get<std::string>().starts_with("Binance nicht erreichbar: ")) << weg.wert;
  // The page blames the connection by this kind.
  EXPECT_EQ(weg.art, "keine_antwort");
}

}  // namespace

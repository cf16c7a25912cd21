/*
 * Feeds small hand-made trade lists to the report functions and compares the results with figures
 * worked out beforehand. The first tests cover the key figures of a list, the next ones leverage,
 * months and distribution, and then the comparison of two lists. The later tests join these parts:
 * a whole report is built from an answer, optionally cut to a time window, and read back as JSON,
 * and the reader that turns JSON into trades is tried with good and bad input. Returns and
 * excursions go in as fractions and come out as percent in the key figures, so 0.02 becomes 2. The
 * tests share constants and one list builder but no mutable state.
 */
#include "modules/journal/report.hpp"

#include <cmath>
#include <limits>

#include "hilfen.hpp"
#include "modules/journal/propfirm.hpp"

namespace {

using report::Trade;
constexpr std::int64_t T = 1'709'251'200'000;  // 2024-03-01 00:00 UTC
// One day in milliseconds. T lies on midnight UTC, so T + n * TAG is a UTC day boundary too.
constexpr std::int64_t TAG = 86'400'000;
constexpr double inf = std::numeric_limits<double>::infinity();

// Trades a day apart, entered at noon and left an hour later.
std::vector<Trade> trades(std::initializer_list<double> renditen, double exkursion = 0.01) {
  std::vector<Trade> r;
  std::int64_t i = 0;
  for (double x : renditen) {
    // The second field, wert, stays 0, so the figures are worked out from the returns unless a
    // test sets it. The order here is that of the six-value list form read in the last test.
    r.push_back({x, 0, exkursion, T + i * TAG + TAG / 2, T + i * TAG + TAG / 2 + 3'600'000, "Long"});
    ++i;
  }
  return r;
}

TEST(Kennzahlen, EinTrade) {
  // The largest leverage is the reciprocal of the worst excursion: 1 / 0.04 = 25. With a single
  // trade there is no second-worst excursion, and that figure is 0 instead of repeating the worst.
  auto k = report::rechne(std::vector<Trade>{{0.02, 0, 0.04, T, T + 1000, "Long"}});
  ASSERT_TRUE(k);
  EXPECT_EQ(k->trades, 1u);
  EXPECT_EQ(k->gewinner, 1u);
  EXPECT_DOUBLE_EQ(k->trefferquote, 100);
  EXPECT_EQ(k->profit_factor, inf) << "no losing trade: unbounded, not 0";
  EXPECT_DOUBLE_EQ(k->bester, 2);
  EXPECT_DOUBLE_EQ(k->schlechtester, 2);
  EXPECT_DOUBLE_EQ(k->schlechteste_exkursion, 4);
  EXPECT_EQ(k->zweitschlechteste_exkursion, 0);
  EXPECT_DOUBLE_EQ(k->median_exkursion, 4);
  EXPECT_DOUBLE_EQ(k->max_hebel, 25);
  EXPECT_NEAR(k->rendite_gesamt, 2, 1e-12);
  EXPECT_EQ(k->long_, 1u);
  EXPECT_EQ(k->handelstage, 1u);
}

TEST(Kennzahlen, Beispiele) {
  // Returns compound: 1 grows to 1.1, falls to 0.88 and ends at 0.924, a total of -7.6 %. The
  // drawdown is measured from the peak, (1.1 - 0.88) / 1.1 = 20 %. The profit factor adds the
  // plain returns instead.
  auto k = *report::rechne(trades({0.10, -0.20, 0.05}));
  EXPECT_NEAR(k.equity_drawdown, 20, 1e-9);
  EXPECT_NEAR(k.rendite_gesamt, -7.6, 1e-9);
  EXPECT_NEAR(k.profit_factor, 0.15 / 0.20, 1e-12);

  auto null = *report::rechne(trades({0.0, 0.02}));
  EXPECT_EQ(null.verlierer, 1u) << "a return of 0 loses";
  EXPECT_EQ(null.avg_verlust, 0);

  // One trade with a value switches the whole list to values.
  auto w = trades({0.02, -0.01, 0.03});
  // By returns this is (0.02 + 0.03) / 0.01 = 5. Once values are set it is 5 / 2 = 2.5, and the
  // return of the third trade no longer plays a part.
  EXPECT_NEAR(report::rechne(w)->profit_factor, 5.0, 1e-12);
  w[0].wert = 5;
  w[1].wert = -2;
  EXPECT_NEAR(report::rechne(w)->profit_factor, 2.5, 1e-12) << "the third counts with 0";

  // Two closes on one UTC day; 23:59 and 00:01 are two days.
  std::vector<Trade> tage = {{-0.01, 0, 0, T, T + 1000, "Long"}, {-0.02, 0, 0, T, T + 2000, "Short"}};
  // The losses of one day are added, not compounded: 1 + 2 = 3 %, where compounding would give
  // 2.98 %.
  auto kt = *report::rechne(tage);
  EXPECT_NEAR(kt.schlechtester_tag, 3, 1e-12);
  EXPECT_EQ(kt.handelstage, 1u);
  // Only the exits move, to 00:01 on March 2 and 23:59 on March 1, while both entries stay at T.
  // The trading day is therefore taken from the exit.
  tage[1].ausgestiegen = T + TAG + 60'000;
  tage[0].ausgestiegen = T + TAG - 60'000;
  EXPECT_EQ(report::rechne(tage)->handelstage, 2u);
  EXPECT_EQ(report::rechne(tage)->long_ + report::rechne(tage)->short_, 2u);

  auto x = trades({0.01, 0.01, 0.01, 0.01});
  // The excursions become 1, 2, 3 and 4 %. With an even count the median is the upper of the two
  // middle values, 3, and not their mean of 2.5.
  for (int i = 0; i < 4; ++i) x[i].exkursion = 0.01 * (i + 1);
  auto kx = *report::rechne(x);
  EXPECT_NEAR(kx.median_exkursion, 3, 1e-12) << "index 2 of the ascending list";
  EXPECT_NEAR(kx.schlechteste_exkursion, 4, 1e-12);
  EXPECT_NEAR(kx.zweitschlechteste_exkursion, 3, 1e-12);

  // An excursion of 0 limits nothing, so the reciprocal is infinite.
  EXPECT_EQ(report::rechne(trades({0.01}, 0))->max_hebel, inf);
  auto klein = trades({0.01});
  // The direction is matched with its exact case, so "long" does not count as a long trade.
  klein[0].richtung = "long";
  EXPECT_EQ(report::rechne(klein)->long_, 0u);
  EXPECT_EQ(report::rechne(std::vector<Trade>{}).error(), "Keine Trades im gewählten Zeitraum.");
}

TEST(Kennzahlen, ReihenfolgeDerListeZaehltNicht) {
  // The figures depend on time and not on list position. The exact comparison of doubles needs the
  // products to be formed in the same order for both lists, and the period runs from the earliest
  // entry to the latest exit.
  auto t = trades({0.10, -0.20, 0.05, -0.03});
  auto umgedreht = std::vector<Trade>(t.rbegin(), t.rend());
  auto a = *report::rechne(t), b = *report::rechne(umgedreht);
  EXPECT_EQ(a.equity_drawdown, b.equity_drawdown);
  EXPECT_EQ(a.rendite_gesamt, b.rendite_gesamt);
  EXPECT_EQ(b.von_ms, t.front().eingestiegen);
  EXPECT_EQ(b.bis_ms, t.back().ausgestiegen);
}

TEST(Kennzahlen, DrawdownHoechstensHundert) {
  // Without a floor the capital would go from 1.5 to -0.75 and the drawdown to 150 %. It stops at
  // 0 instead, and the later gain of 20 % cannot bring it back.
  auto k = *report::rechne(trades({0.5, -1.5, 0.2}));
  EXPECT_DOUBLE_EQ(k.equity_drawdown, 100);
  EXPECT_DOUBLE_EQ(k.rendite_gesamt, -100);
}

TEST(Hebel, EmpfehlungUndStufen) {
  // The recommended leverage h is half of m rounded down, but at least 1: 5 gives 2 and 3.9 gives
  // 1. The number of steps n is m rounded up plus one: 2.5 gives 3 + 1 = 4, while 30 is held at
  // 12. Infinity and NaN have no usable half and take the pair 1 and 6.
  struct Fall {
    double m, h;
    std::uint32_t n;
  } faelle[] = {{2.5, 1, 4}, {5, 2, 6}, {30, 15, 12}, {0.8, 1, 2}, {inf, 1, 6}, {NAN, 1, 6}, {1, 1, 2}, {3.9, 1, 5}};
  for (auto f : faelle) {
    EXPECT_EQ(report::empfohlener_hebel(f.m), f.h) << f.m;
    EXPECT_EQ(report::stufen(f.m), f.n) << f.m;
  }
}

TEST(Hebel, ErgebnisJeStufe) {
  auto t = trades({0.10, -0.05});
  // Each return is multiplied by the leverage before it compounds: 1000 * 1.2 * 0.9 = 1080.
  auto h = report::ergebnis_bei(t, 2, 1000);
  EXPECT_NEAR(h.endkapital, 1080, 1e-9);
  EXPECT_NEAR(h.faktor, 1.08, 1e-12);
  EXPECT_NEAR(h.rendite, 8, 1e-9);
  EXPECT_FALSE(h.liquidiert);
  EXPECT_FALSE(h.liquidiert_am);

  auto x = trades({0.05, 0.02});
  // Liquidation depends on excursion times leverage, and reaching 1 is enough: 0.25 * 3 = 0.75
  // survives, 0.25 * 4 = 1 does not. It wipes out the capital even though this trade closes with a
  // gain, and it is dated to the trade's entry.
  x[1].exkursion = 0.25;
  for (double k : {1, 2, 3}) EXPECT_FALSE(report::ergebnis_bei(x, k, 1000).liquidiert) << k;
  for (double k : {4, 5}) {
    auto l = report::ergebnis_bei(x, k, 1000);
    EXPECT_TRUE(l.liquidiert) << k;
    EXPECT_EQ(l.liquidiert_am, x[1].eingestiegen);
    EXPECT_EQ(l.endkapital, 0);
    EXPECT_EQ(l.rendite, -100);
    EXPECT_EQ(l.hebel, k);
  }

  // The return at leverage 2 is -1.2, so the capital alone decides here and not the excursion. The
  // decline stops at -100 instead of -120.
  auto tief = trades({-0.6}, 0.4);
  EXPECT_TRUE(report::ergebnis_bei(tief, 2, 1000).liquidiert) << "0.8 < 1 passes, the capital goes below 0";
  EXPECT_DOUBLE_EQ(report::rueckgang(tief, 2).mit_hebel, -100);
}

TEST(Hebel, Rueckgang) {
  auto t = trades({0.10, -0.20});
  // Without leverage the fall is from 1.1 to 0.88, with it from 1.2 to 0.72. The period runs from
  // the close that made the peak to the close that made the low.
  auto r = report::rueckgang(t, 2);
  EXPECT_NEAR(r.ohne_hebel, -20, 1e-9);
  EXPECT_NEAR(r.mit_hebel, -40, 1e-9);
  EXPECT_EQ(r.von_ms, t[0].ausgestiegen);
  EXPECT_EQ(r.bis_ms, t[1].ausgestiegen);
  auto nur = trades({0.1, 0.2});
  // A list that only rises has no decline, and both ends of the period fall back to the first
  // entry.
  auto g = report::rueckgang(nur, 3);
  EXPECT_EQ(g.ohne_hebel, 0);
  EXPECT_EQ(g.mit_hebel, 0);
  EXPECT_EQ(g.von_ms, nur[0].eingestiegen);
  EXPECT_EQ(g.bis_ms, nur[0].eingestiegen);
}

TEST(Hebel, Verlustserie) {
  auto t = trades({0.01, -0.01, -0.02, 0.01, -0.03, -0.005});
  // Two runs of two losses tie in length. The expected one is the second, which loses 3.485 %
  // where the first loses 1 - 0.99 * 0.98 = 2.98 %.
  auto v = report::verlustserie(t, 2, 0);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->trades, 2u);
  EXPECT_EQ(v->von_ms, t[4].eingestiegen);
  EXPECT_EQ(v->bis_ms, t[5].ausgestiegen);
  EXPECT_NEAR(v->ohne_hebel, (0.97 * 0.995 - 1) * 100, 1e-9);
  EXPECT_NEAR(v->ohne_hebel, -3.485, 1e-9);
  EXPECT_NEAR(v->mit_hebel, (0.94 * 0.99 - 1) * 100, 1e-9);
  EXPECT_FALSE(report::verlustserie(trades({0.01, 0.02}), 1, 0));
  // A single loss of 50 % stands against three losses of 1 % each.
  auto laenger = report::verlustserie(trades({-0.5, 0.1, -0.01, -0.01, -0.01}), 1, 0);
  EXPECT_EQ(laenger->trades, 3u) << "the longest run wins over the deepest";
}

TEST(Hebel, Monate) {
  auto t = trades({0.1, 0.1, 0.1, 0.1});
  t[0].eingestiegen = T;             // March
  t[1].eingestiegen = T + 5 * TAG;   // March
  t[2].eingestiegen = T + 40 * TAG;  // April
  t[3].eingestiegen = T + 6 * TAG;   // March again, after April in the list
  // The month comes from the entry: the exits keep their early March dates, yet the third trade
  // forms an April row. A row ends when the month changes, so March appears twice. Capital runs on
  // through the rows: 1000, 1210, 1331 and about 1464.
  auto m = report::monate(t, 1, 0, 1000);
  ASSERT_EQ(m.size(), 3u);
  EXPECT_EQ(m[0].monat, "2024-03");
  EXPECT_EQ(m[0].trades, 2u);
  EXPECT_NEAR(m[0].ende, 1210, 1e-9);
  EXPECT_EQ(m[1].monat, "2024-04");
  EXPECT_EQ(m[1].start, m[0].ende);
  EXPECT_EQ(m[2].monat, "2024-03");
  EXPECT_NEAR(m[2].rendite, 10, 1e-9);
}

TEST(Hebel, VerteilungMitGenauenKanten) {
  // Bins are 2 % wide and include their lower edge but not the upper one. So -0.5 % falls into -2
  // to 0, 0 and 1.9 % into 0 to 2, and exactly 2 % opens the next bin.
  auto v = report::verteilung(trades({-0.005, 0.0, 0.019, 0.02}));
  ASSERT_EQ(v.size(), 3u);
  EXPECT_EQ(v[0].von, -2);
  EXPECT_EQ(v[0].anzahl, 1u);
  EXPECT_EQ(v[1].von, 0);
  EXPECT_EQ(v[1].bis, 2);
  EXPECT_EQ(v[1].anzahl, 2u);
  EXPECT_EQ(v[2].von, 2);
  EXPECT_EQ(v[2].anzahl, 1u);

  // 0.58 × 100 is 57.999… in floating point; the edge is the decimal one.
  struct Fall {
    double r;
    // Lower edge of the bin in percent, rounded towards minus infinity: 7 % gives 6 and -7 % gives
    // -8. The tolerance at an edge must stay tiny, because 57.99999 % still belongs to 56 and
    // -2.00001 % to -4. NaN goes to 0, and huge returns are capped so that they fit the integer.
    std::int64_t von;
  } faelle[] = {{0.58, 58},      {0.14, 14},  {0.07, 6},        {-0.58, -58}, {-0.07, -8},
                {0.5799999, 56}, {-0.02, -2}, {-0.0200001, -4}, {NAN, 0},     {1e300, 8'000'000'000'000'000}};
  for (auto f : faelle) EXPECT_EQ(report::fach_von(f.r), f.von) << f.r;
}

TEST(Vergleich, Listen) {
  auto haupt = trades({0.01, 0.02, -0.01, 0.03, 0.01, 0.02});  // Mar 1 … Mar 6
  EXPECT_FALSE(report::vergleiche(haupt, haupt, "TV")) << "equal lists agree";
  EXPECT_FALSE(report::vergleiche(haupt, {}, "TV")) << "an empty list cannot be evaluated";

  auto anders = haupt;
  // Only the figures are compared at first. Shifted times alone give no result.
  for (auto& t : anders) t.eingestiegen += 2 * TAG;  // Mar 3 … Mar 8: same figures, other times
  EXPECT_FALSE(report::vergleiche(haupt, anders, "TV"));

  // A seventh trade, on March 11, makes the figures differ, so a result with both periods appears.
  anders.push_back({0.05, 0, 0.01, T + 10 * TAG, T + 10 * TAG + 1, "Long"});
  auto v = report::vergleiche(haupt, anders, "TV");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->quelle, "TV");
  EXPECT_EQ(v->trades, 7u);
  EXPECT_EQ(v->haupt_erster, haupt.front().eingestiegen);
  EXPECT_EQ(v->erster, haupt.front().eingestiegen + 2 * TAG);
  // The main list starts two days earlier, so its trades of March 1 and 2 stand alone in front. At
  // the back it is the other list that goes on, with March 7, 8 and 11.
  ASSERT_TRUE(v->nur_haupt_vorne);
  EXPECT_EQ(v->nur_haupt_vorne->anzahl, 2u);
  EXPECT_NEAR(v->nur_haupt_vorne->zuwachs, 1.01 * 1.02 - 1, 1e-12);
  EXPECT_FALSE(v->nur_vergleich_vorne);
  EXPECT_FALSE(v->nur_haupt_hinten);
  ASSERT_TRUE(v->nur_vergleich_hinten);
  EXPECT_EQ(v->nur_vergleich_hinten->anzahl, 3u);

  auto weg = anders;
  // An excursion of 1 uses up the whole capital even without leverage. The growth is a fraction
  // here, so -1 means everything is lost.
  weg[0].exkursion = 1;
  EXPECT_EQ(report::vergleiche(haupt, weg, "X")->zuwachs, -1);

  // Both without losers: infinite profit factors agree.
  auto gut = trades({0.01, 0.02});
  // Infinity minus infinity is NaN, so a plain difference of the two factors could not show that
  // they agree.
  EXPECT_FALSE(report::vergleiche(gut, gut, "X"));
}

TEST(Bericht, JsonForm) {
  test::TestApp t;
  report::TradesAntwort a;
  a.trades = trades({0.02, -0.01, 0.03});
  // The worst excursion of 10 % allows leverage 10. The recommendation is half of that, 5, and
  // there are 10 + 1 = 11 steps.
  a.trades[0].exkursion = 0.1;
  auto b = report::bericht_aus(t.app, "eth", "1h", a, {}, std::nullopt);
  ASSERT_TRUE(b) << b.error();
  nlohmann::ordered_json j = *b;
  std::vector<std::string> namen;
  // An ordered_json keeps the order of insertion, so this also pins the order of the members and
  // not just their names.
  for (auto it = j.begin(); it != j.end(); ++it) namen.push_back(it.key());
  EXPECT_EQ(namen,
            (std::vector<std::string>{"symbol",    "timeframe",    "waehrung",          "quelle",       "vergleich",
                                      "indikator", "strategie",    "erstellt",          "kennzahlen",   "verteilung",
                                      "monate",    "hebelstufen",  "empfohlener_hebel", "startkapital", "ohne_hebel",
                                      "mit_hebel", "verlustserie", "rueckgang",         "prop_firmen",  "prop_stand"}));
  EXPECT_EQ(j["symbol"], "eth");
  EXPECT_EQ(j["waehrung"], "USDT");
  EXPECT_EQ(j["quelle"], "unbekannt");
  EXPECT_TRUE(j["vergleich"].is_null());
  EXPECT_EQ(j["indikator"], "Zelkor·Signal Auto");
  EXPECT_EQ(j["startkapital"], 1000.0);
  EXPECT_EQ(j["empfohlener_hebel"], 5.0);
  EXPECT_EQ(j["hebelstufen"].size(), 11u);
  EXPECT_EQ(j["hebelstufen"][0], j["ohne_hebel"]);
  EXPECT_EQ(j["prop_stand"], "2026-09-30");
  EXPECT_EQ(j["prop_firmen"].size(), 3u);
  EXPECT_EQ(j["erstellt"].get<std::string>().size(), 10u);
  // Infinite figures travel as null.
  a.trades = trades({0.02}, 0);
  // One winning trade without excursion makes both the profit factor and the largest leverage
  // infinite. The checks go through dump and parse because nlohmann turns non-finite numbers into
  // null when it writes the text.
  auto ohne = report::bericht_aus(t.app, "eth", "1h", a, {}, 25000);
  nlohmann::ordered_json jo = *ohne;
  EXPECT_EQ(jo.dump().find("Infinity"), std::string::npos);
  EXPECT_TRUE(nlohmann::json::parse(jo.dump())["kennzahlen"]["max_hebel"].is_null());
  EXPECT_TRUE(nlohmann::json::parse(jo.dump())["kennzahlen"]["profit_factor"].is_null());
  EXPECT_EQ(jo["startkapital"], 25000.0);
  // A starting capital below 1 is raised to 1. An absent one becomes 1000, as above.
  EXPECT_EQ(report::bericht_aus(t.app, "eth", "1h", a, {}, 0.5)->startkapital, 1);
}

TEST(Bericht, FensterUndLeer) {
  test::TestApp t;
  report::TradesAntwort a;
  a.trades = trades({0.02, -0.01, 0.03});
  report::Fenster f{a.trades[1].eingestiegen, a.trades[1].eingestiegen};
  auto b = report::bericht_aus(t.app, "BTC", "30m", a, f, std::nullopt);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->kennzahlen.trades, 1u) << "both bounds inclusive";
  // The end now lies one millisecond before the start, so no entry can match. That gives the same
  // error as a list without trades.
  f.bis_ms = *f.von_ms - 1;
  EXPECT_EQ(report::bericht_aus(t.app, "BTC", "30m", a, f, std::nullopt).error(),
            "Im gewählten Zeitraum liegen keine Trades.");
  a.trades.clear();
  EXPECT_EQ(report::bericht_aus(t.app, "BTC", "30m", a, {}, std::nullopt).error(),
            "Im gewählten Zeitraum liegen keine Trades.");
}

// The window and the order the service chose change nothing but which trades
// count: the same report as from the window's trades in order, whether the
// list is used as it is or a copy is sorted.
TEST(Bericht, FensterUndReihenfolgeWieDieGeordneteAuswahl) {
  test::TestApp t;
  const auto alle = trades({0.02, -0.01, 0.03, -0.04, 0.05, 0.01}, 0.05);
  report::Fenster f{alle[1].eingestiegen, alle[4].eingestiegen};
  report::TradesAntwort geordnet;
  // Takes the trades with index 1 to 4, which are those the window f lets through. The end
  // iterator is exclusive.
  geordnet.trades.assign(alle.begin() + 1, alle.begin() + 5);
  geordnet.vergleich = report::VergleichRoh{"Y", {alle[2], alle[3]}};
  auto erwartet = report::bericht_aus(t.app, "BTC", "1h", geordnet, {}, std::nullopt);
  ASSERT_TRUE(erwartet) << erwartet.error();

  struct Fall {
    const char* name;
    std::vector<Trade> liste, vergleich;
    report::Fenster fenster;
  };
  // Both lists are out of order. The second also holds the trades with index 0 and 5, which lie
  // outside f, so the window has to cut the comparison list as well.
  const std::vector<Trade> innen{alle[3], alle[2]}, auch_aussen{alle[3], alle[0], alle[2], alle[5]};
  const std::vector<Fall> faelle{
      {"geordnet, ohne Fenster", geordnet.trades, innen, {}},
      {"geordnet, alles im Fenster", geordnet.trades, innen, f},
      {"umgedreht, alles im Fenster", {geordnet.trades.rbegin(), geordnet.trades.rend()}, innen, f},
      {"geordnet, Fenster schneidet", alle, auch_aussen, f},
      {"umgedreht, Fenster schneidet", {alle.rbegin(), alle.rend()}, auch_aussen, f},
  };
  for (const auto& fall : faelle) {
    report::TradesAntwort a;
    a.trades = fall.liste;
    a.vergleich = report::VergleichRoh{"Y", fall.vergleich};
    auto b = report::bericht_aus(t.app, "BTC", "1h", a, fall.fenster, std::nullopt);
    ASSERT_TRUE(b) << fall.name << ": " << b.error();
    // Comparing the dumped text covers every member at once, including the order of the members.
    EXPECT_EQ(nlohmann::ordered_json(*b).dump(), nlohmann::ordered_json(*erwartet).dump()) << fall.name;
    EXPECT_EQ(a.trades.size(), fall.liste.size()) << fall.name << ": the answer stays as it was";
  }
}

TEST(Bericht, PropFirmenMitDemEmpfohlenenHebel) {
  test::TestApp t;
  report::TradesAntwort a;
  // A worst day of 2 %, excursions allowing leverage 5 (recommended 2).
  a.trades = trades({-0.02, 0.05, 0.01}, 0.2);
  auto b = report::bericht_aus(t.app, "BTC", "1h", a, {}, std::nullopt);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->empfohlener_hebel, 2);
  // Reached by position: first firm, first tariff, first rule. The name check on the next line
  // shows when that order has changed.
  const auto& ftmo_tag = b->prop_firmen[0].tarife[0].regeln[0];
  EXPECT_EQ(ftmo_tag.regel, "max_daily_loss_pct");
  EXPECT_NEAR(ftmo_tag.gemessen, 4, 1e-9) << "the day's loss at leverage 2";
  // Measured values are positive, while the decline is negative, hence the sign.
  EXPECT_NEAR(b->prop_firmen[0].tarife[0].regeln[1].gemessen, -b->rueckgang.mit_hebel, 1e-12);
}

TEST(Lesen, TradesDerAntwort) {
  // A trade may be an object or a list of six values. In an object an unknown member is ignored
  // and a missing wert becomes 0. A source of null counts as absent.
  auto ok = report::antwort_aus(nlohmann::json::parse(R"({"trades":[
      {"rendite":0.01,"exkursion":0.02,"eingestiegen":1,"ausgestiegen":2,"richtung":"Long","extra":1},
      [0.02, 3.5, 0.01, 3, 4, "Short"]], "waehrung":"USDC", "quelle":null})"));
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(ok->trades.size(), 2u);
  EXPECT_EQ(ok->trades[0].wert, 0);
  EXPECT_EQ(ok->trades[1].wert, 3.5);
  EXPECT_EQ(ok->currency, "USDC");
  EXPECT_FALSE(ok->source);

  // An error names the trade's position and the field. The number 1.7e12 is rejected although it
  // is whole, because its exponent makes the JSON parser store it as floating point. Unlike an
  // object, a list may not leave out wert: all six values are needed.
  struct Fall {
    const char* json;
    const char* fehler;
  } faelle[] = {
      {R"({})", "Feld „trades“ fehlt"},
      {R"({"trades":null})", "„trades“ ist null, erwartet eine Liste"},
      {R"({"trades":[{"exkursion":0,"eingestiegen":1,"ausgestiegen":2,"richtung":"Long"}]})",
       "trades[0]: Feld „rendite“ fehlt"},
      {R"({"trades":[{"rendite":0,"exkursion":0,"eingestiegen":1.7e12,"ausgestiegen":2,"richtung":"Long"}]})",
       "trades[0]: „eingestiegen“ ist Zahl, erwartet eine ganze Zahl"},
      {R"({"trades":[{"rendite":"0.1","exkursion":0,"eingestiegen":1,"ausgestiegen":2,"richtung":"Long"}]})",
       "trades[0]: „rendite“ ist Text, erwartet eine Zahl"},
      {R"({"trades":[[0.1,0,0,1,2]]})", "trades[0]: Liste mit 5 statt 6 Werten"},
      {R"({"trades":[], "waehrung": 5})", "„waehrung“ ist ganze Zahl, erwartet einen Text"},
  };
  for (const auto& f : faelle) {
    auto r = report::antwort_aus(nlohmann::json::parse(f.json));
    ASSERT_FALSE(r) << f.json;
    EXPECT_EQ(r.error(), f.fehler);
  }
}

}  // namespace

/*
 * Turns journals of fills into closed trades, totals, a running curve and daily sums, and compares
 * them with figures worked out by hand. Most tests write rows into the database of a new TestApp
 * and call auswertung on that same connection. Trades follow the position per account and coin,
 * while the curve and daily sums book an amount when it occurs, so a trade still open already
 * shows there. Further tests cover the local calendar that cuts days and years, the summation, and
 * reading over several connections. The time zone has to be set before evaluating, since dates are
 * local.
 */
#include "modules/journal/auswertung.hpp"

#include <ctime>
#include <random>

#include "hilfen.hpp"
#include "journal_hilfe.hpp"

namespace {

using bot_handel::Auswertung;
using test::journal::F;

// One hour in milliseconds, the unit of the journal times.
constexpr std::int64_t H = 3'600'000;
// Starting at midnight keeps offsets below 24 * H on the same UTC day, which the daily sums rely
// on.
constexpr std::int64_t T0 = 1'717'200'000'000;  // 2024-06-01 00:00 UTC

// The Zeitzone base is constructed before the members, so UTC is in force before the TestApp
// starts. v refers to a connection obtained from t and therefore has to be declared after it.
struct Probe : test::journal::Zeitzone {
  test::TestApp t;
  db::Verbindung& v = t.ohne_sperre();
  Probe() : Zeitzone("UTC") {}
  // Adds the fills to whatever the journal already holds, so a second call on one Probe would
  // evaluate both sets together. Year 0 takes in all years and an empty konto all accounts. A
  // failed evaluation is recorded and yields an empty Auswertung, so callers check sizes before
  // indexing.
  Auswertung werte(std::vector<F> fuellungen, int jahr = 0, std::optional<std::string> konto = std::nullopt) {
    test::journal::fuellungen(v, fuellungen);
    auto a = bot_handel::auswertung(v, jahr, konto);
    EXPECT_TRUE(a) << a.error();
    return a ? *a : Auswertung{};
  }
  static std::vector<double> ergebnisse(const Auswertung& a) {
    std::vector<double> r;
    for (const auto& e : a.ergebnisse) r.push_back(e.ergebnis);
    return r;
  }
};
// GoogleTest builds a new Walk for each TEST_F, so no test sees the fills of another.
struct Walk : testing::Test, Probe {};

// The worked examples of the walk, each a fresh journal.
TEST(Gang, Beispiele) {
  // A result is the realised gain minus the fees of the fills in that trade. In the reversal,
  // selling 2 from position 1 uses half the quantity to close, so the old trade bears half of the
  // 0.2 fee (3 - 0.1 = 2.9) and the new short starts at -0.1. Where two fills share a millisecond,
  // their start positions give the order: tid 11 goes 0 to 1, then tid 10 goes 1 to 2. The trade
  // thus begins flat at tid 11, leaving out the earlier 0.5 fee: 4 - 0.3 = 3.7.
  struct Fall {
    const char* name;
    // Fields left out take the defaults of F. Without a start position the walk carries its own:
    // 1, then 2, then 0 after selling 2, which closes one trade.
    std::vector<F> fuellungen;
    // The expected order groups by account rather than by closing time: in the last case both
    // results of a, 2 and 1, precede the 7 of b, although b closed before the ETH trade of a.
    std::vector<double> ergebnisse;
  } faelle[] = {
      {"kaufen und verkaufen",
       {{.zeit = T0, .seite = "B", .menge = "1", .start = "0", .gebuehr = "0.1"},
        {.zeit = T0 + H, .seite = "A", .menge = "1", .start = "1", .gebuehr = "0.1", .gewinn = "5"}},
       {4.8}},
      {"Wende: der alte Trade schließt, der neue trägt den Rest der Gebühr",
       {{.zeit = T0, .seite = "B", .menge = "1", .start = "0"},
        {.zeit = T0 + H, .seite = "A", .menge = "2", .start = "1", .gebuehr = "0.2", .gewinn = "3"},
        {.zeit = T0 + 2 * H, .seite = "B", .menge = "1", .start = "-1"}},
       {2.9, -0.1}},
      {"zwei Ausführungen in einer Millisekunde beginnen dort, wo die Kette beginnt",
       {{.zeit = T0, .seite = "B", .menge = "1", .start = "5", .gebuehr = "0.5"},
        {.zeit = T0 + H, .seite = "B", .menge = "1", .start = "1", .gebuehr = "0.1", .tid = 10},
        {.zeit = T0 + H, .seite = "B", .menge = "1", .start = "0", .gebuehr = "0.1", .tid = 11},
        {.zeit = T0 + 2 * H, .seite = "A", .menge = "2", .start = "2", .gebuehr = "0.1", .gewinn = "4"}},
       {3.7}},
      {"Gebühr in BTC zählt nicht",
       {{.zeit = T0, .seite = "B", .menge = "1", .start = "0", .gebuehr = "0.1", .waehrung = "BTC"},
        {.zeit = T0 + H, .seite = "A", .menge = "1", .start = "1", .gebuehr = "0.1", .gewinn = "5"}},
       {4.9}},
      {"Journal beginnt mitten in einer Position",
       {{.zeit = T0, .seite = "A", .menge = "2", .start = "2", .gebuehr = "0.2", .gewinn = "6"}},
       {5.8}},
      {"flach zu flach in einem Zeitstempel ist ein ganzer Trade",
       {{.zeit = T0, .seite = "B", .menge = "1", .start = "0", .gebuehr = "0.1", .tid = 1},
        {.zeit = T0, .seite = "A", .menge = "1", .start = "1", .gebuehr = "0.1", .gewinn = "2", .tid = 2},
        {.zeit = T0 + H, .seite = "B", .menge = "1", .start = "0", .gebuehr = "0.1"},
        {.zeit = T0 + 2 * H, .seite = "A", .menge = "1", .start = "1", .gebuehr = "0.1", .gewinn = "1"}},
       {1.8, 0.8}},
      {"Ergebnis 0 ist ein Verlierer",
       {{.zeit = T0, .seite = "B", .menge = "1", .start = "0"},
        {.zeit = T0 + H, .seite = "A", .menge = "1", .start = "1"}},
       {0}},
      {"b und Buy sind Verkäufe",
       {{.zeit = T0, .seite = "b", .menge = "1", .start = "0"},
        {.zeit = T0 + H, .seite = "Buy", .menge = "1", .start = "-1"},
        {.zeit = T0 + 2 * H, .seite = "B", .menge = "2", .start = "-2", .gewinn = "1"}},
       {1}},
      {"ohne Startposition zählt die laufende Position",
       {{.zeit = T0, .seite = "B", .menge = "1"},
        {.zeit = T0 + H, .seite = "B", .menge = "1"},
        {.zeit = T0 + 2 * H, .seite = "A", .menge = "2", .gewinn = "3"}},
       {3}},
      {"jede Münze und jedes Konto für sich",
       {{.konto = "a", .coin = "ETH", .zeit = T0, .seite = "B", .menge = "1", .start = "0"},
        {.konto = "a", .coin = "BTC", .zeit = T0 + 1, .seite = "A", .menge = "1", .start = "1", .gewinn = "2"},
        {.konto = "b", .coin = "ETH", .zeit = T0 + 2, .seite = "A", .menge = "1", .start = "1", .gewinn = "7"},
        {.konto = "a", .coin = "ETH", .zeit = T0 + 3, .seite = "A", .menge = "1", .start = "1", .gewinn = "1"}},
       {2, 1, 7}},
  };
  for (auto& f : faelle) {
    // A new Probe per case, because fills left from the previous case would join its positions.
    Probe p;
    auto a = p.werte(f.fuellungen);
    auto r = Probe::ergebnisse(a);
    // Stops on a differing count, since the loop below indexes both vectors with the same i.
    ASSERT_EQ(r.size(), f.ergebnisse.size()) << f.name;
    // The tolerance absorbs binary rounding of decimal amounts such as 5 - 0.1 - 0.1.
    for (std::size_t i = 0; i < r.size(); ++i) EXPECT_NEAR(r[i], f.ergebnisse[i], 1e-9) << f.name << " #" << i;
  }
}

TEST_F(Walk, ZaehltGewinnerUndVerlierer) {
  auto a = werte({{.zeit = T0, .seite = "B", .menge = "1", .start = "0"},
                  {.zeit = T0 + H, .seite = "A", .menge = "1", .start = "1", .gewinn = "5"},
                  {.zeit = T0 + 2 * H, .seite = "B", .menge = "1", .start = "0"},
                  {.zeit = T0 + 3 * H, .seite = "A", .menge = "1", .start = "1", .gewinn = "-2"},
                  {.zeit = T0 + 4 * H, .seite = "B", .menge = "1", .start = "0"},
                  {.zeit = T0 + 5 * H, .seite = "A", .menge = "1", .start = "1", .gewinn = "3"}});
  EXPECT_EQ(a.trades, 3u);
  EXPECT_EQ(a.gewinner, 2u);
  EXPECT_EQ(a.verlierer, 1u);
  EXPECT_DOUBLE_EQ(a.summe_gewinne, 8);
  EXPECT_DOUBLE_EQ(a.summe_verluste, -2);
  EXPECT_DOUBLE_EQ(a.groesster_gewinn, 5);
  EXPECT_DOUBLE_EQ(a.groesster_verlust, -2);
  ASSERT_EQ(a.ergebnisse.size(), 3u);
  EXPECT_EQ(a.ergebnisse[0].konto, "main");
  EXPECT_EQ(a.ergebnisse[0].coin, "ETH");
  // A trade carries the time of its closing fill, not of its opening one.
  EXPECT_EQ(a.ergebnisse[0].zeit, T0 + H);
  // The curve starts with an extra zero point at the first event, before any amount is booked.
  EXPECT_EQ(a.verlauf.front(), (std::pair<std::int64_t, double>{T0, 0}));
  // 5 - 2 + 3 = 6 at the last close.
  EXPECT_EQ(a.verlauf.back(), (std::pair<std::int64_t, double>{T0 + 5 * H, 6}));
  EXPECT_EQ(a.je_tag, (std::vector<std::pair<std::string, double>>{{"2024-06-01", 6}}));
}

// An empty journal is a success with zeros and empty lists; even the curve's starting zero point
// is absent.
TEST_F(Walk, LeerIstNull) {
  auto a = werte({});
  EXPECT_EQ(a.trades, 0u);
  EXPECT_EQ(a.gewinner + a.verlierer, 0u);
  EXPECT_EQ(a.summe_gewinne, 0);
  EXPECT_EQ(a.groesster_verlust, 0);
  EXPECT_TRUE(a.verlauf.empty());
  EXPECT_TRUE(a.je_tag.empty());
  EXPECT_TRUE(a.ergebnisse.empty());
}

TEST_F(Walk, FinanzierungImVerlaufUndJeTag) {
  // The 100 belongs to another account and has to vanish under the "main" filter. The last payment
  // for main falls exactly on midnight and so counts for the next day.
  test::journal::finanzierungen(
      v,
      {{"main", "ETH", T0 + 30 * 60000, "-0.5"}, {"main", "ETH", T0 + 24 * H, "1.25"}, {"andere", "ETH", T0, "100"}});
  auto a = werte({{.zeit = T0, .seite = "B", .menge = "1", .start = "0", .gebuehr = "0.25"}}, 0, "main");
  EXPECT_EQ(a.trades, 0u) << "still open";
  // The first day holds the fee and the first payment: -0.25 - 0.5 = -0.75.
  EXPECT_EQ(a.je_tag, (std::vector<std::pair<std::string, double>>{{"2024-06-01", -0.75}, {"2024-06-02", 1.25}}));
  // The fee at T0 and the payment 30 minutes later share an hour bucket, giving one point at the
  // later time. The curve accumulates across days: -0.75 + 1.25 = 0.5.
  EXPECT_EQ(a.verlauf,
            (std::vector<std::pair<std::int64_t, double>>{{T0, 0}, {T0 + 30 * 60000, -0.75}, {T0 + 24 * H, 0.5}}));
}

TEST_F(Walk, KurveMitBreiterenEimern) {
  // 999 hours: one-hour buckets; 1000 hours: two-hour buckets.
  for (std::int64_t spanne : {999, 1000}) {
    Probe p;
    // Fills of quantity 0 move no position but each costs a fee of 1, so every hour adds one event
    // and lowers the curve by 1.
    std::vector<F> f;
    for (std::int64_t s = 0; s <= spanne; ++s)
      f.push_back({.zeit = T0 + s * H, .seite = "B", .menge = "0", .start = "0", .gebuehr = "1", .tid = s});
    auto a = p.werte(f);
    // Both ends are included: 999 hours give 1000 events in 1000 buckets, plus the zero point,
    // 1001. With 1000 hours, 1001 events fall into 501 two-hour buckets, plus the zero point, 502.
    EXPECT_EQ(a.verlauf.size(), spanne == 999 ? 1001u : 502u) << spanne;
    // Wider buckets may merge points but must not lose amounts: the last value is still the sum of
    // all fees.
    EXPECT_EQ(a.verlauf.back().second, -static_cast<double>(spanne + 1));
    if (spanne == 1000) {
      EXPECT_EQ(a.verlauf[1].first, T0 + H) << "the last event of a bucket marks its point";
    }
  }
}

TEST(GangZeitzone, DezemberGeoeffnetJanuarGeschlossen) {
  test::journal::Zeitzone berlin("Europe/Berlin");
  test::TestApp t;
  auto& v = t.ohne_sperre();
  // Both times lie in 2024 by UTC and on either side of New Year in Berlin, so a year cut in UTC
  // would fail here.
  const std::int64_t silvester = 1'735'685'400'000;  // 2024-12-31 22:50 UTC = 23:50 in Berlin
  const std::int64_t neujahr = 1'735'687'800'000;    // 2024-12-31 23:30 UTC = 2025-01-01 00:30 in Berlin
  test::journal::fuellungen(v, {{.zeit = silvester, .seite = "B", .menge = "1", .start = "0", .gebuehr = "1"},
                                {.zeit = neujahr, .seite = "A", .menge = "1", .start = "1", .gewinn = "10"}});
  auto dez = bot_handel::auswertung(v, 2024, std::nullopt);
  auto jan = bot_handel::auswertung(v, 2025, std::nullopt);
  ASSERT_TRUE(dez && jan);
  // A trade belongs to the year in which it closes, so 2024 has none.
  EXPECT_EQ(dez->trades, 0u);
  EXPECT_EQ(jan->trades, 1u);
  // The walk must see the 2024 fill even when asked for 2025: the result is 10 - 1 = 9, including
  // the opening fee.
  EXPECT_DOUBLE_EQ(jan->ergebnisse[0].ergebnis, 9);
  // Daily sums stay with the day of the fill, so the fee remains in 2024 and 2025 shows the full
  // 10.
  EXPECT_EQ(dez->je_tag, (std::vector<std::pair<std::string, double>>{{"2024-12-31", -1}}));
  EXPECT_EQ(jan->je_tag, (std::vector<std::pair<std::string, double>>{{"2025-01-01", 10}}));
  EXPECT_EQ(bot_handel::auswertung(v, 0, std::nullopt)->trades, 1u);
}

// The calendar gives the dates SQLite's localtime modifier gives, across
// summer-time changes and in zones with half and quarter hours.
TEST(Kalender, WieSqlite) {
  test::TestApp t;
  auto& v = t.ohne_sperre();
  // The fixed seed makes each run test the same times, so a failure can be repeated.
  std::mt19937_64 zufall(7);
  for (const char* zone : {"UTC", "Europe/Berlin", "America/New_York", "Australia/Lord_Howe", "Asia/Kathmandu",
                           "Pacific/Chatham", "America/St_Johns"}) {
    test::journal::Zeitzone z(zone);
    // Created anew for each zone, after the zone is set.
    ortszeit::Kalender k;
    auto st = v.bereite(
        "SELECT date(?1 / 1000, 'unixepoch', 'localtime'), "
        "CAST(strftime('%Y', ?1 / 1000, 'unixepoch', 'localtime') AS INTEGER)");
    ASSERT_TRUE(st);
    for (int i = 0; i < 4000; ++i) {
      // Around the changes of 2024 and 2025 as well as anywhere in 2015–2035.
      std::int64_t ms = i < 2000 ? 1'711'846'800'000 + static_cast<std::int64_t>(zufall() % (600 * H)) - 300 * H
                                 : 1'420'070'400'000 + static_cast<std::int64_t>(zufall() % (20LL * 365 * 24 * H));
      // Every third time is instead placed within about 25 hours of Europe's autumn change on
      // 2024-10-27 at 01:00 UTC, in quarter-hour steps with a few seconds added.
      if (i % 3 == 0) ms = 1'729'990'800'000 + (i % 200 - 100) * 15 * 60000 + (i % 7) * 1000;
      // SQLite refuses to bind a new value to a statement that has been stepped and not reset.
      st->zuruecksetzen();
      st->binde(1, ms);
      ASSERT_TRUE(*st->schritt());
      auto d = k.datum(ms);
      ASSERT_EQ(ortszeit::text(d), st->text(0)) << zone << " " << ms;
      ASSERT_EQ(d.jahr, st->ganzzahl(1)) << zone << " " << ms;
    }
  }
}

TEST(Kalender, Jahresgrenzen) {
  test::journal::Zeitzone berlin("Europe/Berlin");
  // The range is half-open: von is the first millisecond of the local year, bis the first of the
  // next, as the four checks on either side show.
  auto [von, bis] = ortszeit::jahresgrenzen(2025);
  EXPECT_EQ(von, 1'735'686'000'000);  // 2024-12-31 23:00 UTC
  EXPECT_EQ(bis, 1'767'222'000'000);
  ortszeit::Kalender k;
  EXPECT_EQ(k.jahr(von - 1), 2024);
  EXPECT_EQ(k.jahr(von), 2025);
  EXPECT_EQ(k.jahr(bis - 1), 2025);
  EXPECT_EQ(k.jahr(bis), 2026);
}

TEST(Summe, ReihenfolgeEgal) {
  // At 1e16 neighbouring doubles are 2 apart, so plain addition loses the 1: it would give about
  // 0.6 forwards and 0 backwards instead of 1.6.
  std::vector<double> w = {1e16, 1.0, -1e16, 0.1, 0.2, 0.3};
  bot_handel::Summierer a, b;
  for (double x : w) a += x;
  for (auto it = w.rbegin(); it != w.rend(); ++it) b += *it;
  EXPECT_DOUBLE_EQ(a.wert(), 1.6);
  EXPECT_DOUBLE_EQ(b.wert(), 1.6);
  EXPECT_EQ(bot_handel::auf6(0.123456789), 0.123457);
  // Negative values round to the nearest sixth decimal too, rather than towards zero.
  EXPECT_EQ(bot_handel::auf6(-0.123456789), -0.123457);
  EXPECT_EQ(bot_handel::auf6(2.5), 2.5);
}

}  // namespace

namespace {

// A big journal is read in ranges on several connections at once: the same
// journal as on one.
TEST(Lesen, InBereichenWieAmStueck) {
  test::journal::Zeitzone utc("UTC");
  test::TestApp t;
  auto& v = t.ohne_sperre();
  // Three accounts and two coins give six interleaved groups. Within a group i grows by 6, so i /
  // 2 grows by 3 and the side alternates between buying and selling 1.
  ASSERT_TRUE(v.batch(
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 129999) "
      "INSERT INTO bot_handel (konto, adresse, zeit, coin, seite, richtung, preis, menge, gebuehr, gebuehr_waehrung, "
      "gewinn, start_position, hash, oid, tid, roh) "
      "SELECT 'k' || (i % 3), 'a', 1717200000000 + i * 1000, CASE i % 2 WHEN 0 THEN 'ETH' ELSE 'BTC' END, "
      "CASE (i / 2) % 2 WHEN 0 THEN 'B' ELSE 'A' END, 'Open Long', '1', '1', '0.1', 'USDC', "
      "CASE (i / 2) % 2 WHEN 0 THEN '0' ELSE '2' END, '', '', i / 4, i, '{}' FROM n"));
  const auto pfad = (t.daten / db::kDateiname).string();
  std::vector<db::Verbindung> extra;
  // The vector is filled completely before addresses are taken, because growing it could move the
  // connections and leave the pointers in drei dangling.
  for (int i = 0; i < 2; ++i) extra.push_back(*db::Verbindung::oeffnen_lesend(pfad));
  db::Verbindung* drei[] = {&v, &extra[0], &extra[1]};
  auto eins = bot_handel::lies_journal(v, std::nullopt);
  auto mehr = bot_handel::lies_journal(drei, std::nullopt);
  ASSERT_TRUE(eins && mehr);
  ASSERT_EQ(mehr->fuellungen.size(), 130000u);
  EXPECT_EQ(mehr->konten, eins->konten);
  EXPECT_EQ(mehr->reihenfolge, eins->reihenfolge);
  auto a = bot_handel::abschluesse(*eins), b = bot_handel::abschluesse(*mehr);
  ASSERT_EQ(a.size(), b.size());
  // Guards against a comparison that passes because hardly any trades came out.
  ASSERT_GT(a.size(), 1000u);
  for (std::size_t i = 0; i < a.size(); ++i) {
    ASSERT_EQ(a[i].zeit, b[i].zeit);
    // Compared exactly, without tolerance: splitting the read must not change even the last bit of
    // a result.
    ASSERT_EQ(a[i].ergebnis, b[i].ergebnis);
  }
}

}  // namespace

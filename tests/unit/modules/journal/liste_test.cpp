/*
 * Runs the bot_handel_liste command against a test app's database: rows go in by SQL or through
 * the journal helpers, the command is called by name, and the JSON it answers is compared. The
 * fixture pins the time zone to UTC, because the year of a fill and the day of a funding payment
 * depend on it. Later tests cover what is kept between calls: new rows must show at once, and a
 * year read alone must answer exactly like one taken from the whole journal. The last test needs
 * no database and checks how many readers are used.
 */
#include "modules/journal/liste.hpp"

#include <sched.h>

#include <random>

#include "hilfen.hpp"
#include "journal_hilfe.hpp"
#include "modules/journal/ortszeit.hpp"

namespace {

using test::rufe;
using test::journal::F;
using ojson = nlohmann::ordered_json;

// Times in these tests are milliseconds since 1970, so an hour is 60 * 60 * 1000.
constexpr std::int64_t kStunde = 3'600'000;
constexpr std::int64_t J2024 = 1'717'200'000'000;  // 2024-06-01 00:00 UTC
constexpr std::int64_t J2023 = 1'685'577'600'000;  // 2023-06-01 00:00 UTC

// The zone is a base class and so is set before the app member is built. The connection refers
// into the app and therefore has to stay declared after it.
struct Liste : testing::Test, test::journal::Zeitzone {
  test::TestApp t;
  db::Verbindung& v = t.ohne_sperre();
  Liste() : Zeitzone("UTC") {}

  // The assertion leaves only this helper when the insert fails; the calling test goes on with the
  // row missing.
  void bot(const std::string& name, const std::string& konto, int sortierung = 0) {
    auto st = v.bereite("INSERT INTO bot_instances (name, base_url, account_id, sort_order) VALUES (?1, ?2, ?3, ?4)");
    st->binde(1, name).binde(2, "https://bots.example/" + name).binde(3, konto).binde(4, std::int64_t{sortierung});
    ASSERT_TRUE(st->ausfuehren());
  }
  // Names an account without tying a bot to it, which is how an account that no bot uses gets a
  // display name. REPLACE lets a second call for the same id change the name.
  void konto(const std::string& id, const std::string& name) {
    auto st = v.bereite("INSERT OR REPLACE INTO hl_accounts (id, name) VALUES (?1, ?2)");
    st->binde(1, id).binde(2, name);
    ASSERT_TRUE(st->ausfuehren());
  }
  // Calls the command and hands back its answer. The arguments pass through text because the call
  // takes the plain json type, not the ordered one. A function that returns a value cannot use
  // ASSERT, so a failed call is recorded and its error value is returned.
  ojson liste(ojson args = ojson::object()) {
    auto a = rufe(t.app, "bot_handel_liste", nlohmann::json::parse(args.dump()));
    EXPECT_TRUE(a.ok) << a.wert;
    return a.wert;
  }
};

// Without rows the year falls back to the current one and the sums are zeros, yet the bot's
// account still gets its row, named after the bot.
TEST_F(Liste, LeeresJournal) {
  bot("ETH-Bot", "main");
  auto l = liste();
  EXPECT_EQ(l["jahre"], ojson::array());
  EXPECT_EQ(l["jahr"], ortszeit::aktuelles_jahr());
  EXPECT_EQ(l["trades"], ojson::array());
  EXPECT_EQ(l["finanzierung"], ojson::array());
  EXPECT_EQ(l["summe"].dump(),
            R"({"trades":0,"gewinn":0.0,"gebuehren":0.0,"finanzierung":0.0,"ergebnis":0.0,"andere_waehrung":0})");
  ASSERT_EQ(l["konten"].size(), 1u);
  EXPECT_EQ(l["konten"][0]["konto"], "main");
  EXPECT_EQ(l["konten"][0]["name"], "ETH-Bot");
  EXPECT_EQ(l["konten"][0]["summe"], l["summe"]);
  EXPECT_EQ(l["auswertung"]["trades"], 0);
  // Collecting the keys in sequence pins their order in the answer, not just their presence.
  std::vector<std::string> namen;
  for (auto it = l.begin(); it != l.end(); ++it) namen.push_back(it.key());
  EXPECT_EQ(namen, (std::vector<std::string>{"jahre", "jahr", "konten", "trades", "finanzierung", "summe", "auswertung",
                                             "trades_gesamt", "auftraege_gesamt", "waehrungen"}));
}

// One scenario for years, sums, sorting and filters. The bots go in as Zeta before alpha, so the
// expected account order can only come from sorting.
TEST_F(Liste, JahreKontenUndSummen) {
  bot("Zeta", "b");
  bot("alpha", "a");
  konto("alt", "Altes Konto");
  // Account a opens and closes one position, then opens another whose fee is in BTC. Account b
  // only opens, and alt closes at a loss a year earlier. That gives four fills in 2024 but one
  // closed trade.
  test::journal::fuellungen(
      v, {{.konto = "a",
           .zeit = J2024,
           .seite = "B",
           .menge = "1",
           .start = "0",
           .gebuehr = "0.5",
           .oid = 9,
           .richtung = "Open Long",
           .preis = "2500.50",
           .hash = "0x1"},
          {.konto = "a",
           .zeit = J2024 + kStunde,
           .seite = "A",
           .menge = "1",
           .start = "1",
           .gebuehr = "0.5",
           .gewinn = "10",
           .oid = 10,
           .richtung = "Close Long"},
          {.konto = "a",
           .zeit = J2024 + 2 * kStunde,
           .seite = "B",
           .menge = "1",
           .start = "0",
           .gebuehr = "0.001",
           .waehrung = "BTC",
           .gewinn = "0",
           .oid = 11},
          {.konto = "b", .zeit = J2024 + 3 * kStunde, .seite = "B", .menge = "2", .start = "0", .gebuehr = "1"},
          {.konto = "alt", .zeit = J2023, .seite = "A", .menge = "1", .start = "1", .gewinn = "-3"}});
  // Two ETH payments for account a fall on the same day and must merge into one row of -0.5 with a
  // count of 2. The BTC payment an hour later stays separate, as rows are split by coin as well as
  // by day and account.
  test::journal::finanzierungen(v, {{"a", "ETH", J2024 + 10 * kStunde, "-0.25"},
                                    {"a", "ETH", J2024 + 11 * kStunde, "-0.25"},
                                    {"a", "BTC", J2024 + 11 * kStunde, "1"},
                                    {"b", "ETH", J2024 + 12 * kStunde, "2"}});

  auto l = liste();
  EXPECT_EQ(l["jahre"], ojson::array({2024, 2023}));
  EXPECT_EQ(l["jahr"], 2024) << "the newest year with rows";
  ASSERT_EQ(l["trades"].size(), 4u);
  EXPECT_EQ(l["trades"][3].dump(),
            R"({"zeit":1717200000000,"konto":"a","coin":"ETH","seite":"B","richtung":"Open Long","preis":"2500.50",)"
            R"("menge":"1","gebuehr":"0.5","gebuehr_waehrung":"USDC","gewinn":"0","hash":"0x1","oid":9})");
  EXPECT_EQ(l["trades"][0]["konto"], "b") << "newest first";
  ASSERT_EQ(l["finanzierung"].size(), 3u);
  EXPECT_EQ(l["finanzierung"][0].dump(), R"({"tag":"2024-06-01","konto":"a","coin":"BTC","betrag":1.0,"zahlungen":1})");
  EXPECT_EQ(l["finanzierung"][1].dump(),
            R"({"tag":"2024-06-01","konto":"a","coin":"ETH","betrag":-0.5,"zahlungen":2})");
  EXPECT_EQ(l["summe"]["trades"], 1) << "closed trades, not fills";
  EXPECT_EQ(l["summe"]["gewinn"], 10.0);
  EXPECT_EQ(l["summe"]["gebuehren"], 2.0) << "the BTC fee is not in the dollar sum";
  EXPECT_EQ(l["summe"]["andere_waehrung"], 1);
  EXPECT_EQ(l["summe"]["finanzierung"], 2.5);
  // Result is profit minus fees plus funding: 10 - 2 + 2.5 = 10.5. The fees are 0.5 + 0.5 + 1, and
  // the funding is -0.25 - 0.25 + 1 + 2.
  EXPECT_EQ(l["summe"]["ergebnis"], 10.5);
  EXPECT_EQ(l["trades_gesamt"], 4);
  EXPECT_EQ(l["auftraege_gesamt"], 4);
  EXPECT_EQ(l["waehrungen"], ojson::array({"BTC", "USDC"}));

  // Accounts by display name, case ignored: alpha, Altes Konto, Zeta.
  ASSERT_EQ(l["konten"].size(), 3u);
  EXPECT_EQ(l["konten"][0]["name"], "alpha");
  EXPECT_EQ(l["konten"][1]["name"], "Altes Konto") << "an account no bot uses still shows with its rows";
  EXPECT_EQ(l["konten"][1]["summe"]["trades"], 0) << "its trade closed in 2023";
  EXPECT_EQ(l["konten"][2]["name"], "Zeta");
  EXPECT_EQ(l["konten"][0]["summe"]["trades"], 1);
  EXPECT_EQ(l["konten"][0]["summe"]["finanzierung"], 0.5);
  EXPECT_EQ(l["konten"][2]["summe"]["gebuehren"], 1.0);

  // The filter narrows fills, funding and sums alike: account b has no closed profit, a fee of 1
  // and funding of 2, so its result is 1.
  auto nur_b = liste({{"konto", "b"}});
  EXPECT_EQ(nur_b["trades"].size(), 1u);
  EXPECT_EQ(nur_b["finanzierung"].size(), 1u);
  EXPECT_EQ(nur_b["summe"]["ergebnis"], 1.0);
  EXPECT_EQ(nur_b["summe"]["trades"], 0) << "its position is still open";
  EXPECT_EQ(nur_b["konten"].size(), 3u) << "the account rows are never filtered";
  EXPECT_EQ(liste({{"konto", "  "}})["trades"].size(), 4u) << "blanks: no filter";
  EXPECT_EQ(liste({{"konto", "niemand"}})["trades"].size(), 0u);
  EXPECT_EQ(liste({{"konto", "niemand"}})["summe"]["ergebnis"], 0.0);

  // Year 0 asks for the whole journal: four fills of 2024 plus one of 2023, with two closed
  // trades. A year without rows is answered as asked and empty, while the list of years still
  // names those that have rows.
  auto alle = liste({{"jahr", 0}});
  EXPECT_EQ(alle["jahr"], 0);
  EXPECT_EQ(alle["trades"].size(), 5u);
  EXPECT_EQ(alle["summe"]["trades"], 2);
  auto leer = liste({{"jahr", 2020}});
  EXPECT_EQ(leer["jahr"], 2020);
  EXPECT_EQ(leer["trades"].size(), 0u);
  EXPECT_EQ(leer["jahre"], ojson::array({2024, 2023}));
}

// With case ignored both names are equal, so the tie must be settled by the account list and not
// by the order of insertion, which was z first.
TEST_F(Liste, GleicheNamenBleibenInListenfolge) {
  bot("Bot", "z");
  bot("bot", "a");
  auto l = liste();
  ASSERT_EQ(l["konten"].size(), 2u);
  EXPECT_EQ(l["konten"][0]["konto"], "a") << "the account list's order: a before z";
  EXPECT_EQ(l["konten"][1]["konto"], "z");
}

// A large year sends a capped number of fills, while the totals and the evaluation still count all
// of them.
TEST_F(Liste, GrosseJahreSendenNurDieNeuestenAusfuehrungen) {
  std::vector<F> f;
  // Even steps open from flat and odd steps close again, so 6000 fills make 3000 trades. Three
  // fills in a row share an order id (i = 0, 1, 2 give 1), which makes 2000 orders.
  for (std::int64_t i = 0; i < 6000; ++i)
    f.push_back({.zeit = J2024 + i * 1000,
                 .seite = i % 2 ? "A" : "B",
                 .menge = "1",
                 .start = i % 2 ? "1" : "0",
                 .gewinn = i % 2 ? "1" : "0",
                 .oid = i / 3 + 1});
  test::journal::fuellungen(v, f);
  auto l = liste();
  EXPECT_EQ(l["trades"].size(), bot_handel::kTradesHoechstens);
  EXPECT_EQ(l["trades_gesamt"], 6000);
  EXPECT_EQ(l["auftraege_gesamt"], 2000) << "fills of one order form one row";
  EXPECT_EQ(l["auswertung"]["trades"], 3000);
  // Fills come newest first, so the last one sent is the oldest. No single result may lie before
  // it, or it would refer to a fill the answer does not contain. The newest 2500 closings are the
  // odd steps from 1001 to 5999.
  const auto aelteste = l["trades"].back()["zeit"].get<std::int64_t>();
  for (const auto& e : l["auswertung"]["ergebnisse"]) ASSERT_GE(e["zeit"].get<std::int64_t>(), aelteste);
  EXPECT_EQ(l["auswertung"]["ergebnisse"].size(), 2500u);
}

// A poisoned database lock must come back as a failed answer with a readable text in place of the
// listing.
TEST_F(Liste, VergifteteSperre) {
  t.app.zustand().db.vergiften();
  auto a = rufe(t.app, "bot_handel_liste");
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.wert, "Die Datenbank war nicht lesbar.");
}

}  // namespace

namespace {

// The journal read for one listing serves the next as long as no row came
// in; a new fill or funding payment is read at once.
TEST_F(Liste, NeueZeilenWerdenGelesen) {
  test::journal::fuellungen(v, {{.zeit = J2024, .seite = "B", .menge = "1", .start = "0"}});
  EXPECT_EQ(liste()["trades_gesamt"], 1);
  // The second call finds no new rows and must give the same count as the first.
  EXPECT_EQ(liste()["trades_gesamt"], 1);
  // This sell starts from the open position of 1 and closes it, so both the fill count and the
  // closed trades have to change on the next call.
  test::journal::fuellungen(v, {{.zeit = J2024 + kStunde, .seite = "A", .menge = "1", .start = "1", .gewinn = "3"}});
  auto l = liste();
  EXPECT_EQ(l["trades_gesamt"], 2);
  EXPECT_EQ(l["summe"]["trades"], 1);
  test::journal::finanzierungen(v, {{"main", "ETH", J2024 + 2 * kStunde, "0.5"}});
  EXPECT_EQ(liste()["summe"]["finanzierung"], 0.5);
}

}  // namespace

namespace {

// A year's listing reads only that year's fills and those before it back to
// each key's last flat opening; it must answer exactly what the listing of a
// journal read whole answers. Random journals over three years: several
// accounts, addresses and coins, trades open across the new year, several
// fills in one millisecond, start positions flat ("0", "0.0", "-0"), open,
// empty or unreadable, and funding payments.
struct ListeGleich : Liste {};

TEST_F(ListeGleich, EinJahrGelesenWieDasGanzeJournal) {
  // The fixed seed makes a failure repeatable with the same build. The generator is not reseeded
  // per round, so the three rounds draw different journals.
  std::mt19937 zufall(5);
  // Picks an entry by remainder, so the list passed in must not be empty.
  auto wahl = [&](auto const& liste) { return liste[zufall() % liste.size()]; };
  const std::vector<std::string> konten = {"a", "b", "c"}, coins = {"ETH", "BTC"},
                                 adressen = {"0xabcd…1234", "0xffff…0000"};
  const std::vector<std::string> flach = {"0", "0.0", "-0", " 0.00 "}, offen = {"1", "2.5", "-1"},
                                 komisch = {"", "x", "0e"};
  bot("Alpha", "a");
  for (int runde = 0; runde < 3; ++runde) {
    std::vector<test::journal::F> fs;
    std::vector<test::journal::Z> zs;
    // 200 days before June 2023 is mid-November 2022. With about 585 days of steps after it, a
    // round reaches from 2022 into 2024 and crosses two new years.
    std::int64_t zeit = J2023 - 200 * 24 * kStunde + runde * 7 * kStunde;
    for (int i = 0; i < 600; ++i) {
      // A step is 0 to 39 times 1.2 hours, 23.4 hours on average. Two fills share a millisecond
      // only when the first draw is 0 and the second is divisible by 4.
      zeit += (zufall() % 40) * 12 * kStunde / 10 + (zufall() % 4 == 0 ? 0 : 1);  // now and then the same millisecond
      const int art = static_cast<int>(zufall() % 10);
      // Of ten draws on average four start flat, five start open and one has a start position that
      // is empty or not a proper number.
      const std::string start = art < 4 ? wahl(flach) : art < 9 ? wahl(offen) : wahl(komisch);
      fs.push_back({.konto = wahl(konten),
                    .adresse = wahl(adressen),
                    .coin = wahl(coins),
                    .zeit = zeit,
                    .seite = zufall() % 2 ? "B" : "A",
                    .menge = std::to_string(1 + zufall() % 3),
                    .start = start,
                    .gebuehr = "0.25",
                    .gewinn = std::to_string(static_cast<int>(zufall() % 21) - 10),
                    .oid = static_cast<std::int64_t>(zufall() % 50)});
      if (zufall() % 5 == 0) zs.push_back({wahl(konten), wahl(coins), zeit + 1, "-0.5"});
    }
    // Rows of earlier rounds stay in the database, so a later round lists them mixed with its own.
    ASSERT_NO_FATAL_FAILURE(test::journal::fuellungen(v, fs));
    ASSERT_NO_FATAL_FAILURE(test::journal::finanzierungen(v, zs));

    // No argument means the newest year. 2019 lies before all rows, and the last case adds an
    // account filter to a year that was already asked for.
    const std::vector<ojson> faelle = {ojson::object(),       ojson{{"jahr", 2023}},
                                       ojson{{"jahr", 2024}}, ojson{{"jahr", 2022}},
                                       ojson{{"jahr", 2019}}, ojson{{"jahr", 2023}, {"konto", "b"}}};
    std::vector<ojson> einzeln;
    for (const ojson& args : faelle) {
      // Forgetting before each call makes every reference answer a fresh read. Both passes below
      // are compared with these.
      bot_handel::vergessen();
      einzeln.push_back(liste(args));
    }
    // One after the other, each reusing what the one before read where it may.
    bot_handel::vergessen();
    std::size_t n = 0;
    for (const ojson& args : faelle)
      EXPECT_EQ(einzeln[n++].dump(), liste(args).dump()) << runde << " nacheinander " << args.dump();
    bot_handel::vergessen();
    (void)liste(ojson{{"jahr", 0}});  // the whole journal, kept for the calls below
    std::size_t i = 0;
    for (const ojson& args : faelle) {
      EXPECT_EQ(einzeln[i].dump(), liste(args).dump()) << runde << " " << args.dump();
      ++i;
    }
    // Case 1 is the year 2023. It must hold closed trades, otherwise the comparisons could pass on
    // empty evaluations.
    EXPECT_GT(einzeln[1]["auswertung"]["trades"].get<int>(), 0);
  }
}

// The readers follow the processors this thread may use (taskset, a
// container's cpuset), not the machine's count.
TEST(ListeLeser, NachDenErlaubtenProzessoren) {
  cpu_set_t vorher;
  ASSERT_EQ(::sched_getaffinity(0, sizeof vorher, &vorher), 0);
  // The processor numbers are collected because the allowed set need not start at 0: with 4 to 7
  // allowed, a mask for two must be 4 and 5.
  std::vector<int> erlaubt;
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &vorher)) erlaubt.push_back(c);
  // Expected are 1, 2, 3 and, capped, 4 readers for 6 processors. Sizes the machine cannot offer
  // are skipped.
  for (std::size_t n : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{6}}) {
    if (n > erlaubt.size()) continue;
    cpu_set_t eng;
    CPU_ZERO(&eng);
    for (std::size_t i = 0; i < n; ++i) CPU_SET(erlaubt[i], &eng);
    ASSERT_EQ(::sched_setaffinity(0, sizeof eng, &eng), 0);
    EXPECT_EQ(bot_handel::leser(), std::min<std::size_t>(n, 4)) << n << " processors";
  }
  // The mask belongs to the thread and would otherwise stay narrowed for the tests that run after
  // this one.
  ASSERT_EQ(::sched_setaffinity(0, sizeof vorher, &vorher), 0);
}

}  // namespace

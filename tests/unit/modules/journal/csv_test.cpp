#include "modules/journal/csv.hpp"
#include "dateien.hpp"

#include <fstream>

#include "hilfen.hpp"
#include "journal_hilfe.hpp"

namespace {

using bot_handel::CsvFuellung;
using bot_handel::CsvTag;
using bot_handel::CsvTexte;

CsvTexte texte(bool komma) {
  CsvTexte t;
  t.kopf = {"Datum", "Uhrzeit", "Zeit (UTC)",     "Bot",        "Symbol",       "Art",      "Richtung",   "Größe",
            "Preis", "Gebühr",  "Gebühr-Währung", "Realisiert", "Finanzierung", "Ergebnis", "Transaktion"};
  t.richtungen = {{"Open Long", "Long eröffnet"}, {"Close Long", "Long geschlossen"}};
  t.trade = "Trade";
  t.finanzierung = "Finanzierung (Tagessumme aus {{anzahl}} Zahlungen)";
  t.alle_jahre = "Alle Jahre";
  t.komma = komma;
  return t;
}

std::vector<std::string> zeilen(const std::string& csv) {
  std::vector<std::string> r;
  EXPECT_EQ(csv.substr(0, 3), "\xEF\xBB\xBF");
  EXPECT_EQ(csv.substr(csv.size() - 2), "\r\n") << "the last row ends with CR LF too";
  for (std::size_t a = 3; a < csv.size();) {
    auto e = csv.find("\r\n", a);
    r.push_back(csv.substr(a, e - a));
    a = e + 2;
  }
  return r;
}

constexpr std::int64_t T = 1'709'638'496'789;  // 2024-03-05 11:34:56.789 UTC

TEST(Csv, ZeilenDeutschUndEnglisch) {
  test::journal::Zeitzone zone("Europe/Berlin");
  std::vector<CsvFuellung> f = {
      {T, 3, "main", "ETH", "Open Long", "0.2", "2500.5", "0.1", "USDC", "0", "0xa"},
      {T, 2, "main", "ETH", "Open Long", "0.25", "2500.5", "0.1", "USDC", "0", "0xa"},
      {T + 1000, 1, "main", "ETH", "Close Long", "0.1", "2600", "0.5", "BNB", "-12.5", "0xb"},
  };
  std::vector<CsvTag> tage = {{19787, "main", "ETH", -0.0125, 3}};  // 2024-03-05
  std::map<std::string, std::string> namen = {{"main", "ETH; Bot \"1\""}};

  auto de = zeilen(bot_handel::csv_inhalt(f, tage, namen, texte(true)));
  ASSERT_EQ(de.size(), 5u);
  EXPECT_EQ(de[0],
            "Datum;Uhrzeit;Zeit (UTC);Bot;Symbol;Art;Richtung;Größe;Preis;Gebühr;Gebühr-Währung;Realisiert;"
            "Finanzierung;Ergebnis;Transaktion");
  EXPECT_EQ(de[1],
            "05.03.2024;12:34:56;2024-03-05T11:34:56.789Z;\"ETH; Bot \"\"1\"\"\";ETH;Trade;Long eröffnet;0,2;"
            "2500,5;0,1;USDC;0;;-0,1;0xa")
      << "equal times keep the listing's order (trade id descending)";
  EXPECT_EQ(de[2].substr(de[2].find("Long eröffnet;")), "Long eröffnet;0,25;2500,5;0,1;USDC;0;;-0,1;0xa");
  // A fee in BNB stays in its cell and out of the result.
  EXPECT_EQ(de[3].substr(de[3].find("Long geschlossen;")), "Long geschlossen;0,1;2600;0,5;BNB;-12,5;;-12,5;0xb");
  EXPECT_EQ(de[4],
            "05.03.2024;;;\"ETH; Bot \"\"1\"\"\";ETH;Finanzierung (Tagessumme aus 3 Zahlungen);;;;;;;"
            "-0,0125;-0,0125;");

  auto en = zeilen(bot_handel::csv_inhalt(f, tage, namen, texte(false)));
  EXPECT_EQ(en[1],
            "05.03.2024,12:34:56,2024-03-05T11:34:56.789Z,\"ETH; Bot \"\"1\"\"\",ETH,Trade,Long eröffnet,0.2,"
            "2500.5,0.1,USDC,0,,-0.1,0xa");
  EXPECT_EQ(en[3].substr(0, 49), "05.03.2024,12:34:57,2024-03-05T11:34:57.789Z,\"ETH");
}

TEST(Csv, FinanzierungstagNachDerLetztenAusfuehrungDesTages) {
  test::journal::Zeitzone zone("UTC");
  const std::int64_t spaet = 1'709'683'199'500;  // 2024-03-05 23:59:59.500
  std::vector<CsvFuellung> f = {{spaet, 1, "k", "ETH", "Open Long", "1", "1", "0", "", "0", ""}};
  auto z = zeilen(bot_handel::csv_inhalt(f, {{19787, "k", "ETH", 1.5, 1}}, {}, texte(false)));
  ASSERT_EQ(z.size(), 3u);
  EXPECT_EQ(z[1].substr(0, 20), "05.03.2024,23:59:59,");
  EXPECT_NE(z[1].find(",USDC,"), std::string::npos) << "an empty fee currency reads as USDC";
  EXPECT_EQ(z[2].substr(0, 14), "05.03.2024,,,k");
}

TEST(Csv, FormelnWerdenEntschaerft) {
  test::journal::Zeitzone zone("UTC");
  std::vector<CsvFuellung> f = {{T, 1, "k", "=HYPERLINK(\"x\")", "+cmd", "-1", "1", "0", "@SUM", "-3.5", "-x"}};
  auto z = zeilen(bot_handel::csv_inhalt(f, {}, {{"k", "@evil"}}, texte(false)));
  EXPECT_EQ(z[1],
            "05.03.2024,11:34:56,2024-03-05T11:34:56.789Z,'@evil,\"'=HYPERLINK(\"\"x\"\")\",Trade,'+cmd,-1,1,0,'@SUM,"
            "-3.5,,-3.5,'-x")
      << "numbers keep their sign; text beginning like a formula gets a quote mark";
}

TEST(Csv, AchtStellen) {
  struct Fall {
    double w;
    const char* text;
  } faelle[] = {{0, "0"},
                {1.5, "1.5"},
                {-0.1, "-0.1"},
                {0.000000004, "0"},
                {-0.000000004, "0"},
                {0.000000006, "0.00000001"},
                {123.456789012, "123.45678901"},
                {NAN, "0"},
                {INFINITY, "0"},
                {100, "100"}};
  for (auto f : faelle) EXPECT_EQ(bot_handel::acht_stellen(f.w), f.text) << f.w;
}

TEST(Csv, Dateiname) {
  EXPECT_EQ(bot_handel::csv_dateiname(2024, std::nullopt, texte(true)), "Zelkor-Core-Bot-Trades-2024.csv");
  EXPECT_EQ(bot_handel::csv_dateiname(0, std::string("ETH / BTC:  Bot"), texte(true)),
            "Zelkor-Core-Bot-Trades-Alle-Jahre-ETH-BTC-Bot.csv");
  EXPECT_EQ(bot_handel::csv_dateiname(2024, std::string("../../x\\y|z?"), texte(true)),
            "Zelkor-Core-Bot-Trades-2024-..-..-x-y-z-.csv");
  EXPECT_LE(bot_handel::csv_dateiname(2024, std::string(500, 'a'), texte(true)).size(), 204u);
}

struct CsvBefehl : testing::Test {
  test::TestApp t;
  test::TempOrdner heim;
  std::string altes_heim = std::getenv("HOME") ? std::getenv("HOME") : "";
  void SetUp() override {
    ::setenv("HOME", heim.pfad.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (heim.pfad / ".config").c_str(), 1);
  }
  void TearDown() override {
    ::setenv("HOME", altes_heim.c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");
  }
};

TEST_F(CsvBefehl, SchreibtAlleAusfuehrungenDesJahres) {
  test::journal::Zeitzone zone("UTC");
  auto& v = t.ohne_sperre();
  std::vector<test::journal::F> f;
  for (int i = 0; i < 7000; ++i) f.push_back({.zeit = 1'717'200'000'000 + i * 1000LL, .oid = i + 1});
  f.push_back({.zeit = 1'685'577'600'000});  // 2023
  test::journal::fuellungen(v, f);
  test::journal::finanzierungen(v, {{"main", "ETH", 1'717'200'000'000, "-1"}});
  nlohmann::ordered_json tx = texte(true).kopf;
  nlohmann::json args = {{"jahr", 2024},
                         {"konto", "main"},
                         {"texte",
                          {{"kopf", tx},
                           {"trade", "Trade"},
                           {"finanzierung", "F {{anzahl}}"},
                           {"alle_jahre", "Alle Jahre"},
                           {"komma", true}}}};
  auto a = test::rufe(t.app, "bot_handel_csv", args);
  ASSERT_TRUE(a.ok) << a.wert;
  EXPECT_EQ(a.wert, (heim.pfad / "Downloads" / "Zelkor-Core-Bot-Trades-2024-Unterkonto-1.csv").string());
  std::string inhalt = test::lies(a.wert.get<std::string>());
  EXPECT_EQ(zeilen(inhalt).size(), 1u + 7000u + 1u) << "every fill of the year, more than the page ever gets";

  args["texte"].erase("kopf");
  EXPECT_EQ(test::rufe(t.app, "bot_handel_csv", args).wert, "Die Texte der CSV-Datei sind unvollständig.");
}

}  // namespace

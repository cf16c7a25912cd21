#include "modules/bots/trade_history.hpp"

#include <fstream>

#include "hilfen.hpp"

namespace {

using ojson = befehle::ojson;
using test::rufe;

TEST(Zeitstempel, UtcSekundenGenau) {
  struct Fall {
    std::int64_t s;
    const char* text;
  } faelle[] = {{0, "1970-01-01T00:00:00Z"},
                {-86400 * 365, "1970-01-01T00:00:00Z"},
                {1709251199, "2024-02-29T23:59:59Z"},
                {1709251200, "2024-03-01T00:00:00Z"},
                {951782400, "2000-02-29T00:00:00Z"},
                {4102444800, "2100-01-01T00:00:00Z"},
                {1772352309, "2026-03-01T08:05:09Z"},
                {253402300799, "9999-12-31T23:59:59Z"},
                {253402300800, "10000-01-01T00:00:00Z"}};
  for (auto& f : faelle) EXPECT_EQ(trade_history::iso_aus(f.s), f.text) << f.s;
  EXPECT_EQ(trade_history::iso_now().size(), 20u);
}

struct Verlauf : testing::Test {
  test::TestApp t;
  std::filesystem::path datei = t.daten / "trade_history.json";
  ojson lies(const std::string& inhalt) {
    std::ofstream(datei, std::ios::binary) << inhalt;
    auto a = rufe(t.app, "get_trade_history");
    return a.ok ? a.wert : ojson("FEHLER " + a.wert.get<std::string>());
  }
};

TEST_F(Verlauf, LeereDateien) {
  EXPECT_EQ(rufe(t.app, "get_trade_history").wert, ojson::array()) << "no file";
  for (const char* leer : {"", "[]", "\n\n\n", " \t\r\n"}) EXPECT_EQ(lies(leer), ojson::array()) << leer;
}

TEST_F(Verlauf, EintraegeInDateireihenfolge) {
  auto r = lies(R"([
    {"note":"erster","source":"bot","type":"market","price":2500,"size":0.5,"direction":"LONG","symbol":"ETH",
     "timestamp":"gestern","id":"b","extra":[1,2]},
    ["a","heute","BTC","SHORT",1,60000.5,"limit","hand"],
    ["c","jetzt","SOL","LONG",2,150,"market","bot","mit Notiz"]])");
  ASSERT_TRUE(r.is_array()) << r;
  EXPECT_EQ(r[0].dump(),
            R"({"id":"b","timestamp":"gestern","symbol":"ETH","direction":"LONG","size":0.5,"price":2500.0,)"
            R"("type":"market","source":"bot","note":"erster"})");
  EXPECT_EQ(r[1]["id"], "a");
  EXPECT_EQ(r[1]["note"], "") << "a missing note is an empty text";
  EXPECT_EQ(r[2]["note"], "mit Notiz");
}

TEST_F(Verlauf, UnlesbareDateien) {
  struct Fall {
    const char* inhalt;
    const char* anfang;
  } faelle[] = {
      {R"([{"id":"a","timestamp":"t","symbol":"E","direction":"L","size":"0.5","price":1,"type":"m","source":"b"}])",
       "FEHLER kein gültiges JSON: "},
      {R"([{"id":"a","timestamp":"t","symbol":"E","direction":"L","size":1,"price":1,"type":"m"}])",
       "FEHLER kein gültiges JSON: "},
      {R"([{"id":"a","id":"b","timestamp":"t","symbol":"E","direction":"L","size":1,"price":1,"type":"m","source":"b"}])",
       "FEHLER kein gültiges JSON: "},
      {R"([{"id":null,"timestamp":"t","symbol":"E","direction":"L","size":1,"price":1,"type":"m","source":"b"}])",
       "FEHLER kein gültiges JSON: "},
      {R"(["a","t","E","L",1,1,"m"])", "FEHLER kein gültiges JSON: "},
      {R"({"id":"a"})", "FEHLER kein gültiges JSON: "},
      {"[1,", "FEHLER kein gültiges JSON: "},
      {"[\"Gr\xfc\xdf"
       "e\"]",
       "FEHLER nicht lesbar: "},
  };
  for (auto& f : faelle) {
    auto r = lies(f.inhalt);
    ASSERT_TRUE(r.is_string()) << f.inhalt;
    EXPECT_TRUE(r.get<std::string>().starts_with(f.anfang)) << r;
  }
  // The parser's own description names the place.
  EXPECT_NE(lies("[1,").get<std::string>().find("line 1, column 4"), std::string::npos);

  std::filesystem::remove(datei);
  std::filesystem::create_directory(datei);
  EXPECT_TRUE(rufe(t.app, "get_trade_history").wert.get<std::string>().starts_with("nicht lesbar: "));
}

TEST(VerlaufOrdner, WirdAngelegtWennErFehlt) {
  test::TempOrdner o;
  App app(o.pfad / "neu" / "daten");
  auto pfad = trade_history::file_path(app);
  ASSERT_TRUE(pfad);
  EXPECT_TRUE(std::filesystem::is_directory(o.pfad / "neu" / "daten"));
  EXPECT_EQ(pfad->filename(), "trade_history.json");

  std::ofstream(o.pfad / "datei") << "x";
  App blockiert(o.pfad / "datei" / "unter");
  auto r = trade_history::load(blockiert);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("Datenverzeichnis nicht anlegbar: ")) << r.error();
}

}  // namespace

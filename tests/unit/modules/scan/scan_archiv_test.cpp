// The archive of saved analyses against a real database file.
#include "modules/scan/scan_archiv.hpp"

#include "hilfen.hpp"

namespace {

using befehle::json;
using test::rufe;

json eingang(const char* name, const char* paket = R"({"fassung":5})") {
  return {{"eingang", {{"name", name}, {"paket", paket}}}};
}

std::int64_t anzahl(test::TestApp& t, const char* name) {
  return std::stoll(
      test::wert(t.ohne_sperre(), std::string("SELECT count(*) FROM scan_archiv WHERE name = '") + name + "'"));
}

TEST(Archiv, SpeichernListeLadenLoeschen) {
  test::TestApp t;
  EXPECT_EQ(json_hilfe::kompakt(rufe(t.app, "scan_archiv_liste").wert), "[]");

  json voll = {{"eingang",
                {{"name", "  Test  "},
                 {"symbol", "XAUUSDT"},
                 {"timeframe", "1h"},
                 {"von", "2024-01-01T00:00:00.000Z"},
                 {"bis", nullptr},
                 {"rendite", 12.5},
                 {"profit_factor", 1.8},
                 {"trades", 12},
                 {"exkursion", -3},
                 {"endkapital", 1125},
                 {"paket", "  {\"fassung\":5}"}}}};
  auto erst = rufe(t.app, "scan_archiv_speichern", voll);
  ASSERT_TRUE(erst.ok) << erst.wert;
  auto zweit = rufe(t.app, "scan_archiv_speichern", eingang("Anders"));
  ASSERT_TRUE(zweit.ok);
  EXPECT_GT(zweit.wert.get<std::int64_t>(), erst.wert.get<std::int64_t>());

  auto liste = rufe(t.app, "scan_archiv_liste").wert;
  ASSERT_EQ(liste.size(), 2u);
  EXPECT_EQ(liste[0]["name"], "Anders") << "newest save first";
  auto z = liste[1];
  z.erase("gespeichert_am");
  EXPECT_EQ(
      json_hilfe::kompakt(z),
      R"({"id":)" + std::to_string(erst.wert.get<std::int64_t>()) +
          R"(,"name":"Test","symbol":"XAUUSDT","timeframe":"1h","von":"2024-01-01T00:00:00.000Z","bis":null,)"
          R"("rendite":12.5,"profit_factor":1.8,"trades":12,"exkursion":-3.0,"max_hebel":null,"endkapital":1125.0})");
  EXPECT_TRUE(liste[1]["gespeichert_am"].is_string());
  // The package comes back byte for byte, leading blanks included.
  EXPECT_EQ(rufe(t.app, "scan_archiv_laden", {{"id", erst.wert}}).wert, "  {\"fassung\":5}");

  // Saving under a stored name replaces the row: new id, one row, first in the list.
  auto neu = rufe(t.app, "scan_archiv_speichern", eingang("Test"));
  EXPECT_GT(neu.wert.get<std::int64_t>(), zweit.wert.get<std::int64_t>());
  EXPECT_EQ(anzahl(t, "Test"), 1);
  EXPECT_EQ(rufe(t.app, "scan_archiv_liste").wert[0]["id"], neu.wert);
  EXPECT_EQ(rufe(t.app, "scan_archiv_laden", {{"id", erst.wert}}).wert,
            "Diese Analyse liegt nicht mehr in der Ablage.");

  EXPECT_EQ(rufe(t.app, "scan_archiv_loeschen", {{"id", neu.wert}}).wert, nullptr);
  EXPECT_EQ(rufe(t.app, "scan_archiv_loeschen", {{"id", 999}}).wert, nullptr);
  EXPECT_EQ(anzahl(t, "Test"), 0);
  auto eintraege = test::wert(t.ohne_sperre(),
                              "SELECT group_concat(message, ' | ') FROM (SELECT message FROM activity_log "
                              "WHERE category = 'scan' ORDER BY id)");
  EXPECT_EQ(eintraege, R"(t:{"k":"scan_saved","p":{"name":"Test"}} | t:{"k":"scan_saved","p":{"name":"Anders"}} | )"
                       R"(t:{"k":"scan_saved","p":{"name":"Test"}} | t:{"k":"scan_removed","p":{"name":"Test"}} | )"
                       R"(t:{"k":"scan_removed","p":{"name":"?"}})");
}

TEST(Archiv, PruefungenVorDerDatenbank) {
  test::TestApp t;
  ASSERT_TRUE(rufe(t.app, "scan_archiv_speichern", eingang("Alt")).ok);
  struct Fall {
    json args;
    const char* fehler;
  } faelle[] = {
      {eingang("   ", "  "), "Bitte einen Namen angeben."},
      {eingang("Alt", " \n\t "), "Es liegt keine Analyse vor, die gespeichert werden könnte."},
      {{{"eingang", {{"name", "X"}, {"paket", "p"}, {"trades", 12.5}}}},
       "invalid args `eingang` for command `scan_archiv_speichern`: invalid type: floating point `12.5`, expected i64"},
      {{{"eingang", {{"name", "X"}}}},
       "invalid args `eingang` for command `scan_archiv_speichern`: missing field `paket`"},
      {{{"eingang", {{"name", "X"}, {"paket", "p"}, {"rendite", "5"}}}},
       "invalid args `eingang` for command `scan_archiv_speichern`: invalid type: string \"5\", expected f64"},
  };
  for (const auto& f : faelle) EXPECT_EQ(rufe(t.app, "scan_archiv_speichern", f.args).wert, f.fehler) << f.args;
  EXPECT_EQ(anzahl(t, "Alt"), 1) << "a refused save removes nothing";

  // The twelve values as an array, in declaration order.
  auto a = rufe(t.app, "scan_archiv_speichern",
                {{"eingang", json::array({"Reihe", "BTCUSDT", nullptr, nullptr, nullptr, nullptr, nullptr, 7, nullptr,
                                          nullptr, nullptr, "{}"})}});
  ASSERT_TRUE(a.ok) << a.wert;
  EXPECT_EQ(
      test::wert(t.ohne_sperre(), "SELECT typeof(trades) || typeof(rendite) FROM scan_archiv WHERE name = 'Reihe'"),
      "integernull");
}

TEST(Archiv, GescheitertesEinfuegenBehaeltDieAlteZeile) {
  test::TestApp t;
  ASSERT_TRUE(rufe(t.app, "scan_archiv_speichern", eingang("LINK", "alt")).ok);
  ASSERT_TRUE(
      t.ohne_sperre().batch("CREATE TEMP TRIGGER kaputt BEFORE INSERT ON scan_archiv WHEN NEW.paket = 'neu' "
                            "BEGIN SELECT RAISE(ABORT, 'Einfügen verweigert'); END;"));
  EXPECT_EQ(rufe(t.app, "scan_archiv_speichern", eingang("LINK", "neu")).wert, "Einfügen verweigert");
  EXPECT_EQ(test::wert(t.ohne_sperre(), "SELECT paket FROM scan_archiv WHERE name = 'LINK'"), "alt");
  EXPECT_EQ(test::wert(t.ohne_sperre(), "SELECT count(*) FROM activity_log WHERE message LIKE '%scan_saved%'"), "1");
}

TEST(Archiv, FremdeZeilenUndVergifteteSperre) {
  test::TestApp t;
  // A row another part wrote with an integer figure reads as a number; a text in `trades` ends the list.
  ASSERT_TRUE(t.ohne_sperre().batch("INSERT INTO scan_archiv (name, rendite, paket) VALUES ('Sync', 7, 'p')"));
  auto liste = rufe(t.app, "scan_archiv_liste").wert;
  EXPECT_EQ(liste[0]["rendite"], 7.0);
  ASSERT_TRUE(t.ohne_sperre().batch("INSERT INTO scan_archiv (name, trades, paket) VALUES ('Kaputt', 'viele', 'p')"));
  EXPECT_EQ(rufe(t.app, "scan_archiv_liste").wert, "Invalid column type Text at index: 8, name: trades");

  t.app.zustand().db.vergiften();
  for (auto [befehl, args] : {std::pair<const char*, json>{"scan_archiv_liste", json::object()},
                              {"scan_archiv_laden", {{"id", 1}}},
                              {"scan_archiv_loeschen", {{"id", 1}}},
                              {"scan_archiv_speichern", eingang("X")}})
    EXPECT_EQ(rufe(t.app, befehl, args).wert, "poisoned lock: another task failed inside") << befehl;
}

}  // namespace

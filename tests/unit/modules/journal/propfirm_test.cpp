/*
 * Tests the rule set of the prop firms from its text to the verdict on a stored report. First the
 * strict JSON reader and its error positions are checked, then the choice between the built-in
 * copy and a file in a resources folder. After that, measured values are judged against the limits
 * of each plan. The last tests go through the app's commands, where the values come out of a
 * report in scan_archiv and the outcome is written to the activity log.
 */
#include "modules/journal/propfirm.hpp"

#include <fstream>

#include "hilfen.hpp"
#include "modules/journal/report.hpp"

namespace {

using ojson = nlohmann::ordered_json;
using test::rufe;

// The built-in copy is pinned byte for byte in size and with its CRLF line ends, so converting the
// line ends of the source file breaks this test. Without a folder, load_rules has to return
// exactly this copy.
TEST(Regelwerk, EingebauteKopie) {
  EXPECT_EQ(propfirm::eingebaut().size(), 4358u);
  EXPECT_NE(propfirm::eingebaut().find("\r\n  \"version\": \"2.0.0\",\r\n"), std::string::npos);
  auto r = propfirm::load_rules(std::nullopt);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->version, "2.0.0");
  EXPECT_EQ(r->updated, "2026-09-30");
  ASSERT_EQ(r->firms.size(), 3u);
  EXPECT_EQ(r->firms[0].name, "FTMO");
  EXPECT_EQ(r->firms[1].name, "E8 Markets");
  EXPECT_EQ(r->firms[2].name, "HyroTrader");
  EXPECT_EQ(r->firms[0].plans.size(), 3u);
  EXPECT_EQ(r->firms[1].plans.size(), 1u);
  EXPECT_EQ(r->firms[2].plans.size(), 2u);
  EXPECT_EQ(r->firms[0].plans[2].note, "Engere Tagesgrenze, Gesamtverlust wandert mit dem Höchststand");
  // Going back to JSON must keep the number types: limits stay floats (5.0) and the days stay
  // whole (4). The text comparison also fixes the order of the members.
  ojson j = *r;
  // Floats go out as floats, the days as a whole number.
  EXPECT_EQ(
      j["firms"][0]["rules"].dump(),
      R"({"max_daily_loss_pct":5.0,"max_total_loss_pct":10.0,"min_trading_days":4,"max_position_size_lots":10.0,)"
      R"("weekend_holding_allowed":false,"news_trading_allowed":true,"ea_allowed":true,"max_drawdown_pct":10.0})");
}

// Wraps the given rules in a valid set with one firm. The rules value begins at column 77 of the
// single line, which is what the expected error columns below count from.
std::string regeln_json(const std::string& firma_rules, const std::string& plans = "[]") {
  return R"({"version":"1","updated":"2027-01-01","firms":[{"id":"x","name":"X","rules":)" + firma_rules +
         R"(,"plans":)" + plans + "}]}";
}
const std::string kRegeln =
    R"({"max_daily_loss_pct":5,"max_total_loss_pct":10,"min_trading_days":4,"max_position_size_lots":1,)"
    R"("weekend_holding_allowed":true,"news_trading_allowed":true,"ea_allowed":true,"max_drawdown_pct":8})";

// The cases fix what is accepted, the wording of the errors and the position they name. A wrong
// value is reported where the value starts, and a missing member where its object starts. So the
// plan without a note points at column 281, its opening brace, and the list with 7 values at
// column 77. A missing member is reported before a wrong type: the set that has only a numeric
// version complains about „updated“.
TEST(Regelwerk, Lesen) {
  struct Fall {
    std::string text;
    std::string fehler;  // empty: reads
  } faelle[] = {
      {regeln_json(kRegeln), ""},
      {regeln_json(R"([5, 10, 4, 1, true, true, true, 8])"), ""},  // a record as a list
      {R"({"website":"x","version":"1","updated":"u","firms":[]})", ""},
      {R"(["1","u",[]])", ""},
      {"  \n" + regeln_json(kRegeln) + " \r\n\t", ""},
      {regeln_json(kRegeln, R"([{"id":"p","name":"P","rules":)" + kRegeln + "}]"),
       "Feld „note“ fehlt in Plan (Zeile 1, Spalte 281)"},
      {R"({"version":"1","version":"2","updated":"u","firms":[]})", "Feld „version“ doppelt (Zeile 1, Spalte 16)"},
      {regeln_json(
           R"({"max_daily_loss_pct":5,"max_total_loss_pct":10,"min_trading_days":4.0,"max_position_size_lots":1,)"
           R"("weekend_holding_allowed":true,"news_trading_allowed":true,"ea_allowed":true,"max_drawdown_pct":8})"),
       "Feld „min_trading_days“: erwartet eine ganze Zahl (Zeile 1, Spalte 144)"},
      {regeln_json(R"([5, 10, 4, 1, "ja", true, true, 8])"),
       "Feld „weekend_holding_allowed“: erwartet true oder false (Zeile 1, Spalte 91)"},
      {regeln_json(R"([5, 10, 4, 1, true, true, true])"), "FirmRules braucht 8 Werte, nicht 7 (Zeile 1, Spalte 77)"},
      {"\xEF\xBB\xBF" + regeln_json(kRegeln), "unerwartetes Zeichen „\xEF“ (Zeile 1, Spalte 1)"},
      {regeln_json(kRegeln) + " {}", "Zeichen nach dem Ende des Dokuments (Zeile 1, Spalte 286)"},
      {"{\n  \"version\": 1\n}", "Feld „updated“ fehlt in RuleSet (Zeile 1, Spalte 1)"},
      {"{\n  \"version\": 1,\n  \"updated\": \"u\",\n  \"firms\": []\n}",
       "Feld „version“: erwartet einen Text (Zeile 2, Spalte 14)"},
      {"{\"version\": \"1\",\n \"updated\": \"u\", \"firms\": [,]}", "unerwartetes Zeichen „,“ (Zeile 2, Spalte 28)"},
      {R"({"version":"\u00e9\ud83d\ude00","updated":"u","firms":[]})", ""},
      {R"({"version":"\ud83d","updated":"u","firms":[]})", "ungültige Escape-Folge (Zeile 1, Spalte 19)"},
      {"", "unerwartetes Ende (Zeile 1, Spalte 1)"},
  };
  for (const auto& f : faelle) {
    auto r = propfirm::lies_regelwerk(f.text);
    // A text that should fail but reads is shown as "gelesen", so the mismatch stays visible and
    // no error is taken from a good result.
    if (f.fehler.empty())
      EXPECT_TRUE(r) << f.text << "\n" << r.error();
    else
      EXPECT_EQ(r ? std::string("gelesen") : r.error(), f.fehler) << f.text;
  }
  // The two escapes of the surrogate pair must join into one character. Half a pair on its own is
  // an error in the table above.
  EXPECT_EQ(propfirm::lies_regelwerk(R"({"version":"\u00e9\ud83d\ude00","updated":"u","firms":[]})")->version, "é😀");
  ojson extra = *propfirm::lies_regelwerk(R"({"website":"x","version":"1","updated":"u","firms":[]})");
  EXPECT_EQ(extra.dump(), R"({"version":"1","updated":"u","firms":[]})") << "unknown members are dropped";
}

// Gives each test its own folder with an optional rules file in it, the place load_rules looks in
// before it turns to the built-in copy.
struct Ueberschrieben : testing::Test {
  test::TempOrdner ordner;
  // Can be called repeatedly: an existing folder is kept and the file is overwritten. The stream
  // is a temporary, so the file is closed and complete when the call returns.
  void schreibe(const std::string& text) {
    std::filesystem::create_directories(ordner.pfad / "resources");
    std::ofstream(ordner.pfad / "resources" / "prop_firm_rules.json", std::ios::binary) << text;
  }
};

// A file that can be read as text replaces the built-in rules completely. If its content is wrong,
// the caller gets the error and not the built-in copy, so a typing mistake in the file does not go
// unnoticed.
TEST_F(Ueberschrieben, DateiStattEingebautKeinRueckfall) {
  schreibe(regeln_json(kRegeln));
  auto r = propfirm::load_rules(ordner.pfad);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->updated, "2027-01-01");

  schreibe(regeln_json(kRegeln, R"([{"id":"p","name":"P","rules":)" + kRegeln + "}]"));
  EXPECT_EQ(propfirm::load_rules(ordner.pfad).error(),
            "Regelwerk unlesbar: Feld „note“ fehlt in Plan (Zeile 1, Spalte 281)");

  // A set without firms is valid and must stay empty; it is no reason to fall back.
  schreibe(R"({"version":"1","updated":"u","firms":[]})");
  EXPECT_TRUE(propfirm::load_rules(ordner.pfad)->firms.empty());
}

// The counterpart to the test before: when no text can be had from the path at all, the built-in
// copy is used without an error.
TEST_F(Ueberschrieben, UnlesbareDateiNimmtDieEingebaute) {
  schreibe("{\"version\":\"\xff\"}");  // not UTF-8
  EXPECT_EQ(propfirm::load_rules(ordner.pfad)->version, "2.0.0");
  // The file has to go first, because a folder cannot be created under a name that a file still
  // holds.
  std::filesystem::remove(ordner.pfad / "resources" / "prop_firm_rules.json");
  std::filesystem::create_directories(ordner.pfad / "resources" / "prop_firm_rules.json");  // a folder of that name
  EXPECT_EQ(propfirm::load_rules(ordner.pfad)->version, "2.0.0");
}

// The worked example: worst day 4.5 %, drawdown 8 %, 10 trading days.
TEST(Pruefung, BeispielMitEingebautenRegeln) {
  auto regeln = *propfirm::load_rules(std::nullopt);
  // The values are worst day, drawdown and trading days, in that order. There is no weekend figure
  // among them: that check reports a measured 1.0, so a plan that forbids holding over the weekend
  // fails it whatever the report says.
  auto u = report::pruefe(regeln, {4.5, 8, 10});
  ASSERT_EQ(u.size(), 3u);
  // Returns the failed checks counted from 1, in the order of the names compared below: 1 daily
  // loss, 2 total loss, 3 drawdown, 4 trading days, 5 weekend.
  auto durchgefallen = [](const report::TarifUrteil& t) {
    std::vector<int> r;
    for (std::size_t i = 0; i < t.regeln.size(); ++i)
      if (!t.regeln[i].bestanden) r.push_back(static_cast<int>(i) + 1);
    return r;
  };
  struct Fall {
    std::size_t firma, tarif;
    const char* name;
    const char* schluessel;
    std::vector<int> regeln;
  } faelle[] = {{0, 0, "2-Step Standard", "ftmo.normal", {5}},      {0, 1, "2-Step Swing", "ftmo.swing", {}},
                {0, 2, "1-Step", "ftmo.one_step", {1, 5}},          {1, 0, "E8 One", "e8.e8_one", {1, 2, 3}},
                {2, 0, "1-Step", "hyrotrader.one_step", {1, 2, 3}}, {2, 1, "2-Step", "hyrotrader.two_step", {}}};
  for (const auto& f : faelle) {
    const auto& t = u[f.firma].tarife[f.tarif];
    EXPECT_EQ(t.name, f.name);
    EXPECT_EQ(t.schluessel, f.schluessel);
    EXPECT_EQ(durchgefallen(t), f.regeln) << f.schluessel;
    EXPECT_EQ(t.bestanden, f.regeln.empty()) << f.schluessel;
    ASSERT_EQ(t.regeln.size(), 5u);
    std::vector<std::string> namen;
    for (const auto& r : t.regeln) namen.push_back(r.regel);
    EXPECT_EQ(namen, (std::vector<std::string>{"max_daily_loss_pct", "max_total_loss_pct", "max_drawdown_pct",
                                               "min_trading_days", "weekend_holding_allowed"}));
  }
  // One passed plan is enough for a firm. The first has its second plan and the third its second,
  // while the only plan of the second firm fails.
  EXPECT_TRUE(u[0].irgendein_tarif);
  EXPECT_FALSE(u[1].irgendein_tarif);
  EXPECT_TRUE(u[2].irgendein_tarif);
  ojson regel = u[0].tarife[0].regeln[4];
  EXPECT_EQ(regel.dump(),
            R"({"regel":"weekend_holding_allowed","einheit":"ja_nein","grenze":0.0,"gemessen":1.0,"bestanden":false})");
  ojson tage = u[0].tarife[0].regeln[3];
  EXPECT_EQ(tage.dump(),
            R"({"regel":"min_trading_days","einheit":"tage","grenze":4.0,"gemessen":10.0,"bestanden":true})");
}

// A firm without plans is judged by its own rules, as a single plan that takes the firm's name,
// the key "x.standard" and an empty note.
TEST(Pruefung, GrenzenUndFirmaOhneTarife) {
  auto regeln = *propfirm::lies_regelwerk(regeln_json(kRegeln));
  // Daily loss 5, drawdown 8 and 4 days each sit exactly on their limit; only the total loss, 8 of
  // 10, has room to spare.
  auto u = report::pruefe(regeln, {5.0, 8.0, 4});
  ASSERT_EQ(u[0].tarife.size(), 1u);
  const auto& t = u[0].tarife[0];
  EXPECT_EQ(t.name, "X");
  EXPECT_EQ(t.schluessel, "x.standard");
  EXPECT_EQ(t.note, "");
  EXPECT_TRUE(t.bestanden) << "a value equal to its limit passes";
  EXPECT_FALSE(report::pruefe(regeln, {5.0, 8.0, 3})[0].irgendein_tarif) << "4 days needed";
  // A value that is not a number must fail its check and not slip through as within the limit.
  EXPECT_FALSE(report::pruefe(regeln, {NAN, 8.0, 4})[0].tarife[0].regeln[0].bestanden);
  auto leer = *propfirm::lies_regelwerk(R"({"version":"1","updated":"u","firms":[]})");
  EXPECT_TRUE(report::pruefe(leer, {1, 1, 1}).empty());
  // The third value of the list form is the minimum of trading days. With 0 required, a report
  // with 0 days passes.
  auto null_tage = *propfirm::lies_regelwerk(regeln_json(R"([5, 10, 0, 1, true, true, true, 8])"));
  EXPECT_TRUE(report::pruefe(null_tage, {0, 0, 0})[0].irgendein_tarif);
}

struct Analyse : testing::Test {
  test::TestApp t;
  // Stores a packet as the archive would hold it and returns its row id, which the command needs.
  // The text is stored as given, so broken packets can be placed too.
  std::int64_t ablegen(const std::string& paket, const char* name = "Mein Scan") {
    auto& v = t.ohne_sperre();
    auto st = v.bereite("INSERT INTO scan_archiv (name, paket) VALUES (?1, ?2)");
    st->binde(1, std::string(name)).binde(2, paket);
    EXPECT_TRUE(st->ausfuehren());
    return v.letzte_id();
  }
  befehle::Antwort pruefe(std::int64_t id) { return rufe(t.app, "prop_pruefung_analyse", {{"id", id}}); }
};

// The good case: the figures are taken from the report, judged with the rule set, and returned
// together with the date of the rules.
TEST_F(Analyse, PruefungEinesGespeichertenBerichts) {
  auto id = ablegen(R"({"bericht":{"symbol":"BTCUSDT","timeframe":"1h",
      "kennzahlen":{"trades":42,"schlechtester_tag":4.5,"equity_drawdown":8,"handelstage":12.7},
      "ohne_hebel":{"rendite":12.5}}})");
  auto a = pruefe(id);
  ASSERT_TRUE(a.ok) << a.wert;
  EXPECT_EQ(a.wert["name"], "Mein Scan");
  EXPECT_EQ(a.wert["symbol"], "BTCUSDT");
  EXPECT_EQ(a.wert["kennzahlen"]["trades"], 42);
  EXPECT_EQ(a.wert["kennzahlen"]["handelstage"], 12) << "cut toward zero";
  EXPECT_EQ(a.wert["kennzahlen"]["schlechtester_tag"], 4.5);
  EXPECT_EQ(a.wert["ohne_hebel"]["rendite"], 12.5);
  EXPECT_EQ(a.wert["prop_firmen"].size(), 3u);
  EXPECT_EQ(a.wert["prop_stand"], "2026-09-30");
  std::vector<std::string> namen;
  for (auto it = a.wert.begin(); it != a.wert.end(); ++it) namen.push_back(it.key());
  EXPECT_EQ(namen, (std::vector<std::string>{"name", "symbol", "timeframe", "kennzahlen", "ohne_hebel", "prop_firmen",
                                             "prop_stand"}));
  // The log counts firms and not plans: two of the three have at least one plan that passes with
  // 4.5, 8 and 12 days.
  EXPECT_EQ(test::wert(t.ohne_sperre(), "SELECT message FROM activity_log WHERE category = 'analysis'"),
            R"(t:{"k":"prop_checked","p":{"name":"Mein Scan","passed":2,"firms":3}})");
}

// With a recommended leverage the worst day is multiplied, 1.5 * 3 = 4.5. The drawdown is not: it
// is taken without its sign from the report's own leveraged figure, 21.5, where 7 * 3 would give
// 21. Missing fields such as the symbol come back as null.
TEST_F(Analyse, MitDemHebelDesBerichts) {
  auto id = ablegen(R"({"bericht":{"empfohlener_hebel":3,"rueckgang":{"mit_hebel":-21.5},
      "kennzahlen":{"schlechtester_tag":1.5,"equity_drawdown":7,"handelstage":-3}}})");
  auto a = pruefe(id);
  ASSERT_TRUE(a.ok) << a.wert;
  EXPECT_EQ(a.wert["kennzahlen"]["schlechtester_tag"], 4.5);
  EXPECT_EQ(a.wert["kennzahlen"]["equity_drawdown"], 21.5);
  EXPECT_EQ(a.wert["kennzahlen"]["handelstage"], 0) << "negative counts as 0";
  EXPECT_EQ(a.wert["kennzahlen"]["hebel"], 3.0);
  EXPECT_TRUE(a.wert["symbol"].is_null());
  EXPECT_TRUE(a.wert["ohne_hebel"]["rendite"].is_null());
}

TEST_F(Analyse, Fehler) {
  EXPECT_EQ(pruefe(999).wert, "Diese Analyse liegt nicht mehr in der Ablage.");
  // Only the start of the parser's message is compared; the rest depends on the position and
  // wording of the parser.
  EXPECT_EQ(pruefe(ablegen("kein json")).wert.get<std::string>().substr(0, 12), "parse error ");
  // No report, no figures, a drawdown given as text and a missing worst day all lead to the same
  // key. A missing figure is not counted as 0, which would pass the limits.
  for (const char* ohne : {R"({})", R"({"bericht":{}})", R"({"bericht":{"kennzahlen":{"schlechtester_tag":1,
       "equity_drawdown":"8","handelstage":1}}})",
                           R"({"bericht":{"kennzahlen":{"equity_drawdown":1,"handelstage":1}}})"})
    EXPECT_EQ(pruefe(ablegen(ohne)).wert, "prop_ohne_bericht") << ohne;
  // Has to come last, as the lock stays poisoned and later lookups through the command would fail
  // as well.
  t.app.zustand().db.vergiften();
  EXPECT_EQ(pruefe(1).wert, "poisoned lock: another task failed inside");
}

TEST(Befehl, RegelwerkLaden) {
  test::TestApp t;
  auto a = rufe(t.app, "load_prop_firm_rules");
  ASSERT_TRUE(a.ok);
  EXPECT_EQ(a.wert["firms"].size(), 3u);
  // The limit must still be a float after the way through the command: 5.0 and not 5.
  EXPECT_EQ(a.wert["firms"][0]["plans"][0]["rules"]["max_daily_loss_pct"].dump(), "5.0");
}

}  // namespace

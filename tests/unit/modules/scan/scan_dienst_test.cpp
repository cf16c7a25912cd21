// The scan service client's pure parts and its commands with the service out
// of reach; every reply form of the service runs against the stand-in in
// tests/integration/test_scan.py.
#include "modules/scan/scan_dienst.hpp"

#include "hilfen.hpp"

namespace {

using ojson = nlohmann::ordered_json;
using befehle::json;
using test::rufe;

constexpr const char* kLauf = "s0123456789abcdefABCDEF01";

TEST(ScanDienst, LaufKennung) {
  struct Fall {
    std::string text;
    bool gilt;
  } faelle[] = {{kLauf, true},
                {"S0123456789abcdefABCDEF01", false},
                {"s0123456789abcdefABCDEF0", false},
                {"s0123456789abcdefABCDEF012", false},
                {"s0123456789abcdefgBCDEF01", false},
                {"s000000000000000000000000", true},
                {"", false},
                {"s0123456789abcdef ABCDEF0", false}};
  for (const auto& f : faelle) EXPECT_EQ(scan_dienst::ist_lauf(f.text), f.gilt) << f.text;
}

TEST(ScanDienst, AntwortPruefen) {
  struct Fall {
    const char* antwort;
    std::optional<std::string> fehler;
  } faelle[] = {
      {R"({"ok":true})", std::nullopt},
      {R"({"ok":true,"text":"egal"})", std::nullopt},
      {R"({"ok":false,"text":"Zu viele Läufe."})", "Zu viele Läufe."},
      {R"({"ok":false,"text":""})", ""},
      {R"({"ok":false})", "Zelkor·Scan hat abgelehnt."},
      {R"({"ok":"true"})", "Zelkor·Scan hat abgelehnt."},
      {R"({"ok":1,"text":5})", "Zelkor·Scan hat abgelehnt."},
      {R"({"text":"ohne ok"})", "ohne ok"},
      {R"([true])", "Zelkor·Scan hat abgelehnt."},
      {R"(null)", "Zelkor·Scan hat abgelehnt."},
  };
  for (const auto& f : faelle) {
    auto r = scan_dienst::antwort_pruefen(ojson::parse(f.antwort));
    if (f.fehler) {
      ASSERT_FALSE(r) << f.antwort;
      EXPECT_EQ(r.error(), *f.fehler) << f.antwort;
    } else {
      ASSERT_TRUE(r) << f.antwort;
      EXPECT_EQ(json_hilfe::kompakt(*r), f.antwort);
    }
  }
}

TEST(ScanDienst, Fortschritt) {
  auto fs = [](const char* stand, std::uint32_t erwartet) {
    return json_hilfe::kompakt(ojson(scan_dienst::fortschritt(kLauf, ojson::parse(stand), erwartet)));
  };
  const std::string vorn = std::string(R"({"job_id":")") + kLauf + R"(",)";
  struct Fall {
    const char* stand;
    const char* aus;
  } faelle[] = {
      {R"({"ok":true})",
       R"("stage":"start","current":0,"total":20000,"percent":0.0,"best_holdout_pf":null,"status":"running","error":null})"},
      {R"({"ok":true,"status":"wartet","platz":3,"fortschritt":{"stage":"kerzen"}})",
       R"("stage":"wartet:3","current":0,"total":20000,"percent":0.0,"best_holdout_pf":null,"status":"running","error":null})"},
      {R"({"ok":true,"status":"wartet"})", R"("stage":"wartet:0",)"},
      {R"({"ok":true,"status":"wartet","platz":-2})", R"("stage":"wartet:0",)"},
      {R"x({"ok":true,"status":"laeuft","fortschritt":{"stage":"Startwert 3 von 20 (Seed 44)","current":1234,)x"
       R"x("total":250,"percent":12.5,"best_holdout_pf":1.83}})x",
       R"x("stage":"Startwert 3 von 20 (Seed 44)","current":1234,"total":250,"percent":12.5,"best_holdout_pf":1.83,)x"},
      {R"({"ok":true,"fortschritt":{"total":0}})", R"("total":20000,)"},
      {R"({"ok":true,"fortschritt":{"stage":"","current":4294967297}})", R"("stage":"","current":1,)"},
      {R"({"ok":true,"fortschritt":{"stage":7,"current":-1,"total":"9"}})",
       R"("stage":"start","current":0,"total":20000,)"},
      {R"({"ok":true,"fortschritt":{"percent":0.1,"best_holdout_pf":2}})", R"("percent":0.1,"best_holdout_pf":2.0,)"},
      {R"({"ok":true,"fortschritt":{"percent":"50"}})", R"("percent":0.0,)"},
      {R"({"ok":true,"status":"irgendwas","fortschritt":[1]})", R"("stage":"start",)"},
  };
  for (const auto& f : faelle) {
    auto aus = fs(f.stand, 20000);
    std::string teil = f.aus;
    if (teil.starts_with("\"stage\":\"start\",\"current\":0,\"total\":20000,\"percent\":0.0,\"best"))
      EXPECT_EQ(aus, vorn + teil) << f.stand;
    else
      EXPECT_NE(aus.find(teil), std::string::npos) << f.stand << " → " << aus;
  }
}

TEST(ScanDienst, BefehleOhneDienst) {
  test::TestApp t;
  const char* weg = "Zelkor·Scan ist gerade nicht erreichbar. Bitte gleich noch einmal.";
  auto s = rufe(t.app, "optuna_engine_status");
  ASSERT_TRUE(s.ok);
  EXPECT_EQ(json_hilfe::kompakt(s.wert),
            std::string(R"({"python":null,"script":null,"optuna_version":null,"required":"","vendor":null,)") +
                R"("ready":false,"message":")" + weg + R"("})");
  EXPECT_EQ(test::wert(t.ohne_sperre(), "SELECT value FROM app_settings WHERE key = 'engine_bereit'"), "nein");
  EXPECT_EQ(rufe(t.app, "scan_letzter").wert, weg);

  // A start that passes the checks fails with the client's text and leaves no job behind.
  EXPECT_EQ(rufe(t.app, "optuna_start_optimization", {{"config", {{"symbol", "BTCUSDT"}}}}).wert, weg);
  EXPECT_EQ(rufe(t.app, "optuna_start_optimization", {{"config", {{"symbol", ""}}}}).wert, "Kein Asset angegeben.");

  for (auto befehl : {"optuna_wiederaufnehmen", "optuna_stop_optimization", "optuna_optimization_status",
                      "optuna_optimization_results"})
    EXPECT_EQ(rufe(t.app, befehl, {{"jobId", "abc"}}).wert, "Unbekannter Lauf abc.") << befehl;
  // The page forgets a remembered run by the kind, not by the sentence.
  EXPECT_EQ(rufe(t.app, "optuna_wiederaufnehmen", {{"jobId", "abc"}}).art, "unbekannter_lauf");
}

}  // namespace

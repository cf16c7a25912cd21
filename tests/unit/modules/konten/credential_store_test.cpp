#include <sys/stat.h>
#include <fstream>

#include "dateien.hpp"
#include "hilfen.hpp"
#include "modules/assistent/claude.hpp"
#include "modules/konten/credential_store.hpp"
#include "schluesselbund_hilfe.hpp"

namespace {

using test::lies;
using test::modus;

using befehle::json;
namespace cs = credential_store;

const std::string kHex40Gemischt = "aAbBcCdDeEfF00112233445566778899aabbccdd";
const std::string kHex64Gross = "ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789";
const std::string kAdresseStattSchluessel =
    "Das ist eine Adresse, kein Private Key — der Private Key hat nach 0x 64 Zeichen, eine Adresse nur 40.";
const std::string kSchluesselStattAdresse =
    "Das ist ein Private Key, keine Adresse — eine Adresse hat nach 0x 40 Zeichen. Den Private Key bitte nirgends "
    "sonst eintragen als bei „Private Key“.";
const std::string kKeineAdresse = "Keine gültige Adresse — erwartet wird 0x und 40 Zeichen (0–9, a–f).";
const std::string kKeinSchluessel = "Kein gültiger Private Key — erwartet wird 0x und 64 Zeichen (0–9, a–f).";

void schreibe_datei(const std::filesystem::path& p, const std::string& text) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

TEST(Zugaenge, GeschuetzteSchluessel) {
  struct Fall {
    const char* key;
    bool geschuetzt;
  };
  for (auto [key, erwartet] : std::initializer_list<Fall>{{"hl_private_key", true},
                                                          {"hl_private_key__main", true},
                                                          {"hl_private_key__", true},
                                                          {"bx_api_passphrase__k2", true},
                                                          {"telegram_token__x", true},
                                                          {"vps_webhook_secret", true},
                                                          {"hl_private_key_main", false},
                                                          {"hl_private_keyx", false},
                                                          {"HL_PRIVATE_KEY", false},
                                                          {"server_host", false},
                                                          {"vps_base_url", false},
                                                          {"claude_api_key", false},
                                                          {"tls_pin_h_443", false},
                                                          {"", false},
                                                          {"__hl_private_key", false}}) {
    EXPECT_EQ(cs::is_protected_key(key), erwartet) << key;
  }
}

TEST(Zugaenge, Normalisierer) {
  struct Fall {
    std::string text;
    bool schluessel;  // normalisiere_schluessel, else normalisiere_adresse
    std::string ergebnis;
    bool ok;
  };
  std::vector<Fall> faelle = {
      {"0x" + kHex40Gemischt, false, "0x" + kHex40Gemischt, true},
      {"  HL:  0X" + kHex40Gemischt + "\t", false, "0x" + kHex40Gemischt, true},
      {"hL:" + kHex40Gemischt, false, "0x" + kHex40Gemischt, true},
      {"\u00a0\u3000" + kHex40Gemischt + "\u2003", false, "0x" + kHex40Gemischt, true},
      {"0x" + kHex64Gross, false, kSchluesselStattAdresse, false},
      {"0x" + kHex40Gemischt + "0", false, kKeineAdresse, false},
      {"0x" + kHex40Gemischt.substr(1) + "g", false, kKeineAdresse, false},
      {"0x0x" + kHex40Gemischt, false, kKeineAdresse, false},
      {"", false, kKeineAdresse, false},
      {"  0X" + kHex64Gross + " ", true, "0x" + kHex64Gross, true},
      {kHex64Gross, true, "0x" + kHex64Gross, true},
      {"HL:0x" + kHex40Gemischt, true, kAdresseStattSchluessel, false},
      {"0x" + kHex40Gemischt, true, kAdresseStattSchluessel, false},
      {"0x" + kHex64Gross.substr(1), true, kKeinSchluessel, false},
      {"hl:0x" + kHex64Gross, true, kKeinSchluessel, false},
      {"geheim", true, kKeinSchluessel, false},
  };
  for (const auto& f : faelle) {
    auto r = f.schluessel ? cs::normalisiere_schluessel(f.text) : cs::normalisiere_adresse(f.text);
    ASSERT_EQ(r.has_value(), f.ok) << f.text;
    EXPECT_EQ(f.ok ? *r : r.error(), f.ergebnis) << f.text;
  }
}

struct Befehle : testing::Test {
  test::ImSchluesselbund kb;
  test::TestApp t;
  befehle::Antwort rufe(std::string_view name, json args = json::object()) { return test::rufe(t.app, name, args); }
};

TEST_F(Befehle, StoreCredentialBehandeltJedeArtVonSchluessel) {
  struct Fall {
    std::string key, value;
    std::optional<std::string> gespeichert;  // absent: refused with fehler
    std::string fehler;
  };
  std::vector<Fall> faelle = {
      {"hl_private_key__main", "  0X" + kHex64Gross + " ", "0x" + kHex64Gross, ""},
      {"hl_master_address__main", " Hl: 0x" + kHex40Gemischt, "0x" + kHex40Gemischt, ""},
      {"hl_account_address", "0x" + kHex40Gemischt, "0x" + kHex40Gemischt, ""},
      {"hl_private_key__main", " HL:0x" + kHex40Gemischt, std::nullopt, kAdresseStattSchluessel},
      {"hl_account_address__a", "0x" + kHex64Gross, std::nullopt, kSchluesselStattAdresse},
      {"bx_boerse__k1", "  Binance ", "binance", ""},
      {"bx_boerse__k1", " CryptoCom", "cryptocom", ""},
      {"bx_boerse__k1", " Kraken  ", std::nullopt, "unbekannte Börse: Kraken"},
      {"telegram_token__irgendwas", "  123:ABC \n", "123:ABC", ""},
      {"vps_control_secret", "\u00a0 ein Passwort mit Leerzeichen \u3000", "ein Passwort mit Leerzeichen", ""},
      {"bx_api_secret__k1", " \t \u2028 ", std::nullopt, "kein Wert angegeben"},
      {"server_host", "1.2.3.4", std::nullopt, "dieser Zugang wird hier nicht eingetragen"},
      {"vps_base_url", "https://x", std::nullopt, "dieser Zugang wird hier nicht eingetragen"},
      {"claude_api_key", "sk", std::nullopt, "dieser Zugang wird hier nicht eingetragen"},
  };
  for (const auto& f : faelle) {
    test::ImSchluesselbund leer;
    auto a = rufe("store_credential", {{"key", f.key}, {"value", f.value}});
    if (f.gespeichert) {
      ASSERT_TRUE(a.ok) << f.key << ": " << a.wert.dump();
      EXPECT_TRUE(a.wert.is_null());
      EXPECT_EQ(leer.eintraege(), (std::map<std::string, std::string>{{f.key, *f.gespeichert}})) << f.key;
    } else {
      ASSERT_FALSE(a.ok) << f.key;
      EXPECT_EQ(a.wert, f.fehler);
      EXPECT_TRUE(leer.eintraege().empty()) << "a refusal stores nothing";
    }
  }
}

TEST_F(Befehle, StoreCredentialGibtDenSchluesselbundFehlerWeiter) {
  kb->schreibfehler = "Schlüsselbund: gesperrt";
  auto a = rufe("store_credential", {{"key", "telegram_chat_id"}, {"value", "42"}});
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.wert, "Schlüsselbund: gesperrt");
}

TEST_F(Befehle, LoadCredentialGibtNurDieServeradresseHeraus) {
  ASSERT_TRUE(cs::set_credential("vps_control_secret", "geheim"));
  for (const char* key : {"vps_control_secret", "telegram_token", "VPS_BASE_URL", "vps_base_url "}) {
    auto a = rufe("load_credential", {{"key", key}});
    EXPECT_FALSE(a.ok) << key;
    EXPECT_EQ(a.wert, "dieser Zugang wird nicht herausgegeben");
  }
  auto a = rufe("load_credential", {{"key", "vps_base_url"}});
  ASSERT_TRUE(a.ok);
  EXPECT_TRUE(a.wert.is_null());

  ASSERT_TRUE(cs::set_credential("vps_base_url", "https://203.0.113.7"));
  EXPECT_EQ(rufe("load_credential", {{"key", "vps_base_url"}}).wert, "https://203.0.113.7");

  kb->lesefehler = "Schlüsselbund: kaputt";
  a = rufe("load_credential", {{"key", "vps_base_url"}});
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.wert, "Schlüsselbund: kaputt");
}

TEST_F(Befehle, RemoveCredentialNurFuerGeschuetzteSchluessel) {
  auto a = rufe("remove_credential", {{"key", "hl_private_key__nie_angelegt"}});
  EXPECT_TRUE(a.ok);
  EXPECT_TRUE(a.wert.is_null());

  ASSERT_TRUE(cs::set_credential("server_host", "1.2.3.4"));
  ASSERT_TRUE(cs::set_credential("telegram_token", "t"));
  a = rufe("remove_credential", {{"key", "server_host"}});
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.wert, "dieser Zugang wird hier nicht gelöscht");
  EXPECT_TRUE(rufe("remove_credential", {{"key", "telegram_token"}}).ok);
  EXPECT_EQ(kb.eintraege(), (std::map<std::string, std::string>{{"server_host", "1.2.3.4"}}));

  kb->loeschfehler = "Schlüsselbund: nein";
  EXPECT_EQ(rufe("remove_credential", {{"key", "telegram_chat_id"}}).wert, "Schlüsselbund: nein");
}

TEST_F(Befehle, ExistsUndUebersichtZaehlenFehlerAlsAbwesend) {
  ASSERT_TRUE(cs::set_credential("server_host", "h"));
  ASSERT_TRUE(cs::set_credential("hl_private_key", "alt"));
  ASSERT_TRUE(cs::set_credential("telegram_chat_id", "1"));
  ASSERT_TRUE(cs::set_credential("hl_master_address__main", "nicht in der Übersicht"));
  EXPECT_EQ(rufe("credential_exists", {{"key", "server_host"}}).wert, true);
  EXPECT_EQ(rufe("credential_exists", {{"key", "fehlt"}}).wert, false);

  auto a = rufe("credential_overview");
  ASSERT_TRUE(a.ok);
  json erwartet = json::array();
  for (auto basis : cs::kGeschuetzt)
    erwartet.push_back({basis, basis == "hl_private_key" || basis == "telegram_chat_id"});
  EXPECT_EQ(a.wert, erwartet);

  kb->lesefehler = "Schlüsselbund: weg";
  EXPECT_EQ(rufe("credential_exists", {{"key", "server_host"}}).wert, false);
  a = rufe("credential_overview");
  ASSERT_TRUE(a.ok);
  ASSERT_EQ(a.wert.size(), 11u);
  for (const auto& paar : a.wert) EXPECT_EQ(paar[1], false);
}

TEST_F(Befehle, AufraeumenLoeschtInDerFestenReihenfolge) {
  for (const char* k : {"telegram_token", "telegram_chat_id", "vps_base_url", "vps_control_secret",
                        "vps_webhook_secret", "server_host"})
    ASSERT_TRUE(cs::set_credential(k, "w"));
  EXPECT_TRUE(rufe("clear_telegram_credentials").ok);
  EXPECT_TRUE(rufe("clear_vps_credentials").ok);
  EXPECT_EQ(kb.eintraege(), (std::map<std::string, std::string>{{"server_host", "w"}}));
  // Nothing stored is still success.
  EXPECT_TRUE(rufe("clear_vps_credentials").ok);

  ASSERT_TRUE(cs::set_credential("telegram_token", "t"));
  kb->loeschfehler = "Schlüsselbund: erster Fehler";
  auto a = rufe("clear_telegram_credentials");
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.wert, "Schlüsselbund: erster Fehler");
  EXPECT_EQ(kb.eintraege().count("telegram_token"), 1u);
}

// --- Start-up moves -------------------------------------------------------

struct Umzug : testing::Test {
  test::ImSchluesselbund kb;
  test::TempOrdner t;
  std::filesystem::path daten = t.pfad / "daten";
  App app{daten};
};

TEST_F(Umzug, AusDerSpeicherdatei) {
  struct Fall {
    const char* name;
    std::string datei;  // briefing.json before; empty: no file
    bool verschoben;
    std::optional<std::string> im_schluesselbund;
    std::string danach;  // content afterwards; "=": unchanged
  };
  std::vector<Fall> faelle = {
      {"Text", R"({"fmp_key":"  abc ","andere":[1,2]})", true, "  abc ", "{\n  \"andere\": [\n    1,\n    2\n  ]\n}\n"},
      {"Zahl", R"({"fmp_key":12345})", false, std::nullopt, "="},
      {"Leer", R"({"fmp_key":" \u3000 "})", false, std::nullopt, "="},
      {"Fehlt", R"({"fred_key":"x"})", false, std::nullopt, "="},
      {"Unlesbar", R"({"fmp_key":"abc")", false, std::nullopt, "="},
      {"KeinObjekt", R"(["fmp_key"])", false, std::nullopt, "="},
      {"KeineDatei", "", false, std::nullopt, ""},
  };
  for (const auto& f : faelle) {
    test::ImSchluesselbund leer;
    test::TempOrdner o;
    App a(o.pfad / "d");
    auto pfad = o.pfad / "d" / "briefing.json";
    if (!f.datei.empty()) schreibe_datei(pfad, f.datei);
    EXPECT_EQ(cs::migrate_from_store(a, "briefing.json", "fmp_key", "fmp_key"), f.verschoben) << f.name;
    auto e = leer.eintraege();
    if (f.im_schluesselbund)
      EXPECT_EQ(e, (std::map<std::string, std::string>{{"fmp_key", *f.im_schluesselbund}})) << f.name;
    else
      EXPECT_TRUE(e.empty()) << f.name;
    if (f.datei.empty())
      EXPECT_FALSE(std::filesystem::exists(pfad)) << f.name << ": no file is created";
    else
      EXPECT_EQ(lies(pfad), f.danach == "=" ? f.datei : f.danach) << f.name;
  }
}

TEST_F(Umzug, AusDerSpeicherdateiBehaeltDenWertWennDerSchluesselbundAblehnt) {
  const std::string vorher = R"({"databento_key":"db-123"})";
  schreibe_datei(daten / "briefing.json", vorher);
  kb->schreibfehler = "Schlüsselbund: gesperrt";
  EXPECT_FALSE(cs::migrate_from_store(app, "briefing.json", "databento_key", "databento_key"));
  EXPECT_EQ(lies(daten / "briefing.json"), vorher);
  kb->schreibfehler.reset();
  test::LogMitschnitt log;
  EXPECT_TRUE(cs::migrate_from_store(app, "briefing.json", "databento_key", "databento_key"));
  EXPECT_EQ(kb.eintraege().at("databento_key"), "db-123");
  EXPECT_EQ(modus(daten / "briefing.json"), 0600u);
  EXPECT_EQ(log.zaehle("Zugang databento_key in den Schlüsselbund übernommen"), 1);
  EXPECT_EQ(log.zaehle("db-123"), 0) << "no secret in the log";
}

TEST_F(Umzug, KontoschluesselZiehenUm) {
  ASSERT_TRUE(cs::set_credential("hl_private_key", "0xkey"));
  ASSERT_TRUE(cs::set_credential("hl_master_address", "  "));
  ASSERT_TRUE(cs::set_credential("hl_account_address", " 0xacc "));
  EXPECT_EQ(cs::migrate_account_keys(std::nullopt, "main"), 2u);
  EXPECT_EQ(kb.eintraege(), (std::map<std::string, std::string>{{"hl_account_address__main", " 0xacc "},
                                                                {"hl_master_address", "  "},
                                                                {"hl_private_key__main", "0xkey"}}));
  EXPECT_EQ(cs::migrate_account_keys("main", "main"), 0u);
  EXPECT_EQ(cs::migrate_account_keys("main", "k2"), 2u);
  EXPECT_EQ(kb.eintraege().count("hl_private_key__k2"), 1u);
  EXPECT_EQ(kb.eintraege().count("hl_private_key__main"), 0u);
}

TEST_F(Umzug, KontoschluesselBleibenBeiSchreibfehler) {
  ASSERT_TRUE(cs::set_credential("hl_private_key", "0xkey"));
  kb->schreibfehler = "Schlüsselbund: voll";
  test::LogMitschnitt log;
  EXPECT_EQ(cs::migrate_account_keys(std::nullopt, "main"), 0u);
  EXPECT_EQ(kb.eintraege(), (std::map<std::string, std::string>{{"hl_private_key", "0xkey"}}));
  EXPECT_EQ(log.zaehle("warning Zugang hl_private_key ließ sich nicht nach hl_private_key__main umziehen"), 1);
  kb->schreibfehler.reset();
  kb->lesefehler = "Schlüsselbund: zu";
  EXPECT_EQ(cs::migrate_account_keys(std::nullopt, "main"), 0u) << "a read error skips the key";
}

TEST_F(Umzug, NeueDatenbankHoltAlteKontoschluesselNachMain) {
  ASSERT_TRUE(cs::set_credential("hl_private_key", "0xalt"));
  ASSERT_TRUE(anwendung::einrichten(app, daten));
  EXPECT_EQ(kb.eintraege(), (std::map<std::string, std::string>{{"hl_private_key__main", "0xalt"}}));
  anwendung::beenden(app);

  // Only the start that creates the default account moves keys.
  ASSERT_TRUE(cs::set_credential("hl_private_key", "0xneu"));
  App wieder(daten);
  ASSERT_TRUE(anwendung::einrichten(wieder, daten));
  EXPECT_EQ(kb.eintraege().at("hl_private_key"), "0xneu");
  EXPECT_EQ(kb.eintraege().at("hl_private_key__main"), "0xalt");
  anwendung::beenden(wieder);
}

TEST_F(Umzug, AssistentenschluesselAusAuthJson) {
  struct Fall {
    const char* name;
    std::string vorher;
    std::optional<std::string> schluessel;
    std::string nachher;  // "=": unchanged
  };
  std::vector<Fall> faelle = {
      {"AlteForm", R"({"claude_model":"opus","claude_auth":{"kind":"ApiKey","value":" sk-ant-1 "}})", " sk-ant-1 ",
       "{\n  \"claude_model\": \"opus\",\n  \"claude_auth\": {\n    \"kind\": \"ApiKey\"\n  }\n}\n"},
      {"LocalCliMitWert", R"({"claude_auth":{"kind":"LocalCli","value":"sk-2"}})", "sk-2",
       "{\n  \"claude_auth\": {\n    \"kind\": \"ApiKey\"\n  }\n}\n"},
      {"LeererWert", R"({"claude_auth":{"kind":"ApiKey","value":"  "}})", std::nullopt, "="},
      {"OhneWert", R"({"claude_auth":{"kind":"ApiKey"}})", std::nullopt, "="},
      {"WertKeinText", R"({"claude_auth":{"kind":"ApiKey","value":7}})", std::nullopt, "="},
      {"Feld", R"({"claude_auth":["ApiKey","sk-3"]})", std::nullopt, "="},
      {"Unlesbar", R"({"claude_auth":)", std::nullopt, "="},
  };
  for (const auto& f : faelle) {
    test::ImSchluesselbund leer;
    test::TempOrdner o;
    App a(o.pfad);
    schreibe_datei(o.pfad / "auth.json", f.vorher);
    test::LogMitschnitt log;
    api::claude::migrate_api_key(a);
    if (f.schluessel)
      EXPECT_EQ(leer.eintraege(), (std::map<std::string, std::string>{{"claude_api_key", *f.schluessel}})) << f.name;
    else
      EXPECT_TRUE(leer.eintraege().empty()) << f.name;
    EXPECT_EQ(lies(o.pfad / "auth.json"), f.nachher == "=" ? f.vorher : f.nachher) << f.name;
    EXPECT_EQ(log.zaehle("API-Schlüssel in den Schlüsselbund übernommen"), f.schluessel ? 1 : 0) << f.name;
    EXPECT_EQ(log.zaehle("sk-"), 0) << "no secret in the log";
  }
}

TEST_F(Umzug, AssistentenschluesselBleibtBeiAbgelehntemSchreiben) {
  const std::string vorher = R"({"claude_auth":{"kind":"ApiKey","value":"sk-x"}})";
  schreibe_datei(daten / "auth.json", vorher);
  kb->schreibfehler = "Schlüsselbund: gesperrt";
  api::claude::migrate_api_key(app);
  EXPECT_EQ(lies(daten / "auth.json"), vorher);
  EXPECT_TRUE(kb.eintraege().empty());
}

TEST_F(Umzug, StartZiehtAlleAltenSchluesselInDerReihenfolgeUm) {
  schreibe_datei(daten / "auth.json", R"({"claude_auth":{"kind":"ApiKey","value":"sk-a"}})");
  schreibe_datei(daten / "briefing.json",
                 R"({"databento_key":"d","fmp_key":"f","fred_key":"r","briefing":{"text":"Guten Morgen"}})");
  test::LogMitschnitt log;
  ASSERT_TRUE(anwendung::einrichten(app, daten));
  anwendung::beenden(app);
  EXPECT_EQ(kb.eintraege(),
            (std::map<std::string, std::string>{
                {"claude_api_key", "sk-a"}, {"databento_key", "d"}, {"fmp_key", "f"}, {"fred_key", "r"}}));
  EXPECT_EQ(lies(daten / "briefing.json"), "{\n  \"briefing\": {\n    \"text\": \"Guten Morgen\"\n  }\n}\n");
  EXPECT_EQ(modus(daten / "auth.json"), 0600u);

  std::vector<std::string> reihenfolge;
  for (const auto& z : log.zeilen())
    for (const char* teil :
         {"API-Schlüssel in den", "Zugang fmp_key", "Zugang fred_key", "Zugang databento_key", "Zelkor·Core gestartet"})
      if (z.find(teil) != std::string::npos) reihenfolge.push_back(teil);
  EXPECT_EQ(reihenfolge, (std::vector<std::string>{"API-Schlüssel in den", "Zugang fmp_key", "Zugang fred_key",
                                                   "Zugang databento_key", "Zelkor·Core gestartet"}));
}

TEST_F(Umzug, StartOhneSpeicherdateienLegtKeineAn) {
  ASSERT_TRUE(anwendung::einrichten(app, daten));
  anwendung::beenden(app);
  EXPECT_FALSE(std::filesystem::exists(daten / "auth.json"));
  EXPECT_FALSE(std::filesystem::exists(daten / "briefing.json"));
}

}  // namespace

// Bot setup without a server: the messages, the port choice, the kennung of
// a stored address, the record's reader, the account checks against a
// stand-in of the exchange, and every refusal that comes before a script.
#include "modules/einrichtung/bot_einrichtung.hpp"

#include <httplib.h>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include <thread>

#include "hilfen.hpp"
#include "modules/konten/credential_store.hpp"
#include "modules/server/ssh_hilfen.hpp"
#include "platform/testnaht.hpp"
#include "schluesselbund_hilfe.hpp"

namespace {

namespace be = bot_einrichtung;
using befehle::json;
using test::rufe;
using test::wert;
using namespace std::chrono_literals;

const std::string kSchluessel = "0x" + std::string(64, 'a');
const std::string kMaster = "0x" + std::string(40, 'b');
const std::string kKonto = "0x" + std::string(40, 'c');

TEST(BotEinrichtung, MeldungenDerInstallation) {
  EXPECT_EQ(
      be::erklaere_einrichten(3, "", "eth", "203.0.113.10"),
      "Einen Bot „eth“ gibt es auf dem Server schon — vielleicht aus einer Einrichtung, die abbrach; dann handelt "
      "er womöglich schon mit dem Konto. Die App überschreibt nichts. Bitte keinen zweiten Bot für dasselbe Konto "
      "einrichten, sondern den vorhandenen in die Liste holen: „Bot Monitor“ → hinzufügen mit der Adresse "
      "https://203.0.113.10/eth. Dort lässt er sich behalten oder entfernen.");
  EXPECT_EQ(be::erklaere_einrichten(4, "", "eth", "203.0.113.10"),
            "Der Server ist noch nicht vorbereitet (Bots → Server-Zugang → Server vorbereiten).");
  EXPECT_EQ(be::erklaere_einrichten(7, "x\nDIENST_STARTET_NICHT\r\na\nb\nc\n", "eth", "203.0.113.10"),
            "Der Dienst des Bots startet nicht; er ist wieder entfernt. Letzte Meldungen:\na\nb\nc");
  EXPECT_EQ(be::erklaere_einrichten(7, "nichts", "eth", "203.0.113.10"),
            "Der Dienst des Bots startet nicht; er ist wieder entfernt. Letzte Meldungen:\n");
  EXPECT_EQ(be::erklaere_einrichten(9, "WEG_ANTWORTET_NICHT 502\n", "eth", "203.0.113.10"),
            "Der Bot lief, aber über den Webserver war /eth nicht zu erreichen (Antwort 502). Er ist wieder entfernt, "
            "auf dem Server hat sich sonst nichts geändert — bitte noch einmal einrichten.");
  EXPECT_NE(be::erklaere_einrichten(9, "WEG_ANTWORTET_NICHT\n", "eth", "203.0.113.10").find("(keine Antwort)"),
            std::string::npos);
  EXPECT_EQ(be::erklaere_einrichten(8, "", "eth", "203.0.113.10").substr(0, 12), "Unter /eth a");
  for (int code : {0, 1, -1})
    EXPECT_EQ(be::erklaere_einrichten(code, "FERTIG\n", "x", "203.0.113.10"),
              fmt::format("Einrichten gescheitert (Code {}).", code));
}

TEST(BotEinrichtung, WarnungenEinesGelungenenLaufs) {
  const std::string panel =
      "Zelkor·Core Control auf dem Server wurde nicht erneuert — seine Seite oder Bot-Liste ist nicht auf dem "
      "neuesten Stand. Bitte in der Karte „Zelkor·Core Control“ noch einmal einrichten.";
  const std::string bremse =
      "Die Anfragebremse für „BTC Bot“ ließ sich nicht einbauen (Nginx nahm sie nicht an). Der Bot läuft ohne sie "
      "weiter wie bisher.";
  struct Fall {
    std::string ausgabe;
    std::vector<std::string> warnungen;
  } faelle[] = {
      {"SCHRITT Wächter: prüft jede Minute die Bots\nFERTIG\n", {}},
      {"FEHLER Control Center nicht erneuert\nFERTIG\n", {panel}},
      {"BREMSE_UEBERSPRUNGEN\r\nFERTIG\n", {bremse}},
      {"BREMSE_UEBERSPRUNGEN\nFEHLER Control Center nicht erneuert\nFERTIG\n", {panel, bremse}},
      {"xBREMSE_UEBERSPRUNGEN\n", {}},
  };
  for (auto& f : faelle) EXPECT_EQ(be::warnungen_aus(f.ausgabe, "BTC Bot"), f.warnungen) << f.ausgabe;
}

TEST(BotEinrichtung, MeldungenDerKontopruefung) {
  hyperliquid::Muenze btc{"BTC", 20, false, false};
  EXPECT_FALSE(be::muenze_fehler("BTC", btc, 20, true));
  EXPECT_EQ(*be::muenze_fehler("BTC", btc, 25, false),
            "Hyperliquid erlaubt bei BTC höchstens 20× Hebel, eingetragen sind 25×. Bitte bei „Hebel“ höchstens 20 "
            "eintragen. Auf dem Server ist nichts angelegt worden.");
  EXPECT_EQ(*be::muenze_fehler("BTC", hyperliquid::Muenze{"BTC", 20, true, false}, 25, false),
            "BTC wird bei Hyperliquid nicht mehr gehandelt. Auf dem Server ist nichts angelegt worden.");
  EXPECT_FALSE(be::muenze_fehler("X", hyperliquid::Muenze{"X", 0, false, false}, 20, false)) << "0: no limit known";
  EXPECT_NE(be::muenze_fehler("X", hyperliquid::Muenze{"X", 0, false, true}, 2, true)->find("nur mit „Isolated“"),
            std::string::npos);
  EXPECT_TRUE(be::muenze_fehler("ETX", std::nullopt, 2, false)->starts_with("„ETX“ gibt es bei Hyperliquid nicht."));
  EXPECT_TRUE(be::adresse_fehler("0xABcd", "0xabCD"));
  EXPECT_FALSE(be::adresse_fehler("0xabcd", "0xabce"));
  EXPECT_EQ(*be::fremde_positionen_fehler("BTC", {"ETH", "btc", "SOL"}),
            "Auf dem gewählten Unterkonto ist schon eine Position offen (ETH, SOL) — dort handelt also schon etwas "
            "anderes. Jeder Bot braucht sein eigenes Unterkonto: das richtige Konto wählen oder bei „Account Address“ "
            "die Adresse des neuen Unterkontos eintragen. Auf dem Server ist nichts angelegt worden.");
  EXPECT_FALSE(be::fremde_positionen_fehler("BTC", {"BTC"}));
  // The time limit's kind gets the note where to look, however it is worded;
  // the same words without that kind get none.
  EXPECT_TRUE(
      be::nach_lauf({fehler::Art::zeitueberschreitung, "Nach 180 s kam nichts zurück."}).text.ends_with("nachsehen."));
  EXPECT_EQ(be::nach_lauf("Der Server hat nach 180 s nicht geantwortet."),
            "Der Server hat nach 180 s nicht geantwortet.");
  EXPECT_EQ(be::nach_lauf({fehler::Art::ssh_adresse_unbekannt, "Die Adresse x ist unbekannt."}),
            "Die Adresse x ist unbekannt.");
}

TEST(BotEinrichtung, BotsAufDemServerBelegenIhrKonto) {
  // The port survey's numbers and broken lines beside the bot lines.
  auto bots = be::server_bots(
      "8100\nBOT eth1 hyperliquid 0xCCCC ETH\nBOT venv - - -\nBOT x/y - - -\nBOT zu wenig\n"
      "BOT alt - - -\r\n BOT okx1 okx 0xcccc BTC \n");
  EXPECT_EQ(bots,
            (std::vector<be::ServerBot>{
                {"eth1", "hyperliquid", "0xCCCC", "ETH"}, {"alt", "-", "-", "-"}, {"okx1", "okx", "0xcccc", "BTC"}}));
  struct Fall {
    const char* adresse;
    const char* kennung;  // of the bot named in the refusal, or none
  } faelle[] = {
      {"0xcccc", "eth1"},  // letter case aside, whatever coin it trades
      {"0xdddd", nullptr},
      {"", nullptr},  // a dry run without keys has no address
  };
  for (auto& f : faelle) {
    auto m = be::server_bot_fehler(bots, f.adresse, "Konto A", "203.0.113.10");
    if (!f.kennung) {
      EXPECT_EQ(m, std::nullopt) << f.adresse;
      continue;
    }
    ASSERT_TRUE(m) << f.adresse;
    EXPECT_EQ(
        *m, fmt::format("Auf dem Server handelt schon der Bot „{0}“ (ETH) mit dem Unterkonto des Kontos „Konto A“ — "
                        "vielleicht aus einer Einrichtung, die abbrach, und dann nicht in der Liste. Jeder Bot braucht "
                        "sein eigenes Unterkonto. Den vorhandenen Bot in die Liste holen, um ihn zu behalten oder zu "
                        "entfernen („Bot Monitor“ → hinzufügen mit der Adresse https://203.0.113.10/{0}), oder für den "
                        "neuen ein anderes Konto wählen. Auf dem Server ist nichts angelegt worden.",
                        f.kennung));
  }
  // A bot on another exchange with the same text in its address field is not
  // the Hyperliquid sub-account; a bot without exchange field is.
  EXPECT_EQ(be::server_bot_fehler({{"okx1", "okx", "0xcccc", "BTC"}}, "0xcccc", "A", "h"), std::nullopt);
  EXPECT_NE(be::server_bot_fehler({{"alt", "-", "0xcccc", "-"}}, "0xcccc", "A", "h"), std::nullopt);
}

TEST(BotEinrichtung, FreierPortUndKennungAufDemServer) {
  EXPECT_EQ(be::freier_port("8100\n8101\n8103\n"), 8102);
  EXPECT_EQ(be::freier_port(" 8100 \n+8101\n70000\n\nabc\n-8102\n"), 8102);
  EXPECT_EQ(be::freier_port(""), 8100);
  std::string alle;
  for (int p = 8100; p <= 8199; ++p) alle += std::to_string(p) + "\n";
  EXPECT_EQ(be::freier_port(alle), std::nullopt);

  struct Fall {
    const char* basis;
    const char* host;
    std::optional<std::string> kennung;
  } faelle[] = {
      {"https://203.0.113.10/btc1/", "203.0.113.10", "btc1"},
      {" https://203.0.113.10:443/btc1 ", "203.0.113.10", "btc1"},
      {"https://BOTS.example.org/btc1", "bots.example.org", "btc1"},
      {"https://198.51.100.7/btc1", "203.0.113.10", std::nullopt},
      {"https://203.0.113.10/BTC1", "203.0.113.10", std::nullopt},
      {"https://203.0.113.10/venv", "203.0.113.10", std::nullopt},
      {"https://203.0.113.10/json", "203.0.113.10", "json"},
      {"https://203.0.113.10/abc", "203.0.113.10", "abc"},
      {"https://203.0.113.10/a/b", "203.0.113.10", std::nullopt},
      {"https://203.0.113.10", "203.0.113.10", std::nullopt},
      {"203.0.113.10/btc1", "203.0.113.10", std::nullopt},
      {"https://[2001:db8::1]/btc1", "2001:db8::1", "btc1"},
  };
  for (auto& f : faelle) EXPECT_EQ(be::kennung_auf_server(f.basis, f.host), f.kennung) << f.basis;
}

struct Einrichtung : testing::Test {
  test::ImSchluesselbund kb;
  test::TestApp t;
  test::LogMitschnitt log;
  db::Verbindung& v() { return t.ohne_sperre(); }

  void konto(const std::string& id, const std::string& boerse = "", bool testnet = false) {
    ASSERT_TRUE(v().batch(("INSERT INTO hl_accounts (id, name, testnet) VALUES ('" + id + "', 'Konto " + id + "', " +
                           (testnet ? "1" : "0") + ")")
                              .c_str()));
    if (!boerse.empty()) kb->schreiben(credential_store::account_key("bx_boerse", id), boerse);
  }
  void hl_schluessel(const std::string& id, const std::string& konto_adresse = kKonto) {
    kb->schreiben(credential_store::account_key("hl_private_key", id), kSchluessel);
    kb->schreiben(credential_store::account_key("hl_master_address", id), kMaster);
    kb->schreiben(credential_store::account_key("hl_account_address", id), konto_adresse);
  }
  void bot(const std::string& name, const std::string& basis, const std::string& konto, const char* tf = "60") {
    auto st =
        v().bereite("INSERT INTO bot_instances (name, base_url, account_id, signal_timeframe) VALUES (?1, ?2, ?3, ?4)");
    st->binde(1, name).binde(2, basis).binde(3, konto);
    if (tf)
      st->binde(4, std::string(tf));
    else
      st->binde_null(4);
    ASSERT_TRUE(st->ausfuehren());
  }
  be::NeuerBot neu(const std::string& konto = "a", bool dry = false) {
    be::NeuerBot n;
    n.name = "BTC Bot";
    n.slug = "btc1";
    n.symbol = "btc";
    n.signal_symbol = "btcusdt";
    n.timeframe = "60";
    n.leverage = 5;
    n.reserve_pct = 10;
    n.account_id = konto;
    n.dry_run = dry;
    return n;
  }
  std::expected<be::KontoWerte, std::string> pruefen(const be::NeuerBot& n) {
    return asio::co_spawn(t.app.aufgaben(), be::konto_pruefen(n, t.app), asio::use_future).get();
  }
};

TEST_F(Einrichtung, DerRecordWieDieBrueckeIhnLiest) {
  json basis = {{"name", "ETH"},     {"slug", " ETH "}, {"symbol", "ETH"},    {"signalSymbol", "ETHUSDT"},
                {"timeframe", "60"}, {"leverage", 5},   {"reservePct", 10.0}, {"accountId", ""},
                {"dryRun", true},    {"testnet", false}};
  // Without cross, maxUsdt, slPct and eingaben the record is complete; the
  // procedure then stops at the missing server address.
  auto a = rufe(t.app, "bot_einrichten", {{"eingabe", basis}});
  EXPECT_EQ(a.wert, "Keine Server-Adresse hinterlegt. Bots → Server-Zugang.");
  EXPECT_EQ(
      wert(v(), "SELECT message FROM activity_log WHERE message LIKE '%bot_setup_failed%'"),
      R"(t:{"k":"bot_setup_failed","p":{"slug":"eth","error":"Keine Server-Adresse hinterlegt. Bots → Server-Zugang."}})");

  auto komma = basis;
  komma["leverage"] = 5.5;
  EXPECT_EQ(rufe(t.app, "bot_einrichten", {{"eingabe", komma}}).wert,
            "invalid args `eingabe` for command `bot_einrichten`: invalid type: floating point `5.5`, expected u32");
  auto ohne = basis;
  ohne.erase("accountId");
  EXPECT_EQ(rufe(t.app, "bot_einrichten", {{"eingabe", ohne}}).wert,
            "invalid args `eingabe` for command `bot_einrichten`: missing field `accountId`");
  json reihe = json::array({"ETH", "eth", "ETH", "ETHUSDT", "60", 5, 10.0, nullptr, nullptr, "", false, true, false});
  EXPECT_EQ(rufe(t.app, "bot_einrichten", {{"eingabe", reihe}}).wert,
            "Keine Server-Adresse hinterlegt. Bots → Server-Zugang.");
  reihe.erase(reihe.end() - 1);
  EXPECT_EQ(rufe(t.app, "bot_einrichten", {{"eingabe", reihe}}).wert,
            "invalid args `eingabe` for command `bot_einrichten`: invalid length 12, expected struct NeuerBot with 14 "
            "elements");
}

TEST_F(Einrichtung, AbweisungenVorDemErstenSkript) {
  auto einrichten = [&](be::NeuerBot n) {
    return asio::co_spawn(t.app.aufgaben(), be::einrichten(t.app, std::move(n)), asio::use_future).get();
  };
  kb->schreiben("server_host", "2001:db8::1");
  EXPECT_TRUE(einrichten(neu()).error().text.starts_with("Die Server-Adresse 2001:db8::1 ist eine IPv6-Adresse."));
  kb->schreiben("server_host", "203.0.113.10");
  auto leer = neu();
  leer.name = "  ";
  EXPECT_EQ(einrichten(leer).error(), "Der Bot braucht einen Namen.");
  ASSERT_TRUE(v().batch("INSERT INTO app_settings (key, value) VALUES ('server_ipv4', 'nein')"));
  EXPECT_TRUE(einrichten(neu()).error().text.starts_with("Der Server hat keine öffentliche IPv4-Adresse"));
  ASSERT_TRUE(v().batch("UPDATE app_settings SET value = '' WHERE key = 'server_ipv4'"));

  // A dry run without an account reaches the password checks.
  auto trocken = neu("", true);
  EXPECT_EQ(einrichten(trocken).error(), "Das Steuer-Passwort fehlt (Bots → VPS-Verbindung).");
  kb->schreiben("vps_control_secret", "  elfzeichen1  ");
  EXPECT_TRUE(einrichten(trocken).error().text.starts_with("Das Steuer-Passwort braucht mindestens 12 Zeichen."));
  kb->schreiben("vps_control_secret", "äöüäöüäöüäöü");
  EXPECT_EQ(einrichten(trocken).error(), "Die App hat noch keinen Schlüssel. Bots → Server-Zugang.")
      << "twelve characters pass, whatever their bytes";
}

TEST_F(Einrichtung, SchritteFuerDasFormular) {
  kb->schreiben("server_host", "203.0.113.10");
  kb->schreiben("vps_control_secret", "steuer-passwort-123");
  auto abo = t.app.ereignisse().abonnieren();
  auto n = neu("", true);
  n.slug = " BTC1 ";
  // Refusals before the account check announce nothing.
  n.name = " ";
  EXPECT_FALSE(asio::co_spawn(t.app.aufgaben(), be::einrichten(t.app, n), asio::use_future).get());
  EXPECT_FALSE(abo->naechstes(std::chrono::milliseconds(0)));
  // Each step as it begins, with the kennung in its stored form; the run
  // ends at the port survey, which needs the application's key.
  n.name = "BTC Bot";
  auto r = asio::co_spawn(t.app.aufgaben(), be::einrichten(t.app, n), asio::use_future).get();
  EXPECT_EQ(r.error(), "Die App hat noch keinen Schlüssel. Bots → Server-Zugang.");
  std::vector<std::string> rahmen;
  while (auto x = abo->naechstes(std::chrono::milliseconds(0))) rahmen.push_back(*x);
  EXPECT_EQ(rahmen, (std::vector<std::string>{
                        "event: einrichtung-fortschritt\ndata: {\"kennung\":\"btc1\",\"schritt\":\"konto\"}\n\n",
                        "event: einrichtung-fortschritt\ndata: {\"kennung\":\"btc1\",\"schritt\":\"port\"}\n\n",
                    }));
}

TEST_F(Einrichtung, KontoRegelnOhneBoerse) {
  // Checks that need no exchange: the testnet skips it.
  konto("a", "", true);
  bot("Alter Bot", "https://h/alt", "a");
  EXPECT_EQ(pruefen(neu("a")).error(), be::konto_belegt_fehler("Konto a", "Alter Bot"));

  konto("okx", "OKX");
  EXPECT_EQ(pruefen(neu("okx")).error(),
            "Für das gewählte Konto (okx) fehlen API-Schlüssel, Secret oder Passphrase (Setup → „API-Zugänge“).");
  EXPECT_TRUE(pruefen(neu("okx", true))) << "a dry run accepts missing keys";
  konto("bin", "binance");
  kb->schreiben(credential_store::account_key("bx_api_key", "bin"), "k");
  kb->schreiben(credential_store::account_key("bx_api_secret", "bin"), "s");
  auto bin = pruefen(neu("bin"));
  ASSERT_TRUE(bin) << bin.error();
  EXPECT_TRUE(bin->andere_boerse);
  EXPECT_TRUE(bin->ohne_schluessel);
  EXPECT_EQ(bin->api_key, "k");

  konto("t", "", true);
  EXPECT_EQ(pruefen(neu("t")).error(), "Für das gewählte Konto fehlt der API-Schlüssel (Setup → „API-Zugänge“).");
  hl_schluessel("t", kMaster);
  EXPECT_TRUE(pruefen(neu("t")).error().starts_with("Im gewählten Konto steht bei „Account Address“ dieselbe"));
  kb->schreiben(credential_store::account_key("hl_account_address", "t"), "0x123");
  EXPECT_TRUE(pruefen(neu("t")).error().starts_with("„Account Address“ im gewählten Konto (Setup → „API-Zugänge“): "));

  // The same sub-account under a second name, used by a bot.
  konto("b", "", true);
  hl_schluessel("b");
  kb->schreiben(credential_store::account_key("hl_account_address", "a"), "HL:" + kKonto);
  EXPECT_EQ(pruefen(neu("b")).error(), be::gleiche_adresse_fehler("Konto b", "Konto a", "Alter Bot"));
  EXPECT_EQ(log.zaehle("weiter ohne Prüfung"), 0) << "a testnet account asks no exchange";
}

// The exchange's /info as a stand-in that answers by request type.
struct EinrichtungMitBoerse : Einrichtung {
  httplib::Server server;
  std::thread faden;
  std::map<std::string, std::pair<int, std::string>> antwort;
  std::vector<std::string> gefragt;
  std::mutex m;
  void SetUp() override {
    server.Post("/info", [this](const httplib::Request& r, httplib::Response& a) {
      std::lock_guard l(m);
      auto body = json::parse(r.body);
      std::string art =
          body["type"].get<std::string>() + (body.contains("dex") ? "@" + body["dex"].get<std::string>() : "");
      gefragt.push_back(art);
      auto it = antwort.find(art);
      a.status = it == antwort.end() ? 200 : it->second.first;
      a.set_content(it == antwort.end() ? "{}" : it->second.second, "application/json");
    });
    int port = server.bind_to_any_port("127.0.0.1");
    faden = std::thread([this] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(1ms);
    ::setenv("ZELKOR_TEST_HL_URL", ("http://127.0.0.1:" + std::to_string(port)).c_str(), 1);
    testnaht::neu_lesen();
    antwort["meta"] = {200, R"({"universe": [{"name": "BTC", "maxLeverage": 40}]})"};
    antwort["userAbstraction"] = {200, R"("unifiedAccount")"};
    antwort["clearinghouseState"] = {200, R"({"assetPositions": [{"position": {"coin": "BTC", "szi": "1"}}]})"};
    antwort["clearinghouseState@xyz"] = {200, R"({"assetPositions": []})"};
  }
  void TearDown() override {
    server.stop();
    faden.join();
    ::setenv("ZELKOR_TEST_HL_URL", "http://127.0.0.1:9", 1);
    testnaht::neu_lesen();
  }
};

TEST_F(EinrichtungMitBoerse, KontoAnDerBoerse) {
  konto("a");
  hl_schluessel("a");
  auto gut = pruefen(neu("a"));
  ASSERT_TRUE(gut) << gut.error();
  EXPECT_EQ(gut->account_address, kKonto);
  EXPECT_EQ(gefragt,
            (std::vector<std::string>{"meta", "userAbstraction", "clearinghouseState", "clearinghouseState@xyz"}));

  antwort["userAbstraction"] = {200, R"("portfolioMargin")"};
  EXPECT_TRUE(pruefen(neu("a")));
  antwort["userAbstraction"] = {200, R"("default")"};
  EXPECT_EQ(pruefen(neu("a")).error(), be::unified_fehler("default"));
  antwort["userAbstraction"] = {200, R"({"art": "unbekannt"})"};
  EXPECT_TRUE(pruefen(neu("a")));
  EXPECT_EQ(log.zaehle("Kontoart bei Hyperliquid nicht lesbar (Kontoart unlesbar: {\"art\":\"unbekannt\"}) — weiter "
                       "ohne Prüfung"),
            1);

  antwort["clearinghouseState@xyz"] = {200, R"({"assetPositions": [{"position": {"coin": "xyz:GOLD", "szi": "-1"}}]})"};
  EXPECT_TRUE(
      pruefen(neu("a")).error().starts_with("Auf dem gewählten Unterkonto ist schon eine Position offen (xyz:GOLD)"));

  auto zu_viel = neu("a");
  zu_viel.leverage = 50;
  EXPECT_TRUE(pruefen(zu_viel).error().starts_with("Hyperliquid erlaubt bei BTC höchstens 40× Hebel"));

  // A failed lookup only skips its check.
  antwort["meta"] = {502, "kaputt"};
  antwort["clearinghouseState@xyz"] = {429, "langsam"};
  EXPECT_TRUE(pruefen(neu("a")));
  EXPECT_EQ(
      log.zaehle("Münze bei Hyperliquid nicht lesbar (Hyperliquid antwortet mit 502: kaputt) — weiter ohne Prüfung"),
      1);
  EXPECT_EQ(log.zaehle("Positionen bei Hyperliquid nicht lesbar"), 1);

  // A dry run without a key still has its coin checked.
  konto("d");
  antwort["meta"] = {200, R"({"universe": []})"};
  gefragt.clear();
  EXPECT_TRUE(pruefen(neu("d", true)).error().starts_with("„BTC“ gibt es bei Hyperliquid nicht."));
  EXPECT_EQ(gefragt, (std::vector<std::string>{"meta"}));
}

TEST_F(Einrichtung, KontoFelder) {
  konto("a", "Hyperliquid");
  EXPECT_EQ(be::konto_felder(t.app, "a").error(), "Für dieses Konto fehlt der Private Key des API-Wallets.");
  hl_schluessel("a", "HL:HL:" + kKonto);
  auto f = be::konto_felder(t.app, "a");
  ASSERT_TRUE(f) << f.error();
  EXPECT_EQ(f->boerse, "hyperliquid");
  EXPECT_EQ(f->felder.dump(), nlohmann::ordered_json::object({{"private_key", kSchluessel},
                                                              {"master_address", kMaster},
                                                              {"account_address", kKonto},
                                                              {"api_gueltig_bis", nullptr}})
                                  .dump());
  ASSERT_TRUE(v().batch("UPDATE hl_accounts SET api_valid_until = ' 2027-01-31 ' WHERE id = 'a'"));
  EXPECT_EQ(be::konto_felder(t.app, "a")->felder["api_gueltig_bis"], "2027-01-31");

  konto("o", "okx");
  EXPECT_EQ(be::konto_felder(t.app, "o").error(), "Für dieses Konto fehlen API-Schlüssel oder Secret.");
  kb->schreiben(credential_store::account_key("bx_api_key", "o"), "k");
  kb->schreiben(credential_store::account_key("bx_api_secret", "o"), "s");
  auto o = be::konto_felder(t.app, "o");
  ASSERT_TRUE(o);
  EXPECT_EQ(o->boerse, "okx");
  EXPECT_EQ(o->felder["api_passphrase"], "");
  EXPECT_EQ(be::gueltig_bis(t.app, "fehlt"), "");
  EXPECT_EQ(be::Belegung::lesen(t.app)->name("fehlt"), "fehlt");
}

TEST_F(Einrichtung, WartungOhneSkript) {
  kb->schreiben("server_host", "203.0.113.10");
  bot("Fremd", "https://198.51.100.7/btc1", "a");
  bot("Eigen", "https://203.0.113.10/eth1", "a", nullptr);
  EXPECT_EQ(rufe(t.app, "bot_aktualisieren", {{"id", 99}}).wert, "Bot nicht gefunden");
  EXPECT_EQ(rufe(t.app, "bot_aktualisieren", {{"id", 1}}).wert,
            "„Fremd“ liegt nicht auf dem Server dieser App — er lässt sich hier nicht aktualisieren.");
  EXPECT_EQ(rufe(t.app, "konto_an_bots", {{"accountId", "b"}}).wert,
            "Mit diesem Konto handelt noch kein Bot auf deinem Server.");

  std::vector<double> elf(11, 1.0), zwoelf(12, 1.0);
  EXPECT_EQ(rufe(t.app, "bot_strategie_uebertragen", {{"botId", 1}, {"eingaben", elf}, {"zeitrahmen", "60"}}).wert,
            "Die Strategie braucht genau zwölf Werte.");
  EXPECT_EQ(rufe(t.app, "bot_strategie_uebertragen", {{"botId", 42}, {"eingaben", zwoelf}, {"zeitrahmen", "60"}}).wert,
            "Den Bot mit der Nummer 42 gibt es nicht.");
  EXPECT_EQ(
      rufe(t.app, "bot_strategie_uebertragen", {{"botId", 1}, {"eingaben", zwoelf}, {"zeitrahmen", "30"}}).wert,
      "Der Bot ist für den Zeitrahmen 60 eingerichtet, die neuen Werte gelten für 30. Bitte für diesen Zeitrahmen "
      "einen neuen Bot einrichten.");
  EXPECT_EQ(rufe(t.app, "bot_strategie_uebertragen", {{"botId", 1}, {"eingaben", zwoelf}, {"zeitrahmen", " 60 "}}).wert,
            "Dieser Bot liegt nicht auf dem eingerichteten Server.");
  EXPECT_EQ(rufe(t.app, "bot_strategie_uebertragen", {{"botId", 2}, {"eingaben", zwoelf}, {"zeitrahmen", "1'D"}}).wert,
            "„1'D“ ist kein Zeitrahmen, wie Zelkor·Signal ihn schickt (z. B. 60).");

  // A bot on another host leaves the list alone; nothing is sent.
  auto weg = rufe(t.app, "bot_entfernen", {{"id", 1}});
  EXPECT_EQ(weg.wert, false);
  EXPECT_EQ(wert(v(), "SELECT COUNT(*) FROM bot_instances"), "1");
  // A stored address that cannot be read removes nothing.
  kb->schreiben("server_host", "-kaputt");
  auto nicht = rufe(t.app, "bot_entfernen", {{"id", 2}});
  EXPECT_EQ(nicht.wert, "„-kaputt“ ist keine Server-Adresse (z. B. 203.0.113.10). Der Bot ist noch nicht entfernt.");
  EXPECT_EQ(wert(v(), "SELECT COUNT(*) FROM bot_instances"), "1");
  // Without any address the bot lies on no server of this application.
  kb->loeschen("server_host");
  EXPECT_EQ(rufe(t.app, "bot_entfernen", {{"id", 2}}).wert, false);
  EXPECT_EQ(wert(v(), "SELECT COUNT(*) FROM bot_instances"), "0");
}

TEST_F(Einrichtung, EinGetoetetesSshFuehrtZumBlickAufDenServer) {
  // ssh ended by a signal mid-install (not a lost link): what the script did
  // is as unknown as after a lost connection, so the server is looked at.
  // Runs: the port survey, the install, the look, the taking back.
  struct Fall {
    std::string blick;
    std::string meldung;
    int laeufe;
  } faelle[] = {
      {"GESCHAUT\n",
       "Die Verbindung zu 203.0.113.10 riss während der Einrichtung ab. Ein Blick danach fand nichts vom Bot „btc1“ "
       "auf "
       "dem Server — er war noch nicht angelegt. Bitte noch einmal einrichten.",
       3},
      {"ORDNER\nCONFIG\nGESCHAUT\n",
       "Die Verbindung zu 203.0.113.10 riss während der Einrichtung ab. Ein Blick danach fand den Bot „btc1“ nur zum "
       "Teil eingerichtet; die App hat ihn wieder vom Server entfernt. Bitte noch einmal einrichten.",
       4},
  };
  kb->schreiben("server_host", "203.0.113.10");
  kb->schreiben("vps_control_secret", "steuer-passwort-123");
  std::filesystem::create_directories(t.daten / "ssh");
  test::ssh::schreibe(t.daten / "ssh/zelkor_core_ed25519", "-----BEGIN OPENSSH PRIVATE KEY-----\n");
  for (const auto& f : faelle) {
    test::ssh::FalschesSsh ssh;
    ssh.spiele_lauf(1, "", 0);
    ssh.spiele_lauf(2, "SCHRITT Ordner\n", 0, "KILL");
    ssh.spiele_lauf(3, f.blick, 0);
    ssh.spiele_lauf(4, "FERTIG\n", 0);
    auto r = asio::co_spawn(t.app.aufgaben(), be::einrichten(t.app, neu("", true)), asio::use_future).get();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), f.meldung);
    EXPECT_EQ(ssh.laeufe(), f.laeufe) << f.blick;
  }
}

}  // namespace

// The main road through the commands, as the page calls them: prepare the
// server, set up a bot (account checks at the exchange stand-in, port survey,
// install, strategy, registration over HTTPS with the pin), transfer
// strategy values, push renewed keys, update, and remove it — against the
// real sshd and nginx.
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "../unit/hilfen.hpp"
#include "bot_fixtur.hpp"
#include "modules/assistent/claude_stand.hpp"
#include "modules/einrichtung/bot_einrichtung.hpp"
#include "modules/konten/credential_store.hpp"
#include "platform/testnaht.hpp"

namespace {

namespace fs = std::filesystem;
namespace be = bot_einrichtung;
using befehle::json;

const std::string kSchluessel = "0x" + std::string(64, 'a');
const std::string kNeuerSchluessel = "0x" + std::string(64, 'd');
const std::string kMaster = "0x" + std::string(40, 'b');
const std::string kKonto = "0x" + std::string(40, 'c');

// tests/peers/hl_boerse.py as a process of its own on 127.0.0.1.
struct Boerse {
  test::TempOrdner ordner;
  std::optional<prozess::Kind> kind;
  int port = 0;
  explicit Boerse(const json& einstellung) {
    std::ofstream(ordner.pfad / "boerse.json") << einstellung.dump();
    prozess::Kind::Optionen o;
    o.ein.art = prozess::Kind::Strom::Art::rohr;
    o.aus.art = prozess::Kind::Strom::Art::rohr;
    auto k = prozess::Kind::starten(
        "/usr/bin/python3",
        {std::string(ZELKOR_QUELLE) + "/tests/peers/hl_boerse_dienst.py", (ordner.pfad / "boerse.json").string()}, o);
    if (!k) {
      ADD_FAILURE() << k.error();
      return;
    }
    kind.emplace(std::move(*k));
    std::string zeile;
    char c;
    while (::read(kind->aus_fd(), &c, 1) == 1 && c != '\n') zeile += c;
    if (zeile.starts_with("PORT ")) port = std::stoi(zeile.substr(5));
    ::setenv("ZELKOR_TEST_HL_URL", ("http://127.0.0.1:" + std::to_string(port)).c_str(), 1);
    testnaht::neu_lesen();
  }
  ~Boerse() {
    ::setenv("ZELKOR_TEST_HL_URL", "http://127.0.0.1:9", 1);
    testnaht::neu_lesen();
  }
  std::vector<std::string> gefragt() const {
    std::vector<std::string> arten;
    std::ifstream ein(ordner.pfad / "boerse.json.log");
    for (std::string z; std::getline(ein, z);) {
      auto j = json::parse(z);
      arten.push_back(j["type"].get<std::string>() + (j.contains("dex") ? "@" + j["dex"].get<std::string>() : ""));
    }
    return arten;
  }
};

class Hauptweg : public test::BotServer {
 protected:
  void SetUp() override {
    BotServer::SetUp();
    if (IsSkipped()) return;
    programme::Programme::installieren(programme);
  }
  void TearDown() override { programme::Programme::installieren(std::nullopt); }
  befehle::Antwort rufe(std::string_view name, json args = json::object()) { return test::rufe(app(), name, args); }
  std::string wert(const std::string& sql) { return test::wert(**app().zustand().db.sperren(), sql); }
  void setze(const std::string& key, const std::string& w) { ASSERT_TRUE(credential_store::set_credential(key, w)); }
};

TEST_F(Hauptweg, EinBotVonDerVorbereitungBisZumEntfernen) {
  Boerse boerse({{"universum", {{"", {{{"name", "BTC"}, {"maxLeverage", 40}}}}}}, {"kontoart", "unifiedAccount"}});
  ASSERT_NE(boerse.port, 0);
  const std::string passwort = "ge'heim$(id)`x`\"12";
  setze("vps_control_secret", passwort);
  setze("telegram_token", "123:abc");
  setze("telegram_chat_id", "-100");
  {
    auto db = app().zustand().db.sperren();
    ASSERT_TRUE(
        (*db)->batch("INSERT INTO hl_accounts (id, name) VALUES ('a', 'Hauptkonto');"
                     "INSERT OR REPLACE INTO app_settings (key, value) VALUES ('language', 'fr')"));
  }
  setze(credential_store::account_key("hl_private_key", "a"), kSchluessel);
  setze(credential_store::account_key("hl_master_address", "a"), kMaster);
  setze(credential_store::account_key("hl_account_address", "a"), kKonto);

  // Prepare: progress, pin, markers.
  auto vorbereitet = rufe("server_vorbereiten");
  ASSERT_TRUE(vorbereitet.ok) << vorbereitet.wert.dump();
  EXPECT_EQ(vorbereitet.wert.back(), "FERTIG");
  auto pin = credential_store::get_credential("tls_pin_127.0.0.1_443");
  ASSERT_TRUE(pin && *pin);
  EXPECT_EQ(**pin, zertifikat_abdruck("etc/zelkor-certbot/live/zelkor/fullchain.pem"));
  EXPECT_EQ(wert("SELECT value FROM app_settings WHERE key = 'server_vorbereitet'"), "ja");
  EXPECT_EQ(wert("SELECT value FROM app_settings WHERE key = 'waechter_aktiv'"), "ja");

  // Set up, with strategy values.
  std::vector<double> werte{14, 2.5, 1, 10, 80, 27, 50, 0.5, 14, 20, 5, 0.1};
  json eingabe = {{"name", " BTC Bot "}, {"slug", " BTC1 "}, {"symbol", "btc"},  {"signalSymbol", "btcusdt"},
                  {"timeframe", "60"},   {"leverage", 5},    {"reservePct", 10}, {"maxUsdt", nullptr},
                  {"slPct", 2.5},        {"accountId", "a"}, {"cross", false},   {"dryRun", false},
                  {"testnet", false},    {"eingaben", werte}};
  auto neu = rufe("bot_einrichten", {{"eingabe", eingabe}});
  ASSERT_TRUE(neu.ok) << neu.wert.dump();
  EXPECT_EQ(neu.wert.dump(),
            R"({"bot_id":1,"name":"BTC Bot","base_url":"https://127.0.0.1/btc1","port":8100,"warnungen":[]})");
  EXPECT_EQ(boerse.gefragt(),
            (std::vector<std::string>{"meta", "userAbstraction", "clearinghouseState", "clearinghouseState@xyz"}));
  EXPECT_EQ(wert("SELECT signal_symbol || '|' || signal_timeframe || '|' || account_id FROM bot_instances"),
            "BTCUSDT|60|a");
  EXPECT_EQ(wert("SELECT group_concat(message, ' ') FROM activity_log WHERE category = 'bot'"),
            R"(t:{"k":"bot_added","p":{"name":"BTC Bot"}} )"
            R"(t:{"k":"bot_setup_ok","p":{"name":"BTC Bot","url":"https://127.0.0.1/btc1"}})");
  const std::string d = "opt/zelkor-bots/btc1/";
  EXPECT_EQ(lies(w() / (d + "strategie.json")),
            R"({"eingaben":[14.0,2.5,1.0,10.0,80.0,27.0,50.0,0.5,14.0,20.0,5.0,0.1],"zeitrahmen":"60"})"
            "\n");
  auto config = json::parse(lies(w() / (d + "config.json")));
  EXPECT_EQ(config["control_secret"], passwort);
  EXPECT_EQ(config["sprache"], "fr");
  EXPECT_EQ(config["private_key"], kSchluessel);

  // New strategy values for the same timeframe.
  werte[0] = 21;
  auto uebertragen = rufe("bot_strategie_uebertragen", {{"botId", 1}, {"eingaben", werte}, {"zeitrahmen", "60"}});
  ASSERT_TRUE(uebertragen.ok) << uebertragen.wert.dump();
  EXPECT_TRUE(lies(w() / (d + "strategie.json")).starts_with(R"({"eingaben":[21.0,)"));

  // Renewed keys: merged in place, the bot restarted.
  setze(credential_store::account_key("hl_private_key", "a"), kNeuerSchluessel);
  setze(credential_store::account_key("hl_master_address", "a"), test::feindliche_werte()[1]);
  auto gegeben = rufe("konto_an_bots", {{"accountId", "a"}});
  ASSERT_TRUE(gegeben.ok) << gegeben.wert.dump();
  EXPECT_EQ(gegeben.wert, json::array({"BTC Bot"}));
  auto nachher = json::parse(lies(w() / (d + "config.json")));
  EXPECT_EQ(nachher["private_key"], kNeuerSchluessel);
  EXPECT_EQ(nachher["master_address"], test::feindliche_werte()[1]);
  EXPECT_EQ(nachher["control_secret"], passwort) << "other keys stay";
  EXPECT_EQ(modus(d + "config.json"), 0600);
  EXPECT_NE(eigentuemer(d + "config.json"), 0u);
  EXPECT_THAT(aufrufe(), testing::Contains("systemctl restart zelkor-bot-btc1.service"));
  EXPECT_FALSE(fs::exists("/tmp/zelkor-boese"));
  // The push came back once the restarted bot answered: the next call reaches it.
  auto gleich = rufe("vps_bot_status", {{"botId", 1}});
  EXPECT_TRUE(gleich.ok) << gleich.wert.dump();

  // A push the server could not carry out is no success, and names the bot
  // that keeps the old key.
  const std::string gut = lies(w() / (d + "config.json"));
  std::ofstream(w() / (d + "config.json"), std::ios::trunc) << "[]";
  auto gescheitert = rufe("konto_an_bots", {{"accountId", "a"}});
  EXPECT_FALSE(gescheitert.ok);
  EXPECT_EQ(gescheitert.wert,
            "Übertragen gescheitert (Code 1). Mit dem bisherigen Schlüssel laufen weiter: BTC Bot. Übertragen an: —");
  std::ofstream(w() / (d + "config.json"), std::ios::trunc) << gut;

  // Update to new programs: the bot answers with them.
  programme.bot = "# bot 2\r\n";
  programme::Programme::installieren(programme);
  auto aktualisiert = rufe("bot_aktualisieren", {{"id", 1}});
  ASSERT_TRUE(aktualisiert.ok) << aktualisiert.wert.dump();
  EXPECT_EQ(aktualisiert.wert, json::array()) << "no warnings";
  EXPECT_EQ(lies(w() / (d + "bot.py")), "# bot 2\r\n");
  EXPECT_EQ(eigentuemer(d + "bot.py"), 0u);
  EXPECT_EQ(wert("SELECT message FROM activity_log WHERE message LIKE '%bot_updated%'"),
            R"(t:{"k":"bot_updated","p":{"name":"BTC Bot"}})");

  // Removal: refused with an open or an unreadable position, done without.
  std::ofstream(w() / (d + "status.json")) << R"({"position": "LONG"})";
  auto offen = rufe("bot_entfernen", {{"id", 1}});
  EXPECT_EQ(offen.wert,
            "„BTC Bot“ hat noch eine offene Position. Bitte zuerst im Tab „Bots“ mit „⏹ Stop“ schließen, dann "
            "entfernen. Auf dem Server hat sich nichts geändert.");
  std::ofstream(w() / (d + "status.json")) << "{kaputt";
  auto unlesbar = rufe("bot_entfernen", {{"id", 1}});
  EXPECT_TRUE(unlesbar.wert.get<std::string>().starts_with("Von „BTC Bot“ ist nicht zu lesen")) << unlesbar.wert;
  EXPECT_TRUE(eingeschaltet("zelkor-bot-btc1.service"));
  EXPECT_EQ(wert("SELECT COUNT(*) FROM bot_instances"), "1");

  std::ofstream(w() / (d + "status.json")) << R"({"position": "KEIN TRADE"})";
  auto weg = rufe("bot_entfernen", {{"id", 1}});
  ASSERT_TRUE(weg.ok) << weg.wert.dump();
  EXPECT_EQ(weg.wert, true);
  EXPECT_FALSE(fs::exists(w() / "opt/zelkor-bots/btc1"));
  EXPECT_FALSE(fs::exists(w() / "etc/systemd/system/zelkor-bot-btc1.service"));
  EXPECT_FALSE(fs::exists(w() / "etc/nginx/zelkor-bots.d/btc1.conf"));
  EXPECT_EQ(wert("SELECT COUNT(*) FROM bot_instances"), "0");
  EXPECT_TRUE(nginx_ok());
  EXPECT_EQ(reste(), std::vector<std::string>{});
}

}  // namespace

namespace {

// The account of the main road, with keys, and the setup form for it.
class HauptwegKonto : public Hauptweg {
 protected:
  void SetUp() override {
    Hauptweg::SetUp();
    if (IsSkipped()) return;
    setze("vps_control_secret", "geheim-passwort-12");
    {
      auto db = app().zustand().db.sperren();
      ASSERT_TRUE((*db)->batch("INSERT INTO hl_accounts (id, name) VALUES ('a', 'Hauptkonto')"));
    }
    setze(credential_store::account_key("hl_private_key", "a"), kSchluessel);
    setze(credential_store::account_key("hl_master_address", "a"), kMaster);
    setze(credential_store::account_key("hl_account_address", "a"), kKonto);
  }
  static json formular(const std::string& kennung) {
    return {{"name", "Bot " + kennung}, {"slug", kennung},  {"symbol", "BTC"},  {"signalSymbol", "BTCUSDT"},
            {"timeframe", "60"},        {"leverage", 5},    {"reservePct", 10}, {"maxUsdt", nullptr},
            {"slPct", nullptr},         {"accountId", "a"}, {"cross", false},   {"dryRun", false},
            {"testnet", false}};
  }
};

TEST_F(HauptwegKonto, EinBotAufDemServerOhneZeileBelegtSeinKonto) {
  auto vorbereitet = rufe("server_vorbereiten");
  ASSERT_TRUE(vorbereitet.ok) << vorbereitet.wert.dump();
  // What an interrupted setup leaves: a bot on the server the app does not list,
  // on the same sub-account (address in other letter case), another coin.
  auto e = test::einstellung("eth1", 8105);
  e.symbol = "ETH";
  const std::string gross = "0x" + std::string(40, 'C');
  bot_vorlage::BotZugang z{"", "pw", kSchluessel, kMaster, gross, "", "", "", "", "", "", ""};
  auto config = bot_vorlage::config_json(e, z);
  ASSERT_TRUE(config);
  fs::create_directories(w() / "opt/zelkor-bots/eth1");
  std::ofstream(w() / "opt/zelkor-bots/eth1/config.json") << *config;
  // A bot folder with a broken configuration is listed without account.
  fs::create_directories(w() / "opt/zelkor-bots/kaputt");
  std::ofstream(w() / "opt/zelkor-bots/kaputt/config.json") << "[";

  auto umfrage = laufen(std::string(programme::kBotUmfrage));
  ASSERT_TRUE(umfrage) << umfrage.error();
  EXPECT_EQ(be::server_bots(umfrage->stdout),
            (std::vector<be::ServerBot>{{"eth1", "hyperliquid", "0x" + std::string(40, 'C'), "ETH"},
                                        {"kaputt", "-", "-", "-"}}))
      << umfrage->stdout;

  auto r = rufe("bot_einrichten", {{"eingabe", formular("btc1")}});
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(
      r.wert.get<std::string>().starts_with("Auf dem Server handelt schon der Bot „eth1“ (ETH) mit dem "
                                            "Unterkonto des Kontos „Hauptkonto“"))
      << r.wert;
  EXPECT_FALSE(fs::exists(w() / "opt/zelkor-bots/btc1"));
  EXPECT_EQ(wert("SELECT COUNT(*) FROM bot_instances"), "0");

  // Gone from the server, the account is free again.
  fs::remove_all(w() / "opt/zelkor-bots/eth1");
  auto neu = rufe("bot_einrichten", {{"eingabe", formular("btc1")}});
  EXPECT_TRUE(neu.ok) << neu.wert.dump();
}

}  // namespace

namespace {

// Cuts the connection of the script that runs on the test server once
// `wann` holds: the remote bash and its sshd session are killed, as when the
// line drops and the server ends the session. Only processes in this test's
// own network namespace are touched.
class Abriss {
 public:
  explicit Abriss(
      std::function<bool()> wann, std::function<void()> danach = [] {})
      : faden_([this, wann = std::move(wann), danach = std::move(danach)] {
          auto bis = std::chrono::steady_clock::now() + std::chrono::seconds(150);
          while (!wann()) {
            if (std::chrono::steady_clock::now() > bis) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
          }
          geschnitten_ = schneiden();
          danach();
        }) {}
  ~Abriss() {
    if (faden_.joinable()) faden_.join();
  }
  bool geschnitten() {
    if (faden_.joinable()) faden_.join();
    return geschnitten_;
  }

 private:
  static std::string lies(const fs::path& p) {
    std::ifstream ein(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(ein)), {});
  }
  static bool schneiden() {
    std::error_code ec;
    const auto netz = fs::read_symlink("/proc/self/ns/net", ec);
    bool getroffen = false;
    for (auto& e : fs::directory_iterator("/proc", ec)) {
      auto name = e.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::error_code f;
      if (fs::read_symlink(e.path() / "ns/net", f) != netz || f) continue;
      if (lies(e.path() / "cmdline") != std::string("bash\0-s\0", 8)) continue;
      auto stat = lies(e.path() / "stat");
      auto nach = stat.rfind(')');
      if (nach == std::string::npos) continue;
      int eltern = 0;
      std::sscanf(stat.c_str() + nach + 2, "%*c %d", &eltern);
      ::kill(std::stoi(name), SIGKILL);
      if (eltern > 1) ::kill(eltern, SIGKILL);
      getroffen = true;
    }
    return getroffen;
  }
  bool geschnitten_ = false;
  std::thread faden_;
};

TEST_F(HauptwegKonto, EineAbgebrocheneEinrichtungWirdEingetragenOderZurueckgenommen) {
  auto vorbereitet = rufe("server_vorbereiten");
  ASSERT_TRUE(vorbereitet.ok) << vorbereitet.wert.dump();
  const fs::path aktiv = s->server->zustand() / "systemd/active";
  auto laeuft_an = [&](std::string k) {
    return [&, k] { return fs::exists(aktiv / ("zelkor-bot-" + k + ".service")); };
  };

  // Cut once the service started: the look finds it whole and answering, the
  // app lists it and says so.
  {
    Abriss abriss(laeuft_an("btc1"));
    auto r = rufe("bot_einrichten", {{"eingabe", formular("btc1")}});
    ASSERT_TRUE(abriss.geschnitten());
    ASSERT_TRUE(r.ok) << r.wert.dump();
    EXPECT_EQ(r.wert["base_url"], "https://127.0.0.1/btc1");
    EXPECT_EQ(r.wert["warnungen"][0],
              "Die Verbindung zu 127.0.0.1 riss während der Einrichtung ab. Ein Blick danach fand den Bot vollständig "
              "eingerichtet und laufend; er steht jetzt in der Liste.");
    EXPECT_EQ(wert("SELECT name || '|' || account_id FROM bot_instances"), "Bot btc1|a");
    EXPECT_TRUE(eingeschaltet("zelkor-bot-btc1.service"));
    auto status = rufe("vps_bot_status", {{"botId", r.wert["bot_id"]}});
    EXPECT_TRUE(status.ok) << status.wert.dump();
  }

  // Cut while a service that never answers starts: the look finds a part of
  // the bot, the app takes it back.
  {
    auto weg = rufe("bot_entfernen", {{"id", 1}});
    ASSERT_TRUE(weg.ok) << weg.wert.dump();
    auto kaputt = programme;
    kaputt.webhook = "raise SystemExit('Fehler beim Laden der Einstellungen')\r\n";
    programme::Programme::installieren(kaputt);
    Abriss abriss(laeuft_an("eth2"));
    auto r = rufe("bot_einrichten", {{"eingabe", formular("eth2")}});
    ASSERT_TRUE(abriss.geschnitten());
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.wert,
              "Die Verbindung zu 127.0.0.1 riss während der Einrichtung ab. Ein Blick danach fand den Bot „eth2“ nur "
              "zum Teil eingerichtet; die App hat ihn wieder vom Server entfernt. Bitte noch einmal einrichten.");
    EXPECT_FALSE(fs::exists(w() / "opt/zelkor-bots/eth2"));
    EXPECT_FALSE(fs::exists(w() / "etc/systemd/system/zelkor-bot-eth2.service"));
    EXPECT_FALSE(fs::exists(w() / "etc/nginx/zelkor-bots.d/eth2.conf"));
    EXPECT_FALSE(eingeschaltet("zelkor-bot-eth2.service"));
    EXPECT_EQ(wert("SELECT COUNT(*) FROM bot_instances"), "0");
    EXPECT_TRUE(nginx_ok());
  }

  // Cut, and the server gone for the look as well: the outcome is unknown.
  {
    Abriss abriss(laeuft_an("sol3"), [&] { s->server->stoppen(); });
    auto r = rufe("bot_einrichten", {{"eingabe", formular("sol3")}});
    ASSERT_TRUE(abriss.geschnitten());
    EXPECT_FALSE(r.ok);
    auto text = r.wert.get<std::string>();
    // The server ends while the look may already be under way: it fails at
    // once, or it sees the half bot and its removal fails. Either way the
    // outcome is said to be unknown. How ssh words the refusal depends on how
    // far sshd got in ending.
    const bool blick_scheitert =
        text.starts_with(
            "Die Verbindung zu 127.0.0.1 riss während der Einrichtung ab. Auch ein Blick danach auf den "
            "Server gelang nicht (") &&
        text.ends_with(
            "). Ob der Bot „sol3“ dort angelegt ist und womöglich schon handelt, ist unbekannt. Bitte "
            "„Verbindung prüfen“ und dann mit derselben Kennung noch einmal einrichten: Gibt es ihn schon, "
            "sagt die App das.");
    const bool entfernen_scheitert =
        text.starts_with(
            "Die Verbindung zu 127.0.0.1 riss während der Einrichtung ab. Ein Blick danach fand den Bot "
            "„sol3“ nur zum Teil eingerichtet; ihn wieder zu entfernen gelang nicht (") &&
        text.ends_with(
            "). Ob er auf dem Server noch läuft, ist unbekannt. Bitte „Verbindung prüfen“ und dann mit "
            "derselben Kennung noch einmal einrichten: Gibt es ihn noch, sagt die App das.");
    EXPECT_TRUE(blick_scheitert || entfernen_scheitert) << text;
    EXPECT_EQ(wert("SELECT COUNT(*) FROM bot_instances"), "0");
  }
}

}  // namespace

namespace {

TEST_F(HauptwegKonto, EinBotNurAufDemServerWirdUebernommenOderEntfernt) {
  auto vorbereitet = rufe("server_vorbereiten");
  ASSERT_TRUE(vorbereitet.ok) << vorbereitet.wert.dump();
  // Two bots as a broken-off setup leaves them: whole and running, no row.
  // eth1 trades with the account's sub-account (its address in other letter
  // case), on the 15-minute signal of ETHUSDT.
  for (auto [k, port] : {std::pair{"eth1", 8120}, std::pair{"sol2", 8121}}) {
    auto e = test::einstellung(k, static_cast<std::uint16_t>(port));
    std::string config = test::konfiguration(e, "geheim-passwort-12");
    if (e.slug == "eth1") {
      e.signal_symbol = "ETHUSDT";
      e.expected_timeframe = "15";
      const std::string gross = "0x" + std::string(40, 'C');
      bot_vorlage::BotZugang z{"", "geheim-passwort-12", kSchluessel, kMaster, gross, "", "", "", "", "", "", ""};
      config = bot_vorlage::config_json(e, z).value_or("");
    }
    auto r = laufen(programme::einrichtungs_skript(e, config, "127.0.0.1", programme));
    ASSERT_TRUE(r && r->code == 0) << (r ? r->stdout : r.error());
  }

  auto fehlt = rufe("bot_uebernehmen", {{"kennung", "xrp9"}, {"name", "XRP"}});
  EXPECT_EQ(fehlt.wert,
            "Einen vollständig eingerichteten Bot „xrp9“ gibt es auf dem Server nicht; die App nimmt ihn "
            "nicht in die Liste.");
  auto neu = rufe("bot_uebernehmen", {{"kennung", " ETH1 "}, {"name", " ETH Bot "}});
  ASSERT_TRUE(neu.ok) << neu.wert.dump();
  EXPECT_EQ(wert("SELECT name || '|' || base_url FROM bot_instances WHERE id = " + neu.wert.dump()),
            "ETH Bot|https://127.0.0.1/eth1");
  // Bound as a bot the app set up: its account's renewed keys reach it.
  EXPECT_EQ(wert("SELECT signal_symbol || '|' || signal_timeframe || '|' || account_id FROM bot_instances WHERE id = " +
                 neu.wert.dump()),
            "ETHUSDT|15|a");
  setze(credential_store::account_key("hl_private_key", "a"), kNeuerSchluessel);
  auto gegeben = rufe("konto_an_bots", {{"accountId", "a"}});
  EXPECT_TRUE(gegeben.ok) << gegeben.wert.dump();
  EXPECT_EQ(gegeben.wert, json::array({"ETH Bot"}));
  EXPECT_EQ(json::parse(lies(w() / "opt/zelkor-bots/eth1/config.json"))["private_key"], kNeuerSchluessel);
  EXPECT_EQ(rufe("bot_uebernehmen", {{"kennung", "eth1"}, {"name", "x"}}).wert,
            "„eth1“ steht schon als „ETH Bot“ in der Liste.");
  EXPECT_EQ(rufe("bot_vom_server_entfernen", {{"kennung", "eth1"}}).wert,
            "„eth1“ steht als „ETH Bot“ in der Liste; bitte dort entfernen.");
  EXPECT_TRUE(eingeschaltet("zelkor-bot-eth1.service"));

  // Off the server, never with an open position.
  std::ofstream(w() / "opt/zelkor-bots/sol2/status.json") << R"({"position": "SHORT"})";
  auto offen = rufe("bot_vom_server_entfernen", {{"kennung", "sol2"}});
  EXPECT_FALSE(offen.ok);
  EXPECT_TRUE(offen.wert.get<std::string>().starts_with("„sol2“ hat noch eine offene Position")) << offen.wert;
  EXPECT_TRUE(eingeschaltet("zelkor-bot-sol2.service"));
  std::ofstream(w() / "opt/zelkor-bots/sol2/status.json", std::ios::trunc) << R"({"position": "KEIN TRADE"})";
  auto weg = rufe("bot_vom_server_entfernen", {{"kennung", "sol2"}});
  ASSERT_TRUE(weg.ok) << weg.wert.dump();
  // The activity log tells of both, as of a removal from the list.
  nlohmann::ordered_json gescheitert;
  gescheitert["name"] = "sol2";
  gescheitert["error"] = offen.wert;
  EXPECT_EQ(
      wert("SELECT group_concat(message, ' ') FROM activity_log WHERE message LIKE '%bot_remove%'"),
      R"(t:{"k":"bot_remove_failed","p":)" + gescheitert.dump() + R"(} t:{"k":"bot_removed","p":{"name":"sol2"}})");
  EXPECT_FALSE(fs::exists(w() / "opt/zelkor-bots/sol2"));
  EXPECT_FALSE(fs::exists(w() / "etc/systemd/system/zelkor-bot-sol2.service"));
  EXPECT_FALSE(fs::exists(w() / "etc/nginx/zelkor-bots.d/sol2.conf"));
  EXPECT_FALSE(eingeschaltet("zelkor-bot-sol2.service"));
  EXPECT_TRUE(nginx_ok());
  EXPECT_EQ(wert("SELECT COUNT(*) FROM bot_instances"), "1");
}

}  // namespace

namespace {

// A bot of the account whose folder lost its configuration has no key to
// keep: the push goes on for the others and succeeds.
TEST_F(HauptwegKonto, EinBotOhneKonfigurationHaeltDieUebertragungNichtAuf) {
  auto vorbereitet = rufe("server_vorbereiten");
  ASSERT_TRUE(vorbereitet.ok) << vorbereitet.wert.dump();
  for (auto [k, port] : {std::pair{"btc1", 8120}, std::pair{"eth1", 8121}}) {
    auto e = test::einstellung(k, static_cast<std::uint16_t>(port));
    auto r =
        laufen(programme::einrichtungs_skript(e, test::konfiguration(e, "geheim-passwort-12"), "127.0.0.1", programme));
    ASSERT_TRUE(r && r->code == 0) << (r ? r->stdout : r.error());
  }
  {
    auto db = app().zustand().db.sperren();
    ASSERT_TRUE(
        (*db)->batch("INSERT INTO bot_instances (name, base_url, account_id) VALUES "
                     "('BTC Bot', 'https://127.0.0.1/btc1', 'a'), ('ETH Bot', 'https://127.0.0.1/eth1', 'a')"));
  }
  fs::remove(w() / "opt/zelkor-bots/eth1/config.json");

  auto gegeben = rufe("konto_an_bots", {{"accountId", "a"}});
  ASSERT_TRUE(gegeben.ok) << gegeben.wert.dump();
  EXPECT_EQ(gegeben.wert, json::array({"BTC Bot"}));
  EXPECT_EQ(json::parse(lies(w() / "opt/zelkor-bots/btc1/config.json"))["private_key"], kSchluessel);
  EXPECT_THAT(aufrufe(), testing::Not(testing::Contains("systemctl restart zelkor-bot-eth1.service")));
  EXPECT_EQ(wert("SELECT message FROM activity_log WHERE message LIKE '%key_sent_to_bots%'"),
            R"(t:{"k":"key_sent_to_bots","p":{"bots":["BTC Bot"]}})");

  // When another bot does fail, the one without configuration is named as
  // gone, not among those on the old key.
  std::ofstream(w() / "opt/zelkor-bots/btc1/config.json", std::ios::trunc) << "[]";
  auto gescheitert = rufe("konto_an_bots", {{"accountId", "a"}});
  EXPECT_FALSE(gescheitert.ok);
  EXPECT_EQ(gescheitert.wert,
            "Übertragen gescheitert (Code 1). Mit dem bisherigen Schlüssel laufen weiter: BTC Bot. Übertragen an: —. "
            "Nicht mehr auf dem Server: ETH Bot");
}

}  // namespace

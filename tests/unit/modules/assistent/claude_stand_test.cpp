#include "modules/assistent/claude_stand.hpp"

#include <asio/co_spawn.hpp>

#include <array>
#include <functional>
#include <future>

#include "config/settings.hpp"
#include "hilfen.hpp"
#include "modules/assistent/claude.hpp"
#include "modules/konten/bot_expiry.hpp"
#include "schluesselbund_hilfe.hpp"

namespace {

using befehle::json;
using claude_stand::Merker;
using test::rufe;

bool config_schreiben(db::Verbindung& v, const char* wert) {
  auto st = v.bereite("INSERT OR REPLACE INTO app_settings (key, value) VALUES ('m', ?1)");
  return st && st->binde(1, wert).ausfuehren().has_value();
}

TEST(Merker, NurJaUndNeinZaehlen) {
  test::TestApp t;
  auto& v = t.ohne_sperre();
  struct Fall {
    const char* gespeichert;
    Merker gelesen;
  } faelle[] = {{"ja", true},          {"nein", false},        {"Ja", std::nullopt},
                {" ja", std::nullopt}, {"true", std::nullopt}, {"", std::nullopt}};
  for (auto& f : faelle) {
    ASSERT_TRUE(config_schreiben(v, f.gespeichert));
    EXPECT_EQ(claude_stand::merker(v, "m"), f.gelesen) << f.gespeichert;
  }
  EXPECT_EQ(claude_stand::merker(v, "fehlt"), std::nullopt);
}

TEST(Merker, SetzeSchreibtDenLeerenTextFuerNichts) {
  test::TestApp t;
  auto& v = t.ohne_sperre();
  claude_stand::setze(v, "server_ipv4", true);
  EXPECT_EQ(test::wert(v, "SELECT value FROM app_settings WHERE key = 'server_ipv4'"), "ja");
  claude_stand::setze(v, "server_ipv4", false);
  EXPECT_EQ(test::wert(v, "SELECT value FROM app_settings WHERE key = 'server_ipv4'"), "nein");
  claude_stand::setze(v, "server_ipv4", std::nullopt);
  EXPECT_EQ(test::wert(v, "SELECT value FROM app_settings WHERE key = 'server_ipv4'"), "");
  EXPECT_EQ(test::wert(v, "SELECT COUNT(*) FROM app_settings WHERE key = 'server_ipv4'"), "1");
  // A failing statement is dropped silently.
  ASSERT_TRUE(v.batch("DROP TABLE app_settings"));
  claude_stand::setze(v, "server_ipv4", true);
  EXPECT_EQ(claude_stand::merker(v, "server_ipv4"), std::nullopt);
}

TEST(Merker, MerkeServerUndAppNehmenDieSperre) {
  test::TestApp t;
  claude_stand::merke_server(t.app, true, false);
  claude_stand::merke_app(t.app, "waechter_aktiv", true);
  auto& v = t.ohne_sperre();
  EXPECT_EQ(claude_stand::merker(v, "server_verbunden"), true);
  EXPECT_EQ(claude_stand::merker(v, "server_vorbereitet"), false);
  EXPECT_EQ(claude_stand::merker(v, "waechter_aktiv"), true);

  t.app.zustand().db.vergiften();
  claude_stand::merke_server(t.app, false, std::nullopt);
  claude_stand::merke_app(t.app, "waechter_aktiv", false);
  EXPECT_EQ(claude_stand::merker(v, "server_verbunden"), true);
  EXPECT_EQ(claude_stand::merker(v, "waechter_aktiv"), true);
}

// --- Next bot and asset texts ------------------------------------------------------

using claude_stand::BotLage;
using claude_stand::KontoLage;
using Bericht = std::optional<std::pair<std::string, std::string>>;

TEST(AssetTexte, MarktTextUndMuenze) {
  struct {
    const char *coin, *tf, *text;
  } markt[] = {{"BTCUSDT", "240", "BTCUSDT · 4h"},
               {"ETH", "15", "ETH · 15m"},
               {"SOL", "1D", "SOL · 1D"},
               {"BTC", "1440", "BTC · 24h"},
               {"BTC", "   ", "BTC"},
               {"BTC", "0", "BTC · 0m"},
               {"BTC", "90", "BTC · 90m"},
               {"BTC", "+60", "BTC · 1h"},
               {"BTC", "-60", "BTC · -60"},
               {"BTC", "+", "BTC · +"},
               {"BTC", " 60 ", "BTC · 1h"},
               {"BTC", "99999999999", "BTC · 99999999999"}};
  for (auto& f : markt) EXPECT_EQ(claude_stand::asset_text(f.coin, f.tf), f.text) << f.tf;

  struct {
    const char *symbol, *coin;
  } muenzen[] = {{"BINANCE:BTCUSDT.P", "BTC"},
                 {"ethusd", "eth"},
                 {"SOLPERP", "SOL"},
                 {"USDT", "USDT"},
                 {"USD", "USD"},
                 {"XUSD", "X"},
                 {" bybit: ethusdc.p ", "eth"},
                 {"ÄTHUSDT", "ÄTHUSDT"},
                 {"BTC.P.P", "BTC"},
                 {"PEPEUSDT", "PEPE"}};
  for (auto& f : muenzen) EXPECT_EQ(claude_stand::coin_aus(f.symbol), f.coin) << f.symbol;
}

TEST(AssetTexte, AssetDesLetztenBerichts) {
  test::TestApp t;
  auto& v = t.ohne_sperre();
  struct {
    const char* bericht;  // nullptr: no setting
    Bericht erwartet;
  } faelle[] = {
      {nullptr, std::nullopt},
      {"kein json", std::nullopt},
      {R"({"bericht":{"symbol":"BINANCE:BTCUSDT.P","timeframe":"4h"}})", std::pair{"BTCUSDT", "240"}},
      {R"({"bericht":{"symbol":"  "},"results":{"summary":{"asset":"ETHUSDT","timeframe":"15"}}})",
       std::pair{"ETHUSDT", "15"}},
      {R"({"bericht":{"symbol":"BYBIT:ethusdt.P.P","timeframe":"2H"}})", std::pair{"ETHUSDT", "120"}},
      {R"({"bericht":{"symbol":"x","timeframe":"45m"}})", std::pair{"X", "45"}},
      {R"({"bericht":{"symbol":"x","timeframe":"1d"}})", std::pair{"X", "1D"}},
      {R"({"bericht":{"symbol":"x","timeframe":"1w"}})", std::pair{"X", "1W"}},
      {R"({"bericht":{"symbol":"x","timeframe":"D"}})", std::pair{"X", "D"}},
      {R"({"bericht":{"symbol":"x","timeframe":"abc"}})", std::pair{"X", "abc"}},
      {R"({"bericht":{"symbol":"x","timeframe":"99999999999"}})", std::pair{"X", "99999999999"}},
      // Hours whose minutes would not fit keep the raw text.
      {R"({"bericht":{"symbol":"x","timeframe":"4294967295h"}})", std::pair{"X", "4294967295h"}},
      {R"({"bericht":{"symbol":"straße"}})", std::pair{"STRASSE", ""}},
      {R"({"bericht":{"timeframe":"1h"}})", std::nullopt},
  };
  for (auto& f : faelle) {
    ASSERT_TRUE(v.batch("DELETE FROM app_settings WHERE key = 'optuna_last_report'"));
    if (f.bericht) {
      auto st = v.bereite("INSERT INTO app_settings (key, value) VALUES ('optuna_last_report', ?1)");
      ASSERT_TRUE(st && st->binde(1, f.bericht).ausfuehren());
    }
    EXPECT_EQ(claude_stand::bericht_asset(v), f.erwartet) << (f.bericht ? f.bericht : "-");
  }
}

BotLage lage(std::int64_t id, std::optional<std::string> sym, std::optional<std::string> tf, bool gestartet,
             bool alarme) {
  return BotLage{id, std::move(sym), std::move(tf), gestartet, alarme};
}

TEST(NaechsterBot, Zweige) {
  const KontoLage keins{}, ohne_datum{1, 0, 1, 0}, frei{2, 1, 0, 0}, gebunden{1, 0, 0, 0}, halb{1, 0, 0, 1};
  EXPECT_EQ(claude_stand::konto_code(keins), "kein_konto");
  EXPECT_EQ(claude_stand::konto_code(ohne_datum), "datum");
  EXPECT_EQ(claude_stand::konto_code(frei), std::nullopt);
  EXPECT_EQ(claude_stand::konto_code(gebunden), "kein_freies");
  EXPECT_EQ(claude_stand::konto_code(halb), "unvollstaendig");

  const Bericht btc = std::pair{"BTCUSDT", "240"};
  struct Fall {
    const char* name;
    Bericht bericht;
    std::vector<BotLage> bots;
    KontoLage konten;
    // asset, lage, quelle, konto_fehlt, strategie, bot, gestartet, alarm
    std::optional<std::string> asset;
    std::string lage, quelle;
    std::optional<std::string> konto;
    bool s, b, g, a;
  } faelle[] = {
      {"nichts", std::nullopt, {}, ohne_datum, std::nullopt, "erster", "", "datum", false, false, false, false},
      {"bericht ohne bots",
       btc,
       {},
       frei,
       "BTCUSDT · 4h",
       "erster",
       "bericht",
       std::nullopt,
       true,
       false,
       false,
       false},
      {"bericht für neues asset",
       btc,
       {lage(1, "ETHUSDT", "60", true, true)},
       keins,
       "BTCUSDT · 4h",
       "weiterer",
       "bericht",
       "kein_konto",
       true,
       false,
       false,
       false},
      {"passender bot in arbeit",
       btc,
       {lage(3, " btcusdt ", "240", true, false)},
       keins,
       "BTCUSDT · 4h",
       "in_arbeit",
       "bericht",
       std::nullopt,
       true,
       true,
       true,
       false},
      {"anderer zeitrahmen passt nicht",
       btc,
       {lage(3, "BTCUSDT", "60", true, true)},
       keins,
       "BTCUSDT · 4h",
       "weiterer",
       "bericht",
       "kein_konto",
       true,
       false,
       false,
       false},
      {"bot ohne zeitrahmen passt",
       btc,
       {lage(3, "BTCUSDT", std::nullopt, false, false)},
       keins,
       "BTCUSDT · 4h",
       "in_arbeit",
       "bericht",
       std::nullopt,
       true,
       true,
       false,
       false},
      {"passender fertig, anderer offen",
       btc,
       {lage(2, "BTCUSDT", "240", true, true), lage(5, "SOLUSDT", "15", true, false)},
       keins,
       "SOLUSDT · 15m",
       "in_arbeit",
       "bot",
       std::nullopt,
       true,
       true,
       true,
       false},
      {"passender fertig, alle fertig",
       btc,
       {lage(2, "BTCUSDT", "240", true, true)},
       keins,
       "BTCUSDT · 4h",
       "fertig",
       "bot",
       std::nullopt,
       true,
       true,
       true,
       true},
      {"ohne bericht, offener bot ohne symbol",
       std::nullopt,
       {lage(4, std::nullopt, std::nullopt, false, false)},
       keins,
       std::nullopt,
       "in_arbeit",
       "bot",
       std::nullopt,
       true,
       true,
       false,
       false},
      {"ohne bericht, alle fertig",
       std::nullopt,
       {lage(1, "ETHUSDT", "60", true, true), lage(9, "SOLUSDT", "1D", true, true)},
       keins,
       "SOLUSDT · 1D",
       "fertig",
       "bot",
       std::nullopt,
       true,
       true,
       true,
       true},
  };
  for (auto& f : faelle) {
    auto n = claude_stand::naechster_bot(f.bericht, f.bots, f.konten);
    EXPECT_EQ(n.asset, f.asset) << f.name;
    EXPECT_EQ(n.lage, f.lage) << f.name;
    EXPECT_EQ(n.quelle, f.quelle) << f.name;
    EXPECT_EQ(n.konto_fehlt, f.konto) << f.name;
    EXPECT_EQ((std::array{n.strategie, n.bot, n.gestartet, n.alarm}), (std::array{f.s, f.b, f.g, f.a})) << f.name;
  }
  EXPECT_EQ(claude_stand::alarm_merker(7, " long "), "alarm_7_LONG");
}

// --- The setup path and the digest ------------------------------------------------

// A snapshot in which every step is done.
claude_stand::Stand alles_erledigt() {
  claude_stand::Stand s;
  s.sprache = "de";
  s.claude = s.telegram = s.server_adresse = s.bot_adresse = s.steuer_passwort = s.panel = true;
  s.server_verbunden = s.server_vorbereitet = s.server_ipv4 = s.waechter_aktiv = s.engine_bereit = true;
  s.naechster = {"BTCUSDT · 4h", "fertig", "bot", std::nullopt, true, true, true, true};
  return s;
}

std::vector<std::optional<std::string>> codes(const claude_stand::Stand& s) {
  std::vector<std::optional<std::string>> r;
  for (const auto& x : claude_stand::schritte(s)) r.push_back(x.fehlt);
  return r;
}

TEST(Einrichtungsweg, SchritteUndIhreCodes) {
  using C = std::optional<std::string>;
  const auto ids = [] {
    std::vector<std::string> r;
    for (const auto& x : claude_stand::schritte(alles_erledigt())) r.push_back(x.id);
    return r;
  }();
  EXPECT_EQ(ids, (std::vector<std::string>{"claude", "suche", "server", "geheimnisse", "telegram", "panel", "strategie",
                                           "konto", "bot", "start", "waechter", "alarm"}));
  struct Fall {
    const char* was;
    std::function<void(claude_stand::Stand&)> aendern;
    std::size_t schritt;  // 1-based
    C code;
  } faelle[] = {
      {"claude", [](auto& s) { s.claude = false; }, 1, "claude"},
      {"scan ungeprüft", [](auto& s) { s.engine_bereit.reset(); }, 2, "ungeprueft"},
      {"scan nein", [](auto& s) { s.engine_bereit = false; }, 2, "python"},
      {"keine adresse",
       [](auto& s) {
         s.server_adresse = false;
         s.server_verbunden = false;
       },
       3, "adresse"},
      {"nicht verbunden", [](auto& s) { s.server_verbunden.reset(); }, 3, "verbindung"},
      {"ipv4 ungeprüft", [](auto& s) { s.server_ipv4.reset(); }, 3, "verbindung"},
      {"ohne ipv4", [](auto& s) { s.server_ipv4 = false; }, 3, "ipv4"},
      {"nicht vorbereitet", [](auto& s) { s.server_vorbereitet.reset(); }, 3, "vorbereiten"},
      {"keine bot-adresse",
       [](auto& s) {
         s.bot_adresse = false;
         s.steuer_passwort = false;
       },
       4, "adresse"},
      {"kein passwort", [](auto& s) { s.steuer_passwort = false; }, 4, "control"},
      {"telegram", [](auto& s) { s.telegram = false; }, 5, "telegram"},
      {"panel", [](auto& s) { s.panel = false; }, 6, "panel"},
      {"bericht", [](auto& s) { s.naechster.strategie = false; }, 7, "bericht"},
      {"konto", [](auto& s) { s.naechster.konto_fehlt = "kein_freies"; }, 8, "kein_freies"},
      {"bot", [](auto& s) { s.naechster.bot = false; }, 9, "bot"},
      {"start", [](auto& s) { s.naechster.gestartet = false; }, 10, "start"},
      {"wächter ohne bot", [](auto& s) { s.naechster.bot = false; }, 11, "bot"},
      {"wächter aus", [](auto& s) { s.waechter_aktiv = false; }, 11, "fehlt"},
      {"wächter ungeprüft", [](auto& s) { s.waechter_aktiv.reset(); }, 11, "ungeprueft"},
      {"alarm", [](auto& s) { s.naechster.alarm = false; }, 12, "alarm"},
  };
  for (auto& f : faelle) {
    auto s = alles_erledigt();
    f.aendern(s);
    auto alle = claude_stand::schritte(s);
    EXPECT_EQ(alle[f.schritt - 1].fehlt, f.code) << f.was;
    EXPECT_FALSE(alle[f.schritt - 1].erledigt) << f.was;
  }
  // Only the server's host stored: step 3 can be done while step 4 still lacks the bot address.
  auto s = alles_erledigt();
  s.bot_adresse = false;
  EXPECT_EQ(codes(s)[2], std::nullopt);
  EXPECT_EQ(codes(s)[3], "adresse");

  nlohmann::ordered_json j = claude_stand::schritte(alles_erledigt())[5];
  EXPECT_EQ(j.dump(),
            R"({"nr":6,"id":"panel","erledigt":true,"fehlt":null,"empfohlen":true,"teil":"einmal","ruhend":false})");
  EXPECT_EQ(claude_stand::schritt_name("waechter"), "Überwachung");
  EXPECT_EQ(claude_stand::schritt_name("tradingview"), "");
  EXPECT_EQ(claude_stand::schritt_name(""), "");
}

std::vector<std::string> zeilen(const std::string& text) {
  std::vector<std::string> r;
  std::size_t a = 0;
  for (;;) {
    auto e = text.find('\n', a);
    r.push_back(text.substr(a, e - a));
    if (e == std::string::npos) break;
    a = e + 1;
  }
  return r;
}

TEST(Zusammenfassung, NeunzehnZeilen) {
  claude_stand::Stand frisch;
  frisch.sprache = "de";
  frisch.naechster.konto_fehlt = "kein_konto";
  auto z = zeilen(claude_stand::text(frisch));
  ASSERT_EQ(z.size(), 19u);
  EXPECT_EQ(z[0], "- Betriebssystem: Linux");
  EXPECT_EQ(z[1], "- App-Sprache: de");
  EXPECT_EQ(z[3], "- Hyperliquid-Konten im Setup: 0 (davon vollständig 3/3: 0)");
  EXPECT_EQ(z[7], "- Server zuletzt erreichbar: noch nie geprüft");
  EXPECT_EQ(z[13], "- Server hat eine öffentliche IPv4-Adresse: noch nie geprüft");
  EXPECT_EQ(z[16], "- Einmal einrichten (Schritte 1–6), erledigt: 0 von 6");
  EXPECT_EQ(z[17], "- Nächster Bot (Schritte 7–12): erster Bot; erledigt 0 von 6");
  EXPECT_EQ(z[18], "- Nächster offener Schritt in der Übersicht: 1 — Claude verbinden");

  auto fertig = alles_erledigt();
  fertig.konten = 2;
  fertig.konten_vollstaendig = 1;
  fertig.bots_aktiv = 3;
  fertig.bots_mit_signal = 2;
  fertig.server_ipv4 = false;
  z = zeilen(claude_stand::text(fertig));
  EXPECT_EQ(z[3], "- Hyperliquid-Konten im Setup: 2 (davon vollständig 3/3: 1)");
  EXPECT_EQ(z[11], "- Bots in der Liste: 3 (davon mit Signal-Symbol und Zeitrahmen: 2)");
  EXPECT_EQ(z[13], "- Server hat eine öffentliche IPv4-Adresse: nein");
  EXPECT_EQ(z[18], "- Nächster offener Schritt in der Übersicht: 3 — Server anlegen und verbinden");

  fertig = alles_erledigt();
  fertig.panel = false;
  z = zeilen(claude_stand::text(fertig));
  EXPECT_EQ(z[18], "- Nächster offener Schritt in der Übersicht: 6 — Zelkor·Core Control für Handy und Tablet");
  EXPECT_EQ(z[16], "- Einmal einrichten (Schritte 1–6), erledigt: 5 von 6");

  z = zeilen(claude_stand::text(alles_erledigt()));
  EXPECT_EQ(z[16], "- Einmal einrichten (Schritte 1–6), erledigt: 6 von 6");
  EXPECT_EQ(z[17], "- Nächster Bot (Schritte 7–12): alle Bots fertig; erledigt 6 von 6");
  EXPECT_EQ(z[18], "- Nächster offener Schritt in der Übersicht: keiner, alles erledigt");
  EXPECT_EQ(z[9], "- Wächter auf dem Server eingeschaltet (startet stehende Bots neu, meldet über Telegram): ja");
}

// --- The snapshot against a real database ------------------------------------------------

struct Daten : testing::Test {
  test::ImSchluesselbund kb;
  test::TestApp t;
  db::Verbindung& v = t.ohne_sperre();

  void SetUp() override {
    // A fresh database brings the default account "main"; each test sets up its own.
    ASSERT_TRUE(v.batch("DELETE FROM hl_accounts"));
  }

  // A Hyperliquid account with all three keys; days until its API wallet expires, or none.
  void konto(const std::string& id, std::optional<int> tage, bool voll = true) {
    auto st = v.bereite("INSERT INTO hl_accounts (id, name, api_valid_until) VALUES (?1, ?1, ?2)");
    ASSERT_TRUE(st);
    st->binde(1, id);
    if (tage) {
      auto d = std::chrono::sys_days(bot_expiry::heute()) + std::chrono::days(*tage);
      st->binde(2, bot_expiry::datum_text(std::chrono::year_month_day(d)));
    } else {
      st->binde_null(2);
    }
    ASSERT_TRUE(st->ausfuehren());
    for (const char* basis : {"hl_private_key", "hl_master_address", "hl_account_address"})
      if (voll || std::string(basis) != "hl_account_address") kb->schreiben(std::string(basis) + "__" + id, "x");
  }

  std::int64_t bot(const std::string& name, std::optional<std::string> konto, bool aktiv = true,
                   std::optional<std::string> symbol = std::nullopt, std::optional<std::string> sig = std::nullopt,
                   std::optional<std::string> tf = std::nullopt) {
    auto st = v.bereite(
        "INSERT INTO bot_instances (name, base_url, symbol, active, account_id, signal_symbol, signal_timeframe) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
    EXPECT_TRUE(st);
    st->binde(1, name).binde(2, "https://127.0.0.1:9/" + name).binde(4, std::int64_t{aktiv});
    for (auto [i, w] : {std::pair{3, &symbol}, std::pair{5, &konto}, std::pair{6, &sig}, std::pair{7, &tf}}) {
      if (*w)
        st->binde(i, **w);
      else
        st->binde_null(i);
    }
    EXPECT_TRUE(st->ausfuehren());
    return v.letzte_id();
  }
};

TEST_F(Daten, SchnappschussLiestSchluesselbundMerkerKontenUndBots) {
  kb->schreiben("telegram_token", "1:a");
  kb->schreiben("vps_base_url", "https://x");
  konto("frei_fertig", 30);
  konto("frei_ohne_datum", std::nullopt);
  konto("halb", 31, false);
  konto("an_inaktivem", -2);
  konto("abgelaufen_frei", -1);
  bot("a", "an_inaktivem", false, "ETHUSDT", "ETHUSDT", "60");
  bot("b", "", true, "BTCUSDT");
  bot("c", std::nullopt, true, std::nullopt, "SOLUSDT", std::nullopt);
  claude_stand::setze(v, "engine_bereit", false);
  claude_stand::setze(v, "web_panel_eingerichtet", true);
  claude_stand::setze(v, "server_ipv4", std::nullopt);
  ASSERT_TRUE(v.batch("INSERT INTO scan_archiv (name, paket) VALUES ('x', '{}'), ('y', '{}')"));
  ASSERT_TRUE(config::settings::schreiben(v, "language", "tr"));

  auto s = claude_stand::lesen(t.app);
  EXPECT_FALSE(s.claude);
  EXPECT_FALSE(s.telegram) << "the token alone is not Telegram";
  EXPECT_TRUE(s.server_adresse) << "the bot address alone counts as the server's";
  EXPECT_TRUE(s.bot_adresse);
  EXPECT_FALSE(s.steuer_passwort);
  EXPECT_EQ(s.sprache, "tr");
  EXPECT_EQ(s.engine_bereit, false);
  EXPECT_EQ(s.server_ipv4, std::nullopt);
  EXPECT_TRUE(s.panel);
  EXPECT_EQ(s.konten, 5u);
  EXPECT_EQ(s.konten_vollstaendig, 4u);
  EXPECT_EQ(s.konten_mit_datum, 4u);
  EXPECT_EQ(s.konten_ablaufend, 3u) << "30 days and the two expired; 31 does not count";
  EXPECT_EQ(s.konto_lage.anzahl, 5u);
  EXPECT_EQ(s.konto_lage.frei_fertig, 2u);
  EXPECT_EQ(s.konto_lage.frei_ohne_datum, 1u);
  EXPECT_EQ(s.konto_lage.frei_unvollstaendig, 1u) << "the account of the inactive bot is not free";
  EXPECT_EQ(s.bots_aktiv, 2u);
  EXPECT_EQ(s.bots_mit_signal, 0u);
  EXPECT_EQ(s.bots_mit_konto, 0u);
  EXPECT_EQ(s.analysen, 2u);
  EXPECT_EQ(s.naechster.lage, "erster") << "bots without an account take part in no per-bot reading";

  kb->schreiben("telegram_chat_id", "5");
  kb->schreiben("vps_control_secret", "pw");
  ASSERT_TRUE(api::claude::save_auth(t.app, api::claude::ClaudeAuth::ApiKey));
  s = claude_stand::lesen(t.app);
  EXPECT_TRUE(s.telegram);
  EXPECT_TRUE(s.steuer_passwort);
  EXPECT_TRUE(s.claude);

  // A poisoned lock: what the keychain says still counts, the rest is empty.
  t.app.zustand().db.vergiften();
  s = claude_stand::lesen(t.app);
  EXPECT_TRUE(s.claude);
  EXPECT_TRUE(s.telegram);
  EXPECT_EQ(s.sprache, "");
  EXPECT_EQ(s.konten, 0u);
  EXPECT_EQ(s.analysen, 0u);
  EXPECT_EQ(s.engine_bereit, std::nullopt);
  EXPECT_EQ(s.naechster.lage, "erster");
  EXPECT_EQ(s.naechster.konto_fehlt, "kein_konto");
}

TEST_F(Daten, ZaehlenOhneTabelleGibtNull) {
  ASSERT_TRUE(v.batch("DROP TABLE scan_archiv"));
  EXPECT_EQ(claude_stand::zahl(v, "SELECT COUNT(*) FROM scan_archiv"), 0u);
  EXPECT_EQ(claude_stand::lesen(t.app).analysen, 0u);
  EXPECT_EQ(claude_stand::zahl(v, "SELECT -5"), 0u);
}

TEST_F(Daten, BotKarten) {
  konto("k1", 90);
  konto("k2", 90);
  const auto a = bot("Alpha", "k1", true, "ETHUSDT", "BINANCE:SOLUSDT.P", "240");
  const auto b = bot("Beta", "k2", true, std::nullopt, "BINANCE:SOLUSDT.P", std::nullopt);
  const auto c = bot("Gamma", "k1", true, " ", "  ", "60");
  bot("ohne_konto", std::nullopt, true, "XRPUSDT");
  bot("inaktiv", "k2", false, "XRPUSDT");
  claude_stand::setze(v, "bot_" + std::to_string(a) + "_gestartet", true);
  claude_stand::setze(v, claude_stand::alarm_merker(a, "LONG"), true);
  claude_stand::setze(v, claude_stand::alarm_merker(a, "SHORT"), true);
  claude_stand::setze(v, claude_stand::alarm_merker(b, "SHORT"), true);

  auto karten = claude_stand::bot_karten(v);
  ASSERT_EQ(karten.size(), 3u);
  nlohmann::ordered_json j = karten;
  EXPECT_EQ(j[0].dump(),
            nlohmann::ordered_json::parse(R"({"id":)" + std::to_string(a) +
                                          R"(,"name":"Alpha","coin":"ETH","signal":"BINANCE:SOLUSDT.P · 4h",)"
                                          R"("gestartet":true,"alarme":true,"ueberwacht":false})")
                .dump());
  EXPECT_EQ(karten[1].coin, "SOL");
  EXPECT_EQ(karten[1].signal, "BINANCE:SOLUSDT.P");
  EXPECT_FALSE(karten[1].alarme) << "SHORT alone is not enough";
  EXPECT_EQ(karten[2].coin, "Gamma");
  EXPECT_EQ(karten[2].signal, std::nullopt);
  EXPECT_EQ(karten[2].id, c);

  claude_stand::setze(v, "waechter_aktiv", true);
  for (const auto& k : claude_stand::bot_karten(v)) EXPECT_TRUE(k.ueberwacht);
}

// A fresh installation as it starts: its seeded account holds no key at
// all and so counts as no account; one key part makes it an incomplete one.
TEST(FrischeInstallation, SaatkontoOhneSchluesselIstKeinKonto) {
  test::ImSchluesselbund kb;
  test::TestApp t;
  claude_stand::LETZTER_ABGLEICH = static_cast<std::uint64_t>(std::time(nullptr));
  ASSERT_EQ(test::wert(t.ohne_sperre(), "SELECT COUNT(*) FROM hl_accounts"), "1");
  auto weg = rufe(t.app, "einrichtung_stand");
  ASSERT_TRUE(weg.ok) << weg.wert;
  std::vector<json> erwartet = {"claude",  "ungeprueft", "adresse", "adresse", "telegram", "panel",
                                "bericht", "kein_konto", "bot",     "start",   "bot",      "alarm"};
  std::vector<json> gesehen;
  for (const auto& s : weg.wert["schritte"]) gesehen.push_back(s["fehlt"]);
  EXPECT_EQ(gesehen, erwartet);
  auto u = rufe(t.app, "uebersicht_stand");
  ASSERT_TRUE(u.ok) << u.wert;
  EXPECT_EQ(u.wert["weg"], weg.wert);
  EXPECT_EQ(u.wert["naechster"]["schritte"][1]["fehlt"], "kein_konto");

  auto id = test::wert(t.ohne_sperre(), "SELECT id FROM hl_accounts");
  kb->schreiben("hl_master_address__" + id, "0xabc");
  weg = rufe(t.app, "einrichtung_stand");
  EXPECT_EQ(weg.wert["schritte"][7]["fehlt"], "unvollstaendig");
}

TEST_F(Daten, UebersichtUndWeg) {
  // No network: the alarm pass has just run.
  claude_stand::LETZTER_ABGLEICH = static_cast<std::uint64_t>(std::time(nullptr));
  auto frisch = rufe(t.app, "uebersicht_stand");
  ASSERT_TRUE(frisch.ok) << frisch.wert;
  const auto& u = frisch.wert;
  EXPECT_EQ(u["bots"], json::array());
  EXPECT_EQ(u["naechster"]["coin"], nullptr);
  EXPECT_EQ(u["naechster"]["begonnen"], false);
  EXPECT_EQ(u["naechster"]["quelle"], "");
  ASSERT_EQ(u["naechster"]["schritte"].size(), 6u);
  EXPECT_EQ(u["naechster"]["schritte"][0]["nr"], 7);
  std::vector<json> erwartet = {"claude",  "ungeprueft", "adresse", "adresse", "telegram", "panel",
                                "bericht", "kein_konto", "bot",     "start",   "bot",      "alarm"};
  std::vector<json> gesehen;
  for (const auto& s : u["weg"]["schritte"]) gesehen.push_back(s["fehlt"]);
  EXPECT_EQ(gesehen, erwartet);
  EXPECT_EQ(rufe(t.app, "einrichtung_stand").wert, u["weg"]) << "the overview's path is the setup path";
  EXPECT_EQ(u["weg"].dump().substr(0, 12), R"({"schritte":)");

  // A report for an asset no bot trades, two finished bots.
  konto("k1", 90);
  for (const char* sym : {"ETHUSDT", "XRPUSDT"}) {
    auto id = bot(sym, "k1", true, sym, sym, "60");
    claude_stand::setze(v, "bot_" + std::to_string(id) + "_gestartet", true);
    claude_stand::setze(v, claude_stand::alarm_merker(id, "LONG"), true);
    claude_stand::setze(v, claude_stand::alarm_merker(id, "SHORT"), true);
  }
  ASSERT_TRUE(config::settings::schreiben(v, "optuna_last_report",
                                          R"({"bericht":{"symbol":"BINANCE:BTCUSDT.P","timeframe":"4h"}})"));
  auto a = rufe(t.app, "uebersicht_stand").wert;
  EXPECT_EQ(a["bots"].size(), 2u);
  EXPECT_EQ(a["naechster"]["asset"], "BTCUSDT · 4h");
  EXPECT_EQ(a["naechster"]["coin"], "BTC");
  EXPECT_EQ(a["naechster"]["quelle"], "bericht");
  EXPECT_EQ(a["naechster"]["begonnen"], true);
  EXPECT_EQ(a["naechster"]["schritte"][0]["erledigt"], true) << "strategie";
  EXPECT_EQ(a["weg"]["lage"], "weiterer");

  // A bot still being set up: the fresh card, step 8 done with a free ready account.
  konto("k2", 90);
  bot("neu", "k1", true, "BTCUSDT", "BTCUSDT", "240");
  a = rufe(t.app, "uebersicht_stand").wert;
  EXPECT_EQ(a["weg"]["lage"], "in_arbeit");
  EXPECT_EQ(a["naechster"]["coin"], nullptr);
  EXPECT_EQ(a["naechster"]["asset"], nullptr);
  EXPECT_EQ(a["naechster"]["begonnen"], false);
  std::vector<json> frisch_codes;
  for (const auto& s : a["naechster"]["schritte"]) frisch_codes.push_back(s["fehlt"]);
  EXPECT_EQ(frisch_codes, (std::vector<json>{"bericht", nullptr, "bot", "start", "bot", "alarm"}));
}

TEST_F(Daten, AlarmeHoechstensEinmalJeMinute) {
  konto("k1", 90);
  const auto id = bot("a", "k1");
  claude_stand::setze(v, claude_stand::alarm_merker(id, "LONG"), true);
  auto lauf = [&] {
    std::promise<void> p;
    asio::co_spawn(t.app.aufgaben(), claude_stand::alarme_nachsehen(t.app),
                   [&p](std::exception_ptr) { p.set_value(); });
    p.get_future().wait();
  };
  const auto jetzt = static_cast<std::uint64_t>(std::time(nullptr));
  // Well inside the minute: the clock may pass a second boundary before the
  // check reads it.
  claude_stand::LETZTER_ABGLEICH = jetzt - 30;
  lauf();
  EXPECT_EQ(claude_stand::LETZTER_ABGLEICH.load(), jetzt - 30) << "within the minute: nothing";
  claude_stand::LETZTER_ABGLEICH = jetzt - 61;
  lauf();
  EXPECT_GE(claude_stand::LETZTER_ABGLEICH.load(), jetzt);
  // The bot does not answer: its markers stay as they were.
  EXPECT_EQ(claude_stand::merker(v, claude_stand::alarm_merker(id, "LONG")), true);
  EXPECT_EQ(claude_stand::merker(v, claude_stand::alarm_merker(id, "SHORT")), std::nullopt);
}

}  // namespace

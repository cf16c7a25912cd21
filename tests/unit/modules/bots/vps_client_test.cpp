// The control channel's helpers and every check that comes before a request.
// Requests themselves run against stand-ins in tests/integration/test_bots.py.
#include "modules/bots/vps_client.hpp"

#include "hilfen.hpp"
#include "schluesselbund_hilfe.hpp"

namespace {

using befehle::json;
using test::rufe;

std::int64_t neuer_bot(test::TestApp& t, const std::string& name, const std::string& url) {
  auto& v = t.ohne_sperre();
  auto st = v.bereite("INSERT INTO bot_instances (name, base_url) VALUES (?1, ?2)");
  st->binde(1, name).binde(2, url);
  EXPECT_TRUE(st->ausfuehren());
  return v.letzte_id();
}

TEST(VpsClient, AdresseEinerRoute) {
  EXPECT_EQ(vps_client::endpoint(" https://h.example/eth1/// ", "control"), "https://h.example/eth1/control");
  EXPECT_EQ(vps_client::endpoint("https://h.example/eth1", "status"), "https://h.example/eth1/status");
}

TEST(VpsClient, PasswortInKoepfen) {
  test::ImSchluesselbund kb;
  tls_pin::Anfrage ohne{"GET", "https://h/x/status", {}, std::nullopt};
  vps_client::mit_status_passwort(ohne);
  EXPECT_TRUE(ohne.koepfe.empty()) << "without a password the request goes out bare";
  EXPECT_EQ(vps_client::secret().error(), vps_client::kKeinPasswort);

  kb->schreiben("vps_control_secret", "   ");
  EXPECT_EQ(vps_client::secret().error(), vps_client::kKeinPasswort);
  kb->schreiben("vps_control_secret", "  geheim-passwort ");
  kb->schreiben("vps_base_url", "https://H:8443");
  tls_pin::Anfrage mit{"GET", "https://h/x/status", {}, std::nullopt};
  vps_client::mit_status_passwort(mit);
  using K = std::vector<std::pair<std::string, std::string>>;
  // base64("app:geheim-passwort")
  EXPECT_EQ(mit.koepfe,
            (K{{"X-Control-Secret", "geheim-passwort"}, {"Authorization", "Basic YXBwOmdlaGVpbS1wYXNzd29ydA=="}}));
  // A bot elsewhere is asked without it.
  tls_pin::Anfrage fremd{"GET", "https://h.evil.example/x/status", {}, std::nullopt};
  vps_client::mit_status_passwort(fremd);
  EXPECT_TRUE(fremd.koepfe.empty());
}

TEST(VpsClient, PasswortNurAnBotsAufDemEigenenServer) {
  test::ImSchluesselbund kb;
  kb->schreiben("vps_control_secret", "steuer-passwort-123");
  const std::string ohne_server =
      "Das Steuer-Passwort geht nur an Bots auf deinem eigenen Server – bitte zuerst die VPS-Verbindung speichern "
      "(Bots → VPS-Verbindung).";
  EXPECT_EQ(vps_client::secret_fuer("https://203.0.113.10/eth").error(), ohne_server);
  struct Fall {
    const char* server;
    const char* bot;
    const char* fremder_host;  // nullptr: the password goes
  } faelle[] = {
      {"https://203.0.113.10", "https://203.0.113.10/eth", nullptr},
      {"https://203.0.113.10:8443/", "https://203.0.113.10:9443/eth", nullptr},
      {"203.0.113.10", "https://203.0.113.10/eth", nullptr},
      {"https://VPS.Example.com", "https://vps.example.COM/eth", nullptr},
      {"https://[2001:db8::1]", "https://[2001:DB8:0::1]/eth", nullptr},
      {"https://vps.example.com", "https://vps.example.com.evil.example/eth", "vps.example.com.evil.example"},
      {"https://vps.example.com", "https://evil.example/vps.example.com/eth", "evil.example"},
      {"https://203.0.113.10", "https://203.0.113.11/eth", "203.0.113.11"},
      {"https://203.0.113.10", "kaputt", "kaputt"},
  };
  for (const auto& f : faelle) {
    kb->schreiben("vps_base_url", f.server);
    auto r = vps_client::secret_fuer(f.bot);
    if (!f.fremder_host) {
      EXPECT_EQ(r.value_or("-"), "steuer-passwort-123") << f.server << " " << f.bot;
      continue;
    }
    ASSERT_FALSE(r) << f.bot;
    EXPECT_TRUE(r.error().starts_with(std::string("„") + f.fremder_host + "“ liegt nicht auf deinem Server"))
        << r.error();
  }
  // The server address bot setup reaches over ssh is the user's server too.
  kb->schreiben("vps_base_url", "https://vps.example.com");
  kb->schreiben("server_host", "203.0.113.10");
  EXPECT_TRUE(vps_client::secret_fuer("https://203.0.113.10/eth"));
  EXPECT_TRUE(vps_client::secret_fuer("https://vps.example.com/eth"));
  EXPECT_FALSE(vps_client::secret_fuer("https://203.0.113.11/eth"));
  kb->schreiben("server_host", "2001:db8::1");
  EXPECT_TRUE(vps_client::secret_fuer("https://[2001:db8::1]:8443/eth"));
}

TEST(VpsClient, ErklaerungEinerAblehnung) {
  struct Fall {
    long status;
    json body;
    const char* text;
  } faelle[] = {
      {403, json::object(),
       "Der Bot weist das Steuer-Passwort zurück. Stimmt der Eintrag unter Bots → VPS-Verbindung mit dem "
       "CONTROL_SECRET des Bots überein?"},
      {404,
       {{"detail", "Not Found"}},
       "„ETH“ kennt diesen Befehl nicht (Not Found). Meist stimmt die Adresse des Bots nicht — ein Bot, den die App "
       "eingerichtet hat, kennt alle Befehle der App."},
      {502, "Bad Gateway von nginx", "Der Bot antwortet mit 502 Bad Gateway."},
      {500, {{"detail", 7}}, "Der Bot antwortet mit 500 Internal Server Error."},
      {429, {{"detail", "langsam"}}, "Der Bot antwortet mit 429 Too Many Requests (langsam)."},
      {599, nullptr, "Der Bot antwortet mit 599."},
  };
  for (auto& f : faelle) EXPECT_EQ(vps_client::explain(f.status, f.body, "ETH"), f.text) << f.status;
}

TEST(VpsClient, PruefungenVorJedemNetzverkehr) {
  test::ImSchluesselbund kb;
  test::TestApp t;
  auto a = neuer_bot(t, "ETH", "https://127.0.0.1:9/eth");
  struct Fall {
    const char* befehl;
    json args;
    std::string fehler;
  } faelle[] = {
      {"send_bot_control", {{"botId", 999}, {"action", "fliegen"}}, "Den Bot mit der Nummer 999 gibt es nicht."},
      {"send_bot_control", {{"botId", a}, {"action", "start"}}, vps_client::kKeinPasswort},
      {"send_bot_signal", {{"botId", 999}, {"direction", "up"}}, "Ungültige Richtung „up“ (erlaubt: LONG, SHORT)."},
      {"send_bot_signal", {{"botId", 999}, {"direction", " long "}}, "Den Bot mit der Nummer 999 gibt es nicht."},
      {"send_bot_signal", {{"botId", a}, {"direction", "SHORT"}}, vps_client::kKeinPasswort},
      {"push_bot_config",
       {{"botId", a}, {"leverage", 5}, {"reservePct", 10}, {"maxUsdt", nullptr}},
       vps_client::kKeinPasswort},
      {"vps_bot_status", {{"botId", 999}}, "Den Bot mit der Nummer 999 gibt es nicht."},
  };
  for (auto& f : faelle) {
    auto r = rufe(t.app, f.befehl, f.args);
    EXPECT_FALSE(r.ok) << f.befehl << f.args;
    EXPECT_EQ(r.wert, f.fehler) << f.befehl << f.args;
  }
  kb->schreiben("vps_control_secret", "steuer-passwort-123");
  // A bot that is not on the user's server gets no request that carries it.
  kb->schreiben("vps_base_url", "https://203.0.113.10");
  const std::string fremd =
      "„127.0.0.1“ liegt nicht auf deinem Server (203.0.113.10) – das Steuer-Passwort geht nur dorthin. Bots → "
      "VPS-Verbindung.";
  EXPECT_EQ(rufe(t.app, "send_bot_control", {{"botId", a}, {"action", "start"}}).wert, fremd);
  EXPECT_EQ(rufe(t.app, "send_bot_signal", {{"botId", a}, {"direction", "long"}}).wert, fremd);
  EXPECT_EQ(
      rufe(t.app, "push_bot_config", {{"botId", a}, {"leverage", 5}, {"reservePct", 10}, {"maxUsdt", nullptr}}).wert,
      fremd);
  kb->schreiben("vps_base_url", "https://127.0.0.1");
  auto r = rufe(t.app, "send_bot_control", {{"botId", a}, {"action", "long"}});
  EXPECT_EQ(
      r.wert,
      "Unbekannter Befehl „long“. Möglich sind: start, stop, pause, reverse, marge_nachlegen, haelfte_schliessen.");
  // Out-of-range values are refused before anything is sent (port 9 is closed).
  r = rufe(t.app, "push_bot_config", {{"botId", a}, {"leverage", 0}, {"reservePct", 95}, {"maxUsdt", nullptr}});
  EXPECT_EQ(r.wert, "Hebel 0 liegt außerhalb von 1–20.");
  t.app.zustand().db.vergiften();
  EXPECT_EQ(rufe(t.app, "send_bot_control", {{"botId", a}, {"action", "start"}}).wert, kVergiftet);
}

TEST(VpsClient, GrenzenDerEinstellungen) {
  struct Fall {
    std::uint32_t hebel;
    double reserve;
    std::optional<double> max;
    const char* fehler;  // nullptr: accepted
  } faelle[] = {
      {0, 10, std::nullopt, "Hebel 0 liegt außerhalb von 1–20."},
      {21, 10, std::nullopt, "Hebel 21 liegt außerhalb von 1–20."},
      {20, 90, std::nullopt, nullptr},
      {1, 0, 1e-9, nullptr},
      {5, 90.04, std::nullopt, "Reserve 90.0 % liegt außerhalb von 0–90 %."},
      {5, -1, std::nullopt, "Reserve -1.0 % liegt außerhalb von 0–90 %."},
      {5, 120, std::nullopt, "Reserve 120.0 % liegt außerhalb von 0–90 %."},
      {5, std::nan(""), std::nullopt, "Reserve nan % liegt außerhalb von 0–90 %."},
      {5, 10, 0.0, "Die Max-Position muss größer als null sein — oder leer für keine Obergrenze."},
      {5, 10, -5.0, "Die Max-Position muss größer als null sein — oder leer für keine Obergrenze."},
      {5, 10, INFINITY, "Die Max-Position muss größer als null sein — oder leer für keine Obergrenze."},
      {0, 95, -1.0, "Hebel 0 liegt außerhalb von 1–20."},
  };
  for (auto& f : faelle) {
    auto r = vps_client::check_config({f.hebel, f.reserve, f.max});
    if (!f.fehler) {
      EXPECT_TRUE(r) << f.hebel << " " << f.reserve;
    } else {
      ASSERT_FALSE(r) << f.hebel << " " << f.reserve;
      EXPECT_EQ(r.error(), f.fehler);
    }
  }
}

TEST(VpsClient, KarteLiestTolerant) {
  auto karte = [](const char* text) {
    nlohmann::ordered_json j;
    to_json(j, vps_client::karte(json::parse(text)));
    j.erase("timestamp");
    return j;
  };
  auto k = karte(R"({"symbol":"  ethusdt ","running":true,"paused":"true","position":" kein trade ",
    "entry":65000.5,"entry_px":null,"size":" 0.5 ","pnl_usdt":-12.3,"unrealized_pnl":4,"leverage":"x",
    "reserve":"15","sl_pct":"2.5e0","timeframe":"   ","margin_mode":" cross ","boerse":"okx","balance":"+100",
    "waehrung":"usdc","heartbeat":" 2026-03-01T08:05:09Z ","liquidation_price":"1,5","liq":3,
    "pnl_percent":"nan-ish","pruefung":{"ok":true,"werte":[1,2]}})");
  EXPECT_EQ(k.dump(),
            R"({"symbol":"ETHUSDT","running":true,"paused":false,"position":null,"entry_px":65000.5,"size":0.5,)"
            R"("pnl":-12.3,"leverage":0.0,"reserve_pct":15.0,"sl_pct":2.5,"timeframe":null,"margin_mode":"cross",)"
            R"("boerse":"okx","balance":100.0,"waehrung":"USDC","heartbeat":"2026-03-01T08:05:09Z","liq_price":3.0,)"
            R"("pnl_pct":null,"pruefung":{"ok":true,"werte":[1,2]}})");

  struct Pos {
    const char* text;
    std::optional<std::string> position;
  } positionen[] = {
      {R"({"position":"long"})", "LONG"}, {R"({"position":" Short "})", "SHORT"}, {R"({"position":"KEIN TRADE"})", {}},
      {R"({"position":"flat"})", {}},     {R"({"position":"None"})", {}},         {R"({"position":null})", {}},
      {R"({"position":1})", {}},          {R"({"position":"HEDGE"})", "HEDGE"}};
  for (auto& p : positionen) EXPECT_EQ(vps_client::open_position(json::parse(p.text)), p.position) << p.text;

  // Any JSON value gives a card; only the members it has are read.
  auto leer = karte(R"("ok")");
  EXPECT_EQ(leer["leverage"], 0.0);
  EXPECT_EQ(leer["running"], false);
  EXPECT_TRUE(leer["symbol"].is_null());
  EXPECT_TRUE(leer["pruefung"].is_null());
  EXPECT_EQ(vps_client::first_number(json::parse(R"({"a":"1e3","b":2})"), {"a", "b"}), 1000.0);
  EXPECT_EQ(vps_client::first_number(json::parse(R"({"a":"0x10","b":[1],"c":true,"d":"-7"})"), {"a", "b", "c", "d"}),
            -7.0);
}

TEST(VpsClient, Signalprofil) {
  test::TestApp t;
  auto a = neuer_bot(t, "ETH", "https://h/eth");
  auto profil = [&] {
    return test::wert(t.ohne_sperre(),
                      "SELECT coalesce(signal_symbol, 'NULL') || '|' || coalesce(signal_timeframe, "
                      "'NULL') FROM bot_instances");
  };
  ASSERT_TRUE(
      rufe(t.app, "set_bot_signal_profile", {{"botId", a}, {"symbol", " btcusdt.p "}, {"timeframe", " 60 "}}).ok);
  EXPECT_EQ(profil(), "BTCUSDT.P|60");
  struct Fall {
    json args;
    const char* fehler;
  } faelle[] = {
      {{{"botId", a}, {"symbol", "BTC/USDT"}, {"timeframe", "60"}},
       "„BTC/USDT“ ist kein Symbol, wie Zelkor·Signal es schickt (z. B. BTCUSDT)."},
      {{{"botId", a}, {"symbol", "BTCUSDT"}, {"timeframe", "1 D"}},
       "„1 D“ ist kein Zeitrahmen, wie Zelkor·Signal ihn schickt (z. B. 60 oder 1D)."},
      {{{"botId", a}, {"symbol", "ETHUSDT"}, {"timeframe", "  "}},
       "Signal-Symbol und Zeitrahmen gehören zusammen — bitte beide eintragen oder beide leeren."},
      {{{"botId", 999}, {"symbol", "ETH!-_"}, {"timeframe", "1D"}}, "Den Bot mit der Nummer 999 gibt es nicht."},
      {{{"botId", 999}, {"symbol", "BTC/USDT"}, {"timeframe", "1D"}},
       "„BTC/USDT“ ist kein Symbol, wie Zelkor·Signal es schickt (z. B. BTCUSDT)."},
  };
  for (auto& f : faelle) EXPECT_EQ(rufe(t.app, "set_bot_signal_profile", f.args).wert, f.fehler) << f.args;
  EXPECT_EQ(profil(), "BTCUSDT.P|60");
  ASSERT_TRUE(rufe(t.app, "set_bot_signal_profile", {{"botId", a}, {"symbol", ""}, {"timeframe", " "}}).ok);
  EXPECT_EQ(profil(), "NULL|NULL");
}

TEST(VpsVerbindung, SpeichernPrueftUndNormalisiert) {
  test::ImSchluesselbund kb;
  test::TestApp t;
  auto speichere = [&](json args) { return rufe(t.app, "save_vps_credentials", std::move(args)); };
  EXPECT_EQ(rufe(t.app, "get_vps_credentials").wert, false);
  struct Fall {
    json args;
    const char* fehler;
  } faelle[] = {
      {{{"baseUrl", " // "}}, "Keine VPS-Adresse angegeben."},
      {{{"baseUrl", "http://srv.example"}, {"controlSecret", "123456789012"}},
       "Die Adresse muss mit https:// beginnen."},
      {{{"baseUrl", "https://srv.example"}, {"controlSecret", "12345678901"}},
       "Das Steuer-Passwort ist zu kurz: mindestens 12 Zeichen (am einfachsten über „Erzeugen“)."},
      {{{"baseUrl", "https://srv.example"}, {"controlSecret", " 12345678901 "}},
       "Das Steuer-Passwort ist zu kurz: mindestens 12 Zeichen (am einfachsten über „Erzeugen“)."},
      {{{"baseUrl", "https://srv.example"}, {"controlSecret", nullptr}}, "Kein Steuer-Passwort angegeben."},
      {{{"baseUrl", "https://srv.example"}, {"controlSecret", "123456789012"}, {"webhookSecret", "kurz"}},
       "Das Signal-Passwort ist zu kurz: mindestens 12 Zeichen (am einfachsten über „Erzeugen“)."},
  };
  for (auto& f : faelle) EXPECT_EQ(speichere(f.args).wert, f.fehler) << f.args;
  EXPECT_TRUE(kb.eintraege().empty()) << "a refused save changes nothing";

  ASSERT_TRUE(speichere({{"baseUrl", "  https://srv.example//  "}, {"controlSecret", " äöüäöüäöüäöü "}}).ok)
      << "12 characters with umlauts are enough";
  EXPECT_EQ(kb.eintraege(), (std::map<std::string, std::string>{{"vps_base_url", "https://srv.example"},
                                                                {"vps_control_secret", "äöüäöüäöüäöü"}}));
  EXPECT_EQ(rufe(t.app, "get_vps_credentials").wert, true);
  ASSERT_TRUE(speichere({{"baseUrl", "http://127.0.0.1:8080/"}, {"webhookSecret", "signal-passwort"}}).ok)
      << "keeps the stored control password; plain HTTP to this computer is allowed";
  EXPECT_EQ(kb.eintraege().at("vps_control_secret"), "äöüäöüäöüäöü");
  EXPECT_EQ(kb.eintraege().at("vps_webhook_secret"), "signal-passwort");
  ASSERT_TRUE(speichere({{"baseUrl", "http://127.0.0.1:8080"}, {"webhookSecret", ""}}).ok);
  EXPECT_EQ(kb.eintraege().at("vps_webhook_secret"), "signal-passwort");

  kb->loeschen("vps_control_secret");
  EXPECT_EQ(rufe(t.app, "get_vps_credentials").wert, false) << "the address alone is not enough";
  kb->schreiben("vps_control_secret", "123456789012");
  kb->loeschen("vps_base_url");
  EXPECT_EQ(rufe(t.app, "get_vps_credentials").wert, false) << "the password alone is not enough";
  kb.speicher->lesefehler = "gesperrt";
  EXPECT_EQ(rufe(t.app, "get_vps_credentials").wert, false);
  kb.speicher->lesefehler.reset();
  kb.speicher->schreibfehler = "Schreiben verweigert";
  EXPECT_EQ(speichere({{"baseUrl", "https://srv.example"}}).wert, "Schreiben verweigert");
}

TEST(VpsVerbindung, PinFaelltNurFuerEinenAnderenServer) {
  test::ImSchluesselbund kb;
  const std::string pin(64, 'a');
  kb->schreiben("tls_pin_srv.example_443", pin);
  kb->schreiben("tls_pin_srv.example_8443", pin);
  kb->schreiben("vps_control_secret", "123456789012");

  // First address of all: trust anew.
  ASSERT_TRUE(vps_client::save_vps_credentials("https://srv.example", std::nullopt, std::nullopt));
  EXPECT_FALSE(kb.eintraege().contains("tls_pin_srv.example_443"));
  kb->schreiben("tls_pin_srv.example_443", pin);
  // Same host and port (another path, a new password): the pin stays.
  ASSERT_TRUE(vps_client::save_vps_credentials("https://SRV.example:443/", "neues-passwort-1", std::nullopt));
  EXPECT_EQ(kb.eintraege().at("tls_pin_srv.example_443"), pin);
  // Another port is another server.
  ASSERT_TRUE(vps_client::save_vps_credentials("https://srv.example:8443", std::nullopt, std::nullopt));
  EXPECT_FALSE(kb.eintraege().contains("tls_pin_srv.example_8443"));
  EXPECT_EQ(kb.eintraege().at("tls_pin_srv.example_443"), pin);
}

}  // namespace

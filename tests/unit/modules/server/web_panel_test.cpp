// The control panel's installation without a server: the checks of login
// and password, the script as it is sent (values, fixed files, shellcheck),
// the messages for every answer, the settings and the activity entries, and
// the panel state.
#include "modules/server/web_panel.hpp"

#include "config/settings.hpp"
#include "modules/programme/skripte.hpp"
#include "modules/server/ssh_hilfen.hpp"
#include "platform/json_hilfe.hpp"

namespace {

using namespace test::ssh;
namespace wp = web_panel;
using befehle::json;

const std::string kNameFehler = "Der Benutzername geht nicht: 1–32 Zeichen, nur Buchstaben, Ziffern, Punkt, Strich.";
const std::string kPasswortFehler =
    "Das Passwort geht nicht: 10–64 Zeichen, ohne Leerzeichen und ohne Anführungszeichen.";

TEST(WebPanel, BenutzerUndPasswort) {
  struct Fall {
    std::string wert;
    bool gut;
  };
  for (auto& f : std::vector<Fall>{{"admin", true},
                                   {"a", true},
                                   {"Ab_9.x-y", true},
                                   {std::string(32, 'a'), true},
                                   {std::string(33, 'a'), false},
                                   {"", false},
                                   {"ad min", false},
                                   {"jörg", false},
                                   {"a'b", false},
                                   {"a:b", false}})
    EXPECT_EQ(wp::pruefe_benutzer(f.wert).has_value(), f.gut) << f.wert;
  EXPECT_EQ(wp::pruefe_benutzer("a b").error(), kNameFehler);

  for (auto& f : std::vector<Fall>{{"abcdefghij", true},
                                   {"Ab3!#$%&()*+,-./:;<=>?@[]^_{|}~", true},
                                   {std::string(64, 'x'), true},
                                   {"abcdefghi", false},
                                   {std::string(65, 'x'), false},
                                   {"abcde fghij", false},
                                   {"abcdefghij\"", false},
                                   {"abcdefghij'", false},
                                   {"abcdefghij\\", false},
                                   {"abcdefghij`", false},
                                   {"abcdefghijä", false},
                                   {"abcdefghij\n", false}})
    EXPECT_EQ(wp::pruefe_passwort(f.wert).has_value(), f.gut) << f.wert;
  EXPECT_EQ(wp::pruefe_passwort("kurz").error(), kPasswortFehler);
}

TEST(WebPanel, Adresse) {
  EXPECT_EQ(wp::adresse("203.0.113.10"), "https://203.0.113.10/panel/");
  EXPECT_EQ(wp::adresse("bots.example.org"), "https://bots.example.org/panel/");
  EXPECT_EQ(wp::adresse("2001:db8::1"), "https://[2001:db8::1]/panel/");
}

TEST(WebPanel, Erklaere) {
  const std::string allgemein = "Zelkor·Core Control einrichten gescheitert (Code {}).";
  struct Fall {
    std::int32_t code;
    std::string aus;
    std::string meldung;
  } faelle[] = {
      {4, "NICHT_VORBEREITET\n", "Der Server ist noch nicht vorbereitet (Bots → Server-Zugang → Server vorbereiten)."},
      {5, "PANEL_BOTS 1\nNGINX_FEHLER\n", "Nginx hat den Eintrag für /panel abgelehnt; er ist wieder entfernt."},
      {8, "WEG_BELEGT\r\n",
       "Unter /panel antwortet auf dem Server schon etwas anderes. Die App nimmt diesen Weg nicht weg."},
      {9, "WEG_ANTWORTET_NICHT 000\n", "Zelkor·Core Control antwortet unter /panel/ nicht wie erwartet (Antwort 000)."},
      {9, "WEG_ANTWORTET_NICHT   401 \nWEG_ANTWORTET_NICHT 404\n",
       "Zelkor·Core Control antwortet unter /panel/ nicht wie erwartet (Antwort 401)."},
      {9, "", "Zelkor·Core Control antwortet unter /panel/ nicht wie erwartet (Antwort —)."},
      {9, "WEG_ANTWORTET_NICHT\n", "Zelkor·Core Control antwortet unter /panel/ nicht wie erwartet (Antwort —)."},
      {10, "ANMELDUNG_GEHT_NICHT 401\n", "Die Anmeldung an Zelkor·Core Control klappt nicht (Antwort 401)."},
      {11, "PASSWORT_FEHLT\n", "Für Zelkor·Core Control ist noch kein Passwort vergeben — bitte eines eintragen."},
      {12, "GRUPPE_FEHLT www-data\n",
       "Die Gruppe „www-data“, unter der Nginx auf dem Server läuft, gibt es dort nicht (Eintrag „user“ in "
       "/etc/nginx/nginx.conf). Ohne sie könnte jeder auf dem Server das Steuer-Passwort der Bots lesen — Zelkor·Core "
       "Control ist deshalb nicht eingerichtet."},
      {13, "BENUTZER_ANDERS\n",
       "Das Passwort auf dem Server gehört zu einem anderen Benutzernamen. Für einen neuen Namen bitte auch ein neues "
       "Passwort eintragen."},
      // A code without its marker, or a marker with another code.
      {4, "", fmt::format(fmt::runtime(allgemein), 4)},
      {11, "NICHT_VORBEREITET\n", fmt::format(fmt::runtime(allgemein), 11)},
      {0, "PANEL_BOTS 2\n", fmt::format(fmt::runtime(allgemein), 0)},
      {6, "", fmt::format(fmt::runtime(allgemein), 6)},
      {-1, "", fmt::format(fmt::runtime(allgemein), -1)},
  };
  for (auto& f : faelle) EXPECT_EQ(wp::erklaere(f.code, f.aus), f.meldung) << f.code << " " << f.aus;
}

// The page this version holds travels; the script carries each value once,
// in its place.
class WebPanelSkript : public testing::Test {
 protected:
  void SetUp() override {
    auto p = programme::Programme::eingebaut();
    ASSERT_TRUE(p) << p.error();
    ASSERT_TRUE(p->panel_seite) << "server/panel/index.html fehlt";
    programme = *p;
    programme.panel_seite = "<!doctype html><title>'$(id)'</title>\r\n";
    programme::Programme::installieren(programme);
  }
  void TearDown() override { programme::Programme::installieren(std::nullopt); }
  programme::Programme programme;
};

std::size_t zaehle(std::string_view text, std::string_view teil) {
  std::size_t n = 0;
  for (auto i = text.find(teil); i != std::string_view::npos; i = text.find(teil, i + 1)) ++n;
  return n;
}

TEST_F(WebPanelSkript, WerteUndDateien) {
  // The values go in last: a password that looks like a marker stays text.
  const std::string pw = "Xy$(id)%s!#@SEITE@";
  auto s = wp::panel_skript("admin", pw, "en", "203.0.113.10");
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(zaehle(*s, "#@"), 1u);
  EXPECT_EQ(zaehle(*s, pw), 1u);
  EXPECT_NE(s->find("zelkor_pw=$(cat <<'ZELKOR_PW'\n" + pw + "\nZELKOR_PW\n)\n"), std::string::npos);
  EXPECT_NE(s->find("benutzer='admin'\nhost='203.0.113.10'\n"), std::string::npos);
  EXPECT_NE(s->find(*programme::datei("/opt/zelkor-bots/panel/index.html", *programme.panel_seite, "644")),
            std::string::npos);
  EXPECT_NE(s->find(*programme::datei("/opt/zelkor-bots/panel-sprache", "en\n", "644")), std::string::npos);
  EXPECT_NE(s->find(*programme::datei("/etc/nginx/zelkor-bots.d/panel.conf", wp::ort_block(), "644")),
            std::string::npos);
  EXPECT_NE(s->find(*programme::datei("/etc/nginx/conf.d/zelkor-panel-bremse.conf", wp::bremse(), "644")),
            std::string::npos);
  EXPECT_NE(s->find(*programme::panel_funktion()), std::string::npos);
  EXPECT_NE(s->find(*wp::sperre_teil()), std::string::npos);

  // Without a password the variable is empty and no here-document follows.
  auto ohne = wp::panel_skript("admin", std::nullopt, "fr", "bots.example.org");
  ASSERT_TRUE(ohne);
  EXPECT_NE(ohne->find("zelkor_pw=''\n"), std::string::npos);
  EXPECT_EQ(ohne->find("ZELKOR_PW"), std::string::npos);

  // Languages that are not two lower-case letters become German.
  for (auto [sprache, datei] :
       {std::pair{"en", "en\n"}, {"EN", "de\n"}, {"pt-BR", "de\n"}, {"", "de\n"}, {"zh", "zh\n"}}) {
    auto t = wp::panel_skript("admin", std::nullopt, sprache, "203.0.113.10");
    ASSERT_TRUE(t);
    EXPECT_NE(t->find(*programme::datei("/opt/zelkor-bots/panel-sprache", datei, "644")), std::string::npos) << sprache;
  }
}

TEST_F(WebPanelSkript, FesteDateienByteGenau) {
  EXPECT_EQ(wp::ort_block(),
            "# Zelkor·Core Control Panel (Browser) — von der App angelegt\n"
            "location = /panel { return 301 /panel/; }\n"
            "location /panel/ {\n"
            "    limit_req zone=zelkor_panel burst=10 nodelay;\n"
            "    alias /opt/zelkor-bots/panel/;\n"
            "    index index.html;\n"
            "    auth_basic \"Zelkor-Core Control\";\n"
            "    auth_basic_user_file /etc/nginx/zelkor-panel.htpasswd;\n"
            "    add_header Cache-Control \"no-store\" always;\n"
            "}\n");
  EXPECT_EQ(wp::bremse(),
            "# Zelkor·Core: Mengenbremse für das Panel\n"
            "limit_req_zone $binary_remote_addr zone=zelkor_panel:1m rate=30r/m;\n");
  EXPECT_EQ(wp::sperre(),
            "[zelkor-panel]\nenabled = true\nport = http,https\nfilter = nginx-http-auth\n"
            "logpath = /var/log/nginx/error.log\nbackend = auto\nmaxretry = 5\nfindtime = 3600\nbantime = 3600\n");
}

TEST_F(WebPanelSkript, Ablehnungen) {
  EXPECT_EQ(wp::panel_skript("a b", "abcdefghij", "de", "203.0.113.10").error(), kNameFehler);
  // The name is checked before the password.
  EXPECT_EQ(wp::panel_skript("", "kurz", "de", "203.0.113.10").error(), kNameFehler);
  EXPECT_EQ(wp::panel_skript("admin", "kurz", "de", "203.0.113.10").error(), kPasswortFehler);
  for (const char* host : {"2001:db8::1", "a'b", "-x", ""})
    EXPECT_EQ(wp::panel_skript("admin", std::nullopt, "de", host).error(),
              fmt::format("„{}“ ist keine Server-Adresse (z. B. 203.0.113.10).", host))
        << host;
  programme.panel_seite = std::nullopt;
  programme::Programme::installieren(programme);
  EXPECT_EQ(wp::panel_skript("admin", std::nullopt, "de", "203.0.113.10").error(),
            "Diese Fassung der App enthält die Server-Datei „panel/index.html“ nicht.");
  programme.panel_seite = "x\nZELKOR_DATEI_ENDE\nrm -rf /\n";
  programme::Programme::installieren(programme);
  EXPECT_EQ(wp::panel_skript("admin", std::nullopt, "de", "203.0.113.10").error(),
            "/opt/zelkor-bots/panel/index.html: Inhalt enthält die Ende-Markierung.");
}

TEST_F(WebPanelSkript, Shellcheck) {
  if (!prozess::finde_programm("shellcheck")) GTEST_SKIP() << "shellcheck fehlt (scripts/install-deps)";
  for (auto pw :
       {std::optional<std::string_view>("Ab3!#$%&()*+,-./:;<=>?@[]^_{|}~"), std::optional<std::string_view>()}) {
    auto s = wp::panel_skript("admin.x-y", pw, "de", "bots.example.org");
    ASSERT_TRUE(s) << s.error();
    auto r = prozess::ausfuehren_jetzt({"shellcheck", {"-s", "bash", "-"}, *s, 60s, false});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->code, 0) << r->aus;
    auto syntax = prozess::ausfuehren_jetzt({"bash", {"-n"}, *s, 60s, false});
    ASSERT_TRUE(syntax);
    EXPECT_EQ(syntax->code, 0) << syntax->err;
  }
}

// ------------------------------------------------------------ commands

struct Panel : MitZiel {
  explicit Panel(std::string host = "203.0.113.10") : MitZiel(std::move(host)) {}
  std::vector<std::pair<std::string, std::string>> aktivitaeten() {
    std::vector<std::pair<std::string, std::string>> aus;
    auto st = t.ohne_sperre().bereite("SELECT category, message FROM activity_log ORDER BY id");
    while (st && *st->schritt()) aus.emplace_back(st->text(0), st->text(1));
    return aus;
  }
  befehle::ojson stand() { return test::rufe(t.app, "web_panel_stand").wert; }
};

TEST_F(WebPanelSkript, EinrichtenErfolgUndFehlschlag) {
  FalschesSsh ssh;
  Panel m;
  (void)config::settings::schreiben(m.t.ohne_sperre(), "language", "it");
  EXPECT_EQ(json_hilfe::kompakt(m.stand()),
            R"({"eingerichtet":false,"benutzer":null,"adresse":"https://203.0.113.10/panel/"})");

  // A script that ends without FERTIG fails with its code, and is recorded.
  ssh.spiele("PANEL_BOTS 1\n", "", 0);
  auto a = test::rufe(m.t.app, "web_panel_einrichten", {{"benutzer", " admin "}, {"passwort", " geheim-12345 "}});
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.wert, "Zelkor·Core Control einrichten gescheitert (Code 0).");
  auto gesendet = lies(ssh.bin / "stdin");
  EXPECT_NE(gesendet.find("benutzer='admin'\n"), std::string::npos);
  EXPECT_NE(gesendet.find("\ngeheim-12345\nZELKOR_PW\n"), std::string::npos);
  EXPECT_NE(gesendet.find(*programme::datei("/opt/zelkor-bots/panel-sprache", "it\n", "644")), std::string::npos);
  EXPECT_EQ(m.stand()["eingerichtet"], false);

  // "FERTIG " with a blank is no success either.
  ssh.spiele("FERTIG \n", "", 0);
  a = test::rufe(m.t.app, "web_panel_einrichten", {{"benutzer", "admin"}, {"passwort", nullptr}});
  EXPECT_EQ(a.wert, "Zelkor·Core Control einrichten gescheitert (Code 0).");
  EXPECT_EQ(lies(ssh.bin / "stdin").find("ZELKOR_PW"), std::string::npos) << "no password, no here-document";

  ssh.spiele("PANEL_BOTS 0\nSPERRE_FEHLT\nFERTIG\r\n", "", 0);
  a = test::rufe(m.t.app, "web_panel_einrichten", {{"benutzer", " admin "}, {"passwort", "   "}});
  ASSERT_TRUE(a.ok) << a.wert;
  EXPECT_EQ(json_hilfe::kompakt(a.wert),
            R"({"eingerichtet":true,"benutzer":"admin","adresse":"https://203.0.113.10/panel/"})");
  EXPECT_EQ(json_hilfe::kompakt(m.stand()), json_hilfe::kompakt(a.wert));
  EXPECT_EQ(m.merker("web_panel_eingerichtet"), "ja");

  ssh.spiele("WEG_ANTWORTET_NICHT 000\n", "", 9);
  a = test::rufe(m.t.app, "web_panel_einrichten", {{"benutzer", "admin"}});
  EXPECT_EQ(a.wert, "Zelkor·Core Control antwortet unter /panel/ nicht wie erwartet (Antwort 000).");
  // A failure clears nothing: the panel that was installed stays installed.
  EXPECT_EQ(m.stand()["eingerichtet"], true);

  auto log = m.aktivitaeten();
  ASSERT_EQ(log.size(), 4u);
  for (auto& [kategorie, _] : log) EXPECT_EQ(kategorie, "bot");
  EXPECT_EQ(log[0].second,
            R"(t:{"k":"panel_failed","p":{"error":"Zelkor·Core Control einrichten gescheitert (Code 0)."}})");
  EXPECT_EQ(log[2].second, R"(t:{"k":"panel_ok","p":{"url":"https://203.0.113.10/panel/","user":"admin"}})");
  EXPECT_EQ(
      log[3].second,
      R"(t:{"k":"panel_failed","p":{"error":"Zelkor·Core Control antwortet unter /panel/ nicht wie erwartet (Antwort 000)."}})");
}

TEST_F(WebPanelSkript, EinrichtenAblehnungenOhneLauf) {
  FalschesSsh ssh;
  struct Fall {
    std::string host;
    json args;
    std::string antwort;
  } faelle[] = {
      {"203.0.113.10", {{"benutzer", "a b"}, {"passwort", "geheim-12345"}}, kNameFehler},
      {"203.0.113.10", {{"benutzer", std::string(33, 'a')}}, kNameFehler},
      {"203.0.113.10", {{"benutzer", "admin"}, {"passwort", "kurz"}}, kPasswortFehler},
      {"203.0.113.10", {{"benutzer", "admin"}, {"passwort", "mit blank 123"}}, kPasswortFehler},
      {"", {{"benutzer", "admin"}}, server_zugang::kKeineAdresse},
      {"2001:db8::1",
       {{"benutzer", "admin"}},
       "Die Server-Adresse 2001:db8::1 ist eine IPv6-Adresse. Zelkor·Core Control braucht die IPv4-Adresse des "
       "Servers: bitte unter Bots, „Server-Zugang“ eintragen und „Verbindung prüfen“."},
      {"203.0.113.10", json::object(), "missing required key benutzer"},
  };
  for (auto& f : faelle) {
    Panel m(f.host);
    auto a = test::rufe(m.t.app, "web_panel_einrichten", f.args);
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.wert.get<std::string>().find(f.antwort) != std::string::npos, true) << a.wert << " / " << f.antwort;
    EXPECT_FALSE(ssh.gestartet()) << f.antwort;
    EXPECT_TRUE(m.aktivitaeten().empty());
    EXPECT_EQ(m.merker("web_panel_eingerichtet"), "<keine Zeile>");
  }
  // A runner failure is answered unchanged and recorded nowhere.
  Panel m;
  ssh.spiele("", "ssh: connect to host 203.0.113.10 port 22: Connection refused", 255);
  auto a = test::rufe(m.t.app, "web_panel_einrichten", {{"benutzer", "admin"}, {"passwort", "geheim-12345"}});
  EXPECT_EQ(a.wert, "203.0.113.10 ist nicht erreichbar (SSH, Port 22).");
  EXPECT_TRUE(m.aktivitaeten().empty());
}

TEST(WebPanelStand, OhneAdresseUndNachAdresswechsel) {
  Panel m("");
  auto& v = m.t.ohne_sperre();
  (void)config::settings::schreiben(v, "web_panel_eingerichtet", "ja");
  (void)config::settings::schreiben(v, "web_panel_benutzer", "chef");
  EXPECT_EQ(json_hilfe::kompakt(m.stand()), R"({"eingerichtet":true,"benutzer":"chef","adresse":null})");

  // The same address again keeps the panel; a new one forgets it, the name stays.
  ASSERT_TRUE(test::rufe(m.t.app, "save_server_zugang", {{"host", "203.0.113.10"}, {"user", ""}}).ok);
  EXPECT_EQ(m.stand()["eingerichtet"], false) << "no address before: a new server";
  (void)config::settings::schreiben(v, "web_panel_eingerichtet", "ja");
  ASSERT_TRUE(test::rufe(m.t.app, "save_server_zugang", {{"host", " 203.0.113.10 "}, {"user", "ubuntu"}}).ok);
  EXPECT_EQ(m.stand()["eingerichtet"], true);
  ASSERT_TRUE(test::rufe(m.t.app, "save_server_zugang", {{"host", "198.51.100.7"}, {"user", ""}}).ok);
  EXPECT_EQ(json_hilfe::kompakt(m.stand()),
            R"({"eingerichtet":false,"benutzer":"chef","adresse":"https://198.51.100.7/panel/"})");

  // Only exactly "ja" counts.
  (void)config::settings::schreiben(v, "web_panel_eingerichtet", "Ja");
  EXPECT_EQ(m.stand()["eingerichtet"], false);
}

}  // namespace

// The control panel's installation through the command and the real runner
// against the test server: real sshd, nginx (auth_basic with the written
// password file, nginx -t, reload), openssl passwd -6, curl and python3;
// systemctl and fail2ban-client are the test server's recording stubs.
#include <grp.h>
#include <sys/stat.h>

#include <fstream>
#include <thread>

#include "../unit/hilfen.hpp"
#include "bot_fixtur.hpp"
#include "modules/server/web_panel.hpp"

namespace {

namespace fs = std::filesystem;
using befehle::json;

const std::string kPasswort = "Gut-Passwort#42";

// One request to the panel: status code, then the headers and body.
struct Antwort {
  int code = 0;
  std::string text;
};
Antwort hole(const std::string& pfad, std::optional<std::string> anmeldung = std::nullopt) {
  std::vector<std::string> a = {"-sk", "-i", "--max-time", "5", "-w", "\n%{http_code}"};
  std::optional<std::string> ein;
  if (anmeldung) {
    a.insert(a.end(), {"-K", "-"});
    ein = "user = \"" + *anmeldung + "\"\n";
  }
  a.push_back("https://127.0.0.1" + pfad);
  auto r = prozess::ausfuehren_jetzt({"curl", a, ein, std::chrono::seconds(10), false});
  if (!r) return {};
  auto i = r->aus.rfind('\n');
  return {std::atoi(r->aus.c_str() + i + 1), r->aus.substr(0, i)};
}

class PanelSshd : public test::BotServer {
 protected:
  void SetUp() override {
    BotServer::SetUp();
    if (IsSkipped()) return;
    // The bots are stand-ins; the page is the one this version holds.
    auto eingebaut = programme::Programme::eingebaut();
    ASSERT_TRUE(eingebaut) << eingebaut.error();
    programme.panel_seite = eingebaut->panel_seite;
    programme::Programme::installieren(programme);
    ASSERT_TRUE(vorbereiten());
    // One bot as the bot setup leaves it: its folder and configuration.
    fs::create_directories(w() / "opt/zelkor-bots/eth1");
    std::ofstream(w() / "opt/zelkor-bots/eth1/config.json")
        << R"({"slug": "eth1", "symbol": "ETH", "signal_symbol": "ETHUSDT", "expected_timeframe": "240", )"
        << R"("boerse": "Bybit", "control_secret": "steuer-ß-1234"})";
  }
  void TearDown() override { programme::Programme::installieren(std::nullopt); }

  befehle::Antwort einrichten(const std::string& benutzer, std::optional<std::string> passwort) {
    json args = {{"benutzer", benutzer}};
    if (passwort) args["passwort"] = *passwort;
    return test::rufe(app(), "web_panel_einrichten", args);
  }
  // The test server's /etc is a copy of this machine's: the same group ids.
  std::string gruppe_von(const std::string& rel) {
    struct stat st {};
    if (::lstat((w() / rel).c_str(), &st) != 0) return "?";
    auto* g = ::getgrgid(st.st_gid);
    return g ? g->gr_name : "?";
  }
  std::string aktivitaet() {
    return test::wert(**app().zustand().db.sperren(), "SELECT message FROM activity_log ORDER BY id DESC LIMIT 1");
  }
};

TEST_F(PanelSshd, EinrichtenAnmeldenErneuern) {
  auto a = einrichten(" admin ", kPasswort);
  ASSERT_TRUE(a.ok) << a.wert;
  EXPECT_EQ(a.wert.dump(), R"({"eingerichtet":true,"benutzer":"admin","adresse":"https://127.0.0.1/panel/"})");
  EXPECT_EQ(aktivitaet(), R"(t:{"k":"panel_ok","p":{"url":"https://127.0.0.1/panel/","user":"admin"}})");

  // The page of this version byte for byte, its language, the bot list.
  auto seite = programme::Programme::eingebaut()->panel_seite;
  ASSERT_TRUE(seite);
  EXPECT_EQ(lies(w() / "opt/zelkor-bots/panel/index.html"), *seite);
  EXPECT_EQ(modus("opt/zelkor-bots/panel/index.html"), 0644);
  EXPECT_EQ(modus("opt/zelkor-bots/panel"), 0755);
  EXPECT_EQ(lies(w() / "opt/zelkor-bots/panel-sprache"), "de\n");
  EXPECT_EQ(lies(w() / "opt/zelkor-bots/panel/config.js"),
            "window.ZELKOR_PANEL = {\"bots\": [{\"slug\": \"eth1\", \"symbol\": \"ETH\", \"signal_symbol\": "
            "\"ETHUSDT\", \"timeframe\": \"240\", \"boerse\": \"bybit\"}], \"controlSecret\": \"steuer-\\u00df-1234\", "
            "\"lang\": \"de\"};\n");
  // The control password is for root and nginx's workers only.
  EXPECT_EQ(modus("opt/zelkor-bots/panel/config.js"), 0640);
  EXPECT_EQ(eigentuemer("opt/zelkor-bots/panel/config.js"), 0u);
  EXPECT_EQ(gruppe_von("opt/zelkor-bots/panel/config.js"), "www-data");
  auto pw = lies(w() / "etc/nginx/zelkor-panel.htpasswd");
  EXPECT_TRUE(pw.starts_with("admin:$6$")) << pw;
  EXPECT_EQ(pw.find(kPasswort), std::string::npos);
  EXPECT_EQ(modus("etc/nginx/zelkor-panel.htpasswd"), 0640);
  EXPECT_EQ(gruppe_von("etc/nginx/zelkor-panel.htpasswd"), "www-data");
  EXPECT_EQ(lies(w() / "etc/nginx/zelkor-bots.d/panel.conf"), web_panel::ort_block());
  EXPECT_EQ(lies(w() / "etc/nginx/conf.d/zelkor-panel-bremse.conf"), web_panel::bremse());
  EXPECT_EQ(lies(w() / "etc/fail2ban/jail.d/zelkor-panel.conf"), web_panel::sperre());
  EXPECT_THAT(aufrufe(), testing::IsSupersetOf({"apt-get install -y -q fail2ban", "systemctl reload nginx",
                                                "systemctl enable --now fail2ban", "fail2ban-client reload"}));
  EXPECT_TRUE(nginx_ok());
  EXPECT_EQ(reste(), std::vector<std::string>{});

  // nginx asks for the login with the panel's realm, and lets only it in.
  auto ohne = hole("/panel/");
  EXPECT_EQ(ohne.code, 401);
  EXPECT_NE(ohne.text.find("WWW-Authenticate: Basic realm=\"Zelkor-Core Control\""), std::string::npos) << ohne.text;
  EXPECT_EQ(hole("/panel/", "admin:falsch-falsch").code, 401);
  EXPECT_EQ(hole("/panel/", "root:" + kPasswort).code, 401);
  auto mit = hole("/panel/", "admin:" + kPasswort);
  EXPECT_EQ(mit.code, 200);
  EXPECT_NE(mit.text.find("Cache-Control: no-store"), std::string::npos);
  EXPECT_TRUE(mit.text.ends_with(*seite));
  EXPECT_EQ(hole("/panel/config.js", "admin:" + kPasswort).code, 200);
  EXPECT_EQ(hole("/panel/config.js").code, 401);
  auto weiter = hole("/panel");
  EXPECT_EQ(weiter.code, 301);
  EXPECT_NE(weiter.text.find("/panel/"), std::string::npos);

  // Guessing is slowed down: 30 requests a minute, 10 at once; then it
  // refills at one request in two seconds.
  int gebremst = 0;
  for (int i = 0; i < 20 && gebremst == 0; ++i)
    gebremst += hole("/panel/", "admin:rate-" + std::to_string(i)).code == 503;
  EXPECT_EQ(gebremst, 1);
  std::this_thread::sleep_for(std::chrono::seconds(14));

  // Renewal without a password keeps the file; fail2ban is there now.
  std::ofstream(w() / "opt/zelkor-bots/panel-sprache") << "xx\n";
  test::rufe(app(), "set_setting", {{"key", "language"}, {"value", "fr"}});
  auto vorher = aufrufe().size();
  a = einrichten("admin", "  ");
  ASSERT_TRUE(a.ok) << a.wert;
  EXPECT_EQ(lies(w() / "etc/nginx/zelkor-panel.htpasswd"), pw);
  EXPECT_EQ(lies(w() / "opt/zelkor-bots/panel-sprache"), "fr\n");
  EXPECT_NE(lies(w() / "opt/zelkor-bots/panel/config.js").find("\"lang\": \"fr\""), std::string::npos);
  auto danach = aufrufe();
  EXPECT_EQ(std::count(danach.begin() + static_cast<long>(vorher), danach.end(), "apt-get install -y -q fail2ban"), 0);
  EXPECT_EQ(hole("/panel/", "admin:" + kPasswort).code, 200);

  // Another name needs a new password: the file's name is the stored one.
  a = einrichten("chef", std::nullopt);
  EXPECT_EQ(a.wert,
            "Das Passwort auf dem Server gehört zu einem anderen Benutzernamen. Für einen neuen Namen bitte auch ein "
            "neues Passwort eintragen.");
  EXPECT_EQ(test::rufe(app(), "web_panel_stand").wert["benutzer"], "admin");
  a = einrichten("chef", "Neues-Passwort-7");
  ASSERT_TRUE(a.ok) << a.wert;
  EXPECT_EQ(hole("/panel/", "admin:" + kPasswort).code, 401);
  EXPECT_EQ(hole("/panel/", "chef:Neues-Passwort-7").code, 200);

  // A bot's removal rebuilds the list with the same narrow rights.
  auto r = laufen(programme::entfernungs_skript("eth1"), 120);
  ASSERT_TRUE(r);
  EXPECT_TRUE(programme::hat_zeile(r->stdout, "PANEL_BOTS 0")) << r->stdout << r->stderr;
  EXPECT_EQ(modus("opt/zelkor-bots/panel/config.js"), 0640);
  EXPECT_EQ(gruppe_von("opt/zelkor-bots/panel/config.js"), "www-data");
}

TEST_F(PanelSshd, AblehnungenVorDemSchreiben) {
  struct Fall {
    std::string name;
    std::function<void(const fs::path&)> vorher;
    std::optional<std::string> passwort;
    std::string meldung;
  } faelle[] = {
      {"kein Passwort", [](const fs::path&) {}, std::nullopt,
       "Für Zelkor·Core Control ist noch kein Passwort vergeben — bitte eines eintragen."},
      {"fremder Weg",
       [](const fs::path& w) {
         std::ofstream(w / "etc/nginx/conf.d/fremd.conf") << "server {\n    location = /panel { }\n}\n";
       },
       kPasswort, "Unter /panel antwortet auf dem Server schon etwas anderes. Die App nimmt diesen Weg nicht weg."},
      {"Gruppe fehlt",
       [](const fs::path& w) {
         auto text = lies(w / "etc/nginx/nginx.conf");
         auto i = text.find("user www-data;");
         ASSERT_NE(i, std::string::npos);
         std::ofstream(w / "etc/nginx/nginx.conf") << text.replace(i, 14, "user www-data nginxgruppe;");
       },
       kPasswort,
       "Die Gruppe „nginxgruppe“, unter der Nginx auf dem Server läuft, gibt es dort nicht (Eintrag „user“ in "
       "/etc/nginx/nginx.conf). Ohne sie könnte jeder auf dem Server das Steuer-Passwort der Bots lesen — "
       "Zelkor·Core Control ist deshalb nicht eingerichtet."},
      {"nicht vorbereitet", [](const fs::path& w) { fs::remove_all(w / "opt/zelkor-bots/venv"); }, kPasswort,
       "Der Server ist noch nicht vorbereitet (Bots → Server-Zugang → Server vorbereiten)."},
  };
  for (auto& f : faelle) {
    f.vorher(w());
    auto a = einrichten("admin", f.passwort);
    EXPECT_EQ(a.wert, f.meldung) << f.name;
    EXPECT_FALSE(fs::exists(w() / "opt/zelkor-bots/panel")) << f.name;
    EXPECT_FALSE(fs::exists(w() / "etc/nginx/zelkor-panel.htpasswd")) << f.name;
    EXPECT_FALSE(fs::exists(w() / "etc/nginx/zelkor-bots.d/panel.conf")) << f.name;
    EXPECT_TRUE(aktivitaet().find("\"panel_failed\"") != std::string::npos) << f.name;
    EXPECT_EQ(test::rufe(app(), "web_panel_stand").wert["eingerichtet"], false);
    fs::remove(w() / "etc/nginx/conf.d/fremd.conf");
  }
}

TEST_F(PanelSshd, NginxLehntAbUndFremdeAnmeldung) {
  // nginx refuses the configuration: the location file goes, the rest stays.
  std::ofstream(w() / "etc/nginx/conf.d/kaputt.conf") << "unsinn;\n";
  auto a = einrichten("admin", kPasswort);
  EXPECT_EQ(a.wert, "Nginx hat den Eintrag für /panel abgelehnt; er ist wieder entfernt.");
  EXPECT_FALSE(fs::exists(w() / "etc/nginx/zelkor-bots.d/panel.conf"));
  EXPECT_TRUE(fs::exists(w() / "etc/nginx/conf.d/zelkor-panel-bremse.conf"));
  EXPECT_TRUE(fs::exists(w() / "opt/zelkor-bots/panel/index.html"));
  fs::remove(w() / "etc/nginx/conf.d/kaputt.conf");

  // Another login answers under /panel/: a 401 of a foreign realm is no
  // panel. And fail2ban cannot be installed: the panel does without it.
  std::ofstream(w() / "etc/nginx/zelkor-bots.d/aaa-fremd.conf")
      << "location ~ ^/panel/ {\n    auth_basic \"Fremd\";\n    auth_basic_user_file "
         "/etc/nginx/zelkor-panel.htpasswd;\n}\n";
  s->server->ausgang("apt-get", 100);
  a = einrichten("admin", kPasswort);
  EXPECT_EQ(a.wert, "Zelkor·Core Control antwortet unter /panel/ nicht wie erwartet (Antwort 401).");
  EXPECT_EQ(test::rufe(app(), "web_panel_stand").wert["eingerichtet"], false);

  fs::remove(w() / "etc/nginx/zelkor-bots.d/aaa-fremd.conf");
  a = einrichten("admin", kPasswort);
  ASSERT_TRUE(a.ok) << a.wert;
  EXPECT_FALSE(fs::exists(w() / "etc/fail2ban/jail.d/zelkor-panel.conf"));
  EXPECT_EQ(hole("/panel/", "admin:" + kPasswort).code, 200);
}

}  // namespace

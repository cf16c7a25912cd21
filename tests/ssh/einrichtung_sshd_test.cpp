// The bot scripts through the real runner against the test server: real
// sshd, nginx, openssl, curl and python3; stubs only for systemctl's unit
// manager, journalctl, apt-get, pip downloads and certbot.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "../testserver/testserver.hpp"
#include "bot_fixtur.hpp"
#include "modules/programme/skripte.hpp"

namespace {

namespace fs = std::filesystem;
using test::BotServer;

// Runs the preparation twice on one server: the first run must build everything, the second must
// find it in place, still end with 0 and still report the certificate.
TEST_F(BotServer, VorbereitenLegtAllesAnUndEinZweiterLaufEndetFrueh) {
  auto r = vorbereiten();
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->code, 0) << r->stdout << r->stderr;
  auto zeilen = programme::schritt_zeilen(r->stdout);
  // ElementsAre fixes both the order and the number of the steps, so a step added to the script
  // must be added here.
  EXPECT_THAT(zeilen, testing::ElementsAre("Python-Umgebung", "Python-Pakete", "Wächter: prüft jede Minute die Bots",
                                           "Wochenprüfung: rechnet sonntags die Einstellung der Bots nach",
                                           "Nginx: eigene Seite mit Zertifikat",
                                           "Zertifikat: echtes Zertifikat von Let's Encrypt fuer 127.0.0.1",
                                           "Zertifikat: echtes Zertifikat aktiv, erneuert sich selbst", "FERTIG"));
  auto abdruck = programme::tls_abdruck_aus(r->stdout);
  ASSERT_TRUE(abdruck) << r->stdout;
  // The fingerprint the script prints is compared with one computed separately from the
  // certificate file, so the two cannot be wrong in the same way by sharing code.
  EXPECT_EQ(*abdruck, zertifikat_abdruck("etc/zelkor-certbot/live/zelkor/fullchain.pem"));
  // Package downloads are stubbed, so the recorded call is the evidence that the requirements file
  // was handed to pip.
  EXPECT_THAT(aufrufe(),
              testing::Contains("pip install -q --disable-pip-version-check -r /opt/zelkor-bots/requirements.txt"));
  EXPECT_THAT(aufrufe(), testing::Contains(testing::HasSubstr("certonly")));

  // Owners and modes: shared files root's, secrets private, the environment
  // readable by the bots' user.
  EXPECT_EQ(modus("opt/zelkor-bots"), 0755);
  EXPECT_EQ(modus("opt/zelkor-bots/requirements.txt"), 0644);
  EXPECT_EQ(lies(w() / "opt/zelkor-bots/requirements.txt"), programme.requirements);
  EXPECT_EQ(modus("etc/ssl/zelkor/bots.key"), 0600);
  EXPECT_EQ(modus("opt/zelkor-bots/waechter.py"), 0644);
  EXPECT_EQ(modus("etc/systemd/system/zelkor-waechter.timer"), 0644);
  // Looks only at the read bit for others: 0644 & 0004 gives 0004, while 0640 & 0004 gives 0. The
  // remaining bits are left open.
  EXPECT_EQ(modus("opt/zelkor-bots/venv/pyvenv.cfg") & 0004, 0004);
  EXPECT_EQ(eigentuemer("opt/zelkor-bots/waechter.py"), 0u);
  EXPECT_TRUE(fs::is_symlink(w() / "etc/nginx/sites-enabled/zelkor-bots"));
  // The site file names the path as the server sees it, hence without the prefix w().
  EXPECT_NE(lies(w() / "etc/nginx/sites-available/zelkor-bots").find("/etc/zelkor-certbot/live/zelkor/fullchain.pem"),
            std::string::npos);
  EXPECT_TRUE(nginx_ok());
  EXPECT_TRUE(eingeschaltet("zelkor-waechter.timer"));
  EXPECT_TRUE(eingeschaltet("zelkor-woche.timer"));
  EXPECT_TRUE(eingeschaltet("zelkor-zertifikat.timer"));
  // No temporary file is left anywhere the scripts wrote.
  EXPECT_EQ(reste(), std::vector<std::string>{});

  auto zweiter = vorbereiten();
  ASSERT_TRUE(zweiter) << zweiter.error();
  EXPECT_EQ(zweiter->code, 0) << zweiter->stdout << zweiter->stderr;
  // Only this one line is required of the second run; its other steps are left open.
  EXPECT_THAT(programme::schritt_zeilen(zweiter->stdout), testing::Contains("Nginx schon eingebunden"));
  EXPECT_EQ(programme::tls_abdruck_aus(zweiter->stdout), abdruck) << "every run names the certificate it serves";
}

}  // namespace

namespace {

using test::einstellung;
using test::konfiguration;

// A socket listening on 127.0.0.1 in the server's network, as another
// program would hold a port.
struct Belegt {
  int fd = -1;
  explicit Belegt(std::uint16_t port) {
    // SOCK_CLOEXEC keeps the socket out of programs the test starts, so closing it here really
    // frees the port.
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    // The port goes in network byte order: 8150 is 0x1FD6 and is stored as the bytes 1F D6.
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int ja = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &ja, sizeof ja);
    // ADD_FAILURE is used because the ASSERT macros return from the function, which a constructor
    // does not allow.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 1) != 0) ADD_FAILURE() << "bind";
  }
  ~Belegt() { ::close(fd); }
};

// The status code is appended on a line of its own, so callers test the end of the text, as in
// "\n401". The arguments reach curl without a shell, so quotes in the password arrive unchanged.
// -k accepts a certificate that curl cannot verify. If curl cannot be run, the error text is
// returned and the callers' checks fail on it.
std::string curl(const std::string& url, const std::string& passwort) {
  auto r = prozess::ausfuehren_jetzt(
      {"curl",
       {"-sk", "--max-time", "5", "-w", "\n%{http_code}", "-H", "X-Control-Secret: " + passwort, url},
       std::nullopt,
       std::chrono::seconds(10),
       false});
  return r ? r->aus : r.error().text;
}

// Goes through the refusals of the setup script on one server. Each has its own exit code and
// marker, and each part removes its obstacle before the next begins, because a leftover would
// trigger the wrong refusal.
TEST_F(BotServer, EinrichtenVerweigertUndRaeumtAuf) {
  auto installieren = [&](const std::string& k, std::uint16_t port, const programme::Programme& p) {
    auto e = einstellung(k, port);
    return laufen(programme::einrichtungs_skript(e, konfiguration(e, "passwort12345"), "127.0.0.1", p));
  };
  // Not prepared: nothing written.
  auto r = installieren("alpha", 8110, programme);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->code, 4);
  EXPECT_EQ(r->stdout, "NICHT_VORBEREITET\n");
  EXPECT_FALSE(fs::exists(w() / "opt/zelkor-bots/alpha"));

  ASSERT_TRUE(vorbereiten());
  // One refusal: `vorher` sets up the obstacle, `nachher` takes it away, and `code` and `marke`
  // are what the script must answer.
  struct Zeile {
    const char* name;
    std::function<void()> vorher;
    std::uint16_t port;
    int code;
    const char* marke;
    std::function<void()> nachher;
  };
  // Held until the test ends. It affects just the row that asks for 8150, since the other installs
  // use 8110.
  Belegt belegt(8150);
  const fs::path link = w() / "etc/nginx/sites-enabled/zelkor-bots";
  // The link is moved aside and not deleted, so the same link can be put back. In the last row the
  // location stands in an nginx comment: the configuration stays valid, yet the script must count
  // the path as taken.
  Zeile zeilen[] = {
      {"schon da", [&] { fs::create_directories(w() / "opt/zelkor-bots/alpha"); }, 8110, 3, "SCHON_DA",
       [&] { fs::remove(w() / "opt/zelkor-bots/alpha"); }},
      {"ohne Einbindung", [&] { fs::rename(link, w() / "etc/nginx/zelkor-bots.link"); }, 8110, 4, "NICHT_VORBEREITET",
       [&] { fs::rename(w() / "etc/nginx/zelkor-bots.link", link); }},
      {"Port belegt", [] {}, 8150, 6, "PORT_BELEGT", [] {}},
      {"Weg belegt",
       [&] { std::ofstream(w() / "etc/nginx/conf.d/andere.conf") << "# location /alpha/ { return 204; }\n"; }, 8110, 8,
       "WEG_BELEGT", [&] { fs::remove(w() / "etc/nginx/conf.d/andere.conf"); }},
  };
  for (auto& z : zeilen) {
    z.vorher();
    auto rr = installieren("alpha", z.port, programme);
    // Runs before the checks, so a failed EXPECT does not carry this obstacle into the next row.
    z.nachher();
    ASSERT_TRUE(rr) << z.name << ": " << rr.error();
    EXPECT_EQ(rr->code, z.code) << z.name << "\n" << rr->stdout << rr->stderr;
    // Compares the whole output, so a refusal may print nothing besides its marker.
    EXPECT_EQ(rr->stdout, std::string(z.marke) + "\n") << z.name;
  }
  EXPECT_FALSE(fs::exists(w() / "etc/systemd/system/zelkor-bot-alpha.service"));

  // A location for /alpha2 elsewhere does not block /alpha; an nginx that
  // fails its test takes back everything written for the bot.
  std::ofstream(w() / "etc/nginx/conf.d/andere.conf") << "# location /alpha2/ { return 204; }\nunsinn;\n";
  r = installieren("alpha", 8110, programme);
  ASSERT_TRUE(r) << r.error();
  // Code 5 and not 8 shows that /alpha2/ was not mistaken for /alpha/. The unknown directive
  // "unsinn" is what makes the nginx test fail.
  EXPECT_EQ(r->code, 5) << r->stdout << r->stderr;
  EXPECT_EQ(r->stdout, "NGINX_FEHLER\n");
  // Must go before the next install, which would otherwise end with 5 again.
  fs::remove(w() / "etc/nginx/conf.d/andere.conf");
  EXPECT_FALSE(fs::exists(w() / "opt/zelkor-bots/alpha"));
  EXPECT_FALSE(fs::exists(w() / "etc/systemd/system/zelkor-bot-alpha.service"));
  EXPECT_FALSE(fs::exists(w() / "etc/nginx/zelkor-bots.d/alpha.conf"));
  EXPECT_TRUE(fs::exists(w() / "etc/nginx/conf.d/zelkor-bremse.conf")) << "shared pieces stay";

  // The web server answers for this host with another site: code and full
  // roll-back.
  std::ofstream(w() / "etc/nginx/sites-enabled/fremd")
      << "server {\n    listen 443 ssl;\n    server_name 127.0.0.1;\n"
         "    ssl_certificate /etc/ssl/zelkor/bots.crt;\n    ssl_certificate_key /etc/ssl/zelkor/bots.key;\n"
         "    location / { return 404; }\n}\n";
  r = installieren("alpha", 8110, programme);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->code, 9) << r->stdout << r->stderr;
  // The marker carries the HTTP status received, here the 404 of the other site, which claims the
  // same server_name.
  EXPECT_EQ(r->stdout, "WEG_ANTWORTET_NICHT 404\n");
  fs::remove(w() / "etc/nginx/sites-enabled/fremd");
  EXPECT_FALSE(fs::exists(w() / "opt/zelkor-bots/alpha"));
  EXPECT_FALSE(eingeschaltet("zelkor-bot-alpha.service"));

  // A service that does not come up: its journal, and nothing left.
  auto kaputt = programme;
  // The exit happens while the module loads, so the web service never opens its port. Changing a
  // copy leaves `programme` intact for the fixture.
  kaputt.webhook = "raise SystemExit('Fehler beim Laden der Einstellungen')\r\n";
  r = installieren("alpha", 8110, kaputt);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->code, 7) << r->stdout << r->stderr;
  // The journal follows the marker, so the output is checked by its start and by a search, not as
  // a whole.
  EXPECT_TRUE(r->stdout.starts_with("DIENST_STARTET_NICHT\n")) << r->stdout;
  EXPECT_NE(r->stdout.find("Fehler beim Laden der Einstellungen"), std::string::npos) << r->stdout;
  EXPECT_FALSE(fs::exists(w() / "opt/zelkor-bots/alpha"));
  EXPECT_FALSE(fs::exists(w() / "etc/systemd/system/zelkor-bot-alpha.service"));
  EXPECT_TRUE(nginx_ok());
  EXPECT_EQ(reste(), std::vector<std::string>{});
}

// Installs one bot whose password, key and Telegram text are full of shell syntax, then checks the
// files, owners and modes and the answer through nginx. A panel folder laid down beforehand makes
// the script renew the panel too.
TEST_F(BotServer, EinrichtenMitFeindlichenWertenUndPanel) {
  ASSERT_TRUE(vorbereiten());
  // An installed panel gets its page anew and the new bot in its list.
  fs::create_directories(w() / "opt/zelkor-bots/panel");
  std::ofstream(w() / "opt/zelkor-bots/panel/index.html") << "alt\n";
  // This language must come back as "lang" in the panel's config.js.
  std::ofstream(w() / "opt/zelkor-bots/panel-sprache") << "fr\n";
  programme.panel_seite = "<!doctype html><title>'$(id)'</title>\n";

  auto e = einstellung("btc1", 8111);
  // Contains both kinds of quotes and both forms of command substitution, but no line break: it is
  // also sent as an HTTP header, which cannot hold one. Values with line breaks go into
  // `telegram`.
  const std::string passwort = "pa'ss$(id)`x`\"wort";
  std::string telegram;
  // All the values are joined into one text, so a single install covers them together.
  for (auto& b : test::feindliche_werte()) telegram += b;
  const std::string config = konfiguration(e, passwort, test::feindliche_werte()[4], telegram);
  auto r = laufen(programme::einrichtungs_skript(e, config, "127.0.0.1", programme));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->code, 0) << r->stdout << r->stderr;
  EXPECT_TRUE(programme::hat_zeile(r->stdout, "FERTIG"));
  EXPECT_TRUE(programme::hat_zeile(r->stdout, "PANEL_BOTS 1")) << r->stdout;
  EXPECT_EQ(programme::waechter_aus(r->stdout), true);
  EXPECT_FALSE(fs::exists("/tmp/zelkor-boese"));

  const std::string d = "opt/zelkor-bots/btc1/";
  // The script ends the file with one newline; everything before it must match the text byte for
  // byte.
  EXPECT_EQ(lies(w() / (d + "config.json")), config + "\n");
  EXPECT_EQ(lies(w() / (d + "bot.py")), programme.bot);
  EXPECT_EQ(lies(w() / "opt/zelkor-bots/panel/index.html"), *programme.panel_seite);
  auto panel = lies(w() / "opt/zelkor-bots/panel/config.js");
  EXPECT_TRUE(panel.starts_with("window.ZELKOR_PANEL = {\"bots\": [{\"slug\": \"btc1\"")) << panel;
  EXPECT_NE(panel.find("\"lang\": \"fr\""), std::string::npos);
  EXPECT_EQ(modus("opt/zelkor-bots/panel/config.js"), 0640);

  // The bot's user owns its folder and configuration; the programs stay root's.
  auto zelkor = lies(w() / "etc/passwd");
  // The leading newline ties the match to the start of a line, so a longer name ending in "zelkor"
  // does not count.
  ASSERT_NE(zelkor.find("\nzelkor:x:"), std::string::npos) << "system user made";
  // The number of the system user is not fixed, so it is read from one file and the folder is
  // compared with it.
  auto uid = eigentuemer(d + "config.json");
  EXPECT_NE(uid, 0u);
  EXPECT_EQ(eigentuemer("opt/zelkor-bots/btc1"), uid);
  EXPECT_EQ(modus(d + "config.json"), 0600);
  EXPECT_EQ(modus("opt/zelkor-bots/btc1"), 0700);
  // Owned by root with 0644, these files can be read by the bot's user but not written to,
  // although the folder is its own.
  for (auto p : {"bot.py", "webhook.py", "texte.py", "boerse.py", "wecker_abfrage.py"}) {
    EXPECT_EQ(eigentuemer(d + p), 0u) << p;
    EXPECT_EQ(modus(d + p), 0644) << p;
  }
  EXPECT_EQ(modus("etc/systemd/system/zelkor-bot-btc1.service"), 0644);
  EXPECT_EQ(modus("etc/nginx/zelkor-bots.d/btc1.conf"), 0644);
  // The installed block must equal what ort_block() builds for the same kennung and port, here
  // btc1 and 8111.
  EXPECT_EQ(lies(w() / "etc/nginx/zelkor-bots.d/btc1.conf"), programme::ort_block("btc1", 8111));
  EXPECT_TRUE(eingeschaltet("zelkor-bot-btc1.service"));
  EXPECT_EQ(reste(), std::vector<std::string>{});

  // Through nginx over HTTPS, only with the password.
  EXPECT_TRUE(curl("https://127.0.0.1/btc1/status", "falsch").ends_with("\n401"));
  auto antwort = curl("https://127.0.0.1/btc1/status", passwort);
  EXPECT_TRUE(antwort.ends_with("\n200")) << antwort;
  // "# bot 1" is the first line of the installed bot.py, so this answer came from the bot itself
  // and not from another site.
  EXPECT_NE(antwort.find("\"fassung\":\"# bot 1\""), std::string::npos) << antwort;

  // A second install of the same kennung changes nothing.
  auto zweiter = laufen(programme::einrichtungs_skript(e, config, "127.0.0.1", programme));
  ASSERT_TRUE(zweiter);
  // Code 3 is the one the table of refusals pairs with SCHON_DA.
  EXPECT_EQ(zweiter->code, 3);
}

}  // namespace

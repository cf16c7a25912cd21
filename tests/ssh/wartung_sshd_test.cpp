// Update, removal, account push, strategy transfer and the preparation's
// other paths, each script through the real runner.
#include <fstream>

#include "bot_fixtur.hpp"

namespace {

namespace fs = std::filesystem;
using test::einstellung;
using test::konfiguration;

class Wartung : public test::BotServer {
 protected:
  // A prepared server with one installed bot "btc1" on port 8111.
  void mit_bot(const std::string& k = "btc1", std::uint16_t port = 8111) {
    // The Python environment serves as the sign of a prepared server, so a second call in the same
    // test adds a bot without running the preparation again.
    if (!fs::exists(w() / "opt/zelkor-bots/venv")) {
      ASSERT_TRUE(vorbereiten());
    }
    auto e = einstellung(k, port);
    // Before :: only namespaces and types are looked up, so programme:: names the namespace
    // although the last argument is a variable of the same name.
    auto r = laufen(programme::einrichtungs_skript(e, konfiguration(e, "passwort12345"), "127.0.0.1", programme));
    // A failed ASSERT leaves only this method; the calling test goes on, so its later failures may
    // have their cause here.
    ASSERT_TRUE(r && r->code == 0) << (r ? r->stdout + r->stderr : r.error());
  }
};

// Four updates in a row: one that succeeds, one whose service does not start, one that breaks off
// while writing, and one for a folder that is no bot. The second and third must lead back to the
// state the first one left.
TEST_F(Wartung, AktualisierenMitRueckwegUndAltenOrten) {
  mit_bot();
  // Has to stay without a leading slash: joining w() with an absolute path drops w(), and the test
  // would then touch the machine's own /opt.
  const std::string d = "opt/zelkor-bots/btc1/";
  // A location as older versions wrote it: no rate limits, no sender address.
  std::ofstream(w() / "etc/nginx/zelkor-bots.d/btc1.conf")
      << "    location = /btc1 {\n        proxy_pass http://127.0.0.1:8111;\n        proxy_set_header Host $host;\n"
         "    }\n    location /btc1/ {\n        proxy_pass http://127.0.0.1:8111;\n"
         "        proxy_set_header Host $host;\n    }\n";
  // An installed control panel gets this version's page; its bot list stays.
  fs::create_directories(w() / "opt/zelkor-bots/panel");
  // Two files with different fates: the page is replaced by the update, the list must survive it
  // byte for byte.
  std::ofstream(w() / "opt/zelkor-bots/panel/index.html") << "alt\n";
  std::ofstream(w() / "opt/zelkor-bots/panel/config.js") << "window.ZELKOR_PANEL = {};\n";
  // A copy with three changed entries; the remaining programs keep the content that mit_bot
  // installed.
  auto neu = programme;
  neu.bot = "# bot 2\r\n";
  neu.texte = "# texte 2\r\n";
  // Quotes, a command substitution and Windows line ends must reach the server literally. If the
  // shell expanded $(id) or the line ends were converted, the comparison below would fail.
  neu.panel_seite = "<!doctype html><title>'$(id)'</title>\r\n";
  auto r = laufen(programme::aktualisierungs_skript("btc1", neu));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->code, 0) << r->stdout << r->stderr;
  // FERTIG on a line of its own marks a run that came to its end; the failing runs below must not
  // print it.
  EXPECT_TRUE(programme::hat_zeile(r->stdout, "FERTIG"));
  EXPECT_EQ(programme::waechter_aus(r->stdout), true);
  EXPECT_EQ(lies(w() / (d + "bot.py")), "# bot 2\r\n");
  EXPECT_EQ(lies(w() / "opt/zelkor-bots/texte.py"), "# texte 2\r\n") << "the watchdog's copy too";
  EXPECT_EQ(lies(w() / "opt/zelkor-bots/panel/index.html"), *neu.panel_seite);
  // Readable for everyone, since the page is delivered by the web server.
  EXPECT_EQ(modus("opt/zelkor-bots/panel/index.html"), 0644);
  EXPECT_EQ(lies(w() / "opt/zelkor-bots/panel/config.js"), "window.ZELKOR_PANEL = {};\n");
  // The location is rewritten with the bot's port 8111 kept. The exact path and the path with the
  // slash get different limits: burst 20 in zelkor_bots and burst 60 in zelkor_status.
  EXPECT_EQ(lies(w() / "etc/nginx/zelkor-bots.d/btc1.conf"),
            "    location = /btc1 {\n        limit_req zone=zelkor_bots burst=20 nodelay;\n"
            "        proxy_pass http://127.0.0.1:8111;\n        proxy_set_header Host $host;\n"
            "        proxy_set_header X-Real-IP $remote_addr;\n    }\n"
            "    location /btc1/ {\n        limit_req zone=zelkor_status burst=60 nodelay;\n"
            "        proxy_pass http://127.0.0.1:8111;\n        proxy_set_header Host $host;\n"
            "        proxy_set_header X-Real-IP $remote_addr;\n    }\n");
  EXPECT_TRUE(nginx_ok());

  // A version that does not start: every program back, the old one runs.
  auto kaputt = neu;
  kaputt.bot = "# bot 3\r\n";
  // Ends the program with code 1 as soon as it is loaded, so the files can be written but the
  // service never comes up.
  kaputt.webhook = "raise SystemExit(1)\r\n";
  kaputt.boerse = "# boerse 3\r\n";
  r = laufen(programme::aktualisierungs_skript("btc1", kaputt));
  ASSERT_TRUE(r) << r.error();
  // A failed start has its own exit code 7, and its marker is the whole output, without FERTIG.
  EXPECT_EQ(r->code, 7) << r->stdout << r->stderr;
  EXPECT_EQ(r->stdout, "DIENST_STARTET_NICHT\n");
  // "bot 2" is the state after the successful update, so the way back leads to the programs that
  // ran last and not to those of the first installation.
  EXPECT_EQ(lies(w() / (d + "bot.py")), "# bot 2\r\n");
  EXPECT_EQ(lies(w() / (d + "webhook.py")), neu.webhook);
  EXPECT_EQ(lies(w() / (d + "boerse.py")), neu.boerse) << "all five programs come back";
  // The restored file must still belong to root, user 0.
  EXPECT_EQ(eigentuemer(d + "bot.py"), 0u);
  EXPECT_EQ(reste(), std::vector<std::string>{});

  // A write that fails half-way (here: a folder where webhook.py belongs):
  // the programs written so far go back, nothing temporary stays.
  fs::rename(w() / (d + "webhook.py"), w() / "opt/zelkor-bots/webhook.py.test");
  // The folder inside makes webhook.py a directory with content, which a program file cannot take
  // the place of.
  fs::create_directories(w() / (d + "webhook.py/drin"));
  r = laufen(programme::aktualisierungs_skript("btc1", kaputt));
  ASSERT_TRUE(r) << r.error();
  // No particular code is expected here: the script breaks off at the failing write and not at a
  // check with a code of its own.
  EXPECT_NE(r->code, 0) << r->stdout << r->stderr;
  EXPECT_FALSE(programme::hat_zeile(r->stdout, "FERTIG"));
  EXPECT_EQ(lies(w() / (d + "bot.py")), "# bot 2\r\n") << "the bot keeps the programs it runs";
  EXPECT_EQ(reste(), std::vector<std::string>{});
  // The folder has to go first, because a file cannot be renamed onto a directory.
  fs::remove_all(w() / (d + "webhook.py"));
  fs::rename(w() / "opt/zelkor-bots/webhook.py.test", w() / (d + "webhook.py"));

  // Not a bot of this application: nothing changes.
  fs::create_directories(w() / "opt/zelkor-bots/fremd");
  // The folder exists but holds nothing that marks it as a bot. The script answers with a marker
  // and code 0, so a caller has to read the output and not only the code.
  r = laufen(programme::aktualisierungs_skript("fremd", neu));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->code, 0);
  EXPECT_EQ(r->stdout, "NICHT_VON_DER_APP\n");
  EXPECT_TRUE(fs::is_empty(w() / "opt/zelkor-bots/fremd"));
}

// The steps build on each other: both bots go through several account pushes, then eth1 is
// removed, then btc1. Each step therefore puts back what it broke before the next one starts.
TEST_F(Wartung, EntfernenUndKontoUndStrategie) {
  mit_bot("btc1", 8111);
  // The second bot needs a port of its own, because both services run on the same server.
  mit_bot("eth1", 8112);
  const std::string d = "opt/zelkor-bots/btc1/";

  // The account push: a bot without its configuration is reported without
  // failing the push, a bot on another exchange refused, a link in the bot's
  // folder never followed.
  fs::create_directories(w() / "opt/zelkor-bots/weg");
  auto eth = nlohmann::json::parse(lies(w() / "opt/zelkor-bots/eth1/config.json"));
  // The push below is for hyperliquid, so this bot must be refused and keep its old key.
  eth["boerse"] = "okx";
  std::ofstream(w() / "opt/zelkor-bots/eth1/config.json") << eth.dump(2);
  // An ordered object, so the fields keep their sequence. The key comes from the list of awkward
  // values and has to arrive unchanged in the file; the null must arrive as null and not be left
  // out.
  nlohmann::ordered_json felder{{"private_key", test::feindliche_werte()[0]}, {"api_gueltig_bis", nullptr}};
  auto r = laufen(programme::konto_skript({"btc1", "weg", "eth1"}, "hyperliquid", felder), 120);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->code, 0) << r->stderr;
  // One line per bot in the order of the request. A missing or refused bot does not change the
  // exit code.
  EXPECT_EQ(r->stdout, "OK btc1\nFEHLT weg\nANDERE_BOERSE eth1\nFERTIG\n") << "a bot that is gone has no key to keep";
  // Parsed as an ordered object, because the plain JSON type sorts its keys and would hide a
  // changed order.
  auto btc = nlohmann::ordered_json::parse(lies(w() / (d + "config.json")));
  EXPECT_EQ(btc["private_key"], test::feindliche_werte()[0]);
  EXPECT_EQ(btc.begin().key(), "slug") << "keys keep their place";
  EXPECT_EQ(btc.back(), nullptr);
  EXPECT_EQ(nlohmann::json::parse(lies(w() / "opt/zelkor-bots/eth1/config.json"))["private_key"], "0xabc");
  EXPECT_THAT(aufrufe(), testing::Contains("systemctl restart zelkor-bot-btc1.service"));
  // The refused bot is not restarted, as its configuration did not change.
  EXPECT_THAT(aufrufe(), testing::Not(testing::Contains("systemctl restart zelkor-bot-eth1.service")));

  // Clears the name for the link below; removing a path that does not exist simply returns false.
  fs::remove(w() / "opt/zelkor-bots/weg/config.json");
  std::ofstream(w() / "opt/zelkor-bots/geheim") << "nur root\n";
  // The target is a path as the server sees it, so the link resolves inside the server's view. The
  // test itself reads the file through w().
  fs::create_symlink("/opt/zelkor-bots/geheim", w() / "opt/zelkor-bots/weg/config.json");
  r = laufen(programme::konto_skript({"weg"}, "hyperliquid", felder), 120);
  ASSERT_TRUE(r);
  // A link is reported like a missing file, and the file it points to keeps its content.
  EXPECT_EQ(r->stdout, "FEHLT weg\nFERTIG\n");
  EXPECT_EQ(r->code, 0);
  EXPECT_EQ(lies(w() / "opt/zelkor-bots/geheim"), "nur root\n");
  fs::remove_all(w() / "opt/zelkor-bots/weg");
  fs::remove(w() / "opt/zelkor-bots/geheim");

  // A configuration the merge cannot read fails that bot alone: the bots
  // after it are still served, each is named, and the push fails.
  const std::string btc_vorher = lies(w() / (d + "config.json"));
  // Two kinds of damage: valid JSON that is a list and not an object, and JSON that breaks off in
  // the middle.
  for (std::string kaputt : {"[1, 2]", "{\"slug\": "}) {
    std::ofstream(w() / (d + "config.json"), std::ios::trunc) << kaputt;
    // Replaces the configuration with the foreign exchange, so eth1 is no longer refused and can
    // show that the loop continues after the broken bot.
    std::ofstream(w() / "opt/zelkor-bots/eth1/config.json", std::ios::trunc) << btc_vorher;
    r = laufen(programme::konto_skript({"btc1", "eth1"}, "hyperliquid", felder), 120);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->code, 1) << kaputt;
    // FERTIG is missing as soon as one bot failed, although the other one was served.
    EXPECT_EQ(r->stdout, "FEHLER btc1\nOK eth1\n") << kaputt;
    EXPECT_EQ(lies(w() / (d + "config.json")), kaputt) << "left as it was";
    EXPECT_EQ(reste(), std::vector<std::string>{});
  }
  std::ofstream(w() / (d + "config.json"), std::ios::trunc) << btc_vorher;

  // A bot that does not answer after its restart is named as such.
  const auto einheit = w() / "etc/systemd/system/zelkor-bot-eth1.service";
  const std::string einheit_vorher = lies(einheit);
  // The process stays alive for 600 seconds but serves nothing. A check that only looks for a
  // running process would pass, so the bot itself has to be asked.
  std::ofstream(einheit, std::ios::trunc) << "[Service]\nExecStart=/bin/sleep 600\n";
  r = laufen(programme::konto_skript({"btc1", "eth1"}, "hyperliquid", felder), 120);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->code, 1);
  EXPECT_EQ(r->stdout, "OK btc1\nKEINE_ANTWORT eth1\n");
  // The real unit has to be back and running before the removal of eth1 is tested.
  std::ofstream(einheit, std::ios::trunc) << einheit_vorher;
  ASSERT_TRUE(laufen(std::string("systemctl restart zelkor-bot-eth1.service"), 60));

  // Strategy transfer to a bot whose configuration is gone.
  r = laufen(programme::uebertragungs_skript("gone", "{}"), 60);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->stdout, "FEHLT\n");
  // The script must not create the folder of a bot that does not exist.
  EXPECT_FALSE(fs::exists(w() / "opt/zelkor-bots/gone"));

  // Removal of a bot whose web server test fails afterwards still ends.
  std::ofstream(w() / "etc/nginx/conf.d/kaputt.conf") << "unsinn;\n";
  // The unknown directive in kaputt.conf makes nginx reject its whole configuration, whatever the
  // removal does.
  r = laufen(programme::entfernungs_skript("eth1"), 120);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->code, 0) << r->stderr;
  // The web server's failure is reported as a line of its own, while the removal still completes
  // with code 0.
  EXPECT_EQ(r->stdout, "NGINX_FEHLER\nFERTIG\n");
  // Left in place, the broken file would make the removal of btc1 report the same web server
  // failure.
  fs::remove(w() / "etc/nginx/conf.d/kaputt.conf");
  EXPECT_FALSE(fs::exists(w() / "opt/zelkor-bots/eth1"));
  EXPECT_FALSE(eingeschaltet("zelkor-bot-eth1.service"));

  // With the panel installed its list loses the bot.
  fs::create_directories(w() / "opt/zelkor-bots/panel");
  std::ofstream(w() / "opt/zelkor-bots/panel/index.html") << "x";
  // An open position blocks the removal. Code 10 comes before the service is stopped, which the
  // check on the enabled unit confirms.
  std::ofstream(w() / (d + "status.json")) << R"({"position": "SHORT"})";
  r = laufen(programme::entfernungs_skript("btc1"), 120);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->code, 10);
  EXPECT_EQ(r->stdout, "POSITION_OFFEN\n");
  EXPECT_TRUE(eingeschaltet("zelkor-bot-btc1.service")) << "the bot keeps running";
  // Without a status file no open position is known, and the same script now goes through.
  fs::remove(w() / (d + "status.json"));
  r = laufen(programme::entfernungs_skript("btc1"), 120);
  ASSERT_TRUE(r);
  // The number is the count of bots left in the panel's list; eth1 was already removed above.
  EXPECT_EQ(r->stdout, "PANEL_BOTS 0\nFERTIG\n");
  EXPECT_THAT(aufrufe(), testing::Contains("systemctl stop zelkor-waechter.service"))
      << "no watchdog run may start the bot again between stop and delete";
  EXPECT_FALSE(fs::exists(w() / "opt/zelkor-bots/btc1"));
  // Only index.html was put into the panel folder, so the removal has written this list itself,
  // with empty values for the rest.
  EXPECT_EQ(lies(w() / "opt/zelkor-bots/panel/config.js"),
            "window.ZELKOR_PANEL = {\"bots\": [], \"controlSecret\": \"\", \"lang\": \"\"};\n");
  EXPECT_EQ(reste(), std::vector<std::string>{});

  // A repeated removal finds no bot and says so, instead of failing halfway.
  r = laufen(programme::entfernungs_skript("btc1"), 120);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->stdout, "NICHT_VON_DER_APP\n");
}

TEST_F(Wartung, VorbereitenBindetEineBestehendeSeiteEin) {
  // Port 4430 is not port 443; "[::]:443" is.
  std::ofstream(w() / "etc/nginx/sites-enabled/aaa-probe")
      << "server {\n    listen 4430 ssl;\n    server_name probe;\n    ssl_certificate /etc/ssl/certs/x.pem;\n}\n";
  fs::create_directories(w() / "etc/ssl/web");
  // nginx loads the certificate and its key when it checks the configuration, so the site below
  // needs a real pair that belongs together. The pair is made on the test's side and written below
  // the server's root.
  auto zert = prozess::ausfuehren_jetzt(
      {"openssl",
       {"req", "-x509", "-nodes", "-newkey", "rsa:2048", "-days", "3", "-subj", "/CN=web", "-keyout",
        (w() / "etc/ssl/web/web.key").string(), "-out", (w() / "etc/ssl/web/web.crt").string()},
       std::nullopt,
       std::chrono::seconds(30),
       false});
  ASSERT_TRUE(zert && zert->code == 0);
  fs::remove(w() / "etc/nginx/sites-enabled/aaa-probe");
  const std::string seite =
      "server {\n    listen [::]:443 ssl;\n    server_name web.example.org;\n"
      "    ssl_certificate /etc/ssl/web/web.crt;\n    ssl_certificate_key /etc/ssl/web/web.key;\n"
      "    location / { return 200 'web'; }\n}\n";
  std::ofstream(w() / "etc/nginx/sites-available/web") << seite;
  // As on a usual installation the enabled site is a link. Its absolute target is valid in the
  // server's view, so the preparation has to follow it and change the file in sites-available.
  fs::create_symlink("/etc/nginx/sites-available/web", w() / "etc/nginx/sites-enabled/web");

  auto r = vorbereiten();
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->code, 0) << r->stdout << r->stderr;
  auto zeilen = programme::schritt_zeilen(r->stdout);
  // Guards the access to index 4 below; a shorter list would be read past its end.
  ASSERT_GE(zeilen.size(), 5u);
  // Only the beginning is compared, because the name of the backup goes on after "vor-zelkor-"
  // with a part that differs between runs.
  EXPECT_TRUE(
      zeilen[4].starts_with("Nginx: Einbindung in /etc/nginx/sites-available/web (Sicherung "
                            "/etc/nginx/zelkor-sicherungen/web.vor-zelkor-"))
      << zeilen[4];
  // The include goes directly below the listen line with the same indentation; the rest of the
  // file stays as it was.
  EXPECT_EQ(lies(w() / "etc/nginx/sites-available/web"),
            "server {\n    listen [::]:443 ssl;\n    include /etc/nginx/zelkor-bots.d/*.conf;\n"
            "    server_name web.example.org;\n    ssl_certificate /etc/ssl/web/web.crt;\n"
            "    ssl_certificate_key /etc/ssl/web/web.key;\n    location / { return 200 'web'; }\n}\n");
  // The braces stand for the end iterator, so the vector collects the whole folder. Exactly one
  // backup with the original content is expected.
  std::vector<fs::path> sicherungen(fs::directory_iterator(w() / "etc/nginx/zelkor-sicherungen"), {});
  ASSERT_EQ(sicherungen.size(), 1u);
  EXPECT_EQ(lies(sicherungen[0]), seite);
  // The bots are reached through the existing site, so no separate site is created for them.
  EXPECT_FALSE(fs::exists(w() / "etc/nginx/sites-enabled/zelkor-bots"));
  EXPECT_TRUE(fs::is_symlink(w() / "etc/nginx/sites-enabled/zelkor-ip")) << "the address gets a site beside";
  EXPECT_TRUE(programme::tls_abdruck_aus(r->stdout));
  EXPECT_TRUE(nginx_ok());
}

TEST_F(Wartung, VorbereitenOhneZertifikatLaesstPort80WieEsWar) {
  // Nothing serves port 80 before; Let's Encrypt cannot be reached.
  fs::remove(w() / "etc/nginx/sites-enabled/default");
  // The certbot call fails with code 1, which the preparation has to survive by keeping its own
  // certificate.
  s->server->ausgang("certbot", 1);
  auto r = vorbereiten();
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->code, 0) << r->stdout << r->stderr;
  EXPECT_THAT(programme::schritt_zeilen(r->stdout),
              testing::Contains("Zertifikat: Let's Encrypt nicht erreicht, es bleibt beim eigenen Zertifikat"));
  // The fingerprint in the output must be that of the file really in use, as no other certificate
  // was obtained.
  EXPECT_EQ(programme::tls_abdruck_aus(r->stdout), zertifikat_abdruck("etc/ssl/zelkor/bots.crt"));
  EXPECT_FALSE(fs::exists(w() / "etc/nginx/sites-enabled/zelkor-acme"));
  // exists() follows links and is also false for a link that leads nowhere, so a forgotten link
  // shows only in this second check.
  EXPECT_FALSE(fs::is_symlink(w() / "etc/nginx/sites-enabled/zelkor-acme"));
  EXPECT_FALSE(fs::exists(w() / "opt/zelkor-certbot")) << "no unused certbot environment";
  // Lists listening TCP sockets without a header line, so empty output means that port 80 is free.
  auto port80 = s->ausfuehren("ss -ltnH 'sport = :80'");
  ASSERT_TRUE(port80);
  EXPECT_EQ(port80->stdout, "") << "nobody listens on port 80";
  EXPECT_TRUE(nginx_ok());
  EXPECT_EQ(reste(), std::vector<std::string>{});
}

TEST_F(Wartung, VorbereitenMitFehlern) {
  // Something else on port 80: the own certificate stays.
  // nginx then leaves port 80 free. The entry is a link to an absolute path:
  // only the link goes, never what it points to on this machine.
  fs::remove(w() / "etc/nginx/sites-enabled/default");
  // Runs outside the server's control but in the same network namespace, so the preparation sees
  // port 80 taken by a program that is not its own.
  auto fremd = prozess::Kind::starten("/usr/bin/python3", {"-m", "http.server", "80", "--bind", "127.0.0.1"},
                                      prozess::Kind::Optionen{});
  ASSERT_TRUE(fremd);
  // The web server needs a moment to open its port. Up to 100 attempts with 50 ms between them;
  // without the wait the preparation could still find port 80 free.
  for (int i = 0; i < 100; ++i) {
    auto belegt = s->ausfuehren("ss -ltnH 'sport = :80' | grep -q .");
    if (belegt && belegt->code == 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  auto r = vorbereiten();
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->code, 0) << r->stdout << r->stderr;
  EXPECT_THAT(
      programme::schritt_zeilen(r->stdout),
      testing::Contains("Zertifikat: Port 80 gehoert einem anderen Programm, es bleibt beim eigenen Zertifikat"));
  EXPECT_EQ(programme::tls_abdruck_aus(r->stdout), zertifikat_abdruck("etc/ssl/zelkor/bots.crt"));
  // Frees port 80 again, so the second run does not meet the foreign program.
  fremd->toeten();

  // A failing package step ends the script with its code, no FERTIG.
  fs::remove(w() / "etc/nginx/sites-enabled/zelkor-bots");
  // Without the environment the preparation has to install the packages again, which leads it to
  // the pip call that now fails with 3.
  fs::remove_all(w() / "opt/zelkor-bots/venv");
  s->server->ausgang("pip", 3);
  r = vorbereiten();
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->code, 3);
  EXPECT_FALSE(programme::hat_zeile(r->stdout, "FERTIG"));
}

}  // namespace

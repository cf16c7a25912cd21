// The script builders: fixed texts byte for byte, the readers of script
// output, the refusals of every value a builder places, shellcheck over
// every script, and the file fragment run by bash on hostile content.
#include "modules/programme/skripte.hpp"
#include "dateien.hpp"

#include <fstream>
#include <regex>

#include "hilfen.hpp"
#include "platform/leerraum.hpp"
#include "platform/prozess.hpp"

namespace {

using test::lies;

using namespace std::chrono_literals;

programme::Programme programme() {
  programme::Programme p;
  p.bot = "# bot\r\nprint('bot')\r\n";
  p.webhook = "# webhook\n";
  p.texte = "# texte\n";
  p.boerse = "# boerse\n";
  p.wecker_abfrage = "# wecker\n";
  p.waechter = "# waechter\n";
  p.boerse_lesen = "# boerse_lesen\n";
  p.requirements = "fastapi<1\r\nuvicorn<1\r\n";
  return p;
}

// The kennung is not checked here, so that tests can hand hostile ones to the builders.
bot_vorlage::BotEinstellung einstellung(std::string kennung = "btc1") {
  bot_vorlage::BotEinstellung e;
  e.slug = std::move(kennung);
  e.symbol = "BTC";
  e.signal_symbol = "BTCUSDT";
  e.expected_timeframe = "60";
  e.leverage = 5;
  e.reserve_pct = 10;
  e.port = 8101;
  return e;
}

// Runs a program with the given text on its standard input. If it cannot be run, the test is
// marked as failed here and the caller gets an empty result, so callers need no check of their own
// before reading code, aus or err.
prozess::Ergebnis laufen(const std::string& programm, std::vector<std::string> argumente, std::string eingabe) {
  auto r = prozess::ausfuehren_jetzt({programm, std::move(argumente), std::move(eingabe), 60s, false});
  EXPECT_TRUE(r) << (r ? "" : r.error().text);
  return r ? *r : prozess::Ergebnis{};
}

TEST(Skripte, DateiFragmentByteGenau) {
  // umask comes before mktemp so that the content is readable by its owner alone until chmod sets
  // the final mode. The name goes into zelkor_weg before anything is written, so that a clean-up
  // can find it. The quoted end marker keeps bash from expanding the content, and mv puts the
  // finished file in place in one step. For a file in a bot's own folder the temporary file lies
  // one level up, in /opt/zelkor-bots.
  EXPECT_EQ(*programme::datei("/opt/zelkor-bots/btc1/config.json", "{\"a\": 1}", "600"),
            "umask 077\n"
            "zelkor_neu=$(mktemp '/opt/zelkor-bots/.config.json.XXXXXX')\n"
            "zelkor_weg+=(\"$zelkor_neu\")\n"
            "cat > \"$zelkor_neu\" <<'ZELKOR_DATEI_ENDE'\n"
            "{\"a\": 1}\n"
            "ZELKOR_DATEI_ENDE\n"
            "chmod 600 \"$zelkor_neu\"\n"
            "mv -fT \"$zelkor_neu\" '/opt/zelkor-bots/btc1/config.json'\n");
  // The builder adds a line end to content that lacks one, so empty content becomes one blank
  // line. Here the temporary file lies in the same folder as its target.
  EXPECT_EQ(*programme::datei("/etc/nginx/conf.d/zelkor-bremse.conf", "", "644"),
            "umask 077\n"
            "zelkor_neu=$(mktemp '/etc/nginx/conf.d/.zelkor-bremse.conf.XXXXXX')\n"
            "zelkor_weg+=(\"$zelkor_neu\")\n"
            "cat > \"$zelkor_neu\" <<'ZELKOR_DATEI_ENDE'\n"
            "\n"
            "ZELKOR_DATEI_ENDE\n"
            "chmod 644 \"$zelkor_neu\"\n"
            "mv -fT \"$zelkor_neu\" '/etc/nginx/conf.d/zelkor-bremse.conf'\n");

  // bash ends the document only at a line that is exactly the marker, but the builder is stricter
  // and also refuses it with a blank or a carriage return behind it. The marker without a line end
  // is refused as well, since the added line end would complete it.
  struct Fall {
    const char* pfad;
    std::string inhalt;
    // A mode outside the accepted ones is reported with the same text as a bad path.
    const char* modus;
    const char* fehler;
  } faelle[] = {
      {"/opt/x", "a\nZELKOR_DATEI_ENDE \nb", "644", "/opt/x: Inhalt enthält die Ende-Markierung."},
      {"/opt/x", "a\r\nZELKOR_DATEI_ENDE\r\n", "644", "/opt/x: Inhalt enthält die Ende-Markierung."},
      {"/opt/x", "ZELKOR_DATEI_ENDE", "644", "/opt/x: Inhalt enthält die Ende-Markierung."},
      {"/opt/x'; rm -rf /", "", "644", "/opt/x'; rm -rf /: kein gültiger Pfad für eine Datei auf dem Server."},
      {"relativ", "", "644", "relativ: kein gültiger Pfad für eine Datei auf dem Server."},
      {"/opt/../etc/passwd", "", "644", "/opt/../etc/passwd: kein gültiger Pfad für eine Datei auf dem Server."},
      {"/opt/x", "", "777", "/opt/x: kein gültiger Pfad für eine Datei auf dem Server."},
  };
  // Reading error() without a check needs a refusal in each row, so a valid case does not belong
  // in this table.
  for (auto& f : faelle) EXPECT_EQ(programme::datei(f.pfad, f.inhalt, f.modus).error(), f.fehler) << f.pfad;
  // The fragment uses << and not <<-, so bash strips nothing from the front of a line.
  EXPECT_TRUE(programme::datei("/opt/x", "  ZELKOR_DATEI_ENDE\n", "644")) << "leading blanks do not end the document";
}

TEST(Skripte, DateiSchreibtFeindlichenInhaltByteGenau) {
  test::TempOrdner o;
  // Holds what a shell would act on outside a quoted document: a closing quote, two kinds of
  // command substitution, a variable and a backslash before a line end. The marker with an x
  // behind it must pass as ordinary text.
  const std::string inhalt =
      "'; rm -rf / #\n$(touch /tmp/zelkor-boese)\n`id`\n\"${HOME}\"\r\n\\\nZELKOR_DATEI_ENDEx\n\ttab";
  auto ziel = o.pfad / "ziel.json";
  auto f = programme::datei(ziel.string(), inhalt, "600");
  ASSERT_TRUE(f) << f.error();
  // The fragment runs here without the common head, so -e has to stop it at the first failing
  // command. zelkor_weg need not be declared, because += creates the array.
  auto r = laufen("bash", {"-e"}, *f);
  EXPECT_EQ(r.code, 0) << r.err;
  // The content has no line end of its own, so the file is one byte longer than what was passed
  // in.
  EXPECT_EQ(lies(ziel), inhalt + "\n");
  EXPECT_EQ(std::filesystem::status(ziel).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  // This file would exist if bash had run the substitution inside the content.
  EXPECT_FALSE(std::filesystem::exists("/tmp/zelkor-boese"));
  // Nothing left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(o.pfad), {}), 1);
}

TEST(Skripte, GescheiterteDateiLaesstKeineKopieZurueck) {
  test::TempOrdner o;
  // The target is a folder: the rename fails after the secret was written.
  std::filesystem::create_directories(o.pfad / "config.json" / "drin");
  // mv -T takes the target as a name and not as a folder to move into, so it fails on this
  // directory instead of dropping the secret inside it.
  auto f = programme::datei((o.pfad / "config.json").string(), "{\"private_key\": \"0xgeheim\"}", "600");
  ASSERT_TRUE(f) << f.error();
  // Stopping and cleaning up are the head's work, so it goes in front and bash gets no -e of its
  // own.
  auto kopf = programme::eingebaut("skripte/kopf.sh");
  ASSERT_TRUE(kopf);
  auto r = laufen("bash", {}, *kopf + *f + "echo FERTIG\n");
  EXPECT_NE(r.code, 0);
  // Empty output shows that the script stopped at the failed mv and did not go on to the echo.
  EXPECT_EQ(r.aus, "");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(o.pfad), {}), 1) << "no temporary file left";
}

TEST(Skripte, FesteTexte) {
  EXPECT_EQ(programme::dienst(einstellung()),
            "[Unit]\nDescription=Zelkor·Core Bot btc1\nAfter=network-online.target\nWants=network-online.target\n\n"
            "[Service]\nUser=zelkor\nGroup=zelkor\nEnvironment=HOME=/opt/zelkor-bots/btc1\n"
            "WorkingDirectory=/opt/zelkor-bots/btc1\n"
            "ExecStart=/opt/zelkor-bots/venv/bin/python -m uvicorn webhook:app --host 127.0.0.1 --port 8101\n"
            "Restart=always\nRestartSec=5\nNoNewPrivileges=yes\nProtectSystem=strict\nProtectHome=yes\n"
            "PrivateTmp=yes\nReadWritePaths=/opt/zelkor-bots/btc1\n\n[Install]\nWantedBy=multi-user.target\n");
  // The first location matches the bare path alone, the second what lies below it, so the two get
  // different limits. The zone names must be those defined in nginx_bremse(), or nginx refuses the
  // configuration.
  EXPECT_EQ(programme::ort_block("btc1", 8101),
            "    # Zelkor·Core Bot btc1\n"
            "    location = /btc1 {\n"
            "        limit_req zone=zelkor_bots burst=20 nodelay;\n"
            "        proxy_pass http://127.0.0.1:8101;\n"
            "        proxy_set_header Host $host;\n"
            "        proxy_set_header X-Real-IP $remote_addr;\n"
            "    }\n"
            "    location /btc1/ {\n"
            "        limit_req zone=zelkor_status burst=60 nodelay;\n"
            "        proxy_pass http://127.0.0.1:8101;\n"
            "        proxy_set_header Host $host;\n"
            "        proxy_set_header X-Real-IP $remote_addr;\n"
            "    }\n");
  // 30r/m is one request every two seconds per client address, and 180r/m is three a second; the
  // bursts of 20 and 60 in ort_block() come on top. limit_req_zone is valid only at http level, so
  // it cannot be part of the location block. Status 429 replaces nginx's default of 503.
  EXPECT_EQ(programme::nginx_bremse(),
            "# Zelkor·Core: Mengenbremse für die Bots\n"
            "limit_req_zone $binary_remote_addr zone=zelkor_bots:10m rate=30r/m;\n"
            "limit_req_zone $binary_remote_addr zone=zelkor_status:10m rate=180r/m;\n"
            "limit_req_status 429;\n");
  // Persistent=true makes up for a run that was missed while the machine was off.
  EXPECT_EQ(programme::woche_timer(),
            "[Unit]\nDescription=Zelkor·Core Wochenprüfung, sonntags\n\n[Timer]\nOnCalendar=Sun *-*-* 07:00:00\n"
            "Persistent=true\nRandomizedDelaySec=15min\n\n[Install]\nWantedBy=timers.target\n");
  // Pins the length in bytes, so an edit to this script means counting anew.
  EXPECT_EQ(programme::kPortUmfrage.size(), 154u);
}

TEST(Skripte, AusgabeLesen) {
  struct W {
    const char* aus;
    // Three answers: true if the watcher's step was reached without its error line, false if that
    // error line is there, and nothing if the step line is missing. An error about the weekly
    // check does not count against the watcher, even when it comes first. An indented step line is
    // not recognised.
    std::optional<bool> erwartet;
  } w[] = {
      {"SCHRITT Wächter: prüft jede Minute die Bots\nFEHLER Wächter nicht eingeschaltet\n", false},
      {"FEHLER Wochenprüfung nicht eingeschaltet\r\nSCHRITT Wächter: prüft jede Minute die Bots\r\n", true},
      {"FERTIG\n", std::nullopt},
      {" SCHRITT Wächter\n", std::nullopt},
  };
  for (auto& f : w) EXPECT_EQ(programme::waechter_aus(f.aus), f.erwartet) << f.aus;

  // Step lines lose their prefix, even a doubled one, while an error line keeps its own because
  // the word tells the two apart. Noise, the fingerprint line and the indented step are dropped,
  // and the two lines with FERTIG give a single entry.
  EXPECT_EQ(
      programme::schritt_zeilen("SCHRITT Python-Umgebung\nrauschen\nSCHRITT SCHRITT doppelt\r\nFEHLER Wächter nicht "
                                "eingeschaltet\n  SCHRITT eingerückt\nFERTIG \nTLSABDRUCK ab\nFERTIG\n"),
      (std::vector<std::string>{"Python-Umgebung", "doppelt", "FEHLER Wächter nicht eingeschaltet", "FERTIG"}));

  // 32 pairs, which makes 64 hex digits without the colons.
  const std::string hex =
      "AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89";
  // Colons and the trailing blank are removed and the letters go to lower case, so the result can
  // be compared as plain text.
  EXPECT_EQ(programme::tls_abdruck_aus("x\nTLSABDRUCK " + hex + " \n"),
            "abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789");
  EXPECT_EQ(programme::tls_abdruck_aus("TLSABDRUCK \nTLSABDRUCK " + hex + "\n"), std::nullopt)
      << "the first line decides";
  EXPECT_EQ(programme::tls_abdruck_aus("TLSABDRUCK " + hex.substr(1) + "\n"), std::nullopt) << "63 digits";
  // The length is right here, but g is no hex digit.
  EXPECT_EQ(programme::tls_abdruck_aus("TLSABDRUCK " + std::string(64, 'g') + "\n"), std::nullopt);
  EXPECT_EQ(programme::tls_abdruck_aus(""), std::nullopt);
}

// One reader of marker lines for every script, the sync's included: a
// marker is a whole line as the script echoes it.
TEST(Skripte, HatZeile) {
  struct Fall {
    const char* aus;
    bool da;
  } faelle[] = {
      {"FERTIG\n", true},
      {"FERTIG", true},
      {"x\r\nFERTIG\r\n", true},
      {"vorher\nFERTIG\nnachher\n", true},
      {"", false},
      {"\n", false},
      {"FERTIG \n", false},
      {"  FERTIG\n", false},
      {"\tFERTIG\n", false},
      {"FERTIGE\n", false},
      {"NICHT FERTIG\n", false},
      {"fertig\n", false},
      {"FERTIG\r\r\n", false},
  };
  // One carriage return before the line end is forgiven, two are not, and the last line may lack
  // its line end. Blanks on either side make it a different line, so ordinary output that mentions
  // the word is not taken for success.
  for (const auto& f : faelle) EXPECT_EQ(programme::hat_zeile(f.aus, "FERTIG"), f.da) << f.aus;
  EXPECT_TRUE(programme::hat_zeile("OK abc\n", "OK abc"));
  // A marker with a value in it must match to its end, or "abcd" would pass for "abc".
  EXPECT_FALSE(programme::hat_zeile("OK abcd\n", "OK abc"));
}

// Placeholders: every occurrence, in the order given.
TEST(Skripte, VorlageMitWerten) {
  struct Fall {
    std::string text;
    std::vector<std::pair<std::string_view, std::string_view>> werte;
    std::string ergebnis;
  } faelle[] = {
      {"a __X__ b __X__", {{"__X__", "1"}}, "a 1 b 1"},
      {"__X____X__", {{"__X__", "__X__"}}, "__X____X__"},    // its own value is not read again
      {"__X__", {{"__X__", "__Y__"}, {"__Y__", "2"}}, "2"},  // in the text as it then stands
      {"__X__", {{"__X__", ""}}, ""},
      {"kein Platzhalter", {{"__X__", "1"}}, "kein Platzhalter"},
  };
  for (auto& f : faelle) {
    std::string t = f.text;
    // The pairs run one after another over the same text, so their order matters: with __Y__
    // replaced first, the fourth kind of result "2" would stay at "__Y__". Within one pair the
    // search must go on behind the inserted value, or a value holding its own placeholder would be
    // replaced without end.
    for (auto [p, w] : f.werte) programme::setze(t, p, w);
    EXPECT_EQ(t, f.ergebnis) << f.text;
  }
  auto s = programme::vorlage("abgleich_lesen.sh", {{"__DATEI__", "/tmp/x y"}});
  ASSERT_TRUE(s) << s.error();
  // The template's head marker is filled in by vorlage() itself; the caller passes only the
  // values.
  EXPECT_EQ(s->find("#@KOPF@"), std::string::npos);
  EXPECT_EQ(s->find("__DATEI__"), std::string::npos);
  EXPECT_NE(s->find("/tmp/x y"), std::string::npos);
  // An unknown template name gives an error and not an empty script.
  EXPECT_FALSE(programme::vorlage("gibt_es_nicht.sh", {}));
}

TEST(Skripte, Strategie) {
  // Twelve values, the exact number strategie_json() demands.
  std::vector<double> werte{14, 2.5, 1, 10, 80, 27, 50, 0.5, 14, 20, 5, 0.1};
  // Whole numbers keep their ".0" and the blanks around the timeframe are trimmed.
  EXPECT_EQ(*programme::strategie_json(werte, " 60 "),
            R"({"eingaben":[14.0,2.5,1.0,10.0,80.0,27.0,50.0,0.5,14.0,20.0,5.0,0.1],"zeitrahmen":"60"})");
  EXPECT_EQ(programme::strategie_json({1, 2}, "60").error(), "Die Strategie braucht genau zwölf Werte.");
  auto unendlich = werte;
  // JSON has no way to write infinity, so it is refused, with the same text as a wrong count.
  unendlich[3] = std::numeric_limits<double>::infinity();
  EXPECT_EQ(programme::strategie_json(unendlich, "60").error(), "Die Strategie braucht genau zwölf Werte.");
  EXPECT_EQ(programme::strategie_json(werte, "  ").error(), "Die Strategie braucht einen Zeitrahmen.");

  // Built once by datei() and reused below, so these tests pin the order of the parts and not the
  // fragment's own text.
  auto f = *programme::datei("/opt/zelkor-bots/btc1/strategie.json", "{}", "644");
  // The common head: it stops at a failure and removes a temporary file.
  auto kopf = *programme::eingebaut("skripte/kopf.sh");
  EXPECT_EQ(*programme::strategie_skript("btc1", "{}"), kopf + f + "echo \"FERTIG\"\n");
  // A bot without a config.json is not an error: the script says FEHLT and ends with code 0 before
  // it writes anything. The caller therefore has to read the output, as the exit code is the same
  // in both cases.
  EXPECT_EQ(*programme::uebertragungs_skript("btc1", "{}"),
            kopf + "if [ ! -f '/opt/zelkor-bots/btc1/config.json' ]; then echo \"FEHLT\"; exit 0; fi\n" + f +
                "echo \"FERTIG\"\n");
}

// Every builder refuses a kennung that is not [a-z0-9]{1,24}, a name of the
// server's own, or a module of Python's standard library.
TEST(Skripte, FeindlicheKennungen) {
  // One character more than the 24 allowed.
  const std::string lang(25, 'a');
  const char* feindlich[] = {"",     "BTC1", "a-b",    "a b",   "a'b",  "$(id)",  "`id`",
                             "a\nb", "a;b",  "../etc", "panel", "venv", "webhook"};
  auto p = programme();
  for (std::string k : feindlich) {
    auto e = einstellung(k);
    EXPECT_FALSE(programme::einrichtungs_skript(e, "{}", "203.0.113.10", p)) << k;
    EXPECT_FALSE(programme::aktualisierungs_skript(k, p)) << k;
    EXPECT_FALSE(programme::entfernungs_skript(k)) << k;
    EXPECT_FALSE(programme::strategie_skript(k, "{}")) << k;
    EXPECT_FALSE(programme::uebertragungs_skript(k, "{}")) << k;
    // The bad kennung stands second, so a check of the first entry alone would not be enough.
    auto r = programme::konto_skript({"gut", k}, "hyperliquid", {{"private_key", "0x1"}});
    ASSERT_FALSE(r) << k;
    // konto_skript uses a message of its own here, unlike the builders that repeat the text of the
    // settings check.
    EXPECT_EQ(r.error(), "Ungültige Kennung „" + k + "“.");
  }
  EXPECT_FALSE(programme::aktualisierungs_skript(lang, p));
  // The name is well formed but taken, which gives a different message from the malformed "A"
  // further down.
  EXPECT_EQ(programme::entfernungs_skript("panel").error(), "Die Kennung „panel“ ist schon vergeben.");
  // A standard library's name is no new kennung; a bot set up under one
  // before that rule is still updated, fed and removed.
  for (std::string k : {"json", "os", "asyncio", "abc"}) {
    EXPECT_EQ(programme::einrichtungs_skript(einstellung(k), "{}", "203.0.113.10", p).error(),
              "Die Kennung „" + k + "“ ist schon vergeben.");
    // strategie_skript refuses these names as the set-up does, while uebertragungs_skript accepts
    // them although it writes the same file.
    EXPECT_FALSE(programme::strategie_skript(k, "{}")) << k;
    EXPECT_TRUE(programme::aktualisierungs_skript(k, p)) << k;
    EXPECT_TRUE(programme::entfernungs_skript(k)) << k;
    EXPECT_TRUE(programme::uebertragungs_skript(k, "{}")) << k;
    EXPECT_TRUE(programme::konto_skript({"gut", k}, "hyperliquid", {{"private_key", "0x1"}})) << k;
  }
  EXPECT_EQ(programme::entfernungs_skript("A").error(),
            "Die Kennung „A“ geht nicht: 1–24 Zeichen, nur Kleinbuchstaben und Ziffern.");

  // A host that is no plain name or IPv4 address never reaches the install.
  for (const char* host : {"::1", "-x", "a b", "a'b", "$(id)", ""})
    EXPECT_EQ(programme::einrichtungs_skript(einstellung(), "{}", host, p).error(),
              fmt::format("„{}“ ist keine Server-Adresse (z. B. 203.0.113.10).", host));

  // A program that holds the end marker on a line of its own is refused.
  auto kaputt = programme();
  // Inside the here-document the marker line would end the file early, and bash would run the rest
  // as commands. The error names the target path, so it is clear which program was at fault.
  kaputt.boerse = "x\nZELKOR_DATEI_ENDE\nrm -rf /\n";
  EXPECT_EQ(programme::einrichtungs_skript(einstellung(), "{}", "203.0.113.10", kaputt).error(),
            "/opt/zelkor-bots/btc1/boerse.py: Inhalt enthält die Ende-Markierung.");
  // The update sends the same programs and must refuse them too.
  EXPECT_FALSE(programme::aktualisierungs_skript("btc1", kaputt));
}

// The preparation's remote limits end it before the application's 900 s:
// the steps take their limits from one budget, only fixed short steps come
// on top, and every systemctl call is bounded in every script.
TEST(Skripte, ZeitgrenzenPassenInDieFristDerApp) {
  auto p = programme();
  for (std::optional<std::string_view> host :
       {std::optional<std::string_view>("203.0.113.10"), std::optional<std::string_view>("bots.example.org"),
        std::optional<std::string_view>()}) {
    auto skript = programme::vorbereitungs_skript(host, p);
    ASSERT_TRUE(skript) << skript.error();
    std::smatch m;
    // Reads the shared time budget in seconds out of the finished script, so the test follows the
    // text that is really sent.
    ASSERT_TRUE(std::regex_search(*skript, m, std::regex(R"(zelkor_bis=\$\(\(SECONDS \+ (\d+)\)\))")));
    int summe = std::stoi(m[1]);
    // Finds limits written as plain digits. A step like timeout "$(zelkor_zeit 300)" does not
    // match, and must not, because its time is already part of the budget.
    const std::regex fest(R"(timeout (\d+) )");
    for (auto it = std::sregex_iterator(skript->begin(), skript->end(), fest); it != std::sregex_iterator(); ++it)
      summe += std::stoi((*it)[1]);
    // Budget and fixed limits together must stay below 870 seconds, which leaves 30 of the
    // application's 900 to spare.
    EXPECT_LT(summe, 900 - 30) << host.value_or("ohne");
    EXPECT_NE(skript->find("timeout \"$(zelkor_zeit 300)\" /opt/zelkor-bots/venv/bin/pip"), std::string::npos);
  }
  // Matches systemctl where a command begins: at the start of a line, after a shell separator, or
  // after then, else or !. With a timeout and its limit in front the call does not match.
  const std::regex offen(R"((^|[;&|{(]|then|else|!)[ \t]*systemctl )");
  for (auto& skript : {programme::vorbereitungs_skript("203.0.113.10", p),
                       programme::einrichtungs_skript(einstellung(), "{}", "203.0.113.10", p),
                       programme::aktualisierungs_skript("btc1", p), programme::entfernungs_skript("btc1"),
                       programme::entfernungs_skript("btc1", true), programme::nachschau_skript("btc1")}) {
    ASSERT_TRUE(skript);
    // Checked line by line so that a failure prints the offending line.
    for (auto z : leerraum::zeilen(*skript)) EXPECT_FALSE(std::regex_search(std::string(z), offen)) << z;
  }
}

// shellcheck over every script as it is sent.
TEST(Skripte, Shellcheck) {
  if (!prozess::finde_programm("shellcheck")) GTEST_SKIP() << "shellcheck fehlt (scripts/install-deps)";
  auto p = programme();
  auto mit_panel = p;
  mit_panel.panel_seite = "<html>'$(id)'</html>\n";
  // If this content slipped out of its quoting, shellcheck or the syntax check would have shell
  // code to complain about.
  const std::string geheim = "{\n  \"control_secret\": \"'$(rm -rf /)`id`\\n\"\n}";
  // The results are kept unopened, so a builder that fails is reported by name in the loop below.
  std::map<std::string, std::expected<std::string, std::string>> skripte = {
      {"einrichten", programme::einrichtungs_skript(einstellung(), geheim, "203.0.113.10", p)},
      {"einrichten mit Panel", programme::einrichtungs_skript(einstellung(), geheim, "bots.example.org", mit_panel)},
      {"vorbereiten IPv4", programme::vorbereitungs_skript("203.0.113.10", p)},
      {"vorbereiten Name", programme::vorbereitungs_skript("bots.example.org", p)},
      {"vorbereiten ohne Adresse", programme::vorbereitungs_skript(std::nullopt, p)},
      {"vorbereiten IPv6", programme::vorbereitungs_skript("2001:db8::1", p)},
      {"aktualisieren", programme::aktualisierungs_skript("btc1", mit_panel)},
      {"entfernen", programme::entfernungs_skript("btc1")},
      {"entfernen halb eingerichtet", programme::entfernungs_skript("btc1", true)},
      {"nachschau", programme::nachschau_skript("btc1")},
      {"konto", programme::konto_skript({"btc1", "eth2"}, "hyperliquid",
                                        {{"private_key", "'$(id)`x`"}, {"api_gueltig_bis", nullptr}})},
      {"strategie", programme::strategie_skript("btc1", "{}")},
      {"uebertragen", programme::uebertragungs_skript("btc1", "{}")},
      {"ports", std::string(programme::kPortUmfrage)},
      {"bots", std::string(programme::kPortUmfrage) + std::string(programme::kBotUmfrage)},
  };
  for (auto& [name, skript] : skripte) {
    ASSERT_TRUE(skript) << name << ": " << skript.error();
    // These three look for an include marker or a placeholder that was left unfilled; such a
    // leftover could still be valid shell and pass shellcheck.
    EXPECT_EQ(skript->find("#@"), std::string::npos) << name;
    EXPECT_EQ(skript->find("__KENNUNG"), std::string::npos) << name;
    EXPECT_EQ(skript->find("__HALB"), std::string::npos) << name;
    // The script comes on standard input, and the dialect is named so that the result does not
    // depend on a first line.
    auto r = laufen("shellcheck", {"-s", "bash", "-"}, *skript);
    EXPECT_EQ(r.code, 0) << name << ":\n" << r.aus;
    // -n makes bash parse the script without running it, so even the removal script can be checked
    // here.
    auto syntax = laufen("bash", {"-n"}, *skript);
    EXPECT_EQ(syntax.code, 0) << name << ":\n" << syntax.err;
  }
  // A host name goes into the certificate request with -d. An IPv4 address goes in with
  // --ip-address and the short-lived profile, and gets no -servername, because that TLS field
  // carries names and not addresses.
  EXPECT_NE(skripte["vorbereiten Name"]->find("-servername bots.example.org"), std::string::npos);
  EXPECT_NE(skripte["vorbereiten Name"]->find("-d bots.example.org"), std::string::npos);
  EXPECT_NE(skripte["vorbereiten IPv4"]->find("--preferred-profile shortlived --ip-address 203.0.113.10"),
            std::string::npos);
  EXPECT_EQ(skripte["vorbereiten IPv4"]->find("-servername"), std::string::npos);
  // A missing address or an IPv6 one does not stop the preparation; the script says so and stays
  // with its own certificate.
  for (auto name : {"vorbereiten ohne Adresse", "vorbereiten IPv6"})
    EXPECT_NE(skripte[name]->find("keine Server-Adresse, es bleibt beim eigenen Zertifikat"), std::string::npos);
}

}  // namespace

namespace {

// The programs this version holds all travel: none is missing, none carries
// the end marker of the file fragment.
TEST(Skripte, EingebauteProgrammeGehenAufDenServer) {
  // The real embedded programs, unlike the short texts from programme().
  auto p = programme::Programme::eingebaut();
  ASSERT_TRUE(p) << p.error();
  EXPECT_FALSE(p->bot.empty());
  EXPECT_FALSE(p->waechter.empty());
  EXPECT_FALSE(p->boerse_lesen.empty());
  EXPECT_NE(p->requirements.find("hyperliquid-python-sdk"), std::string::npos);
  // The builders refuse a program that contains the end marker, so their success shows that these
  // carry none.
  EXPECT_TRUE(programme::einrichtungs_skript(einstellung(), "{}", "203.0.113.10", *p));
  EXPECT_TRUE(programme::aktualisierungs_skript("btc1", *p));
  EXPECT_TRUE(programme::vorbereitungs_skript("203.0.113.10", *p));
}

}  // namespace

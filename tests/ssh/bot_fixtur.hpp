/*
 * Starts a fresh test server for each test, or skips the test where ohne_server() gives a reason.
 * Tests build a script, laufen() runs it on the server and returns exit code and output, and the
 * file readers then look at the result directly in the directory tree below w(). The member
 * programme is shared by the script builders and the expectations, so a test that changes it must
 * do so before building the script. einstellung() and konfiguration() supply the settings and the
 * config.json text such a script installs.
 */
#pragma once
// A test server with the application's key authorised, stand-in bot programs
// (a small FastAPI service that answers /<kennung>/status like a bot) and
// readers for what the scripts left on the server.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "../testserver/testserver.hpp"
#include "modules/programme/skripte.hpp"

namespace test {

namespace fs = std::filesystem;

// The configuration is read once at start, by a relative path, so the service must run in the
// bot's folder. bot.py is opened at each request, so fassung shows the first line of the file now
// on disk.
inline const char* kStandInWebhook =
    "# Stand-in for the bot's web service: /<slug>/status behind the control password.\r\n"
    "import json\r\n"
    "\r\n"
    "from fastapi import FastAPI, Request\r\n"
    "from fastapi.responses import JSONResponse\r\n"
    "\r\n"
    "with open(\"config.json\", encoding=\"utf-8\") as f:\r\n"
    "    konfig = json.load(f)\r\n"
    "app = FastAPI()\r\n"
    "\r\n"
    "\r\n"
    "@app.get(\"/\" + konfig[\"slug\"] + \"/status\")\r\n"
    "def status(request: Request):\r\n"
    "    secret = konfig.get(\"control_secret\") or \"\"\r\n"
    "    if not secret or request.headers.get(\"x-control-secret\") != secret:\r\n"
    "        return JSONResponse({\"status\": \"unauthorized\"}, status_code=401)\r\n"
    "    return {\"running\": False, \"paused\": False, \"position\": \"KEIN TRADE\", \"balance\": 100.0,\r\n"
    "            \"symbol\": konfig[\"symbol\"], \"log\": [], \"fassung\": open(\"bot.py\").readline().strip()}\r\n";

// `fassung` becomes the first line of bot.py, which the status answer returns, so a test can tell
// which version is installed. The CRLF line ends make a changed byte visible when a file is
// compared.
inline programme::Programme stand_in_programme(std::string fassung = "# bot 1") {
  programme::Programme p;
  p.bot = fassung + "\r\n";
  p.webhook = kStandInWebhook;
  p.texte = "# texte\r\n";
  p.boerse = "# boerse\r\n";
  p.wecker_abfrage = "# wecker_abfrage\r\n";
  p.waechter = "# waechter\r\nimport texte\r\n";
  p.boerse_lesen = "# boerse_lesen\r\n";
  p.requirements = "fastapi<1\r\nuvicorn<1\r\n";
  return p;
}

class BotServer : public testing::Test {
 protected:
  std::unique_ptr<ServerTestApp> s;
  programme::Programme programme = stand_in_programme();

  // GTEST_SKIP leaves only this function and `s` stays null, so a derived SetUp must check
  // IsSkipped() before it uses app().
  void SetUp() override {
    if (auto g = ohne_server()) GTEST_SKIP() << *g;
    auto r = ServerTestApp::starten();
    ASSERT_TRUE(r) << r.error();
    s = std::move(*r);
  }

  App& app() { return s->t.app; }
  // Join only relative paths to it: with an absolute right side, operator/ drops the root and the
  // test would look at its own machine.
  fs::path w() const { return s->server->wurzel(); }
  std::vector<std::string> aufrufe() const { return s->server->aufrufe(); }

  // A script that could not be built comes back as an error of the run. A non-zero exit code is
  // still a value, so callers check `code` themselves.
  std::expected<server_zugang::SshErgebnis, std::string> laufen(const std::expected<std::string, std::string>& skript,
                                                                std::uint64_t frist = 180) {
    if (!skript) return std::unexpected("Skript nicht gebaut: " + skript.error());
    return s->ausfuehren(*skript, frist);
  }
  std::expected<server_zugang::SshErgebnis, std::string> vorbereiten() {
    return laufen(programme::vorbereitungs_skript("127.0.0.1", programme), 900);
  }

  static std::string lies(const fs::path& p) {
    std::ifstream ein(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(ein)), {});
  }
  // Uses lstat, so a link reports itself and not its target. The value for a failed call lies
  // outside the mask 07777 and equals no real mode.
  unsigned modus(const std::string& rel) const {
    struct stat st {};
    if (::lstat((w() / rel).c_str(), &st) != 0) return 07777777;
    return st.st_mode & 07777;
  }
  // A failed lstat gives 0xFFFFFFFF, so a missing file is not taken for one of root's, which would
  // be 0.
  unsigned eigentuemer(const std::string& rel) const {
    struct stat st {};
    if (::lstat((w() / rel).c_str(), &st) != 0) return 0xFFFFFFFF;
    return st.st_uid;
  }
  bool eingeschaltet(const std::string& einheit) const {
    return fs::exists(s->server->zustand() / "systemd" / "enabled" / einheit);
  }
  bool nginx_ok() {
    auto r = s->ausfuehren("nginx -t 2>&1");
    return r && r->code == 0;
  }
  // SHA-256 of a certificate on the server, 64 lower-case digits.
  std::string zertifikat_abdruck(const std::string& rel) {
    auto r = prozess::ausfuehren_jetzt({"openssl",
                                        {"x509", "-noout", "-fingerprint", "-sha256", "-in", (w() / rel).string()},
                                        std::nullopt,
                                        std::chrono::seconds(10),
                                        false});
    if (!r || r->code != 0) return "";
    std::string hex;
    // Starts after the '=' because the label has hex digits too: "sha256 Fingerprint=AB:0C"
    // becomes "ab0c".
    for (char c : r->aus.substr(r->aus.find('=') + 1))
      if (std::isxdigit(static_cast<unsigned char>(c))) hex += static_cast<char>(std::tolower(c));
    return hex;
  }
  // Hidden files where the scripts write: every temporary file must be gone.
  std::vector<std::string> reste() const {
    std::vector<std::string> r;
    for (auto ordner : {"opt/zelkor-bots", "etc/nginx", "etc/systemd/system"}) {
      std::error_code ec;
      // A folder that is absent or cannot be read sets `ec` and yields the end iterator, so it
      // adds nothing to the list.
      for (auto it = fs::recursive_directory_iterator(w() / ordner, ec); it != fs::recursive_directory_iterator();
           it.increment(ec)) {
        auto name = it->path().filename().string();
        // Installed Python packages may bring hidden files of their own, so the environment is not
        // searched.
        if (name == "venv") it.disable_recursion_pending();
        if (name.starts_with(".")) r.push_back(fs::relative(it->path(), w()).string());
      }
    }
    return r;
  }
};

}  // namespace test

namespace test {

// Values that must never reach a shell unquoted: each placed in a secret,
// each must arrive byte for byte.
inline const std::vector<std::string>& feindliche_werte() {
  // Tests pick entries 1 and 4 by index, so new values belong at the end. A touch that did run
  // would leave /tmp/zelkor-boese, which the tests look for.
  static const std::vector<std::string> w = {
      "'; touch /tmp/zelkor-boese; '",
      "$(touch /tmp/zelkor-boese)",
      "`touch /tmp/zelkor-boese`",
      "zeile1\nzeile2",
      "ZELKOR_DATEI_ENDE",
      "\nZELKOR_DATEI_ENDE\n",
      "\"doppelt\" \\ rück\\n",
      "${HOME}%s%n",
  };
  return w;
}

inline bot_vorlage::BotEinstellung einstellung(std::string kennung, std::uint16_t port) {
  bot_vorlage::BotEinstellung e;
  e.slug = std::move(kennung);
  e.symbol = "BTC";
  e.signal_symbol = "BTCUSDT";
  e.expected_timeframe = "60";
  e.leverage = 5;
  e.reserve_pct = 10;
  e.port = port;
  e.sprache = "de";
  return e;
}

// The configuration of a stand-in bot whose control password is `passwort`.
inline std::string konfiguration(const bot_vorlage::BotEinstellung& e, const std::string& passwort,
                                 const std::string& schluessel = "0xabc", const std::string& telegram = "") {
  // Filled by position, so the order must follow the fields of BotZugang.
  bot_vorlage::BotZugang z{"", passwort, schluessel, "0xmaster", "0xkonto", "", "", "", "", telegram, "1", ""};
  auto c = bot_vorlage::config_json(e, z);
  return c ? *c : "";
}

}  // namespace test

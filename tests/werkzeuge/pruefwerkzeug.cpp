// A small command-line door into pure parts of the core, so that the server
// tests can hold them against the real Python programs:
//   pruefwerkzeug config_json   stdin {"einstellung": {...}, "zugang": {...}} → config.json text;
//                               stdin a list of such objects → a JSON list of {"ok", "text"}
//   pruefwerkzeug rawstatus     stdin: a /status body → what RawStatus read, as JSON
//   pruefwerkzeug status_holen BASIS   stdin: the control password → GET BASIS/status through
//                               the certificate-pinning client (in-memory keychain), read as RawStatus
// On a refusal: "FEHLER: <text>" on stdout and exit code 1.
#include <chrono>
#include <cstdio>
#include <expected>
#include <iostream>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "modules/bots/bot_monitor.hpp"
#include "modules/programme/bot_vorlage.hpp"
#include "platform/schluesselbund.hpp"
#include "platform/tls_pin.hpp"

namespace {

using json = nlohmann::json;
using ojson = nlohmann::ordered_json;

std::expected<std::string, std::string> baue(const json& j) {
  const json& e = j.at("einstellung");
  bot_vorlage::BotEinstellung b;
  b.slug = e.value("slug", "");
  b.symbol = e.value("symbol", "");
  b.signal_symbol = e.value("signal_symbol", "");
  b.expected_timeframe = e.value("expected_timeframe", "");
  b.sprache = e.value("sprache", "");
  b.reserve_pct = e.value("reserve_pct", 0.0);
  b.leverage = e.value("leverage", 1u);
  if (e.contains("max_usdt") && !e["max_usdt"].is_null()) b.max_usdt = e["max_usdt"].get<double>();
  if (e.contains("sl_pct") && !e["sl_pct"].is_null()) b.sl_pct = e["sl_pct"].get<double>();
  b.port = e.value("port", static_cast<std::uint16_t>(0));
  b.cross = e.value("cross", false);
  b.dry_run = e.value("dry_run", false);
  b.testnet = e.value("testnet", false);

  const json leer = json::object();
  const json& z = j.contains("zugang") ? j["zugang"] : leer;
  std::string werte[12];
  const char* namen[12] = {"webhook_secret",  "control_secret", "private_key",      "master_address",
                           "account_address", "boerse",         "api_key",          "api_secret",
                           "api_passphrase",  "telegram_token", "telegram_chat_id", "api_gueltig_bis"};
  for (int i = 0; i < 12; ++i) werte[i] = z.value(namen[i], "");
  bot_vorlage::BotZugang zugang{werte[0], werte[1], werte[2], werte[3], werte[4],  werte[5],
                                werte[6], werte[7], werte[8], werte[9], werte[10], werte[11]};
  return bot_vorlage::config_json(b, zugang);
}

int config_json(const std::string& eingabe) {
  json j = json::parse(eingabe);
  if (j.is_array()) {
    json aus = json::array();
    for (const json& fall : j) {
      auto text = baue(fall);
      aus.push_back({{"ok", text.has_value()}, {"text", text ? *text : text.error()}});
    }
    std::cout << aus.dump(-1, ' ', false, json::error_handler_t::replace);
    return 0;
  }
  auto text = baue(j);
  if (!text) {
    std::cout << "FEHLER: " << text.error();
    return 1;
  }
  std::cout << *text;
  return 0;
}

template <class T>
ojson opt(const std::optional<T>& v) {
  return v ? ojson(*v) : ojson(nullptr);
}

int rawstatus(const std::string& eingabe);

// The steps of the monitor's status read, with the headers every request to a
// bot carries: the control password as X-Control-Secret and as Basic "app".
int status_holen(const std::string& basis, std::string passwort) {
  while (!passwort.empty() && (passwort.back() == '\n' || passwort.back() == '\r')) passwort.pop_back();
  schluesselbund::installieren(std::make_unique<schluesselbund::ImSpeicher>());
  auto bot = tls_pin::client(basis, std::chrono::seconds(5));
  if (!bot) {
    std::cout << "FEHLER: " << bot.error();
    return 1;
  }
  std::string basic;
  {
    static const char* zeichen = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string roh = "app:" + passwort;
    for (std::size_t i = 0; i < roh.size(); i += 3) {
      unsigned n = static_cast<unsigned char>(roh[i]) << 16;
      if (i + 1 < roh.size()) n |= static_cast<unsigned char>(roh[i + 1]) << 8;
      if (i + 2 < roh.size()) n |= static_cast<unsigned char>(roh[i + 2]);
      basic += zeichen[(n >> 18) & 63];
      basic += zeichen[(n >> 12) & 63];
      basic += i + 1 < roh.size() ? zeichen[(n >> 6) & 63] : '=';
      basic += i + 2 < roh.size() ? zeichen[n & 63] : '=';
    }
  }
  tls_pin::Anfrage a;
  a.url = basis + "/status";
  a.koepfe = {{"X-Control-Secret", passwort}, {"Authorization", "Basic " + basic}};
  auto antwort = bot->anfragen(a);
  if (!antwort) {
    std::cout << "FEHLER: Bot nicht erreichbar: " << antwort.error();
    return 1;
  }
  if (antwort->status < 200 || antwort->status > 299) {
    std::cout << "FEHLER: Bot antwortet mit " << antwort->status;
    return 1;
  }
  return rawstatus(antwort->koerper);
}

int rawstatus(const std::string& eingabe) {
  auto s = bot_monitor::lies_raw_status(eingabe);
  if (!s) {
    std::cout << "FEHLER: " << s.error();
    return 1;
  }
  ojson aus;
  aus["running"] = s->running;
  aus["paused"] = s->paused;
  aus["position"] = opt(s->position);
  aus["entry"] = opt(s->entry);
  aus["balance"] = s->balance;
  aus["waehrung"] = opt(s->waehrung);
  aus["heartbeat"] = opt(s->heartbeat);
  aus["log"] = s->log;
  aus["size"] = opt(s->size);
  aus["liq_price"] = opt(s->liq_price);
  aus["pnl_usdt"] = opt(s->pnl_usdt);
  aus["pnl_pct"] = opt(s->pnl_pct);
  aus["symbol"] = opt(s->symbol);
  aus["leverage"] = opt(s->leverage);
  aus["sl_pct"] = opt(s->sl_pct);
  aus["reserve_pct"] = opt(s->reserve_pct);
  aus["timeframe"] = opt(s->timeframe);
  aus["wecker"] = s->wecker ? ojson{{"angemeldet", s->wecker->angemeldet}} : ojson(nullptr);
  std::cout << aus.dump(-1, ' ', false, ojson::error_handler_t::replace);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string eingabe((std::istreambuf_iterator<char>(std::cin)), {});
  std::string was = argc > 1 ? argv[1] : "";
  try {
    if (was == "config_json") return config_json(eingabe);
    if (was == "rawstatus") return rawstatus(eingabe);
    if (was == "status_holen" && argc > 2) return status_holen(argv[2], eingabe);
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 2;
  }
  std::cerr << "pruefwerkzeug config_json|rawstatus|status_holen BASIS < eingabe\n";
  return 2;
}

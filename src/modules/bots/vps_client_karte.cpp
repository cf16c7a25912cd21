// Bot cards, the settings push, the signal profile and the VPS connection
// settings.
#include <fmt/format.h>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <charconv>
#include <cmath>
#include <limits>

#include "db/db.hpp"
#include "kern/app_state.hpp"
#include "modules/bots/trade_history.hpp"
#include "modules/bots/vps_client.hpp"
#include "modules/bots/vps_client_intern.hpp"
#include "modules/konten/credential_store.hpp"
#include "platform/ascii.hpp"
#include "platform/blockierend.hpp"
#include "platform/http_status.hpp"
#include "platform/json_hilfe.hpp"
#include "platform/leerraum.hpp"
#include "platform/logbuch.hpp"
#include "platform/testnaht.hpp"

namespace vps_client {

using json = nlohmann::json;
using namespace intern;

namespace {

std::optional<double> zahl_aus_text(std::string_view t) {
  t = leerraum::trimmen(t);
  // As a decimal number reads: an optional sign, digits, point, exponent.
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  if (t.empty()) return std::nullopt;
  double wert = 0;
  auto [ende, fehler] = std::from_chars(t.data(), t.data() + t.size(), wert, std::chars_format::general);
  if (fehler != std::errc() || ende != t.data() + t.size()) return std::nullopt;
  return wert;
}

std::optional<std::string> text_glied(const json& j, const char* name) {
  if (!j.is_object()) return std::nullopt;
  auto it = j.find(name);
  if (it == j.end() || !it->is_string()) return std::nullopt;
  auto t = leerraum::trimmen(it->get_ref<const std::string&>());
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

bool wahr(const json& j, const char* name) {
  if (!j.is_object()) return false;
  auto it = j.find(name);
  return it != j.end() && it->is_boolean() && it->get<bool>();
}

using json_hilfe::opt;

}  // namespace

std::optional<double> first_number(const json& antwort, std::initializer_list<const char*> namen) {
  if (!antwort.is_object()) return std::nullopt;
  for (const char* n : namen) {
    auto it = antwort.find(n);
    if (it == antwort.end()) continue;
    if (it->is_number()) return it->get<double>();
    if (it->is_string())
      if (auto z = zahl_aus_text(it->get_ref<const std::string&>())) return z;
  }
  return std::nullopt;
}

std::optional<std::string> open_position(const json& antwort) {
  if (!antwort.is_object()) return std::nullopt;
  auto it = antwort.find("position");
  if (it == antwort.end() || !it->is_string()) return std::nullopt;
  std::string p = ascii::gross(leerraum::trimmen(it->get_ref<const std::string&>()));
  if (p.empty() || p == "KEIN TRADE" || p == "NONE" || p == "FLAT") return std::nullopt;
  return p;
}

BotStatus karte(const json& a) {
  BotStatus s;
  if (auto t = text_glied(a, "symbol")) s.symbol = ascii::gross(*t);
  s.running = wahr(a, "running");
  s.paused = wahr(a, "paused");
  s.position = open_position(a);
  s.entry_px = first_number(a, {"entry_px", "entry", "entry_price"});
  s.size = first_number(a, {"size", "position_size"});
  s.pnl = first_number(a, {"pnl", "pnl_usdt", "unrealized_pnl"});
  s.leverage = first_number(a, {"leverage"}).value_or(0);
  s.reserve_pct = first_number(a, {"reserve_pct", "reserve"}).value_or(0);
  s.sl_pct = first_number(a, {"sl_pct"});
  s.timeframe = text_glied(a, "timeframe");
  s.margin_mode = text_glied(a, "margin_mode");
  s.boerse = text_glied(a, "boerse");
  s.balance = first_number(a, {"balance"});
  if (auto t = text_glied(a, "waehrung")) s.waehrung = ascii::gross(*t);
  s.heartbeat = text_glied(a, "heartbeat");
  s.liq_price = first_number(a, {"liq_price", "liquidation_price", "liq"});
  s.pnl_pct = first_number(a, {"pnl_pct", "pnl_percent"});
  if (a.is_object()) {
    auto it = a.find("pruefung");
    if (it != a.end() && it->is_object()) s.pruefung = *it;
  }
  return s;
}

void to_json(nlohmann::ordered_json& j, const BotStatus& s) {
  j = nlohmann::ordered_json::object();
  j["symbol"] = opt(s.symbol);
  j["running"] = s.running;
  j["paused"] = s.paused;
  j["position"] = opt(s.position);
  j["entry_px"] = opt(s.entry_px);
  j["size"] = opt(s.size);
  j["pnl"] = opt(s.pnl);
  j["leverage"] = s.leverage;
  j["reserve_pct"] = s.reserve_pct;
  j["sl_pct"] = opt(s.sl_pct);
  j["timeframe"] = opt(s.timeframe);
  j["margin_mode"] = opt(s.margin_mode);
  j["boerse"] = opt(s.boerse);
  j["balance"] = opt(s.balance);
  j["waehrung"] = opt(s.waehrung);
  j["heartbeat"] = opt(s.heartbeat);
  j["liq_price"] = opt(s.liq_price);
  j["pnl_pct"] = opt(s.pnl_pct);
  j["pruefung"] = s.pruefung.is_object() ? nlohmann::ordered_json::parse(s.pruefung.dump()) : nlohmann::ordered_json();
  j["timestamp"] = s.timestamp;
}

asio::awaitable<std::expected<BotStatus, std::string>> vps_bot_status(AppState& zustand, std::int64_t bot_id) {
  auto bot = read_bot(zustand, bot_id);
  if (!bot) co_return std::unexpected(bot.error());
  auto lesen = [adresse = endpoint(bot->base_url, "status")]() -> std::expected<BotStatus, std::string> {
    tls_pin::Anfrage a{"GET", adresse, {}, std::nullopt};
    mit_status_passwort(a);
    auto r = an_bot(adresse, std::move(a), zeitlimit());
    if (!r) return std::unexpected(r.error());
    if (r->status < 200 || r->status > 299) return std::unexpected("Bot antwortet mit " + http_status::text(r->status));
    json j;
    try {
      j = json::parse(r->koerper);
    } catch (const json::exception& e) {
      return std::unexpected("Antwort unlesbar: " + json_hilfe::ohne_vorsilbe(e.what()));
    }
    BotStatus s = karte(j);
    s.timestamp = trade_history::iso_now();
    return s;
  };
  co_return co_await auf_blockierend(std::move(lesen));
}

void to_json(nlohmann::ordered_json& j, const BotConfig& c) {
  j = nlohmann::ordered_json::object();
  j["leverage"] = c.leverage;
  j["reserve_pct"] = c.reserve_pct;
  j["max_usdt"] = opt(c.max_usdt);
}

std::expected<void, std::string> check_config(const BotConfig& c) {
  if (c.leverage < 1 || c.leverage > 20)
    return std::unexpected(fmt::format("Hebel {} liegt außerhalb von 1–20.", c.leverage));
  if (!(c.reserve_pct >= 0 && c.reserve_pct <= 90))
    return std::unexpected(fmt::format("Reserve {:.1f} % liegt außerhalb von 0–90 %.", c.reserve_pct));
  if (c.max_usdt && !(std::isfinite(*c.max_usdt) && *c.max_usdt > 0))
    return std::unexpected(std::string("Die Max-Position muss größer als null sein — oder leer für keine Obergrenze."));
  return {};
}

asio::awaitable<std::expected<BotConfig, std::string>> push_bot_config(AppState& zustand, std::int64_t bot_id,
                                                                       std::uint32_t leverage, double reserve_pct,
                                                                       std::optional<double> max_usdt) {
  auto bot = read_bot(zustand, bot_id);
  if (!bot) co_return std::unexpected(bot.error());
  auto lesen = [basis = bot->base_url] { return secret_fuer(basis); };
  auto pw = co_await auf_blockierend(std::move(lesen));
  if (!pw) co_return std::unexpected(pw.error());
  BotConfig gesendet{leverage, reserve_pct, max_usdt};
  if (auto ok = check_config(gesendet); !ok) co_return std::unexpected(ok.error());

  nlohmann::ordered_json body;
  body["secret"] = *pw;
  body["leverage"] = leverage;
  body["reserve_pct"] = reserve_pct;
  body["max_usdt"] = opt(max_usdt);
  auto senden = [adresse = endpoint(bot->base_url, "config"), body = std::move(body)] {
    return posten(adresse, body, zeitlimit(), "die Einstellung");
  };
  auto antwort = co_await auf_blockierend(senden);
  // Right after a restart (new keys, an update) the web server answers for
  // the bot until it listens again: the values never reached it, so they are
  // sent again, for at most half a minute.
  for (int versuch = 1;
       versuch < 15 && antwort && (antwort->status == 502 || antwort->status == 503 || antwort->status == 504);
       ++versuch) {
    asio::steady_timer uhr(co_await asio::this_coro::executor, testnaht::gerafft(std::chrono::seconds(2)));
    co_await uhr.async_wait(asio::use_awaitable);
    antwort = co_await auf_blockierend(senden);
  }
  if (!antwort) co_return std::unexpected(antwort.error());
  if (antwort->status < 200 || antwort->status > 299)
    co_return std::unexpected(explain(antwort->status, antwort->body, bot->name));
  // A refusal with HTTP 200 carries none of the values: without this check
  // the values sent would read as confirmed.
  if (auto nein = ablehnung(antwort->body)) co_return std::unexpected(*nein);

  BotConfig r = gesendet;
  if (auto h = first_number(antwort->body, {"leverage"})) {
    double w = std::trunc(*h);
    r.leverage = !(w > 0) ? 0u
                 : w >= static_cast<double>(std::numeric_limits<std::uint32_t>::max())
                     ? std::numeric_limits<std::uint32_t>::max()
                     : static_cast<std::uint32_t>(w);
  }
  if (auto z = first_number(antwort->body, {"reserve_pct"})) r.reserve_pct = *z;
  if (auto z = first_number(antwort->body, {"max_usdt"})) r.max_usdt = *z;
  logbuch::modul("zelkor_core::vps_client")
      ->info("VPS {}: Hebel {}, Reserve {} %, Max {} übertragen", bot->name, r.leverage, r.reserve_pct,
             r.max_usdt ? fmt::format("{} USDC", *r.max_usdt) : std::string("ohne Obergrenze"));
  co_return r;
}

std::expected<void, std::string> set_bot_signal_profile(AppState& zustand, std::int64_t bot_id, std::string symbol,
                                                        std::string timeframe) {
  std::string sym = ascii::gross(leerraum::trimmen(symbol));
  std::string tf(leerraum::trimmen(timeframe));
  bool leeren = sym.empty() && tf.empty();
  if (!leeren) {
    if (sym.empty() || tf.empty())
      return std::unexpected(
          std::string("Signal-Symbol und Zeitrahmen gehören zusammen — bitte beide eintragen oder beide leeren."));
    for (unsigned char c : sym)
      if (!std::isalnum(c) && c != '!' && c != '-' && c != '.' && c != '_')
        return std::unexpected(fmt::format("„{}“ ist kein Symbol, wie Zelkor·Signal es schickt (z. B. BTCUSDT).", sym));
    for (unsigned char c : tf)
      if (!std::isalnum(c))
        return std::unexpected(
            fmt::format("„{}“ ist kein Zeitrahmen, wie Zelkor·Signal ihn schickt (z. B. 60 oder 1D).", tf));
  }
  auto db = zustand.db.sperren();
  if (!db) return std::unexpected(db.error());
  auto st = (*db)->bereite("UPDATE bot_instances SET signal_symbol = ?2, signal_timeframe = ?3 WHERE id = ?1");
  if (!st) return std::unexpected(st.error());
  st->binde(1, bot_id);
  if (leeren) {
    st->binde_null(2).binde_null(3);
  } else {
    st->binde(2, sym).binde(3, tf);
  }
  if (auto r = st->ausfuehren(); !r) return std::unexpected(r.error());
  if ((*db)->geaendert() == 0) return std::unexpected(fmt::format("Den Bot mit der Nummer {} gibt es nicht.", bot_id));
  return {};
}

bool get_vps_credentials() {
  auto basis = credential_store::get_credential("vps_base_url");
  if (!basis || !*basis || leerraum::ist_leer(**basis)) return false;
  return secret().has_value();
}

namespace {

std::size_t zeichen(std::string_view utf8) {
  return static_cast<std::size_t>(
      std::count_if(utf8.begin(), utf8.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xc0) != 0x80; }));
}

std::string zu_kurz(const char* was) {
  return fmt::format("Das {} ist zu kurz: mindestens {} Zeichen (am einfachsten über „Erzeugen“).", was, 12);
}

}  // namespace

std::expected<void, std::string> save_vps_credentials(std::string base_url, std::optional<std::string> control_secret,
                                                      std::optional<std::string> webhook_secret) {
  std::string_view b = leerraum::trimmen(base_url);
  while (!b.empty() && b.back() == '/') b.remove_suffix(1);
  std::string adresse(b);
  std::string steuer(leerraum::trimmen(control_secret.value_or("")));
  std::string signal(leerraum::trimmen(webhook_secret.value_or("")));

  if (adresse.empty()) return std::unexpected(std::string("Keine VPS-Adresse angegeben."));
  if (!tls_pin::adresse_erlaubt(adresse))
    return std::unexpected(std::string("Die Adresse muss mit https:// beginnen."));
  if (!steuer.empty()) {
    if (zeichen(steuer) < 12) return std::unexpected(zu_kurz("Steuer-Passwort"));
  } else if (!secret()) {
    return std::unexpected(std::string("Kein Steuer-Passwort angegeben."));
  }
  if (!signal.empty() && zeichen(signal) < 12) return std::unexpected(zu_kurz("Signal-Passwort"));

  // The pin is dropped only for another server: saving the same address
  // again (a new password, say) keeps the certificate the bots were pinned to.
  auto vorher = credential_store::get_credential("vps_base_url");
  std::optional<std::string> alter_schluessel;
  if (vorher && *vorher) alter_schluessel = tls_pin::schluessel(**vorher);
  bool anderer_server = !alter_schluessel || alter_schluessel != tls_pin::schluessel(adresse);

  if (auto r = credential_store::set_credential("vps_base_url", adresse); !r) return std::unexpected(r.error());
  if (anderer_server) (void)tls_pin::vergessen(adresse);
  if (!steuer.empty())
    if (auto r = credential_store::set_credential("vps_control_secret", steuer); !r) return std::unexpected(r.error());
  if (!signal.empty())
    if (auto r = credential_store::set_credential("vps_webhook_secret", signal); !r) return std::unexpected(r.error());
  return {};
}

}  // namespace vps_client

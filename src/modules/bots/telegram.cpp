#include "modules/bots/telegram.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <nlohmann/json.hpp>

#include "config/dienste.hpp"
#include "db/db.hpp"
#include "kern/app.hpp"
#include "modules/konten/credential_store.hpp"
#include "platform/blockierend.hpp"
#include "platform/http_status.hpp"
#include "platform/json_hilfe.hpp"
#include "platform/leerraum.hpp"
#include "platform/logbuch.hpp"
#include "platform/testnaht.hpp"
#include "platform/tls_pin.hpp"
#include "platform/utf8.hpp"

namespace telegram {
namespace {

auto log() { return logbuch::modul("zelkor_core::telegram"); }

std::string ohne_token(std::string text, const std::string& token) {
  if (token.empty()) return text;
  for (auto p = text.find(token); p != std::string::npos; p = text.find(token, p)) text.replace(p, token.size(), "***");
  return text;
}

}  // namespace

std::optional<std::pair<std::string, std::string>> credentials() {
  auto token = credential_store::get_credential("telegram_token");
  if (!token || !*token || leerraum::ist_leer(**token)) return std::nullopt;
  auto chat = credential_store::get_credential("telegram_chat_id");
  if (!chat || !*chat || leerraum::ist_leer(**chat)) return std::nullopt;
  return std::pair{std::string(leerraum::trimmen(**token)), std::string(leerraum::trimmen(**chat))};
}

std::expected<void, std::string> senden(const std::string& text) {
  auto zugang = credentials();
  if (!zugang) return {};
  const auto& [token, chat] = *zugang;
  auto client = tls_pin::standard(testnaht::gerafft_frist(std::chrono::seconds(10)));
  if (!client) return std::unexpected(client.error());
  nlohmann::ordered_json body;
  body["chat_id"] = chat;
  body["text"] = text;
  std::string basis = dienste::telegram_api();
  while (!basis.empty() && basis.back() == '/') basis.pop_back();
  tls_pin::Anfrage a{"POST",
                     basis + "/bot" + token + "/sendMessage",
                     {{"Content-Type", "application/json"}},
                     json_hilfe::kompakt(body)};
  auto r = client->senden(a);
  if (!r) return std::unexpected(ohne_token(r.error(), token));
  if (r->status >= 200 && r->status <= 299) return {};
  std::string beschreibung;
  auto j = nlohmann::json::parse(r->koerper, nullptr, false);
  if (!j.is_discarded() && j.is_object() && j.contains("description") && j["description"].is_string())
    beschreibung = j["description"].get<std::string>();
  else
    beschreibung = utf8::anfang(r->koerper, 200);
  return std::unexpected(ohne_token("Telegram antwortet " + http_status::text(r->status) + ": " + beschreibung, token));
}

asio::awaitable<std::expected<void, std::string>> send_message(std::string text) {
  auto arbeit = [text = std::move(text)] { return senden(text); };
  co_return co_await auf_blockierend(std::move(arbeit));
}

void notify(App& app, std::string text) {
  // Even the keychain read happens in the task: the caller keeps its rhythm.
  auto aufgabe = [&app, text = std::move(text)]() -> asio::awaitable<void> {
    auto arbeit = [text]() -> std::optional<std::string> {
      if (!credentials()) return std::nullopt;
      auto r = senden(text);
      if (!r) return r.error();
      return std::nullopt;
    };
    auto fehler = co_await auf_blockierend(app, std::move(arbeit));
    if (fehler) log()->warn("Telegram-Nachricht nicht zugestellt: {}", *fehler);
  };
  asio::co_spawn(app.aufgaben(), std::move(aufgabe), asio::detached);
}

std::expected<void, std::string> save_telegram_credentials(std::string bot_token, std::string chat_id) {
  std::string token(leerraum::trimmen(bot_token));
  std::string chat(leerraum::trimmen(chat_id));
  if (token.empty()) return std::unexpected(std::string("Kein Bot-Token angegeben."));
  if (chat.empty()) return std::unexpected(std::string("Keine Chat-ID angegeben."));
  if (auto r = credential_store::set_credential("telegram_token", token); !r) return std::unexpected(r.error());
  if (auto r = credential_store::set_credential("telegram_chat_id", chat); !r) return std::unexpected(r.error());
  return {};
}

bool get_telegram_status() { return credentials().has_value(); }

asio::awaitable<std::expected<void, std::string>> test_telegram() {
  auto arbeit = []() -> std::expected<void, std::string> {
    if (!credentials()) return std::unexpected(std::string("Bot-Token und Chat-ID zuerst eintragen."));
    return senden(std::string("✅ Zelkor·Core connected\nTelegram notifications are active.") + kFusszeile);
  };
  co_return co_await auf_blockierend(std::move(arbeit));
}

}  // namespace telegram

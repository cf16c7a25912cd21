#include "app/connection_monitor.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <limits>
#include <mutex>

#include "config/dienste.hpp"
#include "kern/app.hpp"
#include "modules/bots/telegram.hpp"
#include "modules/bots/trade_history.hpp"
#include "platform/blockierend.hpp"
#include "platform/logbuch.hpp"
#include "platform/testnaht.hpp"
#include "platform/tls_pin.hpp"

namespace connection_monitor {
namespace {

constexpr std::uint32_t kSchwelle = 3;
constexpr auto kTakt = std::chrono::seconds(30);
constexpr auto kTaktNachAbriss = std::chrono::seconds(10);
constexpr auto kZeitlimit = std::chrono::seconds(8);

auto log() { return logbuch::modul("zelkor_core::connection_monitor"); }

struct Zelle {
  std::mutex m;
  std::optional<bool> zustand;
};

Zelle& STATUS() {
  static Zelle z;
  return z;
}

}  // namespace

bool Wache::nach_probe(bool erfolg) {
  if (erfolg) {
    fehlschlaege_ = 0;
    zustand_ = true;
  } else {
    if (fehlschlaege_ < std::numeric_limits<std::uint32_t>::max()) ++fehlschlaege_;
    // A known connection is given up only at the third failure in a row; a
    // first probe reports what it found.
    if (!zustand_ || !*zustand_ || fehlschlaege_ >= kSchwelle) zustand_ = false;
  }
  return *zustand_;
}

std::chrono::milliseconds Wache::pause() const {
  return testnaht::gerafft(fehlschlaege_ == 0 ? kTakt : kTaktNachAbriss);
}

bool check() {
  auto client = tls_pin::standard(testnaht::gerafft_frist(kZeitlimit));
  if (!client) {
    log()->warn("Verbindungswache: kein HTTP-Client: {}", client.error());
    return false;
  }
  std::string basis = dienste::hl_api();
  while (!basis.empty() && basis.back() == '/') basis.pop_back();
  tls_pin::Anfrage a{
      "POST", basis + "/info", {{"Content-Type", "application/json"}}, std::string(R"({"type":"meta"})")};
  auto r = client->senden(a);
  if (!r) {
    log()->warn("Verbindungswache: Hyperliquid nicht erreichbar: {}", r.error());
    return false;
  }
  if (r->status < 200 || r->status > 299) log()->debug("Verbindungswache: Hyperliquid antwortet {}", r->status);
  return true;
}

void announce(App& app, bool erreichbar) {
  if (erreichbar) {
    log()->info("Verbindung zu Hyperliquid wiederhergestellt");
    telegram::notify(app,
                     std::string("✅ Verbindung wiederhergestellt\nHyperliquid erreichbar") + telegram::kFusszeile);
  } else {
    log()->warn("Verbindung zu Hyperliquid verloren");
    telegram::notify(app, std::string("⚠️ Verbindung getrennt\nHyperliquid nicht erreichbar") + telegram::kFusszeile);
  }
}

std::optional<bool> tauschen(bool neu) {
  auto& z = STATUS();
  std::lock_guard l(z.m);
  return std::exchange(z.zustand, neu);
}

void vergessen() {
  auto& z = STATUS();
  std::lock_guard l(z.m);
  z.zustand.reset();
}

asio::awaitable<void> start(App& app) {
  log()->info("Verbindungswache gestartet — Abfrage alle {}s, nach einem Abriss alle {}s", kTakt.count(),
              kTaktNachAbriss.count());
  Wache wache;
  asio::steady_timer uhr(co_await asio::this_coro::executor);
  for (;;) {
    auto probe = [] { return check(); };
    bool erfolg = co_await auf_blockierend(app, std::move(probe));
    bool jetzt = wache.nach_probe(erfolg);
    auto vorher = tauschen(jetzt);

    nlohmann::ordered_json e;
    e["connected"] = jetzt;
    e["timestamp"] = trade_history::iso_now();
    app.ereignisse().senden("connection_status", e);

    if (!vorher)
      log()->info("Verbindungswache: Hyperliquid ist {}", jetzt ? "erreichbar" : "nicht erreichbar");
    else if (*vorher != jetzt)
      announce(app, jetzt);

    uhr.expires_after(wache.pause());
    co_await uhr.async_wait(asio::use_awaitable);
  }
}

void spawn(App& app) {
  auto wache = [&app]() -> asio::awaitable<void> { co_await start(app); };
  asio::co_spawn(app.aufgaben(), std::move(wache), asio::detached);
}

nlohmann::ordered_json get_connection_status() {
  auto& z = STATUS();
  std::lock_guard l(z.m);
  return z.zustand ? nlohmann::ordered_json(*z.zustand) : nlohmann::ordered_json(nullptr);
}

}  // namespace connection_monitor

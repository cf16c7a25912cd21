#include "app/statusschleife.hpp"

#include <fmt/format.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include "config/dienste.hpp"
#include "kern/app.hpp"
#include "modules/assistent/claude.hpp"
#include "modules/assistent/claude_stand.hpp"
#include "platform/blockierend.hpp"
#include "platform/json_hilfe.hpp"
#include "platform/testnaht.hpp"
#include "platform/tls_pin.hpp"

namespace statusschleife {
namespace {

asio::awaitable<bool> claude_verbunden(App& app) {
  auto auth = api::claude::load_auth(app);
  if (!auth || !*auth) co_return false;
  co_return co_await api::claude::check_connection(**auth);
}

asio::awaitable<std::size_t> wecker_zaehlen(App& app) {
  // One after the other, as the status bar counts them.
  auto arbeit = [&app] {
    std::size_t n = 0;
    for (const auto& basis : dienste::wecker(app.umgebung())) n += wecker_erreichbar(basis) ? 1 : 0;
    return n;
  };
  co_return co_await auf_blockierend(app, std::move(arbeit));
}

using json_hilfe::opt;

asio::awaitable<void> bots_pruefen(App& app, Lage& lage, const Proben& proben) {
  std::vector<bot_monitor::BotConfig> bots;
  {
    auto db = app.zustand().db.sperren();
    if (!db) {
      lage.vps = "error";
      lage.vps_detail.reset();
      co_return;
    }
    auto gelesen = bot_monitor::read_configs(**db, true);
    if (!gelesen) {
      lage.vps = "error";
      lage.vps_detail.reset();
      co_return;
    }
    bots = std::move(*gelesen);
  }
  if (bots.empty()) {
    lage.vps = "off";
    lage.vps_detail.reset();
    co_return;
  }
  const std::size_t gesamt = bots.size();
  auto statusse = co_await proben.bots(std::move(bots));
  std::size_t erreichbar = 0;
  std::vector<std::string> laufend;
  for (const auto& s : statusse) {
    if (!s.reachable) continue;
    ++erreichbar;
    if (s.running) laufend.push_back(s.id);
  }
  lage.vps = lage_von(erreichbar, gesamt);
  lage.vps_detail = fmt::format("{}/{}", erreichbar, gesamt);
  // "Started" means running: a bot that merely answers may never have been
  // started by the user.
  if (!laufend.empty()) {
    claude_stand::merke_app(app, "bot_gestartet", true);
    for (const auto& id : laufend) claude_stand::merke_app(app, "bot_" + id + "_gestartet", true);
  }
}

}  // namespace

Proben echte_proben() {
  return Proben{claude_verbunden, wecker_zaehlen,
                [](std::vector<bot_monitor::BotConfig> b) { return bot_monitor::fetch_all(std::move(b)); }};
}

std::string db_state(AppState& zustand) {
  auto db = zustand.db.sperren();
  if (!db) return "error";
  auto st = (*db)->bereite("SELECT 1");
  if (!st) return "error";
  auto r = st->schritt();
  return r && *r ? "ok" : "error";
}

bool wecker_erreichbar(const std::string& basis) {
  std::string b = basis;
  while (!b.empty() && b.back() == '/') b.pop_back();
  auto client = tls_pin::eigene_server(testnaht::gerafft_frist(std::chrono::seconds(8)));
  if (!client) return false;
  tls_pin::Anfrage a{
      "POST", b + "/v1/signal", {{"Content-Type", "application/json"}}, std::string(R"({"key":"","einstellung":""})")};
  auto r = client->senden(a);
  return r && r->status == 403 && r->koerper.find(kWeckerMarke) != std::string::npos;
}

std::string lage_von(std::size_t erreichbar, std::size_t gesamt) {
  if (gesamt == 0) return "off";
  if (erreichbar == gesamt) return "ok";
  if (erreichbar == 0) return "error";
  return "warn";
}

asio::awaitable<nlohmann::ordered_json> zyklus(App& app, Lage& lage, const Proben& proben) {
  AppState& zustand = app.zustand();
  const bool tradingview = false;
  const bool claude = co_await proben.claude(app);
  zustand.tradingview_connected->exchange(tradingview);
  zustand.claude_connected->exchange(claude);
  const std::string db = db_state(zustand);

  if (lage.zyklus % 12 == 0) {
    std::size_t n = co_await proben.wecker(app);
    lage.wecker = n == 0 ? "error" : n == 1 ? "warn" : "ok";
    lage.wecker_detail = fmt::format("{}/2", n);
    co_await bots_pruefen(app, lage, proben);
  }
  ++lage.zyklus;

  nlohmann::ordered_json e;
  e["tradingview"] = tradingview;
  e["claude"] = claude;
  e["vps"] = lage.vps;
  e["db"] = db;
  e["cdp"] = "off";
  e["vps_detail"] = opt(lage.vps_detail);
  e["wecker"] = lage.wecker;
  e["wecker_detail"] = opt(lage.wecker_detail);
  co_return e;
}

void spawn_status_task(App& app) {
  spawn_status_task(app, echte_proben(), app.umgebung().gerafft(std::chrono::seconds(5)));
}

void spawn_status_task(App& app, Proben proben, std::chrono::milliseconds takt) {
  auto schleife = [&app, proben = std::move(proben), takt]() -> asio::awaitable<void> {
    Lage lage;
    asio::steady_timer uhr(co_await asio::this_coro::executor);
    for (;;) {
      // Nothing stops the loop: a failure is a state text, never an end.
      try {
        auto ereignis = co_await zyklus(app, lage, proben);
        app.ereignisse().senden("connection-status", ereignis);
      } catch (...) {}
      uhr.expires_after(takt);
      co_await uhr.async_wait(asio::use_awaitable);
    }
  };
  asio::co_spawn(app.aufgaben(), std::move(schleife), asio::detached);
}

}  // namespace statusschleife

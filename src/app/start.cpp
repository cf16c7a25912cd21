#include "app/start.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include "app/connection_monitor.hpp"
#include "app/statusschleife.hpp"
#include "db/db.hpp"
#include "db/oeffnen.hpp"
#include "kern/app.hpp"
#include "kern/version.hpp"
#include "modules/abgleich/abgleich.hpp"
#include "modules/assistent/claude.hpp"
#include "modules/konten/credential_store.hpp"
#include "modules/update/updater.hpp"
#include "platform/logbuch.hpp"

namespace anwendung {

std::expected<void, std::string> einrichten(App& app,
                                            const std::expected<std::filesystem::path, std::string>& datenordner) {
  auto v = db::oeffnen(datenordner);
  if (!v) return std::unexpected(v.error());
  return einrichten(app, std::move(*v));
}

std::expected<void, std::string> einrichten(App& app, db::Verbindung datei) {
  auto log = logbuch::modul("zelkor_core");
  // A new database creates the default account "main"; exchange keys kept
  // under plain names from the single-account days move to it then.
  db::schema::setze_kontoschluessel_umzug(&credential_store::kontoschluessel_nach_main);
  if (auto r = db::einrichten(datei); !r) return std::unexpected(r.error());
  app.setze_zustand(std::make_unique<AppState>(std::move(datei)));

  if (auto db = app.zustand().db.sperren()) {
    nlohmann::ordered_json p;
    p["version"] = zelkor::kVersion;
    db::log_aktivitaet(**db, "system", "app_started", p);
  }

  // Keys that older versions kept in store files move into the keychain.
  // Each move logs its own failure; none stops the start.
  api::claude::migrate_api_key(app);
  for (const char* key : {"fmp_key", "fred_key", "databento_key"})
    credential_store::migrate_from_store(app, "briefing.json", key, key);

  // Background tasks, in this order: status loop, background sync,
  // checkpoint task, exchange connection watch.
  statusschleife::spawn_status_task(app);
  abgleich::hintergrund_starten(app);
  spawn_checkpoint_task(app);
  connection_monitor::spawn(app);

  // This version has started: the folder an update kept is no longer needed.
  if (auto wurzel = updater::paket_wurzel()) updater::aufraeumen(*wurzel);

  log->info("Zelkor·Core gestartet — Datenbank bereit");
  return {};
}

void beenden(App& app) {
  if (!app.hat_zustand()) return;
  auto db = app.zustand().db.sperren();
  if (!db) {
    logbuch::modul("zelkor_core")->warn("Übertrag beim Beenden: {}", db.error());
    return;
  }
  db::uebertragen(**db);
  (*db)->schliessen();
}

void spawn_checkpoint_task(App& app, std::chrono::milliseconds intervall, void (*schritt)(db::Verbindung&)) {
  asio::co_spawn(
      app.aufgaben(),
      [&app, intervall, schritt]() -> asio::awaitable<void> {
        asio::steady_timer uhr(co_await asio::this_coro::executor);
        for (;;) {
          uhr.expires_after(intervall);
          co_await uhr.async_wait(asio::use_awaitable);
          if (auto db = app.zustand().db.sperren()) schritt(**db);
        }
      },
      asio::detached);
}

}  // namespace anwendung

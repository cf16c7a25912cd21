#include "config/merker.hpp"

#include <fmt/format.h>

#include "config/settings.hpp"
#include "kern/app.hpp"
#include "platform/ascii.hpp"
#include "platform/leerraum.hpp"

namespace claude_stand {

void setze(db::Verbindung& v, const std::string& key, Merker wert) {
  (void)config::settings::schreiben(v, key, !wert ? "" : *wert ? "ja" : "nein");
}

Merker merker(db::Verbindung& v, const std::string& key) {
  auto wert = config::settings::lesen(v, key);
  if (!wert) return std::nullopt;
  if (*wert == "ja") return true;
  if (*wert == "nein") return false;
  return std::nullopt;
}

void merke_app(App& app, const std::string& key, Merker wert) {
  auto db = app.zustand().db.sperren();
  if (!db) return;
  setze(**db, key, wert);
}

void merke_server(App& app, Merker verbunden, Merker vorbereitet) {
  auto db = app.zustand().db.sperren();
  if (!db) return;
  setze(**db, "server_verbunden", verbunden);
  setze(**db, "server_vorbereitet", vorbereitet);
}

std::string alarm_merker(std::int64_t bot_id, std::string_view seite) {
  return fmt::format("alarm_{}_{}", bot_id, ascii::gross(leerraum::trimmen(seite)));
}

}  // namespace claude_stand

#include "modules/claude_stand.hpp"

#include "app/app.hpp"

namespace claude_stand {

void setze(db::Verbindung& v, const std::string& key, Merker wert) {
  auto st = v.bereite(
      "INSERT INTO app_settings (key, value, updated_at) VALUES (?1, ?2, CURRENT_TIMESTAMP)\n"
      "         ON CONFLICT(key) DO UPDATE SET value = excluded.value, updated_at = CURRENT_TIMESTAMP");
  if (!st) return;
  (void)st->binde(1, key).binde(2, !wert ? "" : *wert ? "ja" : "nein").ausfuehren();
}

Merker merker(db::Verbindung& v, const std::string& key) {
  auto st = v.bereite("SELECT value FROM app_settings WHERE key = ?1");
  if (!st) return std::nullopt;
  st->binde(1, key);
  auto r = st->schritt();
  if (!r || !*r) return std::nullopt;
  auto wert = st->text(0);
  if (wert == "ja") return true;
  if (wert == "nein") return false;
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

}  // namespace claude_stand

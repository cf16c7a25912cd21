#include "config/settings.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "db/db.hpp"

namespace config::settings {
namespace {

constexpr std::array<std::string_view, 4> kProtokolliert{"theme", "language", "claude_model", "direction_colors"};
// The key that decides which update code runs is built in; whatever holds
// the bridge's token must not replace it.
constexpr std::array<std::string_view, 1> kGesperrt{"update_pubkey"};

}  // namespace

std::expected<std::optional<std::string>, std::string> gespeichert(db::Verbindung& v, const std::string& key) {
  auto st = v.bereite_gemerkt("SELECT value FROM app_settings WHERE key = ?1");
  if (!st) return std::unexpected(st.error());
  st->binde(1, key);
  auto r = st->schritt();
  if (!r) return std::unexpected(r.error());
  if (!*r) return std::optional<std::string>{};
  return std::optional<std::string>{st->text(0)};
}

std::expected<std::string, std::string> lesen(db::Verbindung& v, const std::string& key) {
  auto w = gespeichert(v, key);
  if (!w) return std::unexpected(w.error());
  return w->value_or("");
}

std::expected<void, std::string> schreiben(db::Verbindung& v, const std::string& key, const std::string& value) {
  auto st = v.bereite_gemerkt(
      "INSERT INTO app_settings (key, value, updated_at) VALUES (?1, ?2, CURRENT_TIMESTAMP) "
      "ON CONFLICT(key) DO UPDATE SET value = excluded.value, updated_at = CURRENT_TIMESTAMP");
  if (!st) return std::unexpected(st.error());
  return st->binde(1, key).binde(2, value).ausfuehren();
}

std::expected<void, std::string> loeschen(db::Verbindung& v, const std::string& key) {
  auto st = v.bereite_gemerkt("DELETE FROM app_settings WHERE key = ?1");
  if (!st) return std::unexpected(st.error());
  return st->binde(1, key).ausfuehren();
}

std::expected<std::string, std::string> get_setting(AppState& zustand, const std::string& key) {
  auto db = zustand.db.sperren();
  if (!db) return std::unexpected(db.error());
  auto wert = lesen(**db, key);
  // Under the lock, so that no change comes between the read and this.
  if (wert && (*db)->ohne_einheit()) zustand.einstellungen->merken(key, *wert);
  return wert;
}

std::optional<std::expected<std::string, std::string>> get_setting_sofort(AppState& zustand, const std::string& key) {
  if (zustand.db.vergiftet()) return std::nullopt;  // the usual way says why
  auto wert = zustand.einstellungen->finden(key);
  if (!wert) return std::nullopt;
  return std::move(*wert);
}

std::expected<std::string, std::string> set_setting(AppState& zustand, const std::string& key,
                                                    const std::string& value) {
  if (std::find(kGesperrt.begin(), kGesperrt.end(), key) != kGesperrt.end())
    return std::unexpected(
        std::string("Der Schlüssel für Updates ist fest eingebaut und lässt sich nicht als Einstellung ändern."));
  auto db = zustand.db.sperren();
  if (!db) return std::unexpected(db.error());
  db::Verbindung& v = **db;

  // One unit: a failed write takes its activity entry with it.
  auto einheit = db::Einheit::beginne(v);
  if (!einheit) return std::unexpected(einheit.error());

  if (std::find(kProtokolliert.begin(), kProtokolliert.end(), key) != kProtokolliert.end()) {
    auto vorher = gespeichert(v, key);
    if (!vorher) return std::unexpected(vorher.error());
    if (!*vorher || **vorher != value) {
      nlohmann::ordered_json p;
      p["setting"] = key;
      p["value"] = value;
      db::log_aktivitaet(v, "setup", "setting_changed", p);
    }
  }
  if (auto r = schreiben(v, key, value); !r) return std::unexpected(r.error());
  if (auto r = einheit->bestaetigen(); !r) return std::unexpected(r.error());
  return std::string("ok");
}

}  // namespace config::settings

#include "commands/controlpanel.hpp"

#include <algorithm>

namespace controlpanel {

std::expected<nlohmann::ordered_json, std::string> get_recent_activity(AppState& zustand,
                                                                       std::optional<std::uint32_t> limit) {
  std::int64_t anzahl = std::clamp<std::int64_t>(limit.value_or(50), 1, 500);
  auto db = zustand.db.sperren();
  if (!db) return std::unexpected(db.error());
  auto st =
      (*db)->bereite_gemerkt("SELECT id, created_at, category, message FROM activity_log ORDER BY id DESC LIMIT ?1");
  if (!st) return std::unexpected(st.error());
  st->binde(1, anzahl);
  auto liste = nlohmann::ordered_json::array();
  for (;;) {
    auto r = st->schritt();
    if (!r) return std::unexpected(r.error());
    if (!*r) break;
    nlohmann::ordered_json zeile;
    zeile["id"] = st->ganzzahl(0);
    zeile["created_at"] = st->text(1);
    zeile["category"] = st->text(2);
    zeile["message"] = st->text(3);
    liste.push_back(std::move(zeile));
  }
  return liste;
}

std::expected<std::int64_t, std::string> clear_activity_log(AppState& zustand) {
  auto db = zustand.db.sperren();
  if (!db) return std::unexpected(db.error());
  if (auto r = (*db)->batch("DELETE FROM activity_log"); !r) return std::unexpected(r.error());
  return (*db)->geaendert();
}

}  // namespace controlpanel

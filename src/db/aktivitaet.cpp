#include "db/db.hpp"

#include "platform/json_hilfe.hpp"
#include "platform/logbuch.hpp"

namespace db {
namespace {

void eintrag_schreiben(Verbindung& v, std::string_view kategorie, std::string_view nachricht) {
  auto st =
      v.bereite_gemerkt("INSERT INTO activity_log (created_at, category, message) VALUES (datetime('now'), ?1, ?2)");
  std::expected<void, std::string> r =
      st ? st->binde(1, kategorie).binde(2, nachricht).ausfuehren() : std::unexpected(st.error());
  if (!r) logbuch::modul("zelkor_core::db")->warn("Aktivitätslog: {}", r.error());
}

}  // namespace

std::string aktivitaet_text(std::string_view code, const nlohmann::ordered_json& parameter) {
  nlohmann::ordered_json j;
  j["k"] = code;
  j["p"] = parameter.is_object() ? parameter : nlohmann::ordered_json::object();
  return "t:" + json_hilfe::kompakt(j);
}

void log_aktivitaet(Verbindung& v, std::string_view kategorie, std::string_view code,
                    const nlohmann::ordered_json& parameter) {
  eintrag_schreiben(v, kategorie, aktivitaet_text(code, parameter));
}

}  // namespace db

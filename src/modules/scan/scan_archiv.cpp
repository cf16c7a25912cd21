#include "modules/scan/scan_archiv.hpp"

#include <fmt/format.h>

#include <array>

#include "commands/satz.hpp"
#include "db/db.hpp"
#include "kern/app_state.hpp"
#include "platform/leerraum.hpp"

namespace scan_archiv {
namespace {

using ojson = nlohmann::ordered_json;
using Art = db::Anweisung::Art;

void binde(db::Anweisung& st, int i, const std::optional<std::string>& w) {
  if (w)
    st.binde(i, *w);
  else
    st.binde_null(i);
}
void binde(db::Anweisung& st, int i, const std::optional<double>& w) {
  if (w)
    st.binde(i, *w);
  else
    st.binde_null(i);
}
void binde(db::Anweisung& st, int i, const std::optional<std::int64_t>& w) {
  if (w)
    st.binde(i, *w);
  else
    st.binde_null(i);
}

const char* art_name(Art a) {
  switch (a) {
    case Art::ganz:
      return "Integer";
    case Art::fliess:
      return "Real";
    case Art::text:
      return "Text";
    case Art::blob:
      return "Blob";
    default:
      return "Null";
  }
}

// One row of the list; a column of another storage class than its own ends
// the listing with the message of the database layer.
std::expected<ojson, std::string> zeile(const db::Anweisung& st) {
  static constexpr std::array<const char*, 13> kNamen = {
      "id",     "name",      "symbol",    "timeframe",  "von",           "bis", "rendite", "profit_factor",
      "trades", "exkursion", "max_hebel", "endkapital", "gespeichert_am"};
  enum class Soll { ganz, text, text_oder_null, zahl_oder_null, ganz_oder_null };
  static constexpr std::array<Soll, 13> kSoll = {Soll::ganz,
                                                 Soll::text,
                                                 Soll::text_oder_null,
                                                 Soll::text_oder_null,
                                                 Soll::text_oder_null,
                                                 Soll::text_oder_null,
                                                 Soll::zahl_oder_null,
                                                 Soll::zahl_oder_null,
                                                 Soll::ganz_oder_null,
                                                 Soll::zahl_oder_null,
                                                 Soll::zahl_oder_null,
                                                 Soll::zahl_oder_null,
                                                 Soll::text};
  ojson r = ojson::object();
  for (int i = 0; i < 13; ++i) {
    Art a = st.art(i);
    bool null_ok =
        kSoll[i] == Soll::text_oder_null || kSoll[i] == Soll::zahl_oder_null || kSoll[i] == Soll::ganz_oder_null;
    if (a == Art::null && null_ok) {
      r[kNamen[i]] = nullptr;
      continue;
    }
    switch (kSoll[i]) {
      case Soll::ganz:
      case Soll::ganz_oder_null:
        if (a == Art::ganz) {
          r[kNamen[i]] = st.ganzzahl(i);
          continue;
        }
        break;
      case Soll::text:
      case Soll::text_oder_null:
        if (a == Art::text) {
          r[kNamen[i]] = st.text(i);
          continue;
        }
        break;
      case Soll::zahl_oder_null:
        if (a == Art::fliess || a == Art::ganz) {
          r[kNamen[i]] = st.zahl(i);
          continue;
        }
        break;
    }
    return std::unexpected(fmt::format("Invalid column type {} at index: {}, name: {}", art_name(a), i, kNamen[i]));
  }
  return r;
}

}  // namespace

std::expected<std::int64_t, std::string> scan_archiv_speichern(AppState& zustand, ArchivEingang e) {
  std::string name(leerraum::trimmen(e.name));
  if (name.empty()) return std::unexpected(std::string("Bitte einen Namen angeben."));
  if (leerraum::ist_leer(e.paket))
    return std::unexpected(std::string("Es liegt keine Analyse vor, die gespeichert werden könnte."));
  auto db = zustand.db.sperren();
  if (!db) return std::unexpected(db.error());
  auto& v = **db;
  auto einheit = db::Einheit::beginne(v);
  if (!einheit) return std::unexpected(einheit.error());
  auto weg = v.bereite("DELETE FROM scan_archiv WHERE name = ?1");
  if (!weg) return std::unexpected(weg.error());
  weg->binde(1, name);
  if (auto r = weg->ausfuehren(); !r) return std::unexpected(r.error());
  auto neu = v.bereite(
      "INSERT INTO scan_archiv (name, symbol, timeframe, von, bis, rendite, profit_factor, trades, exkursion, "
      "max_hebel, endkapital, paket) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)");
  if (!neu) return std::unexpected(neu.error());
  neu->binde(1, name);
  binde(*neu, 2, e.symbol);
  binde(*neu, 3, e.timeframe);
  binde(*neu, 4, e.von);
  binde(*neu, 5, e.bis);
  binde(*neu, 6, e.rendite);
  binde(*neu, 7, e.profit_factor);
  binde(*neu, 8, e.trades);
  binde(*neu, 9, e.exkursion);
  binde(*neu, 10, e.max_hebel);
  binde(*neu, 11, e.endkapital);
  neu->binde(12, e.paket);
  if (auto r = neu->ausfuehren(); !r) return std::unexpected(r.error());
  std::int64_t id = v.letzte_id();
  if (auto r = einheit->bestaetigen(); !r) return std::unexpected(r.error());
  ojson p = ojson::object();
  p["name"] = name;
  db::log_aktivitaet(v, "scan", "scan_saved", p);
  return id;
}

std::expected<ojson, std::string> scan_archiv_liste(AppState& zustand) {
  auto db = zustand.db.sperren();
  if (!db) return std::unexpected(db.error());
  auto st = (*db)->bereite(
      "SELECT id, name, symbol, timeframe, von, bis, rendite, profit_factor, trades, exkursion, max_hebel, "
      "endkapital, gespeichert_am FROM scan_archiv ORDER BY id DESC");
  if (!st) return std::unexpected(st.error());
  ojson liste = ojson::array();
  for (;;) {
    auto r = st->schritt();
    if (!r) return std::unexpected(r.error());
    if (!*r) break;
    auto z = zeile(*st);
    if (!z) return std::unexpected(z.error());
    liste.push_back(std::move(*z));
  }
  return liste;
}

std::expected<std::string, std::string> scan_archiv_laden(AppState& zustand, std::int64_t id) {
  auto db = zustand.db.sperren();
  if (!db) return std::unexpected(db.error());
  const std::string weg = "Diese Analyse liegt nicht mehr in der Ablage.";
  auto st = (*db)->bereite("SELECT paket FROM scan_archiv WHERE id = ?1");
  if (!st) return std::unexpected(weg);
  st->binde(1, id);
  auto r = st->schritt();
  if (!r || !*r || st->art(0) != Art::text) return std::unexpected(weg);
  return st->text(0);
}

std::expected<void, std::string> scan_archiv_loeschen(AppState& zustand, std::int64_t id) {
  auto db = zustand.db.sperren();
  if (!db) return std::unexpected(db.error());
  auto& v = **db;
  std::string name = "?";
  if (auto st = v.bereite("SELECT name FROM scan_archiv WHERE id = ?1")) {
    st->binde(1, id);
    if (auto r = st->schritt(); r && *r && st->art(0) == Art::text) name = st->text(0);
  }
  auto weg = v.bereite("DELETE FROM scan_archiv WHERE id = ?1");
  if (!weg) return std::unexpected(weg.error());
  weg->binde(1, id);
  if (auto r = weg->ausfuehren(); !r) return std::unexpected(r.error());
  ojson p = ojson::object();
  p["name"] = name;
  db::log_aktivitaet(v, "scan", "scan_removed", p);
  return {};
}

}  // namespace scan_archiv

namespace argumente {

std::expected<scan_archiv::ArchivEingang, std::string> Leser<scan_archiv::ArchivEingang>::lies(const json& w) {
  scan_archiv::ArchivEingang e;
  Satz s(w, "ArchivEingang");
  s.pflicht("name", e.name);
  s.kann("symbol", e.symbol);
  s.kann("timeframe", e.timeframe);
  s.kann("von", e.von);
  s.kann("bis", e.bis);
  s.kann("rendite", e.rendite);
  s.kann("profit_factor", e.profit_factor);
  s.kann("trades", e.trades);
  s.kann("exkursion", e.exkursion);
  s.kann("max_hebel", e.max_hebel);
  s.kann("endkapital", e.endkapital);
  s.pflicht("paket", e.paket);
  if (auto r = s.ende(); !r) return std::unexpected(r.error());
  return e;
}

}  // namespace argumente

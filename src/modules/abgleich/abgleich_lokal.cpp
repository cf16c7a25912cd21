// What this installation carries: settings, secrets, accounts, bots, their
// markers and saved analyses, as a map from entry key to JSON value.
#include <cmath>

#include <fmt/format.h>

#include "config/merker.hpp"
#include "config/settings.hpp"
#include "modules/abgleich/abgleich.hpp"
#include "modules/konten/credential_store.hpp"
#include "platform/base64.hpp"

namespace abgleich {
namespace {

// Spelled out as ASCII ranges, so the result does not depend on the locale.
bool id_zeichen(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

template <std::size_t N>
bool in(const std::array<std::string_view, N>& liste, std::string_view s) {
  return std::find(liste.begin(), liste.end(), s) != liste.end();
}

// Table names come only from this list: they are placed into SQL text.
bool bekannte_tabelle(std::string_view t) { return t == "hl_accounts" || t == "bot_instances" || t == "scan_archiv"; }

// A missing member and one that is not text both give an empty string, so analyse_hash always has
// something to hash.
std::string text_von(const Json& objekt, const char* name) {
  auto f = objekt.find(name);
  return f != objekt.end() && f->is_string() ? f->get<std::string>() : std::string();
}

}  // namespace

// Derives the key from content instead of the local row id, so the same analysis gets the same
// 20-digit key on every installation. Rows that agree in both name and time share one key.
std::string analyse_hash(const Json& zeile) {
  return kurz_hash(sha256(text_von(zeile, "name") + "|" + text_von(zeile, "gespeichert_am")), 10);
}

// Accepts a fixed secret name, or an account secret made of a known base, "__" and an id. The
// split is at the first "__", so the id may contain further underscores, while an empty id is
// refused.
bool erlaubtes_geheimnis(std::string_view key) {
  if (in(kGeheimnisse, key)) return true;
  auto trenner = key.find("__");
  if (trenner == std::string_view::npos || !in(kKontoGeheimnisse, key.substr(0, trenner))) return false;
  auto id = key.substr(trenner + 2);
  return !id.empty() && std::all_of(id.begin(), id.end(), id_zeichen);
}

// Marker settings are stored under the local bot number: bot 7 with "gestartet" gives
// "bot_7_gestartet". Other names are left to claude_stand.
std::string bot_merker_name(std::int64_t bot_id, std::string_view name) {
  if (name == "gestartet") return fmt::format("bot_{}_gestartet", bot_id);
  return claude_stand::alarm_merker(bot_id, name);
}

Json sql_zu_json(const db::Anweisung& st, int i) {
  switch (st.art(i)) {
    case db::Anweisung::Art::ganz:
      return st.ganzzahl(i);
    case db::Anweisung::Art::fliess: {
      double d = st.zahl(i);
      // JSON has no form for infinity or NaN, so such a number becomes null.
      return std::isfinite(d) ? Json(d) : Json(nullptr);
    }
    case db::Anweisung::Art::text:
      return st.text(i);
    case db::Anweisung::Art::blob:
      // JSON strings must be valid UTF-8, which arbitrary blob bytes need not be.
      return base64::kodieren(st.text(i));
    case db::Anweisung::Art::null:
      break;
  }
  return nullptr;
}

// The table check has to come before the name is formatted into the statement.
std::expected<std::vector<std::string>, std::string> spalten(db::Verbindung& v, std::string_view tabelle) {
  if (!bekannte_tabelle(tabelle)) return std::unexpected(fmt::format("Abgleich: unbekannte Tabelle {}", tabelle));
  auto st = v.bereite(fmt::format("PRAGMA table_info({})", tabelle));
  if (!st) return std::unexpected(st.error());
  std::vector<std::string> namen;
  for (;;) {
    auto r = st->schritt();
    if (!r) return std::unexpected(r.error());
    if (!*r) break;
    // Column 1 of table_info holds the column's name.
    if (st->art(1) == db::Anweisung::Art::text) namen.push_back(st->text(1));
  }
  return namen;
}

// Turns each row into an object keyed by column name. Columns are read from the schema at run
// time, so a newly added one is carried along unless it is listed in ohne.
std::expected<std::vector<Json>, std::string> zeilen(db::Verbindung& v, std::string_view tabelle,
                                                     const std::vector<std::string_view>& ohne) {
  auto namen = spalten(v, tabelle);
  if (!namen) return std::unexpected(namen.error());
  auto st = v.bereite(fmt::format("SELECT * FROM {}", tabelle));
  if (!st) return std::unexpected(st.error());
  std::vector<Json> liste;
  for (;;) {
    auto r = st->schritt();
    if (!r) return std::unexpected(r.error());
    if (!*r) break;
    Json objekt = Json::object();
    for (std::size_t i = 0; i < namen->size(); ++i) {
      const auto& name = (*namen)[i];
      // Skips only the member; i still counts the column, which keeps names and result positions
      // paired, as both follow the table's column order.
      if (std::find(ohne.begin(), ohne.end(), name) != ohne.end()) continue;
      objekt[name] = sql_zu_json(*st, static_cast<int>(i));
    }
    liste.push_back(std::move(objekt));
  }
  return liste;
}

// Collects everything that lives in the database, but of the secrets only the names, so that
// lokal_geheimnisse can read the keychain once the lock is released. db_anwenden calls this before
// and after applying, to notice local changes and to record what was really stored.
std::expected<DbStand, std::string> lokal_db(db::Verbindung& v) {
  DbStand stand;
  auto& werte = stand.werte;
  auto einstellung = [&](const std::string& key, const std::string& eintrag) -> std::expected<void, std::string> {
    auto w = config::settings::gespeichert(v, key);
    if (!w) return std::unexpected(w.error());
    // A setting that was never stored adds no entry, which later counts as an absent value.
    if (*w) werte[eintrag] = **w;
    return {};
  };

  for (auto key : kEinstellungen)
    if (auto r = einstellung(std::string(key), "einstellung:" + std::string(key)); !r)
      return std::unexpected(r.error());

  for (auto key : kGeheimnisse) stand.geheimnis_schluessel.emplace_back(key);
  // Creation times are left out so that the same account, added at different moments on two
  // devices, does not count as different.
  auto konten = zeilen(v, "hl_accounts", {"created_at"});
  if (!konten) return std::unexpected(konten.error());
  for (auto& zeile : *konten) {
    auto id = zeile.find("id");
    if (id == zeile.end() || !id->is_string()) continue;
    std::string kennung = id->get<std::string>();
    // Each account contributes one keychain name per base, whether or not a secret is stored
    // there.
    for (auto basis : kKontoGeheimnisse)
      stand.geheimnis_schluessel.push_back(credential_store::account_key(basis, kennung));
    werte["konto:" + kennung] = std::move(zeile);
  }

  // The local id is dropped and base_url identifies the bot instead. If two rows share an address,
  // the later one replaces the earlier in the map.
  auto bots = zeilen(v, "bot_instances", {"id", "created_at"});
  if (!bots) return std::unexpected(bots.error());
  for (auto& zeile : *bots) {
    auto url = zeile.find("base_url");
    if (url == zeile.end() || !url->is_string()) continue;
    std::string key = "bot:" + url->get<std::string>();
    werte[key] = std::move(zeile);
  }

  // A second query is needed because the rows above no longer carry the id, which the marker
  // settings are named after.
  auto st = v.bereite("SELECT id, base_url FROM bot_instances");
  if (!st) return std::unexpected(st.error());
  std::vector<std::pair<std::int64_t, std::string>> ids;
  for (;;) {
    auto r = st->schritt();
    if (!r) return std::unexpected(r.error());
    if (!*r) break;
    if (st->art(0) == db::Anweisung::Art::ganz && st->art(1) == db::Anweisung::Art::text)
      ids.emplace_back(st->ganzzahl(0), st->text(1));
  }
  // Translates local names into shared ones: marker "gestartet" of bot 7 is read from
  // "bot_7_gestartet" and entered as "merker:", the bot's address, "|gestartet". The bot's number
  // therefore never reaches the shared map.
  for (const auto& [id, url] : ids)
    for (auto name : kMerker)
      if (auto r = einstellung(bot_merker_name(id, name), fmt::format("merker:{}|{}", url, name)); !r)
        return std::unexpected(r.error());

  auto analysen = zeilen(v, "scan_archiv", {"id"});
  if (!analysen) return std::unexpected(analysen.error());
  for (auto& zeile : *analysen) {
    // The key must be computed before the row is moved into the map.
    std::string key = "analyse:" + analyse_hash(zeile);
    werte[key] = std::move(zeile);
  }
  return stand;
}

std::expected<Schnappschuss, std::string> lokal_geheimnisse(const std::vector<std::string>& schluessel) {
  Schnappschuss werte;
  for (const auto& key : schluessel) {
    auto w = credential_store::get_credential(key);
    // One refused read fails the whole snapshot. Leaving the entry out would make a secret that
    // exists look absent.
    if (!w)
      return std::unexpected(fmt::format("Abgleich: Der Schlüsselbund gibt „{}“ nicht heraus: {}", key, w.error()));
    // An empty secret counts as none, the same rule geheimnisse_anwenden uses when it compares
    // against this snapshot.
    if (*w && !(*w)->empty()) werte["geheimnis:" + key] = **w;
  }
  return werte;
}

}  // namespace abgleich

// Writing what another installation changed into this one: rows, settings,
// markers and saved analyses into the database, secrets into the keychain.
// Every failure is reported, deletions included: only what was really
// applied may be recorded as agreed.
#include <fmt/format.h>

#include "config/settings.hpp"
#include "modules/abgleich/abgleich.hpp"
#include "modules/konten/credential_store.hpp"
#include "platform/json_hilfe.hpp"
#include "platform/tls_pin.hpp"

namespace abgleich {
namespace {

using Ergebnis = std::expected<Wirkung, std::string>;

void binde(db::Anweisung& st, int i, const SqlWert& w) {
  std::visit(
      [&](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, std::monostate>)
          st.binde_null(i);
        else
          st.binde(i, x);
      },
      w);
}

std::expected<void, std::string> ausfuehren(db::Verbindung& v, std::string_view sql,
                                            const std::vector<SqlWert>& werte) {
  auto st = v.bereite(sql);
  if (!st) return std::unexpected(st.error());
  for (std::size_t i = 0; i < werte.size(); ++i) binde(*st, static_cast<int>(i) + 1, werte[i]);
  return st->ausfuehren();
}

Ergebnis getan(std::expected<void, std::string> r) {
  if (!r) return std::unexpected(r.error());
  return Wirkung::angewandt;
}

std::string text_von(const Json& objekt, const char* name) {
  auto f = objekt.find(name);
  return f != objekt.end() && f->is_string() ? f->get<std::string>() : std::string();
}

Ergebnis konto(db::Verbindung& v, const std::string& id, const Eintrag& e) {
  if (!e.v) return getan(ausfuehren(v, "DELETE FROM hl_accounts WHERE id = ?1", {id}));
  if (!e.v->is_object()) return Wirkung::uebergangen;
  return getan(zeile_schreiben(v, "hl_accounts", "id", *e.v));
}

Ergebnis bot(db::Verbindung& v, const std::string& url, const Eintrag& e) {
  if (!e.v) return getan(ausfuehren(v, "DELETE FROM bot_instances WHERE base_url = ?1", {url}));
  if (!e.v->is_object()) return Wirkung::uebergangen;
  auto basis = e.v->find("base_url");
  if (basis == e.v->end() || !basis->is_string() || !tls_pin::adresse_erlaubt(basis->get<std::string>()))
    return Wirkung::uebergangen;
  return getan(zeile_schreiben(v, "bot_instances", "base_url", *e.v));
}

Ergebnis merker(db::Verbindung& v, const std::string& identitaet, const Eintrag& e) {
  auto strich = identitaet.rfind('|');
  if (strich == std::string::npos) return Wirkung::uebergangen;
  std::string url = identitaet.substr(0, strich);
  std::string name = identitaet.substr(strich + 1);
  if (std::find(kMerker.begin(), kMerker.end(), name) == kMerker.end()) return Wirkung::uebergangen;
  if (e.v && !e.v->is_string()) return Wirkung::uebergangen;
  auto st = v.bereite("SELECT id FROM bot_instances WHERE base_url = ?1");
  if (!st) return std::unexpected(st.error());
  st->binde(1, url);
  auto r = st->schritt();
  if (!r) return std::unexpected(r.error());
  // The bot is not here (yet): the marker waits in the file.
  if (!*r) return Wirkung::uebergangen;
  auto key = bot_merker_name(st->ganzzahl(0), name);
  if (!e.v) return getan(config::settings::loeschen(v, key));
  return getan(config::settings::schreiben(v, key, e.v->get<std::string>()));
}

Ergebnis analyse(db::Verbindung& v, const std::string& hash, const Eintrag& e) {
  if (!e.v) {
    auto st = v.bereite("SELECT id, name, gespeichert_am FROM scan_archiv");
    if (!st) return std::unexpected(st.error());
    std::vector<std::int64_t> weg;
    for (;;) {
      auto r = st->schritt();
      if (!r) return std::unexpected(r.error());
      if (!*r) break;
      Json zeile = {{"name", st->text(1)}, {"gespeichert_am", st->text(2)}};
      if (analyse_hash(zeile) == hash) weg.push_back(st->ganzzahl(0));
    }
    for (auto id : weg)
      if (auto r = ausfuehren(v, "DELETE FROM scan_archiv WHERE id = ?1", {id}); !r) return std::unexpected(r.error());
    return Wirkung::angewandt;
  }
  if (!e.v->is_object()) return Wirkung::uebergangen;
  auto zaehlen = v.bereite("SELECT COUNT(*) FROM scan_archiv WHERE name = ?1 AND gespeichert_am = ?2");
  if (!zaehlen) return std::unexpected(zaehlen.error());
  zaehlen->binde(1, text_von(*e.v, "name")).binde(2, text_von(*e.v, "gespeichert_am"));
  auto r = zaehlen->schritt();
  if (!r) return std::unexpected(r.error());
  // A saved analysis is never changed: one that is here stays as it is.
  if (*r && zaehlen->ganzzahl(0) > 0) return Wirkung::angewandt;

  auto namen = spalten(v, "scan_archiv");
  if (!namen) return std::unexpected(namen.error());
  std::vector<std::string> gewaehlt;
  std::vector<SqlWert> werte;
  for (auto it = e.v->begin(); it != e.v->end(); ++it) {
    if (it.key() == "id" || std::find(namen->begin(), namen->end(), it.key()) == namen->end()) continue;
    gewaehlt.push_back(it.key());
    werte.push_back(json_zu_sql(*it));
  }
  std::string platz;
  for (std::size_t i = 0; i < gewaehlt.size(); ++i) platz += fmt::format("{}?{}", i ? ", " : "", i + 1);
  // The column names are the table's own, read from the database.
  return getan(
      ausfuehren(v, fmt::format("INSERT INTO scan_archiv ({}) VALUES ({})", fmt::join(gewaehlt, ", "), platz), werte));
}

Ergebnis einstellung(db::Verbindung& v, const std::string& key, const Eintrag& e) {
  if (std::find(kEinstellungen.begin(), kEinstellungen.end(), key) == kEinstellungen.end()) return Wirkung::uebergangen;
  if (!e.v) return getan(config::settings::loeschen(v, key));
  if (!e.v->is_string()) return Wirkung::uebergangen;
  return getan(config::settings::schreiben(v, key, e.v->get<std::string>()));
}

}  // namespace

SqlWert json_zu_sql(const Json& j) {
  if (j.is_null()) return std::monostate{};
  if (j.is_boolean()) return std::int64_t{j.get<bool>() ? 1 : 0};
  if (j.is_number_unsigned()) {
    auto u = j.get<std::uint64_t>();
    if (u <= static_cast<std::uint64_t>(INT64_MAX)) return static_cast<std::int64_t>(u);
    return static_cast<double>(u);
  }
  if (j.is_number_integer()) return j.get<std::int64_t>();
  if (j.is_number_float()) return j.get<double>();
  if (j.is_string()) return j.get<std::string>();
  return json_hilfe::kompakt(j);
}

std::expected<void, std::string> zeile_schreiben(db::Verbindung& v, std::string_view tabelle,
                                                 std::string_view schluesselspalte, const Json& objekt) {
  auto namen = spalten(v, tabelle);
  if (!namen) return std::unexpected(namen.error());
  auto schluessel = objekt.find(schluesselspalte);
  if (schluessel == objekt.end()) return std::unexpected(fmt::format("{}: {} fehlt", tabelle, schluesselspalte));
  if (std::find(namen->begin(), namen->end(), schluesselspalte) == namen->end())
    return std::unexpected(fmt::format("{}: {} fehlt", tabelle, schluesselspalte));

  std::vector<std::string> gewaehlt;
  std::vector<SqlWert> werte;
  for (auto it = objekt.begin(); it != objekt.end(); ++it) {
    if (std::find(namen->begin(), namen->end(), it.key()) == namen->end()) continue;
    gewaehlt.push_back(it.key());
    werte.push_back(json_zu_sql(*it));
  }
  SqlWert id = json_zu_sql(*schluessel);

  auto zaehlen = v.bereite(fmt::format("SELECT COUNT(*) FROM {} WHERE {} = ?1", tabelle, schluesselspalte));
  if (!zaehlen) return std::unexpected(zaehlen.error());
  binde(*zaehlen, 1, id);
  auto r = zaehlen->schritt();
  if (!r) return std::unexpected(r.error());
  bool da = *r && zaehlen->ganzzahl(0) > 0;

  // Table and column names are the database's own (spalten), never the entry's.
  std::string sql;
  if (da) {
    std::string zuweisung;
    for (std::size_t i = 0; i < gewaehlt.size(); ++i)
      zuweisung += fmt::format("{}{} = ?{}", i ? ", " : "", gewaehlt[i], i + 1);
    sql = fmt::format("UPDATE {} SET {} WHERE {} = ?{}", tabelle, zuweisung, schluesselspalte, gewaehlt.size() + 1);
    werte.push_back(id);
  } else {
    std::string platz;
    for (std::size_t i = 0; i < gewaehlt.size(); ++i) platz += fmt::format("{}?{}", i ? ", " : "", i + 1);
    sql = fmt::format("INSERT INTO {} ({}) VALUES ({})", tabelle, fmt::join(gewaehlt, ", "), platz);
  }
  return ausfuehren(v, sql, werte);
}

std::expected<Wirkung, std::string> anwenden(db::Verbindung& v, const std::string& key, const Eintrag& e) {
  auto doppelpunkt = key.find(':');
  if (doppelpunkt == std::string::npos) return std::unexpected(std::string("Eintrag ohne Art"));
  std::string identitaet = key.substr(doppelpunkt + 1);
  auto a = art(key);
  if (a == "konto") return konto(v, identitaet, e);
  if (a == "bot") return bot(v, identitaet, e);
  if (a == "merker") return merker(v, identitaet, e);
  if (a == "analyse") return analyse(v, identitaet, e);
  if (a == "einstellung") return einstellung(v, identitaet, e);
  return Wirkung::uebergangen;
}

std::expected<Wirkung, std::string> geheimnis_anwenden(const std::string& key, const Eintrag& e) {
  auto doppelpunkt = key.find(':');
  if (doppelpunkt == std::string::npos || art(key) != "geheimnis") return Wirkung::uebergangen;
  std::string name = key.substr(doppelpunkt + 1);
  if (!erlaubtes_geheimnis(name)) return Wirkung::uebergangen;
  if (!e.v) return getan(credential_store::delete_credential(name));
  if (!e.v->is_string()) return Wirkung::uebergangen;
  const std::string& wert = e.v->get_ref<const std::string&>();
  if (name == "vps_base_url" && !tls_pin::adresse_erlaubt(wert)) return Wirkung::uebergangen;
  return getan(credential_store::set_credential(name, wert));
}

}  // namespace abgleich

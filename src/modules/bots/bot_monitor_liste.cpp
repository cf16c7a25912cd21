// The bot list in bot_instances and the control-panel address.
#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include "db/db.hpp"
#include "kern/app_state.hpp"
#include "modules/bots/bot_monitor.hpp"
#include "modules/bots/vps_client.hpp"
#include "modules/konten/credential_store.hpp"
#include "platform/ascii.hpp"
#include "platform/blockierend.hpp"
#include "platform/json_hilfe.hpp"
#include "platform/leerraum.hpp"
#include "platform/oeffner.hpp"
#include "platform/weburl.hpp"

namespace bot_monitor {
namespace {

using json_hilfe::opt;

std::optional<std::string> text_opt(const db::Anweisung& st, int spalte) {
  if (st.ist_null(spalte)) return std::nullopt;
  return st.text(spalte);
}

}  // namespace

void to_json(nlohmann::ordered_json& j, const BotConfig& c) {
  j = nlohmann::ordered_json::object();
  j["id"] = c.id;
  j["name"] = c.name;
  j["base_url"] = c.base_url;
  j["symbol"] = opt(c.symbol);
  j["sort_order"] = c.sort_order;
  j["active"] = c.active;
  j["account_id"] = opt(c.account_id);
  j["signal_symbol"] = opt(c.signal_symbol);
  j["signal_timeframe"] = opt(c.signal_timeframe);
}

std::string normalize_url(std::string_view adresse) {
  std::string_view a = leerraum::trimmen(adresse);
  while (!a.empty() && a.back() == '/') a.remove_suffix(1);
  return std::string(a);
}

std::expected<std::string, std::string> bot_adresse(std::string_view adresse) {
  static const std::string kForm =
      "Eine Bot-Adresse hat die Form https://server[:port]/bot – ohne ?, #, Benutzer, Passwort oder Leerzeichen.";
  // The parser would drop or turn some of these silently.
  for (unsigned char c : adresse)
    if (c <= 0x20 || c == 0x7f || c == '?' || c == '#' || c == '@' || c == '\\') return std::unexpected(kForm);
  auto u = weburl::parse(adresse);
  // HTTPS, or plain HTTP to this computer: the rule every bot request obeys.
  if (!u || (u->schema != "https" && u->schema != "http") || !tls_pin::adresse_erlaubt(adresse) || !u->hat_host() ||
      !u->benutzer.empty() || !u->passwort.empty() || u->abfrage || u->fragment)
    return std::unexpected(kForm);
  // One text per bot: the host as the parser gives it, no default port, no
  // empty path segment ("//", a trailing "/").
  std::string pfad;
  for (std::string_view rest = u->pfad; !rest.empty();) {
    auto e = rest.find('/');
    auto teil = rest.substr(0, e);
    if (!teil.empty()) pfad.append("/").append(teil);
    if (e == std::string_view::npos) break;
    rest.remove_prefix(e + 1);
  }
  if (pfad.empty()) return std::unexpected(kForm);
  std::string r = u->schema + "://" + *u->host;
  if (u->port) r += ":" + std::to_string(*u->port);
  return r + pfad;
}

std::expected<void, std::string> pruefe_bot_adresse(std::string_view adresse) {
  if (auto r = bot_adresse(adresse); !r) return std::unexpected(r.error());
  return {};
}

std::expected<std::vector<BotConfig>, std::string> read_configs(db::Verbindung& v, bool nur_aktive) {
  auto st = v.bereite(nur_aktive ? "SELECT id, name, base_url, symbol, sort_order, active, account_id, signal_symbol, "
                                   "signal_timeframe FROM bot_instances WHERE active = 1 ORDER BY sort_order, id"
                                 : "SELECT id, name, base_url, symbol, sort_order, active, account_id, signal_symbol, "
                                   "signal_timeframe FROM bot_instances ORDER BY sort_order, id");
  if (!st) return std::unexpected(st.error());
  std::vector<BotConfig> r;
  for (;;) {
    auto zeile = st->schritt();
    if (!zeile) return std::unexpected(zeile.error());
    if (!*zeile) break;
    // A position is a plain number: a row without one is an error, not 0.
    if (st->ist_null(4)) return std::unexpected(std::string("Invalid column type Null at index: 4, name: sort_order"));
    BotConfig c;
    c.id = st->ganzzahl(0);
    c.name = st->text(1);
    c.base_url = st->text(2);
    c.symbol = text_opt(*st, 3);
    c.sort_order = st->ganzzahl(4);
    c.active = !st->ist_null(5) && st->ganzzahl(5) == 1;
    c.account_id = text_opt(*st, 6);
    c.signal_symbol = text_opt(*st, 7);
    c.signal_timeframe = text_opt(*st, 8);
    r.push_back(std::move(c));
  }
  return r;
}

asio::awaitable<std::expected<BotConfig, std::string>> add_bot(AppState& zustand, std::string name,
                                                               std::string base_url) {
  std::string getippt = normalize_url(base_url);
  if (getippt.empty()) co_return std::unexpected(std::string("keine Adresse angegeben"));
  if (!tls_pin::adresse_erlaubt(getippt))
    co_return std::unexpected(std::string("Die Adresse muss mit https:// beginnen."));
  auto normal = bot_adresse(getippt);
  if (!normal) co_return std::unexpected(normal.error());
  const std::string adresse = *normal;
  // The same bot under another spelling (rows stored before addresses had
  // one form included): found before anything is sent to it.
  {
    auto db = zustand.db.sperren();
    if (!db) co_return std::unexpected(db.error());
    auto st = (*db)->bereite("SELECT base_url FROM bot_instances");
    if (!st) co_return std::unexpected(st.error());
    for (;;) {
      auto zeile = st->schritt();
      if (!zeile) co_return std::unexpected(zeile.error());
      if (!*zeile) break;
      auto da = st->text(0);
      if (da == adresse || bot_adresse(normalize_url(da)).value_or(std::string()) == adresse)
        co_return std::unexpected(std::string("dieser Bot ist bereits eingetragen"));
    }
  }
  // The password goes only to a bot on the user's own server, and only after
  // a first contact without it has pinned the certificate and found a bot.
  auto lesen = [adresse] { return vps_client::secret_fuer(adresse); };
  if (auto pw = co_await auf_blockierend(std::move(lesen)); !pw) co_return std::unexpected(pw.error());
  if (auto kontakt = co_await erster_kontakt(adresse); !kontakt) co_return std::unexpected(kontakt.error());
  // Only a bot that answers is stored; no lock is held while it is asked.
  auto status = co_await fetch_raw(adresse);
  if (!status) co_return std::unexpected(std::move(status.error().fehler.text));

  std::string anzeige(leerraum::trimmen(name));
  if (anzeige.empty() && status->symbol) anzeige = *status->symbol;
  if (anzeige.empty()) {
    anzeige = ascii::gross(adresse.substr(adresse.rfind('/') + 1));
  }

  auto db = zustand.db.sperren();
  if (!db) co_return std::unexpected(db.error());
  auto st = (*db)->bereite(
      "INSERT INTO bot_instances (name, base_url, symbol, sort_order)\n"
      "VALUES (?1, ?2, ?3, (SELECT COALESCE(MAX(sort_order) + 1, 0) FROM bot_instances))");
  if (!st) co_return std::unexpected(st.error());
  st->binde(1, anzeige).binde(2, adresse);
  if (status->symbol)
    st->binde(3, *status->symbol);
  else
    st->binde_null(3);
  if (auto r = st->ausfuehren(); !r) {
    if (r.error().art == fehler::Art::eindeutig)
      co_return std::unexpected(std::string("dieser Bot ist bereits eingetragen"));
    co_return std::unexpected(r.error());
  }
  BotConfig c;
  c.id = (*db)->letzte_id();
  c.name = anzeige;
  c.base_url = adresse;
  c.symbol = status->symbol;
  // The answer names the position the row really got.
  if (auto pos = (*db)->bereite("SELECT sort_order FROM bot_instances WHERE id = ?1")) {
    pos->binde(1, c.id);
    if (auto z = pos->schritt(); z && *z) c.sort_order = pos->ganzzahl(0);
  }
  nlohmann::ordered_json p;
  p["name"] = anzeige;
  db::log_aktivitaet(**db, "bot", "bot_added", p);
  co_return c;
}

std::expected<void, std::string> rename_bot(AppState& zustand, std::int64_t id, std::string name) {
  std::string neu(leerraum::trimmen(name));
  if (neu.empty()) return std::unexpected(std::string("Name fehlt"));
  auto db = zustand.db.sperren();
  if (!db) return std::unexpected(db.error());
  auto st = (*db)->bereite("UPDATE bot_instances SET name = ?2 WHERE id = ?1");
  if (!st) return std::unexpected(st.error());
  if (auto r = st->binde(1, id).binde(2, neu).ausfuehren(); !r) return std::unexpected(r.error());
  if ((*db)->geaendert() == 0) return std::unexpected(std::string("Bot nicht gefunden"));
  return {};
}

std::expected<void, std::string> toggle_bot(AppState& zustand, std::int64_t id, bool active) {
  auto db = zustand.db.sperren();
  if (!db) return std::unexpected(db.error());
  auto st = (*db)->bereite("UPDATE bot_instances SET active = ?2 WHERE id = ?1");
  if (!st) return std::unexpected(st.error());
  if (auto r = st->binde(1, id).binde(2, std::int64_t{active ? 1 : 0}).ausfuehren(); !r)
    return std::unexpected(r.error());
  if ((*db)->geaendert() == 0) return std::unexpected(std::string("Bot nicht gefunden"));
  return {};
}

std::expected<void, std::string> reorder_bots(AppState& zustand, std::vector<std::int64_t> ids) {
  auto db = zustand.db.sperren();
  if (!db) return std::unexpected(db.error());
  // All positions or none: a list half applied would be a new order nobody chose.
  auto einheit = db::Einheit::beginne(**db);
  if (!einheit) return std::unexpected(einheit.error());
  for (std::size_t i = 0; i < ids.size(); ++i) {
    auto st = (*db)->bereite("UPDATE bot_instances SET sort_order = ?2 WHERE id = ?1");
    if (!st) return std::unexpected(st.error());
    if (auto r = st->binde(1, ids[i]).binde(2, static_cast<std::int64_t>(i)).ausfuehren(); !r)
      return std::unexpected(r.error());
  }
  if (auto r = einheit->bestaetigen(); !r) return std::unexpected(r.error());
  return {};
}

std::expected<void, std::string> remove_bot(AppState& zustand, std::int64_t id) {
  auto db = zustand.db.sperren();
  if (!db) return std::unexpected(db.error());
  db::Verbindung& v = **db;
  auto einheit = db::Einheit::beginne(v);
  if (!einheit) return std::unexpected(einheit.error());

  std::optional<std::string> name;
  if (auto st = v.bereite("SELECT name FROM bot_instances WHERE id = ?1")) {
    st->binde(1, id);
    if (auto z = st->schritt(); z && *z) name = st->text(0);
  }
  auto ereignisse = v.bereite("DELETE FROM bot_events WHERE bot_id = ?1");
  if (!ereignisse) return std::unexpected(ereignisse.error());
  if (auto r = ereignisse->binde(1, std::to_string(id)).ausfuehren(); !r) return std::unexpected(r.error());
  auto zeile = v.bereite("DELETE FROM bot_instances WHERE id = ?1");
  if (!zeile) return std::unexpected(zeile.error());
  if (auto r = zeile->binde(1, id).ausfuehren(); !r) return std::unexpected(r.error());
  bool geloescht = v.geaendert() > 0;
  if (geloescht) {
    nlohmann::ordered_json p;
    p["name"] = name.value_or(std::to_string(id));
    db::log_aktivitaet(v, "bot", "bot_removed", p);
  }
  // Event rows stored under an id without a bot go all the same.
  if (auto r = einheit->bestaetigen(); !r) return std::unexpected(r.error());
  if (!geloescht) return std::unexpected(std::string("Bot nicht gefunden"));
  return {};
}

std::expected<std::vector<BotConfig>, std::string> get_bot_configs(AppState& zustand) {
  auto db = zustand.db.sperren();
  if (!db) return std::unexpected(db.error());
  return read_configs(**db, false);
}

std::optional<std::string> control_panel_url(AppState& zustand) {
  std::optional<std::string> basis;
  if (auto gespeichert = credential_store::get_credential("vps_base_url"); gespeichert && *gespeichert) {
    basis = **gespeichert;
  } else {
    auto db = zustand.db.sperren();
    if (!db) return std::nullopt;
    auto bots = read_configs(**db, false);
    if (!bots || bots->empty()) return std::nullopt;
    std::string_view erste = leerraum::trimmen(bots->front().base_url);
    auto schema_ende = erste.find("://");
    if (schema_ende == std::string_view::npos) return std::nullopt;
    auto host_ende = erste.find('/', schema_ende + 3);
    basis = std::string(erste.substr(0, host_ende));
  }
  std::string_view b = leerraum::trimmen(*basis);
  while (!b.empty() && b.back() == '/') b.remove_suffix(1);
  if (b.empty()) return std::nullopt;
  return std::string(b) + "/panel/";
}

std::string get_control_panel_url(AppState& zustand) { return control_panel_url(zustand).value_or(""); }

std::expected<void, std::string> open_control_panel(AppState& zustand) {
  auto url = control_panel_url(zustand);
  if (!url) return std::unexpected(std::string("Keine VPS-Adresse hinterlegt. Bots → VPS-Verbindung."));
  return browser_oeffnen(*url);
}

}  // namespace bot_monitor

// The progress markers, the snapshot of the setup and the alarm markers.
#include "modules/assistent/claude_stand.hpp"

#include <fmt/format.h>

#include <chrono>
#include <set>

#include "config/settings.hpp"
#include "kern/app.hpp"
#include "modules/assistent/claude.hpp"
#include "modules/bots/bot_monitor.hpp"
#include "modules/konten/credential_store.hpp"
#include "platform/ascii.hpp"
#include "platform/blockierend.hpp"
#include "platform/leerraum.hpp"
#include "platform/uhr.hpp"

namespace claude_stand {
namespace {

bool gehalten(const char* key) {
  auto w = credential_store::get_credential(key);
  return w && w->has_value();
}

bool ja(db::Verbindung& v, const std::string& key) { return merker(v, key) == true; }

// Both alarm markers yes; SHORT is read only after a yes for LONG.
bool alarme(db::Verbindung& v, std::int64_t id) {
  return ja(v, alarm_merker(id, "LONG")) && ja(v, alarm_merker(id, "SHORT"));
}

std::string gestartet_merker(std::int64_t id) { return fmt::format("bot_{}_gestartet", id); }

// What lesen learns without the database lock.
struct Aussen {
  bool claude = false, telegram = false, server_adresse = false, bot_adresse = false, steuer_passwort = false;
  std::optional<std::vector<credential_store::HlAccountInfo>> konten;
};

Aussen aussen_lesen(App& app) {
  Aussen a;
  auto auth = api::claude::load_auth(app);
  a.claude = auth && auth->has_value();
  a.telegram = gehalten("telegram_token") && gehalten("telegram_chat_id");
  a.bot_adresse = gehalten("vps_base_url");
  a.server_adresse = gehalten("server_host") || a.bot_adresse;
  a.steuer_passwort = gehalten("vps_control_secret");
  // The rows under a short lock, their keys after it.
  if (auto k = credential_store::accounts_of(app.zustand())) a.konten = std::move(*k);
  return a;
}

void konten_zaehlen(Stand& s, const std::vector<credential_store::HlAccountInfo>& konten,
                    const std::set<std::string>& gebunden) {
  s.konten = konten.size();
  for (const auto& k : konten) {
    // The account a fresh installation brings holds no key at all: for the
    // setup path it is no exchange account yet, not an incomplete one.
    const bool ohne_schluessel = !k.has_private_key && !k.has_master_address && !k.has_account_address &&
                                 !k.has_api_key && !k.has_api_secret && !k.has_api_passphrase;
    if (!ohne_schluessel) ++s.konto_lage.anzahl;
    const bool voll = k.vollstaendig();
    s.konten_vollstaendig += voll;
    if (k.api_ablauf) {
      ++s.konten_mit_datum;
      if (k.api_ablauf->days_remaining < 31) ++s.konten_ablaufend;
    }
    if (gebunden.contains(k.id) || ohne_schluessel) continue;
    if (voll && k.fertig())
      ++s.konto_lage.frei_fertig;
    else if (voll)
      ++s.konto_lage.frei_ohne_datum;
    else
      ++s.konto_lage.frei_unvollstaendig;
  }
}

std::set<std::string> gebundene_konten(db::Verbindung& v) {
  std::set<std::string> ids;
  auto st =
      v.bereite("SELECT DISTINCT account_id FROM bot_instances WHERE account_id IS NOT NULL AND account_id <> ''");
  if (!st) return ids;
  for (;;) {
    auto r = st->schritt();
    if (!r || !*r) break;
    if (!st->ist_null(0)) ids.insert(st->text(0));
  }
  return ids;
}

std::optional<std::string> optional_text(db::Anweisung& st, int spalte) {
  if (st.ist_null(spalte)) return std::nullopt;
  return st.text(spalte);
}

std::vector<BotLage> app_bots(db::Verbindung& v) {
  std::vector<BotLage> bots;
  auto st = v.bereite(
      "SELECT id, signal_symbol, signal_timeframe FROM bot_instances\n"
      "          WHERE active = 1 AND account_id IS NOT NULL AND account_id <> '' ORDER BY id");
  if (!st) return bots;
  for (;;) {
    auto r = st->schritt();
    if (!r || !*r) break;
    BotLage b;
    b.id = st->ganzzahl(0);
    b.signal_symbol = optional_text(*st, 1);
    b.signal_timeframe = optional_text(*st, 2);
    bots.push_back(std::move(b));
  }
  // The markers after the rows: one statement at a time on the connection.
  for (auto& b : bots) {
    b.gestartet = ja(v, gestartet_merker(b.id));
    b.alarme = alarme(v, b.id);
  }
  return bots;
}

}  // namespace

// --- Markers ----------------------------------------------------------------

std::uint64_t zahl(db::Verbindung& v, const char* sql) {
  auto st = v.bereite(sql);
  if (!st) return 0;
  auto r = st->schritt();
  if (!r || !*r || st->ist_null(0)) return 0;
  auto n = st->ganzzahl(0);
  return n < 0 ? 0 : static_cast<std::uint64_t>(n);
}

// --- The snapshot ---------------------------------------------------------------

Stand lesen(App& app) {
  Aussen aussen = aussen_lesen(app);
  Stand s;
  s.claude = aussen.claude;
  s.telegram = aussen.telegram;
  s.server_adresse = aussen.server_adresse;
  s.bot_adresse = aussen.bot_adresse;
  s.steuer_passwort = aussen.steuer_passwort;

  auto db = app.zustand().db.sperren();
  if (!db) {
    s.naechster = naechster_bot(std::nullopt, {}, {});
    return s;
  }
  auto& v = **db;
  s.sprache = config::settings::gespeichert(v, "language").value_or(std::nullopt).value_or("de");
  if (aussen.konten) konten_zaehlen(s, *aussen.konten, gebundene_konten(v));

  s.server_verbunden = merker(v, "server_verbunden");
  s.server_vorbereitet = merker(v, "server_vorbereitet");
  s.server_ipv4 = merker(v, "server_ipv4");
  s.waechter_aktiv = merker(v, "waechter_aktiv");
  s.engine_bereit = merker(v, "engine_bereit");
  s.panel = ja(v, "web_panel_eingerichtet");

  s.bots_aktiv = zahl(v, "SELECT COUNT(*) FROM bot_instances WHERE active = 1");
  s.bots_mit_signal = zahl(v,
                           "SELECT COUNT(*) FROM bot_instances WHERE active = 1\n"
                           "           AND signal_symbol IS NOT NULL AND signal_timeframe IS NOT NULL");
  s.bots_mit_konto = zahl(v,
                          "SELECT COUNT(*) FROM bot_instances WHERE active = 1\n"
                          "           AND account_id IS NOT NULL AND account_id <> ''");
  s.analysen = zahl(v, "SELECT COUNT(*) FROM scan_archiv");

  s.naechster = naechster_bot(bericht_asset(v), app_bots(v), s.konto_lage);
  return s;
}

asio::awaitable<void> alarme_nachsehen(App& app) {
  const auto jetzt = static_cast<std::uint64_t>(uhr::jetzt_s());
  const auto letzter = LETZTER_ABGLEICH.load(std::memory_order_relaxed);
  if ((jetzt > letzter ? jetzt - letzter : 0) < 60) co_return;
  LETZTER_ABGLEICH.store(jetzt, std::memory_order_relaxed);

  std::vector<std::int64_t> ids;
  std::vector<std::string> basen;
  {
    auto db = app.zustand().db.sperren();
    if (!db) co_return;
    auto st =
        (*db)->bereite("SELECT id, base_url FROM bot_instances WHERE account_id IS NOT NULL AND account_id <> ''");
    if (!st) co_return;
    for (;;) {
      auto r = st->schritt();
      if (!r) co_return;
      if (!*r) break;
      ids.push_back(st->ganzzahl(0));
      basen.push_back(st->text(1));
    }
  }
  if (ids.empty()) co_return;
  // All at once: the slowest bot sets the wait, not their number.
  auto antworten = co_await bot_monitor::fetch_raw_alle(std::move(basen));

  auto db = app.zustand().db.sperren();
  if (!db) co_return;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (!antworten[i] || !antworten[i]->wecker) continue;
    const bool angemeldet = antworten[i]->wecker->angemeldet;
    setze(**db, alarm_merker(ids[i], "LONG"), angemeldet);
    setze(**db, alarm_merker(ids[i], "SHORT"), angemeldet);
  }
}

}  // namespace claude_stand

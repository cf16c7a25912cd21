// Live status of the listed bots and their online/offline history.
#include <fmt/format.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <limits>
#include <map>
#include <mutex>

#include "db/db.hpp"
#include "kern/app_state.hpp"
#include "modules/bots/bot_monitor.hpp"
#include "modules/bots/trade_history.hpp"
#include "modules/bots/vps_client.hpp"
#include "platform/ascii.hpp"
#include "platform/blockierend.hpp"
#include "platform/http_status.hpp"
#include "platform/json_hilfe.hpp"
#include "platform/testnaht.hpp"

namespace bot_monitor {
namespace {

using fehler::Art;
using json_hilfe::opt;

// Without an answer the client's kind stays (no answer, time limit, changed
// certificate): the sentence only gains the prefix.
Abruffehler ohne_antwort(const tls_pin::BotErgebnis& e) {
  const auto& f = e.antwort.error();
  return {{f.art, e.gesendet ? "Bot nicht erreichbar: " + f.text : f.text}, std::nullopt};
}

Abruffehler mit_status(long status) {
  return {{Art::fehlerstatus, "Bot antwortet mit " + http_status::text(status)}, static_cast<int>(status)};
}

// A poll sets up a TLS session per bot at once. What they took stays in the
// arenas' free lists, and over hundreds of polls the resident size stepped
// up by MiBs where a block left in between kept a heap from shrinking. It
// goes back to the system after a poll, at most every 30 s: the walk over
// the arenas costs a poll about as long again.
void speicher_zurueckgeben() {
  static std::atomic<std::int64_t> zuletzt{std::numeric_limits<std::int64_t>::min() / 2};
  const std::int64_t jetzt =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
  auto vorher = zuletzt.load();
  if (jetzt - vorher < 30 || !zuletzt.compare_exchange_strong(vorher, jetzt)) return;
  malloc_trim(0);
}

// Reads the status of every base address at once (blocking): the password
// rule is read once, every bot gets its own client. Bots that are not on the
// user's server are asked without the password.
std::vector<Abruf> lesen(const std::vector<std::string>& basen) {
  auto regel = vps_client::Passwortregel::lesen();
  std::vector<tls_pin::BotAuftrag> auftraege;
  auftraege.reserve(basen.size());
  for (const auto& b : basen) {
    tls_pin::Anfrage a{"GET", b + "/status", {}, std::nullopt};
    auto pw = regel.fuer(b);
    vps_client::mit_status_passwort(a, pw ? std::optional<std::string>(*pw) : std::nullopt);
    auftraege.push_back({a.url, std::move(a)});
  }
  auto antworten = tls_pin::bot_anfragen_blockierend(auftraege, status_zeitlimit());
  std::vector<Abruf> r;
  r.reserve(antworten.size());
  for (auto& e : antworten) {
    if (!e.antwort) {
      r.push_back(std::unexpected(ohne_antwort(e)));
    } else if (e.antwort->status < 200 || e.antwort->status > 299) {
      r.push_back(std::unexpected(mit_status(e.antwort->status)));
    } else if (auto s = lies_raw_status(e.antwort->koerper)) {
      r.push_back(std::move(*s));
    } else {
      r.push_back(std::unexpected(Abruffehler{{Art::unlesbar, "Antwort unlesbar: " + s.error()}, std::nullopt}));
    }
  }
  return r;
}

}  // namespace

void to_json(nlohmann::ordered_json& j, const BotStatus& s) {
  j = nlohmann::ordered_json::object();
  j["id"] = s.id;
  j["name"] = s.name;
  j["symbol"] = opt(s.symbol);
  j["running"] = s.running;
  j["paused"] = s.paused;
  j["position"] = opt(s.position);
  j["entry"] = opt(s.entry);
  j["balance"] = s.balance;
  j["waehrung"] = opt(s.waehrung);
  j["heartbeat"] = opt(s.heartbeat);
  j["log"] = s.log;
  j["size"] = opt(s.size);
  j["liq_price"] = opt(s.liq_price);
  j["pnl_usdt"] = opt(s.pnl_usdt);
  j["pnl_pct"] = opt(s.pnl_pct);
  j["leverage"] = opt(s.leverage);
  j["sl_pct"] = opt(s.sl_pct);
  j["reserve_pct"] = opt(s.reserve_pct);
  j["timeframe"] = opt(s.timeframe);
  j["reachable"] = s.reachable;
  j["error"] = opt(s.error);
  j["error_art"] = opt(s.error_art);
  j["error_status"] = opt(s.error_status);
  j["last_checked"] = s.last_checked;
}

std::string now_utc() { return trade_history::iso_now(); }

tls_pin::Dauer status_zeitlimit() { return testnaht::gerafft_frist(std::chrono::seconds(5)); }

BotStatus offline(const BotConfig& c, Abruffehler f) {
  BotStatus s;
  s.id = std::to_string(c.id);
  s.name = c.name;
  s.symbol = c.symbol;
  s.reachable = false;
  if (f.fehler.art != Art::keine) s.error_art = std::string(fehler::name(f.fehler.art));
  s.error_status = f.status;
  s.error = std::move(f.fehler.text);
  s.last_checked = now_utc();
  return s;
}

BotStatus aus_antwort(const BotConfig& c, const RawStatus& r) {
  BotStatus s;
  s.id = std::to_string(c.id);
  s.name = c.name;
  s.symbol = r.symbol ? r.symbol : c.symbol;
  s.running = r.running;
  s.paused = r.paused;
  s.position = r.position;
  s.entry = r.entry;
  s.balance = r.balance;
  if (r.waehrung) s.waehrung = ascii::gross(*r.waehrung);
  s.heartbeat = r.heartbeat;
  s.log = r.log;
  s.size = r.size;
  s.liq_price = r.liq_price;
  s.pnl_usdt = r.pnl_usdt;
  s.pnl_pct = r.pnl_pct;
  s.leverage = r.leverage;
  s.sl_pct = r.sl_pct;
  s.reserve_pct = r.reserve_pct;
  s.timeframe = r.timeframe;
  s.reachable = true;
  s.last_checked = now_utc();
  return s;
}

asio::awaitable<Abruf> fetch_raw(std::string basis) {
  auto arbeit = [basis = std::move(basis)] {
    std::vector<std::string> eins{basis};
    return std::move(lesen(eins).front());
  };
  co_return co_await auf_blockierend(std::move(arbeit));
}

asio::awaitable<std::vector<Abruf>> fetch_raw_alle(std::vector<std::string> basen) {
  auto arbeit = [basen = std::move(basen)] { return lesen(basen); };
  co_return co_await auf_blockierend(std::move(arbeit));
}

asio::awaitable<std::expected<void, std::string>> erster_kontakt(std::string basis) {
  auto arbeit = [basis = std::move(basis)]() -> std::expected<void, std::string> {
    tls_pin::Anfrage a{"GET", basis + "/status", {}, std::nullopt};
    auto r = tls_pin::bot_anfragen_blockierend({{a.url, std::move(a)}}, status_zeitlimit());
    auto& e = r.front();
    if (!e.antwort) return std::unexpected(ohne_antwort(e).fehler.text);
    long s = e.antwort->status;
    if (s != 401 && (s < 200 || s > 299)) return std::unexpected(mit_status(s).fehler.text);
    return {};
  };
  co_return co_await auf_blockierend(std::move(arbeit));
}

asio::awaitable<BotStatus> fetch_one(BotConfig c) {
  std::vector<BotConfig> eins;
  eins.push_back(std::move(c));
  auto alle = co_await fetch_all(std::move(eins));
  co_return std::move(alle.front());
}

asio::awaitable<std::vector<BotStatus>> fetch_all(std::vector<BotConfig> bots) {
  if (bots.empty()) co_return std::vector<BotStatus>{};
  std::vector<std::string> basen;
  for (const auto& b : bots) basen.push_back(b.base_url);
  auto arbeit = [basen = std::move(basen)] {
    auto r = lesen(basen);
    speicher_zurueckgeben();
    return r;
  };
  auto antworten = co_await auf_blockierend(std::move(arbeit));
  std::vector<BotStatus> r;
  r.reserve(bots.size());
  for (std::size_t i = 0; i < bots.size(); ++i)
    r.push_back(antworten[i] ? aus_antwort(bots[i], *antworten[i]) : offline(bots[i], antworten[i].error()));
  co_return r;
}

asio::awaitable<std::expected<std::vector<BotStatus>, std::string>> get_all_bot_statuses(AppState& zustand) {
  std::vector<BotConfig> bots;
  {
    auto db = zustand.db.sperren();
    if (!db) co_return std::unexpected(db.error());
    auto gelesen = read_configs(**db, true);
    if (!gelesen) co_return std::unexpected(gelesen.error());
    bots = std::move(*gelesen);
  }
  auto statusse = co_await fetch_all(std::move(bots));
  record_transitions(statusse, zustand);
  co_return statusse;
}

asio::awaitable<std::expected<BotStatus, std::string>> get_bot_monitor_status(AppState& zustand, std::int64_t bot_id) {
  std::optional<BotConfig> bot;
  {
    auto db = zustand.db.sperren();
    if (!db) co_return std::unexpected(db.error());
    auto bots = read_configs(**db, false);
    if (!bots) co_return std::unexpected(bots.error());
    for (auto& b : *bots)
      if (b.id == bot_id) bot = std::move(b);
  }
  if (!bot) co_return std::unexpected(std::string("unbekannter Bot"));
  co_return co_await fetch_one(std::move(*bot));
}

// --- Online and offline events ---

namespace {

struct Gemeldet {
  std::string gemeldet;  // last state announced in the activity log ("" unknown)
  std::optional<std::pair<std::string, std::chrono::steady_clock::time_point>> wartend;
};

struct GemeldetTabelle {
  std::mutex m;
  std::map<std::string, Gemeldet> bots;
};

GemeldetTabelle& GEMELDET() {
  static GemeldetTabelle t;
  return t;
}

void melden(db::Verbindung& v, const std::vector<std::string>& namen, const char* einzeln, const char* mehrere) {
  if (namen.empty()) return;
  nlohmann::ordered_json p;
  if (namen.size() == 1) {
    p["name"] = namen.front();
    db::log_aktivitaet(v, "bot", einzeln, p);
    return;
  }
  std::string liste;
  for (std::size_t i = 0; i < namen.size(); ++i) liste += (i ? ", " : "") + namen[i];
  p["count"] = namen.size();
  p["names"] = liste;
  db::log_aktivitaet(v, "bot", mehrere, p);
}

}  // namespace

void to_json(nlohmann::ordered_json& j, const BotEvent& e) {
  j = nlohmann::ordered_json::object();
  j["id"] = e.id;
  j["bot_id"] = e.bot_id;
  j["event_type"] = e.event_type;
  j["details"] = opt(e.details);
  j["details_art"] = opt(e.art);
  j["details_status"] = opt(e.status);
  j["created_at"] = e.created_at;
}

std::chrono::milliseconds meldefrist() { return testnaht::gerafft(std::chrono::seconds(30)); }

void gemeldet_vergessen() {
  auto& t = GEMELDET();
  std::lock_guard l(t.m);
  t.bots.clear();
}

void record_transitions(const std::vector<BotStatus>& statusse, AppState& zustand) {
  record_transitions(statusse, zustand, std::chrono::steady_clock::now());
}

namespace {

struct Gegangen {
  std::vector<std::string> offline, online;
};

// Event rows for every change, and the names whose change has lasted long
// enough to be announced. Two statements for the whole poll.
Gegangen uebergaenge(db::Verbindung& v, GemeldetTabelle& tabelle, const std::vector<BotStatus>& statusse,
                     std::chrono::steady_clock::time_point jetzt) {
  const auto frist = meldefrist();
  Gegangen r;
  auto letzter_stand = v.bereite(
      "SELECT event_type FROM bot_events WHERE bot_id = ?1 AND event_type IN ('online', 'offline') "
      "ORDER BY id DESC LIMIT 1");
  auto eintragen = v.bereite(
      "INSERT INTO bot_events (bot_id, event_type, details, art, status, created_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, datetime('now'))");
  for (const auto& s : statusse) {
    std::optional<std::string> letzter;
    if (letzter_stand) {
      letzter_stand->zuruecksetzen().binde(1, s.id);
      if (auto z = letzter_stand->schritt(); z && *z) letzter = letzter_stand->text(0);
    }
    std::string zustand_jetzt = s.reachable ? "online" : "offline";
    auto [it, neu] = tabelle.bots.try_emplace(s.id, Gemeldet{letzter.value_or(""), std::nullopt});
    Gemeldet& g = it->second;
    if (zustand_jetzt == g.gemeldet) {
      g.wartend.reset();
    } else if (!g.wartend || g.wartend->first != zustand_jetzt) {
      g.wartend.emplace(zustand_jetzt, jetzt);
    } else if (jetzt - g.wartend->second >= frist) {
      (s.reachable ? r.online : r.offline).push_back(s.name);
      g.gemeldet = zustand_jetzt;
      g.wartend.reset();
    }
    if (eintragen && (!letzter || *letzter != zustand_jetzt)) {
      // After the reset a value left unbound is NULL.
      eintragen->zuruecksetzen().binde(1, s.id).binde(2, zustand_jetzt);
      if (s.error) eintragen->binde(3, *s.error);
      if (s.error_art) eintragen->binde(4, *s.error_art);
      if (s.error_status) eintragen->binde(5, std::int64_t{*s.error_status});
      (void)eintragen->ausfuehren();
    }
  }
  return r;
}

}  // namespace

void record_transitions(const std::vector<BotStatus>& statusse, AppState& zustand,
                        std::chrono::steady_clock::time_point jetzt) {
  auto db = zustand.db.sperren();
  if (!db) return;
  db::Verbindung& v = **db;
  auto& tabelle = GEMELDET();
  std::lock_guard l(tabelle.m);
  // One transaction for the whole poll: when every bot changes at once, the
  // lock is held for one commit, not one per bot.
  auto einheit = db::Einheit::beginne(v);
  auto gegangen = uebergaenge(v, tabelle, statusse, jetzt);
  melden(v, gegangen.offline, "bot_offline", "bots_offline");
  melden(v, gegangen.online, "bot_online", "bots_online");
  if (einheit) (void)einheit->bestaetigen();
}

std::expected<std::vector<BotEvent>, std::string> get_bot_events(AppState& zustand, std::string bot_id,
                                                                 std::optional<std::uint32_t> limit) {
  std::int64_t n = std::clamp<std::int64_t>(limit.value_or(10), 1, 200);
  auto db = zustand.db.sperren();
  if (!db) return std::unexpected(db.error());
  auto st = (*db)->bereite(
      "SELECT id, bot_id, event_type, details, art, status, created_at\n"
      "FROM bot_events\n"
      "WHERE bot_id = ?1\n"
      "ORDER BY id DESC\n"
      "LIMIT ?2");
  if (!st) return std::unexpected(st.error());
  st->binde(1, bot_id).binde(2, n);
  std::vector<BotEvent> r;
  for (;;) {
    auto z = st->schritt();
    if (!z) return std::unexpected(z.error());
    if (!*z) break;
    auto text_oder_nichts = [&](int i) {
      return st->ist_null(i) ? std::nullopt : std::optional<std::string>(st->text(i));
    };
    r.push_back({st->ganzzahl(0), st->text(1), st->text(2), text_oder_nichts(3), text_oder_nichts(4),
                 st->ist_null(5) ? std::nullopt : std::optional<int>(static_cast<int>(st->ganzzahl(5))), st->text(6)});
  }
  return r;
}

}  // namespace bot_monitor

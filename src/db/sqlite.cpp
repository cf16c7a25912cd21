#include "db/sqlite.hpp"

#include <sqlite3.h>

#include <cstring>
#include <unordered_map>
#include <utility>

namespace db {

namespace {
constexpr const char* kGeschlossen = "Die Datenbank ist geschlossen";
}

// Prepared statements of one connection kept for reuse, by SQL text. The
// connection's lock covers it as it covers the connection.
struct Vorrat {
  sqlite3* h = nullptr;
  std::unordered_map<std::string, sqlite3_stmt*> frei;
  // The watcher of one table, if any (see Verbindung::beobachten).
  std::string beobachtet;
  std::function<void()> bei_aenderung;

  void zurueck(std::string sql, sqlite3_stmt* st) {
    if (!h || frei.contains(sql)) {
      sqlite3_finalize(st);
      return;
    }
    frei.emplace(std::move(sql), st);
  }
  void leeren() {
    for (auto& [_, st] : frei) sqlite3_finalize(st);
    frei.clear();
    h = nullptr;
  }
};

Anweisung::Anweisung(Anweisung&& o) noexcept
    : db_(o.db_),
      st_(std::exchange(o.st_, nullptr)),
      bindefehler_(std::move(o.bindefehler_)),
      vorrat_(std::move(o.vorrat_)),
      sql_(std::move(o.sql_)) {}

Anweisung::~Anweisung() {
  if (!st_) return;
  if (vorrat_) {
    zuruecksetzen();
    vorrat_->zurueck(std::move(sql_), st_);
  } else {
    sqlite3_finalize(st_);
  }
}

Anweisung& Anweisung::binde_ohne_kopie(int i, std::string_view text) {
  if (sqlite3_bind_text(st_, i, text.data(), static_cast<int>(text.size()), SQLITE_STATIC) != SQLITE_OK &&
      !bindefehler_)
    bindefehler_ = sqlite3_errmsg(db_);
  return *this;
}

Anweisung& Anweisung::binde(int i, std::string_view text) {
  if (sqlite3_bind_text(st_, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT) != SQLITE_OK &&
      !bindefehler_)
    bindefehler_ = sqlite3_errmsg(db_);
  return *this;
}

Anweisung& Anweisung::binde(int i, std::int64_t zahl) {
  if (sqlite3_bind_int64(st_, i, zahl) != SQLITE_OK && !bindefehler_) bindefehler_ = sqlite3_errmsg(db_);
  return *this;
}

Anweisung& Anweisung::binde(int i, double zahl) {
  if (sqlite3_bind_double(st_, i, zahl) != SQLITE_OK && !bindefehler_) bindefehler_ = sqlite3_errmsg(db_);
  return *this;
}

Anweisung& Anweisung::binde_null(int i) {
  if (sqlite3_bind_null(st_, i) != SQLITE_OK && !bindefehler_) bindefehler_ = sqlite3_errmsg(db_);
  return *this;
}

std::expected<bool, fehler::Fehler> Anweisung::schritt() {
  using fehler::Art;
  if (bindefehler_) return std::unexpected(fehler::Fehler(Art::datenbank, *bindefehler_));
  int rc = sqlite3_step(st_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // The extended code is there even with extended result codes off.
  int genau = sqlite3_extended_errcode(db_);
  Art art =
      genau == SQLITE_CONSTRAINT_UNIQUE || genau == SQLITE_CONSTRAINT_PRIMARYKEY ? Art::eindeutig : Art::datenbank;
  return std::unexpected(fehler::Fehler(art, sqlite3_errmsg(db_)));
}

std::expected<void, fehler::Fehler> Anweisung::ausfuehren() {
  for (;;) {
    auto r = schritt();
    if (!r) return std::unexpected(r.error());
    if (!*r) return {};
  }
}

Anweisung& Anweisung::zuruecksetzen() {
  sqlite3_reset(st_);
  sqlite3_clear_bindings(st_);
  bindefehler_.reset();
  return *this;
}

std::int64_t Anweisung::ganzzahl(int s) const { return sqlite3_column_int64(st_, s); }
double Anweisung::zahl(int s) const { return sqlite3_column_double(st_, s); }
bool Anweisung::ist_null(int s) const { return sqlite3_column_type(st_, s) == SQLITE_NULL; }
Anweisung::Art Anweisung::art(int s) const {
  switch (sqlite3_column_type(st_, s)) {
    case SQLITE_INTEGER:
      return Art::ganz;
    case SQLITE_FLOAT:
      return Art::fliess;
    case SQLITE_TEXT:
      return Art::text;
    case SQLITE_BLOB:
      return Art::blob;
    default:
      return Art::null;
  }
}
std::string Anweisung::text(int s) const {
  auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st_, s));
  return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(st_, s))) : std::string();
}

namespace {

std::expected<sqlite3*, std::string> oeffne(const std::string& pfad, int flags) {
  sqlite3* h = nullptr;
  int rc = sqlite3_open_v2(pfad.c_str(), &h, flags | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    std::string fehler = h ? sqlite3_errmsg(h) : sqlite3_errstr(rc);
    sqlite3_close_v2(h);
    return std::unexpected(fehler);
  }
  sqlite3_extended_result_codes(h, 0);
  // Another process on the same file (the sqlite3 shell, a backup) makes a
  // write wait a little instead of failing at once.
  sqlite3_busy_timeout(h, Verbindung::kWarteMs);
  return h;
}

}  // namespace

Verbindung::Verbindung(sqlite3* h) : h_(h), vorrat_(std::make_shared<Vorrat>()) { vorrat_->h = h; }

Verbindung::Verbindung(Verbindung&& o) noexcept : h_(std::exchange(o.h_, nullptr)), vorrat_(std::move(o.vorrat_)) {}

std::string_view Anweisung::ansicht(int s) const {
  auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st_, s));
  return p ? std::string_view(p, static_cast<std::size_t>(sqlite3_column_bytes(st_, s))) : std::string_view();
}

std::expected<Verbindung, std::string> Verbindung::oeffnen(const std::string& pfad) {
  auto h = oeffne(pfad, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  if (!h) return std::unexpected(h.error());
  return Verbindung(*h);
}

std::expected<Verbindung, std::string> Verbindung::oeffnen_lesend(const std::string& pfad) {
  // Read-write without create: a read-only handle could not join the WAL
  // index when it has to be rebuilt; query_only keeps it from writing.
  auto h = oeffne(pfad, SQLITE_OPEN_READWRITE);
  if (!h) return std::unexpected(h.error());
  Verbindung v(*h);
  if (auto r = v.batch("PRAGMA query_only = 1;"); !r) return std::unexpected(r.error());
  return v;
}

Verbindung& Verbindung::operator=(Verbindung&& o) noexcept {
  if (this != &o) {
    schliessen();
    h_ = std::exchange(o.h_, nullptr);
    vorrat_ = std::move(o.vorrat_);
  }
  return *this;
}

Verbindung::~Verbindung() { schliessen(); }

void Verbindung::beobachten(std::string tabelle, std::function<void()> f) {
  if (!h_) return;
  vorrat_->beobachtet = std::move(tabelle);
  vorrat_->bei_aenderung = std::move(f);
  sqlite3_update_hook(
      h_,
      [](void* p, int, const char*, const char* tabelle, sqlite3_int64) {
        auto* v = static_cast<Vorrat*>(p);
        if (v->bei_aenderung && std::strcmp(tabelle, v->beobachtet.c_str()) == 0) v->bei_aenderung();
      },
      vorrat_.get());
}

bool Verbindung::ohne_einheit() const { return h_ && sqlite3_get_autocommit(h_) != 0; }

void Verbindung::schliessen() {
  if (h_) sqlite3_update_hook(h_, nullptr, nullptr);
  if (vorrat_) vorrat_->leeren();
  if (h_) sqlite3_close_v2(std::exchange(h_, nullptr));
}

std::expected<void, std::string> Verbindung::batch(const char* sql) {
  if (!h_) return std::unexpected(std::string(kGeschlossen));
  char* fehler = nullptr;
  if (sqlite3_exec(h_, sql, nullptr, nullptr, &fehler) != SQLITE_OK) {
    std::string text = fehler ? fehler : sqlite3_errmsg(h_);
    sqlite3_free(fehler);
    return std::unexpected(text);
  }
  return {};
}

std::expected<Anweisung, std::string> Verbindung::bereite(std::string_view sql) {
  if (!h_) return std::unexpected(std::string(kGeschlossen));
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(h_, sql.data(), static_cast<int>(sql.size()), &st, nullptr) != SQLITE_OK) {
    sqlite3_finalize(st);
    return std::unexpected(std::string(sqlite3_errmsg(h_)));
  }
  return Anweisung(h_, st);
}

std::expected<Anweisung, std::string> Verbindung::bereite_gemerkt(std::string_view sql) {
  if (!h_) return std::unexpected(std::string(kGeschlossen));
  std::string text(sql);
  sqlite3_stmt* st = nullptr;
  if (auto it = vorrat_->frei.find(text); it != vorrat_->frei.end()) {
    st = it->second;
    vorrat_->frei.erase(it);
  } else if (sqlite3_prepare_v3(h_, text.data(), static_cast<int>(text.size()), SQLITE_PREPARE_PERSISTENT, &st,
                                nullptr) != SQLITE_OK) {
    sqlite3_finalize(st);
    return std::unexpected(std::string(sqlite3_errmsg(h_)));
  }
  Anweisung a(h_, st);
  a.vorrat_ = vorrat_;
  a.sql_ = std::move(text);
  return a;
}

std::int64_t Verbindung::geaendert() const { return h_ ? sqlite3_changes64(h_) : 0; }
std::int64_t Verbindung::letzte_id() const { return h_ ? sqlite3_last_insert_rowid(h_) : 0; }
std::string Verbindung::dateiname() const {
  const char* d = h_ ? sqlite3_db_filename(h_, "main") : nullptr;
  return d ? d : "";
}

std::string Verbindung::fehlertext() const { return h_ ? sqlite3_errmsg(h_) : kGeschlossen; }

namespace {
// Units begin and end with every write: their statements are compiled once.
std::expected<void, std::string> gemerkt_ausfuehren(Verbindung& v, std::string_view sql) {
  auto st = v.bereite_gemerkt(sql);
  if (!st) return std::unexpected(st.error());
  return st->ausfuehren();
}
}  // namespace

std::expected<Einheit, std::string> Einheit::beginne(Verbindung& v) {
  if (auto r = gemerkt_ausfuehren(v, "SAVEPOINT einheit"); !r) return std::unexpected(r.error());
  return Einheit(&v);
}

Einheit::~Einheit() {
  if (v_) {
    (void)v_->batch("ROLLBACK TO einheit");
    (void)v_->batch("RELEASE einheit");
  }
}

std::expected<void, std::string> Einheit::bestaetigen() {
  auto r = gemerkt_ausfuehren(*v_, "RELEASE einheit");
  if (r) v_ = nullptr;
  return r;
}

}  // namespace db

#include <array>

#include "db/db.hpp"
#include "platform/logbuch.hpp"

namespace db::schema {
namespace {

constexpr const char* kSchema = R"SQL(
CREATE TABLE IF NOT EXISTS app_settings (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL,
  updated_at DATETIME DEFAULT CURRENT_TIMESTAMP
);
CREATE TABLE IF NOT EXISTS strategies (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL,
  description TEXT,
  pine_script TEXT,
  symbol TEXT,
  timeframe TEXT,
  created_at DATETIME DEFAULT CURRENT_TIMESTAMP,
  updated_at DATETIME DEFAULT CURRENT_TIMESTAMP
);
CREATE TABLE IF NOT EXISTS backtests (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  strategy_id INTEGER REFERENCES strategies(id),
  win_rate REAL,
  profit_factor REAL,
  max_drawdown REAL,
  total_trades INTEGER,
  net_pnl REAL,
  sharpe_ratio REAL,
  sortino_ratio REAL,
  params_json TEXT,
  run_at DATETIME DEFAULT CURRENT_TIMESTAMP
);
CREATE TABLE IF NOT EXISTS optimization_results (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  strategy_id INTEGER REFERENCES strategies(id),
  params_json TEXT,
  win_rate REAL,
  profit_factor REAL,
  max_drawdown REAL,
  net_pnl REAL,
  run_at DATETIME DEFAULT CURRENT_TIMESTAMP
);
CREATE TABLE IF NOT EXISTS standalone_analyses (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  created_at TEXT NOT NULL,
  description TEXT NOT NULL,
  image_path TEXT,
  result TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS briefings (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  created_at TEXT NOT NULL,
  raw_data TEXT NOT NULL,
  summary TEXT
);
CREATE TABLE IF NOT EXISTS analysis_trades (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  analysis_id INTEGER NOT NULL,
  trade_number INTEGER NOT NULL,
  pnl REAL NOT NULL,
  cumulative_pnl REAL NOT NULL,
  drawdown_pct REAL NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_analysis_trades ON analysis_trades(analysis_id);
CREATE TABLE IF NOT EXISTS bot_instances (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL,
  base_url TEXT NOT NULL UNIQUE,
  symbol TEXT,
  sort_order INTEGER DEFAULT 0,
  active INTEGER DEFAULT 1,
  created_at TEXT DEFAULT (datetime('now'))
);
CREATE TABLE IF NOT EXISTS bot_events (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  bot_id TEXT NOT NULL,
  event_type TEXT NOT NULL,
  details TEXT,
  created_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_bot_events ON bot_events(bot_id, id);
CREATE TABLE IF NOT EXISTS activity_log (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  created_at TEXT NOT NULL,
  category TEXT NOT NULL,
  message TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS strategy_params (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  coin TEXT NOT NULL,
  linreg_smooth INTEGER,
  stc_fast INTEGER,
  stc_factor REAL,
  adx_length INTEGER,
  adx_threshold INTEGER,
  exhaust_lookback INTEGER,
  exhaust_max_fall INTEGER,
  train_pf REAL,
  holdout_pf REAL,
  source TEXT,
  applied_at TEXT DEFAULT (datetime('now'))
);
CREATE TABLE IF NOT EXISTS hl_accounts (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  sort_order INTEGER DEFAULT 0,
  created_at TEXT DEFAULT (datetime('now'))
);
CREATE TABLE IF NOT EXISTS scan_archiv (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL,
  symbol TEXT,
  timeframe TEXT,
  von TEXT,
  bis TEXT,
  rendite REAL,
  profit_factor REAL,
  trades INTEGER,
  exkursion REAL,
  max_hebel REAL,
  endkapital REAL,
  paket TEXT NOT NULL,
  gespeichert_am TEXT DEFAULT (datetime('now'))
);
CREATE INDEX IF NOT EXISTS idx_scan_archiv_name ON scan_archiv(name);
CREATE TABLE IF NOT EXISTS bot_handel (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  konto TEXT NOT NULL,
  adresse TEXT NOT NULL,
  zeit INTEGER NOT NULL,
  coin TEXT NOT NULL,
  seite TEXT NOT NULL,
  richtung TEXT NOT NULL,
  preis TEXT NOT NULL,
  menge TEXT NOT NULL,
  gebuehr TEXT NOT NULL,
  gebuehr_waehrung TEXT NOT NULL,
  gewinn TEXT NOT NULL,
  start_position TEXT NOT NULL,
  hash TEXT NOT NULL,
  oid INTEGER NOT NULL,
  tid INTEGER NOT NULL,
  roh TEXT NOT NULL,
  abgeholt_am TEXT DEFAULT (datetime('now')),
  UNIQUE (konto, adresse, tid, oid)
);
CREATE INDEX IF NOT EXISTS idx_bot_handel_zeit ON bot_handel(konto, adresse, zeit);
-- The History screen's newest fills of a year, without sorting the journal.
CREATE INDEX IF NOT EXISTS idx_bot_handel_neueste ON bot_handel(zeit, tid);
CREATE TABLE IF NOT EXISTS bot_finanzierung (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  konto TEXT NOT NULL,
  adresse TEXT NOT NULL,
  zeit INTEGER NOT NULL,
  coin TEXT NOT NULL,
  betrag TEXT NOT NULL,
  position TEXT NOT NULL,
  rate TEXT NOT NULL,
  hash TEXT NOT NULL,
  roh TEXT NOT NULL,
  abgeholt_am TEXT DEFAULT (datetime('now')),
  UNIQUE (konto, adresse, zeit, coin)
);
CREATE INDEX IF NOT EXISTS idx_bot_finanzierung_zeit ON bot_finanzierung(konto, adresse, zeit);
)SQL";

struct Spalte {
  const char* tabelle;
  const char* name;
  const char* deklaration;
};

// Columns that older databases lack, in the order they were introduced.
constexpr std::array<Spalte, 7> kMigrationen{{
    {"bot_instances", "account_id", "TEXT"},
    {"bot_instances", "signal_symbol", "TEXT"},
    {"bot_instances", "signal_timeframe", "TEXT"},
    {"hl_accounts", "api_valid_until", "TEXT"},
    {"hl_accounts", "testnet", "INTEGER NOT NULL DEFAULT 0"},
    {"bot_events", "art", "TEXT"},
    {"bot_events", "status", "INTEGER"},
}};

std::expected<void, std::string> seed(Verbindung& v, const char* key, const char* wert) {
  auto st = v.bereite("INSERT OR IGNORE INTO app_settings (key, value) VALUES (?1, ?2)");
  if (!st) return std::unexpected(st.error());
  return st->binde(1, key).binde(2, wert).ausfuehren();
}

// The one integer a statement without parameters answers (0 for no row).
std::expected<std::int64_t, std::string> zahl(Verbindung& v, const char* sql) {
  auto st = v.bereite(sql);
  if (!st) return std::unexpected(st.error());
  auto r = st->schritt();
  if (!r) return std::unexpected(r.error().text);
  return *r ? st->ganzzahl(0) : 0;
}

std::expected<std::int64_t, std::string> spalte_zaehlen(Verbindung& v, std::string_view t, std::string_view s) {
  auto st = v.bereite("SELECT COUNT(*) FROM pragma_table_info(?1) WHERE name = ?2");
  if (!st) return std::unexpected(st.error());
  st->binde(1, t).binde(2, s);
  auto r = st->schritt();
  if (!r) return std::unexpected(r.error());
  return *r ? st->ganzzahl(0) : 0;
}

// Exchange keys kept under plain names from the single-account days move to
// the account "main". Set by the credential store once it exists.
std::size_t (*kontoschluessel_umziehen)() = nullptr;

}  // namespace

bool has_column(Verbindung& v, std::string_view tabelle, std::string_view spalte) {
  auto n = spalte_zaehlen(v, tabelle, spalte);
  return n && *n > 0;
}

void setze_kontoschluessel_umzug(std::size_t (*f)()) { kontoschluessel_umziehen = f; }

namespace {

// Steps that must land together: a crash half-way leaves the file as it was.
// Answers whether the default account was created just now.
std::expected<bool, std::string> anlegen(Verbindung& v) {
  auto log = logbuch::modul("zelkor_core::db::schema");
  if (auto r = v.batch(kSchema); !r) return std::unexpected(r.error());

  for (const auto& m : kMigrationen) {
    auto n = spalte_zaehlen(v, m.tabelle, m.name);
    if (!n) return std::unexpected(n.error());
    if (*n > 0) continue;
    // Table, column and declaration are the constants above, never outside text.
    std::string sql = std::string("ALTER TABLE ") + m.tabelle + " ADD COLUMN " + m.name + " " + m.deklaration + ";";
    if (auto r = v.batch(sql.c_str()); !r) return std::unexpected(r.error());
    log->info("Datenbank: Spalte {}.{} ergänzt", m.tabelle, m.name);
  }

  for (auto [k, w] : {std::pair{"first_run", "true"}, {"language", "de"}, {"theme", "system"}})
    if (auto r = seed(v, k, w); !r) return std::unexpected(r.error());

  // Once per file: "main" still bearing the old default name from before
  // "Unterkonto 1" gets the new one; a name the user gives later stays,
  // "Hauptkonto" included. The file's user_version (0 in every file from
  // before) records that this ran.
  auto stand = zahl(v, "PRAGMA user_version");
  if (!stand) return std::unexpected(stand.error());
  if (*stand < 1) {
    if (auto r = v.batch("UPDATE hl_accounts SET name = 'Unterkonto 1' WHERE id = 'main' AND name = 'Hauptkonto'"); !r)
      return std::unexpected(r.error());
    if (auto r = v.batch("PRAGMA user_version = 1"); !r) return std::unexpected(r.error());
  }

  if (auto n = zahl(v, "SELECT COUNT(*) FROM app_settings WHERE key = 'hl_accounts_seeded'"); n && *n > 0) return false;

  auto st = v.bereite("INSERT OR IGNORE INTO hl_accounts (id, name, sort_order) VALUES ('main', ?1, 0)");
  if (!st) return std::unexpected(st.error());
  if (auto r = st->binde(1, "Unterkonto 1").ausfuehren(); !r) return std::unexpected(r.error());
  if (auto r = v.batch("INSERT OR IGNORE INTO app_settings (key, value) VALUES ('hl_accounts_seeded', 'true')"); !r)
    return std::unexpected(r.error());
  return true;
}

}  // namespace

std::expected<void, std::string> apply(Verbindung& v) {
  auto einheit = Einheit::beginne(v);
  if (!einheit) return std::unexpected(einheit.error());
  auto neu = anlegen(v);
  if (!neu) return std::unexpected(neu.error());
  if (auto r = einheit->bestaetigen(); !r) return r;

  // The keychain is touched only after the database work is committed.
  if (*neu && kontoschluessel_umziehen) {
    if (auto n = kontoschluessel_umziehen(); n > 0)
      logbuch::modul("zelkor_core::db::schema")->info("{} Hyperliquid-Zugänge auf das Konto „main“ umgezogen", n);
  }
  return {};
}

}  // namespace db::schema

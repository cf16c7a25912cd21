#include <sys/stat.h>
#include <thread>

#include "dateien.hpp"
#include "hilfen.hpp"
#include "kern/app_state.hpp"
#include "modules/konten/credential_store.hpp"

namespace {

using test::modus;

using test::wert;

// The first column of every row of a query with one text parameter.
std::vector<std::string> spalte0(db::Verbindung& v, const char* sql, const char* param) {
  auto st = v.bereite(sql);
  st->binde(1, param);
  std::vector<std::string> r;
  while (*st->schritt()) r.push_back(st->text(0));
  return r;
}

std::vector<std::string> namen(db::Verbindung& v, const char* typ) {
  return spalte0(v, "SELECT name FROM sqlite_master WHERE type = ?1 AND name NOT LIKE 'sqlite_%' ORDER BY name", typ);
}

std::vector<std::string> spalten(db::Verbindung& v, const char* tabelle) {
  return spalte0(v, "SELECT name FROM pragma_table_info(?1) ORDER BY cid", tabelle);
}

// Everything a user could lose, as one text for before/after comparisons.
std::string inhalt(db::Verbindung& v) {
  std::string r;
  for (auto sql : {"SELECT group_concat(key || '=' || value || '@' || updated_at, ';') FROM app_settings",
                   "SELECT group_concat(id || '=' || name || '@' || created_at, ';') FROM hl_accounts",
                   "SELECT count(*) FROM activity_log"})
    r += wert(v, sql) + "|";
  return r;
}

TEST(Datenbank, NeueDateiHatSchemaSeedsUndPrivateRechte) {
  test::TempOrdner t;
  test::LogMitschnitt log;
  auto ordner = t.pfad / "a" / "b";
  auto v = db::open(ordner);
  ASSERT_TRUE(v) << v.error();

  EXPECT_EQ(modus(ordner), 0700u);
  EXPECT_EQ(modus(ordner / "zelkor-core.db"), 0600u);

  EXPECT_EQ(namen(*v, "table"),
            (std::vector<std::string>{"activity_log", "analysis_trades", "app_settings", "backtests", "bot_events",
                                      "bot_finanzierung", "bot_handel", "bot_instances", "briefings", "hl_accounts",
                                      "optimization_results", "scan_archiv", "standalone_analyses", "strategies",
                                      "strategy_params"}));
  EXPECT_EQ(namen(*v, "index"),
            (std::vector<std::string>{"idx_analysis_trades", "idx_bot_events", "idx_bot_finanzierung_zeit",
                                      "idx_bot_handel_neueste", "idx_bot_handel_zeit", "idx_scan_archiv_name"}));
  EXPECT_EQ(spalten(*v, "bot_instances"),
            (std::vector<std::string>{"id", "name", "base_url", "symbol", "sort_order", "active", "created_at",
                                      "account_id", "signal_symbol", "signal_timeframe"}));
  EXPECT_EQ(spalten(*v, "hl_accounts"),
            (std::vector<std::string>{"id", "name", "sort_order", "created_at", "api_valid_until", "testnet"}));
  for (auto spalte : {"bot_instances.account_id", "bot_instances.signal_symbol", "bot_instances.signal_timeframe",
                      "hl_accounts.api_valid_until", "hl_accounts.testnet"})
    EXPECT_EQ(log.zaehle(std::string("Datenbank: Spalte ") + spalte + " ergänzt"), 1) << spalte;

  EXPECT_EQ(wert(*v, "SELECT group_concat(key || '=' || value, ',') FROM (SELECT * FROM app_settings ORDER BY key)"),
            "first_run=true,hl_accounts_seeded=true,language=de,theme=system");
  EXPECT_EQ(wert(*v, "SELECT id || ',' || name || ',' || sort_order || ',' || testnet FROM hl_accounts"),
            "main,Unterkonto 1,0,0");
  EXPECT_EQ(wert(*v, "PRAGMA journal_mode"), "wal");
  EXPECT_EQ(wert(*v, "PRAGMA foreign_keys"), "1");
}

TEST(Datenbank, ZweiterStartMigriertNichtsUndAendertNichts) {
  test::TempOrdner t;
  std::string vorher;
  {
    auto v = db::open(t.pfad);
    ASSERT_TRUE(v);
    ASSERT_TRUE(v->batch("UPDATE app_settings SET value = 'dark' WHERE key = 'theme'"));
    vorher = inhalt(*v);
  }
  test::LogMitschnitt log;
  auto v = db::open(t.pfad);
  ASSERT_TRUE(v);
  EXPECT_EQ(log.zaehle("ergänzt"), 0);
  EXPECT_EQ(inhalt(*v), vorher);
  EXPECT_EQ(wert(*v, "SELECT value FROM app_settings WHERE key = 'theme'"), "dark");
}

// A database from before "Unterkonto 1" was the default: its account "main"
// still bears the old default name "Hauptkonto", or one the user gave it.
void alte_datei(const std::filesystem::path& ordner, const char* name) {
  auto v = db::Verbindung::oeffnen((ordner / "zelkor-core.db").string());
  ASSERT_TRUE(v) << v.error();
  ASSERT_TRUE(v->batch(
      "CREATE TABLE app_settings (key TEXT PRIMARY KEY, value TEXT NOT NULL, updated_at DATETIME DEFAULT "
      "CURRENT_TIMESTAMP);"
      "CREATE TABLE hl_accounts (id TEXT PRIMARY KEY, name TEXT NOT NULL, sort_order INTEGER DEFAULT 0, created_at "
      "TEXT DEFAULT (datetime('now')));"
      "INSERT INTO app_settings (key, value) VALUES ('hl_accounts_seeded', 'true');"));
  auto st = v->bereite("INSERT INTO hl_accounts (id, name, sort_order) VALUES ('main', ?1, 0)");
  ASSERT_TRUE(st->binde(1, name).ausfuehren());
}

// Opens the folder as a start does and renames "main" with the accounts'
// own function; empty: nothing is renamed.
std::string name_nach_start(const std::filesystem::path& ordner, const std::string& umbenennen = "") {
  auto v = db::open(ordner);
  if (!v) return "FEHLER: " + v.error();
  App app(ordner);
  app.setze_zustand(std::make_unique<AppState>(std::move(*v)));
  auto& db = **app.zustand().db.sperren();
  std::string name = wert(db, "SELECT name FROM hl_accounts WHERE id = 'main'");
  if (!umbenennen.empty())
    if (auto r = credential_store::hl_account_rename(app.zustand(), "main", umbenennen); !r)
      return "FEHLER: " + r.error();
  return name;
}

TEST(Datenbank, StandardkontoWirdEinmalUmbenanntAberNieWiederAngelegt) {
  struct Fall {
    const char* was;
    const char* alt;                      // the name in a database from before; null: a new one
    std::vector<std::string> umbenennen;  // by the user, one per start
    std::vector<std::string> erwartet;    // the name at each start, and at the last
  };
  const Fall faelle[] = {
      {"neue Datei, Nutzer nennt es Hauptkonto",
       nullptr,
       {"Hauptkonto", "", ""},
       {"Unterkonto 1", "Hauptkonto", "Hauptkonto", "Hauptkonto"}},
      {"neue Datei, Nutzer nennt es anders", nullptr, {"Mein Konto", ""}, {"Unterkonto 1", "Mein Konto", "Mein Konto"}},
      {"alte Datei mit dem alten Standardnamen",
       "Hauptkonto",
       {"", "Hauptkonto", ""},
       {"Unterkonto 1", "Unterkonto 1", "Hauptkonto", "Hauptkonto"}},
      {"alte Datei mit eigenem Namen", "Mein Konto", {"", ""}, {"Mein Konto", "Mein Konto", "Mein Konto"}},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.was);
    test::TempOrdner t;
    if (f.alt) alte_datei(t.pfad, f.alt);
    std::vector<std::string> gesehen;
    for (const auto& u : f.umbenennen) gesehen.push_back(name_nach_start(t.pfad, u));
    gesehen.push_back(name_nach_start(t.pfad));
    EXPECT_EQ(gesehen, f.erwartet);
  }

  // After the user removed "main", a restart does not create it again.
  test::TempOrdner t;
  {
    auto v = db::open(t.pfad);
    ASSERT_TRUE(v->batch("DELETE FROM hl_accounts WHERE id = 'main'"));
  }
  EXPECT_EQ(name_nach_start(t.pfad), "<keine Zeile>");
}

TEST(Datenbank, AlteDateiBekommtNurFehlendeSpaltenInReihenfolge) {
  test::TempOrdner t;
  {
    auto v = db::Verbindung::oeffnen((t.pfad / "zelkor-core.db").string());
    ASSERT_TRUE(v->batch(
        "CREATE TABLE bot_instances (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, base_url TEXT NOT "
        "NULL UNIQUE, symbol TEXT, sort_order INTEGER DEFAULT 0, active INTEGER DEFAULT 1, created_at TEXT DEFAULT "
        "(datetime('now')), account_id TEXT);"
        "INSERT INTO bot_instances (name, base_url, account_id) VALUES ('Alt', 'https://a/x', 'main');"));
  }
  test::LogMitschnitt log;
  auto v = db::open(t.pfad);
  ASSERT_TRUE(v) << v.error();
  EXPECT_EQ(log.zaehle("bot_instances.account_id"), 0);
  auto zeilen = log.zeilen();
  std::vector<std::string> ergaenzt;
  for (auto& z : zeilen)
    if (z.find("ergänzt") != std::string::npos) ergaenzt.push_back(z);
  ASSERT_EQ(ergaenzt.size(), 6u);
  EXPECT_NE(ergaenzt[0].find("bot_instances.signal_symbol"), std::string::npos);
  EXPECT_NE(ergaenzt[1].find("bot_instances.signal_timeframe"), std::string::npos);
  EXPECT_NE(ergaenzt[4].find("bot_events.art"), std::string::npos);
  EXPECT_NE(ergaenzt[5].find("bot_events.status"), std::string::npos);
  EXPECT_EQ(wert(*v, "SELECT name || ',' || account_id FROM bot_instances"), "Alt,main");
}

TEST(Datenbank, SchluesselUndFremdschluesselGreifen) {
  test::TempOrdner t;
  auto v = db::open(t.pfad);
  ASSERT_TRUE(v);
  ASSERT_TRUE(v->batch("INSERT INTO bot_instances (name, base_url) VALUES ('a', 'https://h/a')"));
  auto doppelt = v->batch("INSERT INTO bot_instances (name, base_url) VALUES ('b', 'https://h/a')");
  ASSERT_FALSE(doppelt);
  EXPECT_NE(doppelt.error().find("UNIQUE constraint failed: bot_instances.base_url"), std::string::npos);

  const char* fill =
      "INSERT INTO bot_handel (konto, adresse, zeit, coin, seite, richtung, preis, menge, gebuehr, "
      "gebuehr_waehrung, gewinn, start_position, hash, oid, tid, roh) VALUES ('main', '0x12ab…34cd', 1, 'BTC', "
      "'B', 'Open Long', '1', '1', '0', 'USDC', '0', '0', 'h', 7, 9, '{}')";
  ASSERT_TRUE(v->batch(fill));
  EXPECT_FALSE(v->batch(fill));
  EXPECT_EQ(wert(*v, "SELECT count(*) FROM bot_handel"), "1");

  auto fremd = v->batch("INSERT INTO backtests (strategy_id) VALUES (42)");
  ASSERT_FALSE(fremd);
  EXPECT_NE(fremd.error().find("FOREIGN KEY"), std::string::npos);

  // A statement's failure names its kind: callers tell a taken key from the
  // rest by it, not by SQLite's wording.
  struct Fall {
    const char* sql;
    fehler::Art art;
  } faelle[] = {
      {"INSERT INTO bot_instances (name, base_url) VALUES ('c', 'https://h/a')", fehler::Art::eindeutig},
      {"INSERT INTO backtests (strategy_id) VALUES (42)", fehler::Art::datenbank},
      {"INSERT INTO bot_instances (name, base_url) VALUES (NULL, 'https://h/c')", fehler::Art::datenbank},
  };
  for (const auto& f : faelle) {
    auto st = v->bereite(f.sql);
    ASSERT_TRUE(st) << f.sql;
    auto r = st->ausfuehren();
    ASSERT_FALSE(r) << f.sql;
    EXPECT_EQ(r.error().art, f.art) << r.error();
  }
}

TEST(Datenbank, FehlerBeimOeffnenNennenDieUrsache) {
  test::TempOrdner t;
  std::filesystem::create_directories(t.pfad / "zelkor-core.db");
  auto v = db::open(t.pfad);
  ASSERT_FALSE(v);
  EXPECT_NE(v.error().find("unable to open database file"), std::string::npos) << v.error();

  auto ohne = db::open(std::unexpected(std::string("HOME fehlt")));
  ASSERT_FALSE(ohne);
  EXPECT_EQ(ohne.error(), "App-Datenverzeichnis nicht ermittelbar: HOME fehlt");
}

TEST(Datenbank, UebertragenLeertDasProtokoll) {
  test::TempOrdner t;
  test::LogMitschnitt log;
  auto v = db::open(t.pfad);
  ASSERT_TRUE(v->batch("INSERT INTO app_settings (key, value) VALUES ('x', 'y')"));
  EXPECT_GT(std::filesystem::file_size(t.pfad / "zelkor-core.db-wal"), 0u);
  db::uebertragen_nebenbei(*v);
  db::uebertragen(*v);
  EXPECT_EQ(std::filesystem::file_size(t.pfad / "zelkor-core.db-wal"), 0u);
  EXPECT_EQ(log.zaehle("Datenbank übertragen:"), 1);
  EXPECT_EQ(log.zaehle("Übertrag nebenbei nicht möglich"), 0);
}

TEST(Sperre, AusnahmeVergiftetUndSpaetereNehmerWerdenAbgewiesen) {
  Gesperrt<int> g(1);
  try {
    auto z = g.sperren();
    **z = 2;
    throw std::runtime_error("mitten drin");
  } catch (const std::runtime_error&) {}
  auto danach = g.sperren();
  ASSERT_FALSE(danach);
  EXPECT_EQ(danach.error(), "poisoned lock: another task failed inside");

  Gesperrt<int> h(1);
  { auto z = h.sperren(); }
  EXPECT_TRUE(h.sperren());
}

}  // namespace

TEST(Datenbank, EinSchreiberEinesAnderenProzessesLaesstWarten) {
  test::TempOrdner o;
  auto pfad = (o.pfad / "geteilt.db").string();
  auto a = db::Verbindung::oeffnen(pfad);
  auto b = db::Verbindung::oeffnen(pfad);
  ASSERT_TRUE(a && b);
  ASSERT_TRUE(a->batch("PRAGMA journal_mode = WAL; CREATE TABLE t (x INTEGER)"));
  // The other holds the write lock for a moment: the write waits for it
  // instead of answering "database is locked" at once.
  ASSERT_TRUE(a->batch("BEGIN IMMEDIATE; INSERT INTO t VALUES (1)"));
  std::thread anderer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    (void)a->batch("COMMIT");
  });
  auto r = b->batch("INSERT INTO t VALUES (2)");
  anderer.join();
  EXPECT_TRUE(r) << r.error();
  EXPECT_EQ(test::wert(*b, "SELECT count(*) FROM t"), "2");
}

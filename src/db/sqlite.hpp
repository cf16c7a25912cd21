#pragma once
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/fehler.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace db {

struct Vorrat;

// One prepared statement; values are bound by position (1-based) so that no
// outside text ever becomes part of SQL.
class Anweisung {
 public:
  Anweisung(sqlite3* db, sqlite3_stmt* st) : db_(db), st_(st) {}
  Anweisung(Anweisung&& o) noexcept;
  Anweisung& operator=(Anweisung&&) = delete;
  ~Anweisung();

  Anweisung& binde(int i, std::string_view text);
  // The text is not copied: it must live until the next zuruecksetzen() or
  // the end of the statement. For loops that insert many rows.
  Anweisung& binde_ohne_kopie(int i, std::string_view text);
  Anweisung& binde(int i, std::int64_t zahl);
  Anweisung& binde(int i, double zahl);
  Anweisung& binde_null(int i);

  // true: a row is ready; false: done. A failure carries SQLite's text and
  // its kind (eindeutig for a UNIQUE or primary key refusal, else datenbank).
  std::expected<bool, fehler::Fehler> schritt();
  // Runs to the end, for statements without rows.
  std::expected<void, fehler::Fehler> ausfuehren();
  // Ready to run again with new values (bindings cleared).
  Anweisung& zuruecksetzen();

  std::int64_t ganzzahl(int spalte) const;
  double zahl(int spalte) const;
  std::string text(int spalte) const;
  // The text without a copy; valid until the next step or reset.
  std::string_view ansicht(int spalte) const;
  bool ist_null(int spalte) const;
  // The storage class of the value: ganz, fliess, text, blob or null.
  enum class Art { ganz, fliess, text, blob, null };
  Art art(int spalte) const;

 private:
  sqlite3* db_;
  sqlite3_stmt* st_;
  std::optional<std::string> bindefehler_;
  // Set for a statement from the connection's cache: it goes back there.
  std::shared_ptr<Vorrat> vorrat_;
  std::string sql_;
  friend class Verbindung;
};

class Verbindung {
 public:
  // How long a statement waits for another process's lock on the file.
  static constexpr int kWarteMs = 5000;

  // Read-write, created when missing, URI names, no SQLite-internal mutex:
  // the caller's lock serialises every use.
  static std::expected<Verbindung, std::string> oeffnen(const std::string& pfad);
  // An existing database for reading only (query_only): a second connection
  // beside the application's own, which in WAL mode reads while the other
  // writes.
  static std::expected<Verbindung, std::string> oeffnen_lesend(const std::string& pfad);

  Verbindung(Verbindung&& o) noexcept;
  Verbindung& operator=(Verbindung&& o) noexcept;
  Verbindung(const Verbindung&) = delete;
  ~Verbindung();

  std::expected<void, std::string> batch(const char* sql);
  std::expected<Anweisung, std::string> bereite(std::string_view sql);
  // The same statement again for the same text: prepared once per
  // connection, handed out reset, back in the cache when the Anweisung ends.
  std::expected<Anweisung, std::string> bereite_gemerkt(std::string_view sql);
  // Calls `f` on the writing thread whenever a statement inserts, changes or
  // deletes a row of `tabelle`, a table with rowids (SQLite skips the call
  // for a DELETE without WHERE, so such a table is never emptied that way).
  // One watcher per connection.
  void beobachten(std::string tabelle, std::function<void()> f);
  // No transaction is open: what a read sees now is committed.
  bool ohne_einheit() const;
  std::int64_t geaendert() const;
  std::int64_t letzte_id() const;
  std::string fehlertext() const;
  // The file of the main database ("" for one in memory).
  std::string dateiname() const;
  void schliessen();
  sqlite3* roh() const { return h_; }

 private:
  explicit Verbindung(sqlite3* h);
  sqlite3* h_;
  std::shared_ptr<Vorrat> vorrat_;
};

// Runs several statements as one unit: rolled back unless bestaetigen()
// succeeded. Savepoints nest, so callers need not know about each other.
class Einheit {
 public:
  static std::expected<Einheit, std::string> beginne(Verbindung& v);
  Einheit(Einheit&& o) noexcept : v_(std::exchange(o.v_, nullptr)) {}
  ~Einheit();
  std::expected<void, std::string> bestaetigen();

 private:
  explicit Einheit(Verbindung* v) : v_(v) {}
  Verbindung* v_;
};

}  // namespace db

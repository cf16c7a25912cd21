#include "db/db.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "db/oeffnen.hpp"
#include "platform/json_hilfe.hpp"
#include "platform/logbuch.hpp"
#include "platform/ordner.hpp"

namespace db {

std::expected<Verbindung, std::string> oeffnen(const std::expected<std::filesystem::path, std::string>& datenordner) {
  auto log = logbuch::modul("zelkor_core::db");
  if (!datenordner) return std::unexpected("App-Datenverzeichnis nicht ermittelbar: " + datenordner.error());
  if (auto r = ordner::anlegen_privat(*datenordner); !r) return std::unexpected(r.error());

  auto pfad = *datenordner / kDateiname;
  log->info("Datenbank: {}", pfad.string());

  // A new file is made private before SQLite sees it; the -wal and -shm files
  // inherit its mode. An existing path (even a directory) is left to SQLite,
  // whose error then names the cause.
  struct stat st {};
  if (::lstat(pfad.c_str(), &st) != 0 && errno == ENOENT) {
    int fd = ::open(pfad.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
  }

  auto v = Verbindung::oeffnen(pfad.string());
  if (!v) return std::unexpected(v.error());
  // Reads the file's head: a path SQLite cannot use fails here, before the
  // slow part.
  if (auto r = v->batch("PRAGMA schema_version"); !r) return std::unexpected(r.error());
  return v;
}

std::expected<void, std::string> einrichten(Verbindung& v) {
  if (auto r = v.batch("PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 200; PRAGMA foreign_keys = ON;"); !r)
    return std::unexpected(r.error());
  return schema::apply(v);
}

std::expected<Verbindung, std::string> open(const std::expected<std::filesystem::path, std::string>& datenordner) {
  auto v = oeffnen(datenordner);
  if (!v) return v;
  if (auto r = einrichten(*v); !r) return std::unexpected(r.error());
  return v;
}

void uebertragen(Verbindung& v) {
  auto log = logbuch::modul("zelkor_core::db");
  auto st = v.bereite("PRAGMA wal_checkpoint(TRUNCATE)");
  if (!st) {
    log->warn("Übertrag nicht möglich: {}", st.error());
    return;
  }
  auto r = st->schritt();
  if (!r) {
    log->warn("Übertrag nicht möglich: {}", r.error());
    return;
  }
  if (!*r) {
    log->warn("Übertrag nicht möglich: {}", "keine Antwort");
    return;
  }
  auto busy = st->ganzzahl(0), seiten = st->ganzzahl(1), geschrieben = st->ganzzahl(2);
  if (busy == 0)
    log->info("Datenbank übertragen: {} von {} Seiten in der Hauptdatei", geschrieben, seiten);
  else
    log->warn("Übertrag blockiert: {} von {} Seiten geschrieben", geschrieben, seiten);
}

void uebertragen_nebenbei(Verbindung& v) {
  if (auto r = v.batch("PRAGMA wal_checkpoint(PASSIVE);"); !r)
    logbuch::modul("zelkor_core::db")->warn("Übertrag nebenbei nicht möglich: {}", r.error());
}
}  // namespace db

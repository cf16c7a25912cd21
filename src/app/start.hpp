#pragma once
#include <chrono>
#include <expected>
#include <filesystem>
#include <string>

#include "db/db.hpp"

class App;

namespace anwendung {

// Opens the database, places AppState, records the start and starts the
// background tasks. An error ends the start; no task runs then.
std::expected<void, std::string> einrichten(App& app,
                                            const std::expected<std::filesystem::path, std::string>& datenordner);
// The same with the database file already opened (db::oeffnen).
std::expected<void, std::string> einrichten(App& app, db::Verbindung datei);

// Exit hook: writes the write-ahead log back into the main file and closes
// the database. Holds the lock afterwards so no task touches it again.
void beenden(App& app);

// Passive checkpoint every `intervall`, the first one after one interval;
// a cycle whose lock is poisoned is skipped.
void spawn_checkpoint_task(App& app, std::chrono::milliseconds intervall = std::chrono::seconds(120),
                           void (*schritt)(db::Verbindung&) = &db::uebertragen_nebenbei);

// The whole application: parses the command line, starts, serves, and
// returns the process exit code.
int run(int argc, char** argv);

}  // namespace anwendung

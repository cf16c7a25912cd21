#pragma once
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "db/sqlite.hpp"

namespace db {

inline constexpr const char* kDateiname = "zelkor-core.db";

// Opens (creating when missing) the database in the given data folder, sets
// its pragmas and applies the schema. The folder is created 0700 and a new
// database file 0600: it holds the user's trading history.
std::expected<Verbindung, std::string> open(const std::expected<std::filesystem::path, std::string>& datenordner);

namespace schema {
std::expected<void, std::string> apply(Verbindung& v);
bool has_column(Verbindung& v, std::string_view tabelle, std::string_view spalte);
// The credential store hands in its move of single-account exchange keys
// (returns how many keys moved); without it the step is skipped.
void setze_kontoschluessel_umzug(std::size_t (*umzug)());
}  // namespace schema

// Truncating checkpoint (exit, restart) and passive checkpoint (every two
// minutes). Both only log; the caller holds the lock of AppState.
void uebertragen(Verbindung& v);
void uebertragen_nebenbei(Verbindung& v);

// Activity log: one row with its category and the text of
// aktivitaet_text(). Failures are logged, never returned.
void log_aktivitaet(Verbindung& v, std::string_view kategorie, std::string_view code,
                    const nlohmann::ordered_json& parameter);
// "t:" followed by the compact JSON {"k":code,"p":parameter}.
std::string aktivitaet_text(std::string_view code, const nlohmann::ordered_json& parameter);

}  // namespace db

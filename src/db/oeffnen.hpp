#pragma once
#include <expected>
#include <filesystem>
#include <string>

#include "db/sqlite.hpp"

namespace db {

// db::open() in two steps, for a start that listens in between: the file
// (quick; a path that cannot be used fails here), then the pragmas and the
// schema (disk flushes on a new database).
std::expected<Verbindung, std::string> oeffnen(const std::expected<std::filesystem::path, std::string>& datenordner);
std::expected<void, std::string> einrichten(Verbindung& v);

}  // namespace db

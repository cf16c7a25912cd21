#pragma once
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace db {
class Verbindung;
}

// The journal's storage: every fill and funding payment of the bots'
// exchange accounts, kept for good in bot_handel and bot_finanzierung with
// the exchange's own number texts and the raw entry.
namespace bot_handel {

// --- Readers of exchange values (never fail) --------------------------------

// An amount as text: a JSON number in its shortest form, or a numeric text
// trimmed and otherwise unchanged. Not-a-number and infinite values are no
// amount: they would poison every sum they enter.
std::optional<std::string> betrag(const nlohmann::json& wert);
std::optional<std::string> betrag(const nlohmann::ordered_json& wert);
// A signed 64-bit whole number from a JSON integer or a text of digits with
// an optional sign; fractions, overflow and anything else give none.
std::optional<std::int64_t> ganzzahl(const nlohmann::json& wert);
std::optional<std::int64_t> ganzzahl(const nlohmann::ordered_json& wert);
// A stored amount text as a number; unreadable or not finite gives 0.
double zahl(std::string_view text);
// Whether fees in this currency count as dollars: empty, usdc, usdt or usd.
bool stablecoin(std::string_view waehrung);

// --- Storing one page ----------------------------------------------------------

struct Abgelegt {
  std::uint32_t neu = 0;
  std::uint32_t unlesbar = 0;
};

// A page of fills read into the columns of the journal, all texts in one
// buffer: the work on the JSON happens before the database lock is taken.
// Unreadable entries are logged and counted here.
struct GeleseneAusfuehrungen {
  struct Zeile {
    std::int64_t zeit = 0, oid = 0, tid = 0;
    // coin, side, direction, price, size, fee, fee currency, realised,
    // start position, hash, raw entry: offset and length in `text`
    std::pair<std::uint32_t, std::uint32_t> teil[11];
  };
  std::string text;
  std::vector<Zeile> zeilen;
  std::uint32_t unlesbar = 0;
  std::pair<std::uint32_t, std::uint32_t> anhaengen(std::string_view t);
};
GeleseneAusfuehrungen ausfuehrungen_lesen(const nlohmann::ordered_json& eintraege);

// One page of fills in one transaction: all of it or nothing. Unreadable
// entries are skipped, logged and counted; a known fill is never changed.
// The caller holds the database lock.
std::expected<Abgelegt, std::string> ausfuehrungen_ablegen(db::Verbindung& v, std::string_view konto,
                                                           std::string_view adresse,
                                                           const GeleseneAusfuehrungen& seite);
std::expected<Abgelegt, std::string> ausfuehrungen_ablegen(db::Verbindung& v, std::string_view konto,
                                                           std::string_view adresse,
                                                           const nlohmann::ordered_json& eintraege);
// One page of funding payments; entries that are not readable funding
// payments are skipped silently. Answers the number of new rows.
std::expected<std::uint32_t, std::string> finanzierungen_ablegen(db::Verbindung& v, std::string_view konto,
                                                                 std::string_view adresse,
                                                                 const nlohmann::ordered_json& eintraege);

enum class Tabelle { handel, finanzierung };

// Oldest / newest stored time of an account and address; none without rows.
std::expected<std::optional<std::int64_t>, std::string> erste_zeit(db::Verbindung& v, Tabelle t, std::string_view konto,
                                                                   std::string_view adresse);
std::expected<std::optional<std::int64_t>, std::string> letzte_zeit(db::Verbindung& v, Tabelle t,
                                                                    std::string_view konto, std::string_view adresse);

}  // namespace bot_handel

#pragma once
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "modules/journal/auswertung.hpp"

class App;
namespace db {
class Verbindung;
}

// The journal read back by calendar year: the year's fills, funding per
// day, sums per account and for the selection, and the closed-trade
// evaluation.
namespace bot_handel {

struct HandelZeile {
  std::int64_t zeit = 0;
  std::string konto, coin, seite, richtung, preis, menge, gebuehr, gebuehr_waehrung, gewinn, hash;
  std::int64_t oid = 0;
};

struct FinanzierungTag {
  std::string tag;  // local date, year-month-day
  std::string konto;
  std::string coin;
  double betrag = 0;
  std::uint32_t zahlungen = 0;
};

struct Summe {
  std::uint32_t trades = 0;  // closed trades
  double gewinn = 0;
  double gebuehren = 0;  // paid in a stablecoin
  double finanzierung = 0;
  double ergebnis = 0;
  std::uint32_t andere_waehrung = 0;  // fills with a fee in another currency
};

struct KontoZeile {
  std::string konto;
  std::string name;
  Summe summe;
};

struct HandelUebersicht {
  std::vector<std::int32_t> jahre;
  std::int32_t jahr = 0;
  std::vector<KontoZeile> konten;
  // The newest fills of the selection, at most kTradesHoechstens: the page
  // shows a thousand orders and never needs every fill of a busy year.
  std::vector<HandelZeile> trades;
  std::vector<FinanzierungTag> finanzierung;
  Summe summe;
  Auswertung auswertung;
  std::uint32_t trades_gesamt = 0;      // fills of the selection
  std::uint32_t auftraege_gesamt = 0;   // orders they form (as the page groups them)
  std::vector<std::string> waehrungen;  // fee currencies of the selection
};

inline constexpr std::size_t kTradesHoechstens = 5000;

void to_json(nlohmann::ordered_json& j, const HandelZeile& z);
void to_json(nlohmann::ordered_json& j, const FinanzierungTag& t);
void to_json(nlohmann::ordered_json& j, const Summe& s);
void to_json(nlohmann::ordered_json& j, const KontoZeile& k);
void to_json(nlohmann::ordered_json& j, const HandelUebersicht& u);

// The listing on reading connections (the first one's snapshot).
std::expected<HandelUebersicht, std::string> liste(std::span<db::Verbindung* const> verbindungen,
                                                   std::optional<std::int32_t> jahr,
                                                   const std::optional<std::string>& konto);

// How many connections a listing reads a big journal with: one per processor
// this thread may run on, at most four.
std::size_t leser();

// Drops the journal kept from the last listing (benchmarks measure the first).
void vergessen();

// Command body: on a connection of its own, so the application's database
// lock stays free while a big journal is evaluated.
std::expected<HandelUebersicht, std::string> bot_handel_liste(App& app, std::optional<std::int32_t> jahr,
                                                              std::optional<std::string> konto);

}  // namespace bot_handel

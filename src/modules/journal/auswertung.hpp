#pragma once
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "modules/journal/ortszeit.hpp"

namespace db {
class Verbindung;
}

// Closed trades rebuilt from the journal's fills: the walk follows each
// position (account, address, coin) from fill to fill and books realised
// profit and fees to the trade they belong to.
namespace bot_handel {

// One stored fill as the walk reads it.
struct Fuellung {
  std::int64_t zeit = 0;
  std::int64_t tid = 0;
  std::int64_t oid = 0;
  double start = 0;    // position before the fill; see hat_start
  double delta = 0;    // signed size: positive for the side "B"
  double gebuehr = 0;  // counted only when paid in a stablecoin
  double gewinn = 0;
  std::uint32_t schluessel = 0;  // index into Journal::schluessel
  std::uint32_t richtung = 0;    // index into Journal::richtungen
  std::uint32_t waehrung = 0;    // index into Journal::waehrungen
  std::int32_t tag = 0;          // local day, days since 1970-01-01
  std::int32_t jahr = 0;         // local year
  bool hat_start = false;
  bool stabil = true;  // fee paid in a stablecoin
};

// One funding payment.
struct Zahlung {
  std::uint32_t konto = 0;  // index into Journal::konten
  std::uint32_t coin = 0;   // index into Journal::coins
  std::int64_t zeit = 0;
  double betrag = 0;
  std::int32_t tag = 0;
  std::int32_t jahr = 0;
};

// A position's identity: account, address and coin, as indexes.
struct Schluessel {
  std::uint32_t konto = 0;
  std::string adresse;
  std::uint32_t coin = 0;
};

// What the evaluations read of the journal, in memory.
struct Journal {
  std::vector<std::string> konten;  // sorted
  std::vector<std::string> coins;
  std::vector<std::string> richtungen;     // in the order first seen
  std::vector<std::string> waehrungen;     // likewise
  std::vector<Schluessel> schluessel;      // sorted by account, address, coin
  std::vector<Fuellung> fuellungen;        // in reading order
  std::vector<std::uint32_t> reihenfolge;  // fills by key, time, trade id
  std::vector<Zahlung> zahlungen;          // in reading order
  std::optional<std::uint32_t> konto_index(const std::string& konto) const;
};

// Every fill and funding payment of one account, or of all. With several
// connections (the first one's snapshot counts) the fills are read in as
// many ranges at the same time.
std::expected<Journal, std::string> lies_journal(db::Verbindung& v, const std::optional<std::string>& konto);
// `zeitraum` limits the fills to [first, second) milliseconds; the funding
// payments are always read whole.
std::expected<Journal, std::string> lies_journal(
    std::span<db::Verbindung* const> verbindungen, const std::optional<std::string>& konto,
    std::optional<std::pair<std::int64_t, std::int64_t>> zeitraum = std::nullopt);

// A closed trade found by the walk.
struct Abschluss {
  std::uint32_t schluessel = 0;
  std::int64_t zeit = 0;
  std::int32_t jahr = 0;  // local year of the closing step
  double ergebnis = 0;    // unrounded
};
std::vector<Abschluss> abschluesse(const Journal& j);

struct TradeErgebnis {
  std::string konto;
  std::string coin;
  std::int64_t zeit = 0;
  double ergebnis = 0;  // rounded to 6 decimals
};
void to_json(nlohmann::ordered_json& j, const TradeErgebnis& t);

struct Auswertung {
  std::uint32_t trades = 0;
  std::uint32_t gewinner = 0;
  std::uint32_t verlierer = 0;
  double summe_gewinne = 0;
  double summe_verluste = 0;
  double groesster_gewinn = 0;
  double groesster_verlust = 0;
  std::vector<std::pair<std::int64_t, double>> verlauf;
  std::vector<std::pair<std::string, double>> je_tag;
  std::vector<TradeErgebnis> ergebnisse;
};
void to_json(nlohmann::ordered_json& j, const Auswertung& a);

// The statistics of one year (0: all) for one account index or all, from the
// journal and its closed trades.
Auswertung auswerten(const Journal& j, const std::vector<Abschluss>& abschluesse, int jahr,
                     std::optional<std::uint32_t> konto);

// The whole evaluation on a connection: reads, walks and counts.
std::expected<Auswertung, std::string> auswertung(db::Verbindung& v, int jahr, const std::optional<std::string>& konto);

// Multiplied by a million, rounded half away from zero, divided again.
double auf6(double x);

// A sum that does not depend on the order of its terms (beyond the last
// bits): Neumaier's compensated summation.
class Summierer {
 public:
  void operator+=(double x);
  double wert() const { return s_ + c_; }

 private:
  double s_ = 0, c_ = 0;
};

}  // namespace bot_handel

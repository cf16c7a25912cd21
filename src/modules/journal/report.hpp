#pragma once
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

class App;

// The closing report of a scan: the simulated trades the scan service
// replays, their metrics, what leverage would have done to an account, a
// comparison with a second trade list and the prop-firm verdicts.
namespace report {

// One simulated trade as the scan service sends it.
struct Trade {
  double rendite = 0;    // return as a fraction of the stake, without leverage
  double wert = 0;       // the result as an amount; only the profit factor uses it
  double exkursion = 0;  // largest adverse excursion, a positive fraction
  std::int64_t eingestiegen = 0;
  std::int64_t ausgestiegen = 0;
  std::string richtung;  // "Long" or "Short"
};

// A trade from a JSON object, or a list of the six values in that order.
std::expected<Trade, std::string> trade_aus(const nlohmann::json& j);

struct VergleichRoh {
  std::string source;
  std::vector<Trade> trades;
};

struct TradesAntwort {
  std::optional<std::string> source;    // "quelle"
  std::optional<std::string> currency;  // "waehrung"
  std::vector<Trade> trades;
  std::optional<VergleichRoh> vergleich;
};
// The three members of the "/trades" reply; the error describes the fault.
std::expected<TradesAntwort, std::string> antwort_aus(const nlohmann::json& j);

// The trades by entry time, then exit time: no figure may depend on the
// order in which the service listed them.
std::vector<Trade> nach_zeit(std::vector<Trade> trades);
// The same without a copy when the list is in that order already: the list
// itself, else `ablage` filled with the sorted trades.
std::span<const Trade> nach_zeit(std::span<const Trade> trades, std::vector<Trade>& ablage);

// --- Metrics (per cent, without leverage) ---------------------------------------

struct Kennzahlen {
  std::uint32_t trades = 0;
  std::uint32_t gewinner = 0;
  std::uint32_t verlierer = 0;
  double trefferquote = 0;
  double profit_factor = 0;  // infinite when there are winners and no losers
  double mittel_je_trade = 0;
  double avg_gewinn = 0;
  double avg_verlust = 0;
  double bester = 0;
  double schlechtester = 0;
  double schlechteste_exkursion = 0;
  double zweitschlechteste_exkursion = 0;
  double median_exkursion = 0;
  double max_hebel = 0;  // infinite when no trade ran against its position
  double equity_drawdown = 0;
  double schlechtester_tag = 0;
  std::uint32_t handelstage = 0;
  std::uint32_t long_ = 0;
  std::uint32_t short_ = 0;
  std::int64_t von_ms = 0;
  std::int64_t bis_ms = 0;
  double rendite_gesamt = 0;
};
void to_json(nlohmann::ordered_json& j, const Kennzahlen& k);

inline constexpr const char* kKeineTrades = "Keine Trades im gewählten Zeitraum.";
// Ordered by time first; the empty list is the one failure.
std::expected<Kennzahlen, std::string> rechne(std::span<const Trade> trades);

// --- Comparison of two lists ----------------------------------------------------

struct Randtrades {
  std::uint32_t anzahl = 0;
  std::int64_t von = 0;
  std::int64_t bis = 0;
  double zuwachs = 0;  // a fraction
};
struct Vergleich {
  std::string quelle;
  std::uint32_t trades = 0;
  double profit_factor = 0;
  double zuwachs = 0;  // a fraction; -1 when liquidated
  std::int64_t haupt_erster = 0, haupt_letzter = 0, erster = 0, letzter = 0;
  std::optional<Randtrades> nur_haupt_vorne, nur_vergleich_vorne, nur_haupt_hinten, nur_vergleich_hinten;
};
void to_json(nlohmann::ordered_json& j, const Vergleich& v);
// None when the lists agree or one is empty.
std::optional<Vergleich> vergleiche(std::span<const Trade> haupt, std::span<const Trade> vergleich,
                                    const std::string& quelle);

// --- Leverage outcomes, losing streak, months, distribution ---------------------

struct Hebelstufe {
  double hebel = 1;
  double endkapital = 0;
  double rendite = 0;
  double faktor = 0;
  bool liquidiert = false;
  std::optional<std::int64_t> liquidiert_am;
};
struct Rueckgang {
  double ohne_hebel = 0;
  double mit_hebel = 0;
  std::int64_t von_ms = 0;
  std::int64_t bis_ms = 0;
};
struct Verlustserie {
  std::uint32_t trades = 0;
  std::int64_t von_ms = 0;
  std::int64_t bis_ms = 0;
  double ohne_hebel = 0;
  double mit_hebel = 0;
};
struct Monat {
  std::string monat;
  double start = 0;
  double ende = 0;
  double rendite = 0;
  std::uint32_t trades = 0;
};
struct Fach {
  double von = 0;
  double bis = 0;
  std::uint32_t anzahl = 0;
};
void to_json(nlohmann::ordered_json& j, const Hebelstufe& h);
void to_json(nlohmann::ordered_json& j, const Rueckgang& r);
void to_json(nlohmann::ordered_json& j, const Verlustserie& v);
void to_json(nlohmann::ordered_json& j, const Monat& m);
void to_json(nlohmann::ordered_json& j, const Fach& f);

double empfohlener_hebel(double max_hebel);
std::uint32_t stufen(double max_hebel);
Hebelstufe ergebnis_bei(std::span<const Trade> trades, double hebel, double startkapital);
Rueckgang rueckgang(std::span<const Trade> trades, double hebel);
std::optional<Verlustserie> verlustserie(std::span<const Trade> trades, double hebel, double kosten);
std::vector<Monat> monate(std::span<const Trade> trades, double hebel, double kosten, double startkapital);
std::vector<Fach> verteilung(std::span<const Trade> trades);
// The even whole per-cent value at or below a return; a return written as
// an edge (0.58) lands on that edge, not below it.
std::int64_t fach_von(double rendite);

// --- Prop-firm verdicts --------------------------------------------------------

struct PropWerte {
  double schlechtester_tag = 0;  // per cent, positive
  double equity_drawdown = 0;    // per cent, positive
  std::uint32_t handelstage = 0;
  double hebel = 1;  // the leverage the two losses were taken at
};
// The losses an account at that leverage would have seen: the worst day
// scaled, the drawdown as walked at that leverage when known; at most 100 %.
PropWerte mit_hebel(double schlechtester_tag, double equity_drawdown, std::uint32_t handelstage, double hebel,
                    std::optional<double> drawdown_mit_hebel);

struct RegelUrteil {
  std::string regel;
  std::string einheit;
  double grenze = 0;
  double gemessen = 0;
  bool bestanden = false;
};
struct TarifUrteil {
  std::string name;
  std::string schluessel;
  std::string note;
  std::vector<RegelUrteil> regeln;
  bool bestanden = false;
};
struct FirmUrteil {
  std::string name;
  std::vector<TarifUrteil> tarife;
  bool irgendein_tarif = false;
};
void to_json(nlohmann::ordered_json& j, const RegelUrteil& r);
void to_json(nlohmann::ordered_json& j, const TarifUrteil& t);
void to_json(nlohmann::ordered_json& j, const FirmUrteil& f);

}  // namespace report

namespace propfirm {
struct RuleSet;
}

namespace report {

std::vector<FirmUrteil> pruefe(const propfirm::RuleSet& regeln, const PropWerte& werte);
// Loads the rule set afresh: the verdicts and the rule set's date.
std::expected<std::pair<std::vector<FirmUrteil>, std::string>, std::string> pruefe_prop_firmen_werte(
    App& app, const PropWerte& werte);

// --- The report ----------------------------------------------------------------

struct Bericht {
  std::string symbol;
  std::string timeframe;
  std::string waehrung;
  std::string quelle;
  std::optional<Vergleich> vergleich;
  std::string indikator = "Zelkor·Signal Auto";
  std::string strategie = "Zelkor·Scan Auto";
  std::string erstellt;
  Kennzahlen kennzahlen;
  std::vector<Fach> verteilung;
  std::vector<Monat> monate;
  std::vector<Hebelstufe> hebelstufen;
  double empfohlener_hebel = 1;
  double startkapital = 1000;
  Hebelstufe ohne_hebel;
  Hebelstufe mit_hebel;
  std::optional<Verlustserie> verlustserie;
  Rueckgang rueckgang;
  std::vector<FirmUrteil> prop_firmen;
  std::string prop_stand;
};
void to_json(nlohmann::ordered_json& j, const Bericht& b);

struct Fenster {
  std::optional<std::int64_t> von_ms;
  std::optional<std::int64_t> bis_ms;
};

// Everything after the service answered: window filter, metrics, leverage,
// verdicts. Fails only on an empty window or an unreadable rule set.
std::expected<Bericht, std::string> bericht_aus(App& app, const std::string& symbol, const std::string& timeframe,
                                                const TradesAntwort& antwort, const Fenster& fenster,
                                                std::optional<double> startkapital);

// The closing report of a scan's trades: the service replays the scan's
// parameter values over the window. `puffer` and `kerzen_datei` are accepted
// for the page's sake and not used.
asio::awaitable<std::expected<Bericht, std::string>> build_report(
    App& app, std::string symbol, std::string timeframe, std::optional<std::int64_t> von_ms,
    std::optional<std::int64_t> bis_ms, std::optional<double> puffer, std::optional<double> startkapital,
    std::optional<std::string> kerzen_datei, std::optional<std::map<std::string, double>> parameter);

// The UTC date "YYYY-MM-DD" of a time in milliseconds; before 1970 counts as 1970-01-01.
std::string heute_utc();

}  // namespace report

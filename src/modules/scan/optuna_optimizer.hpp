#pragma once
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "commands/argumente.hpp"
#include "modules/scan/engine.hpp"
#include "platform/fehler.hpp"

class App;

// Optimisation runs on the scan service, the symbol mapping every caller
// of the service and of Binance shares, candle loading, and the two status
// commands of the service.
namespace optuna_optimizer {

using ojson = nlohmann::ordered_json;

// --- Symbol mapping ---------------------------------------------------------

// Any symbol text a user typed ("binance:btcusdt.p", "GOLD", "eth") as the one
// Binance USD-margined perpetual symbol, or none. Applied to its own answer it
// gives the same answer.
std::optional<std::string> binance_symbol(std::string_view text);
inline constexpr const char* kKeinSymbol = "Kein gültiges Symbol angegeben.";

// --- Timeframes -------------------------------------------------------------

struct Zeitrahmen {
  std::string_view name;       // "30m"
  std::string_view minuten;    // "30"
  std::string_view naechster;  // the next higher timeframe, "1h"
  std::int64_t minuten_zahl;
};
inline constexpr Zeitrahmen kZeitrahmen[] = {{"30m", "30", "1h", 30}, {"1h", "60", "4h", 60}};
const Zeitrahmen* zeitrahmen(std::string_view name);
std::string unbekannter_zeitrahmen(std::string_view tf);  // "Unbekannter Zeitrahmen „{tf}“."

// --- Runs ---------------------------------------------------------------------

struct OptunaConfig {
  std::string symbol;
  std::vector<std::string> timeframes;
  double train_pct = 0.65;
  std::uint32_t trials = 500;
  std::uint32_t min_trades = 60;
  std::uint64_t seed = 42;
  std::optional<std::string> date_from;
  std::optional<std::string> date_to;
  std::optional<nlohmann::json> search_space;
  bool use_mtf = false;
  double min_win_rate = 50.0;
  std::uint32_t seed_count = 20;
  std::uint32_t candidates = 5;
};

std::expected<std::vector<std::string>, std::string> validate(const OptunaConfig& c);
// Days of history for the order: 365, or from `date_from` to now (30 … 2400).
std::int64_t tage(const std::optional<std::string>& date_from, std::int64_t jetzt_s);
// The body of "/start": {symbol, timeframes, days, train_pct, trials, …}.
ojson auftrag(const OptunaConfig& c, const std::vector<std::string>& timeframes, std::int64_t jetzt_s);
// seed_count (0 counts 1) × trials × timeframes, held at the largest u32.
std::uint32_t erwartete_summe(const OptunaConfig& c, std::size_t timeframes);

// Creates the job: stage "start" for place 0 or 1, else "wartet:{place − 1}".
void lauf_anlegen(const std::string& lauf, std::uint32_t erwartet, std::uint32_t platz, engine::Herkunft herkunft);

// Command bodies.
asio::awaitable<std::expected<std::string, std::string>> optuna_start_optimization(App& app, OptunaConfig config);
asio::awaitable<std::expected<engine::OptimizerProgress, fehler::Fehler>> optuna_wiederaufnehmen(App& app,
                                                                                                 std::string job_id);
std::expected<std::string, std::string> optuna_stop_optimization(std::string job_id);
std::expected<engine::OptimizerProgress, std::string> optuna_optimization_status(std::string job_id);
std::expected<ojson, std::string> optuna_optimization_results(std::string job_id);

// --- Status of the service ------------------------------------------------

asio::awaitable<ojson> optuna_engine_status(App& app);
asio::awaitable<std::expected<ojson, std::string>> scan_letzter();

// --- Candle loading -------------------------------------------------------

// "1970-01-01T00:00:00Z" for 0; days counted by floor division.
std::string iso_from_epoch(std::int64_t sekunden);

// One summary of "/kerzen" as the page receives it.
ojson loaded_candles(const ojson& element, const std::string& symbol, bool use_mtf, std::uint32_t tage);

asio::awaitable<std::expected<ojson, std::string>> load_candles_from_binance(App& app, std::string symbol,
                                                                             std::vector<std::string> timeframes,
                                                                             std::optional<std::uint32_t> days,
                                                                             std::optional<bool> use_mtf);

}  // namespace optuna_optimizer

namespace argumente {
template <>
struct Leser<optuna_optimizer::OptunaConfig> {
  static constexpr std::string_view typ = "OptunaConfig";
  static std::expected<optuna_optimizer::OptunaConfig, std::string> lies(const json& w);
};
}  // namespace argumente

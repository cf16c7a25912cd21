#pragma once
#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "platform/fehler.hpp"

class App;

// Everything the chart screen draws in one answer: Binance's closed candles
// of the period, and the strategy's trades over it from the scan service.
namespace chart_b {

using ojson = nlohmann::ordered_json;

// Open time in whole seconds, open, high, low, close.
using Kerze = std::array<double, 5>;

// The window of one request, in milliseconds since 1970.
struct Fenster {
  std::int64_t periode_ab;  // (now − days × 86,400) × 1,000
  std::int64_t kerze_ms;    // one candle length
  std::int64_t anfrage_ab;  // period start − 1,500 candle lengths
};
// `tage` limited to 30 … 1,100, 365 when absent; none for an unknown timeframe.
std::optional<Fenster> fenster(std::optional<std::uint32_t> tage, const std::string& timeframe, std::int64_t jetzt_s);

// One row of a klines page: none for a candle still forming (it closes
// after jetzt_ms) or a price that is not a finite number.
std::optional<Kerze> kerze(const nlohmann::json& zeile, std::int64_t kerze_ms, std::int64_t jetzt_ms);
// Where the next page starts, or none when this one was the last: fewer
// than 1,500 rows, or a page that does not move forward.
std::optional<std::int64_t> naechster_start(const nlohmann::json& seite, std::int64_t start, std::int64_t kerze_ms,
                                            std::int64_t jetzt_ms);

// Steps 7 to 10 of the answer, from the kept candles and the trade reply.
ojson zusammenstellen(const std::string& symbol, const std::string& timeframe, const std::vector<Kerze>& kerzen,
                      const ojson& trades_antwort, const Fenster& f);

asio::awaitable<std::expected<ojson, fehler::Fehler>> chart_b_daten(App& app, std::string symbol, std::string timeframe,
                                                                    std::map<std::string, double> parameter,
                                                                    std::optional<std::uint32_t> tage);

}  // namespace chart_b

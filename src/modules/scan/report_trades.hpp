#pragma once
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

// The trades of a strategy over a period, computed by the scan service:
// the closing report builds on them, the chart draws them.
namespace report {

// The reply of "/trades" unchanged, or a German error text. Maps the symbol
// (Binance perpetual), accepts only "1h" and "30m".
asio::awaitable<std::expected<nlohmann::ordered_json, std::string>> engine_trades_roh(
    std::string symbol, std::string timeframe, std::map<std::string, double> parameter,
    std::optional<std::int64_t> von_ms, std::optional<std::int64_t> bis_ms);

// The body of "/trades": symbol, timeframe, parameter (a number that is not
// finite as null), then von_ms and bis_ms when given.
nlohmann::ordered_json trades_body(const std::string& symbol, const std::string& timeframe,
                                   const std::map<std::string, double>& parameter, std::optional<std::int64_t> von_ms,
                                   std::optional<std::int64_t> bis_ms);

}  // namespace report

#include "modules/scan/report_trades.hpp"

#include <cmath>

#include "modules/scan/optuna_optimizer.hpp"
#include "modules/scan/scan_dienst.hpp"

namespace report {

nlohmann::ordered_json trades_body(const std::string& symbol, const std::string& timeframe,
                                   const std::map<std::string, double>& parameter, std::optional<std::int64_t> von_ms,
                                   std::optional<std::int64_t> bis_ms) {
  nlohmann::ordered_json body = nlohmann::ordered_json::object();
  body["symbol"] = symbol;
  body["timeframe"] = timeframe;
  auto& p = body["parameter"] = nlohmann::ordered_json::object();
  for (const auto& [name, wert] : parameter)
    p[name] = std::isfinite(wert) ? nlohmann::ordered_json(wert) : nlohmann::ordered_json(nullptr);
  if (von_ms) body["von_ms"] = *von_ms;
  if (bis_ms) body["bis_ms"] = *bis_ms;
  return body;
}

asio::awaitable<std::expected<nlohmann::ordered_json, std::string>> engine_trades_roh(
    std::string symbol, std::string timeframe, std::map<std::string, double> parameter,
    std::optional<std::int64_t> von_ms, std::optional<std::int64_t> bis_ms) {
  auto gemappt = optuna_optimizer::binance_symbol(symbol);
  if (!gemappt) co_return std::unexpected(std::string("Kein gültiges Symbol im Bericht."));
  if (timeframe != "1h" && timeframe != "30m")
    co_return std::unexpected("Zeitrahmen " + timeframe + " wird für den Bericht nicht unterstützt.");
  co_return co_await scan_dienst::anfrage("/trades", trades_body(*gemappt, timeframe, parameter, von_ms, bis_ms), 200);
}

}  // namespace report

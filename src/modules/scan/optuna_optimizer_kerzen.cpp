// Candle loading: the scan service loads Binance's candles for a run and
// answers a summary per timeframe.
#include <fmt/format.h>

#include <limits>

#include "db/db.hpp"
#include "kern/app.hpp"
#include "modules/scan/optuna_optimizer.hpp"
#include "modules/scan/scan_dienst.hpp"
#include "platform/kalender.hpp"
#include "platform/leerraum.hpp"

namespace optuna_optimizer {
namespace {

// A signed 64-bit whole number of a reply member; 0 for anything else.
std::int64_t sekunden(const ojson& e, std::string_view key) {
  auto it = e.find(key);
  if (it == e.end()) return 0;
  if (it->is_number_integer() && !it->is_number_unsigned()) return it->get<std::int64_t>();
  if (it->is_number_unsigned() && it->get<std::uint64_t>() <= std::numeric_limits<std::int64_t>::max())
    return static_cast<std::int64_t>(it->get<std::uint64_t>());
  return 0;
}

}  // namespace

std::string iso_from_epoch(std::int64_t s) { return kalender::iso_utc(s); }

ojson loaded_candles(const ojson& e, const std::string& symbol, bool use_mtf, std::uint32_t tage) {
  static const ojson leer = ojson::object();
  const ojson& el = e.is_object() ? e : leer;
  auto tf_it = el.find("timeframe");
  std::string tf = tf_it != el.end() && tf_it->is_string() ? tf_it->get<std::string>() : std::string();
  const Zeitrahmen* z = use_mtf ? zeitrahmen(tf) : nullptr;
  auto kerzen = scan_dienst::ganzzahl(el, "candles");
  std::int64_t erste = sekunden(el, "first_time"), letzte = sekunden(el, "last_time");
  double tage_da = (static_cast<double>(letzte) - static_cast<double>(erste)) / 86400.0;
  auto ende = el.find("end_of_history");

  ojson r = ojson::object();
  r["timeframe"] = tf;
  r["mtf"] = z ? std::string(z->naechster) : std::string("—");
  r["symbol"] = "BINANCE:" + symbol + ".P";
  r["candles"] = kerzen && *kerzen <= std::numeric_limits<std::uint32_t>::max() ? *kerzen : 0;
  r["days"] = tage_da;
  r["first_time"] = iso_from_epoch(erste);
  r["last_time"] = iso_from_epoch(letzte);
  r["end_of_history"] = ende != el.end() && ende->is_boolean() && ende->get<bool>();
  r["enough"] = tage_da >= static_cast<double>(tage);
  r["stored_at"] = "";
  return r;
}

asio::awaitable<std::expected<ojson, std::string>> load_candles_from_binance(App& app, std::string symbol,
                                                                             std::vector<std::string> timeframes,
                                                                             std::optional<std::uint32_t> days,
                                                                             std::optional<bool> use_mtf) {
  auto gemappt = binance_symbol(leerraum::trimmen(symbol));
  if (!gemappt) co_return std::unexpected(std::string(kKeinSymbol));
  std::uint32_t tage = days.value_or(365);
  ojson body = ojson::object();
  body["symbol"] = *gemappt;
  body["timeframes"] = timeframes;
  body["days"] = tage;
  auto r = co_await scan_dienst::anfrage("/kerzen", std::move(body), 120);
  if (!r) co_return std::unexpected(r.error());

  ojson liste = ojson::array();
  if (auto k = r->find("kerzen"); k != r->end() && k->is_array())
    for (const auto& e : *k) liste.push_back(loaded_candles(e, *gemappt, use_mtf.value_or(false), tage));

  auto eintrag = [&app, symbol = *gemappt, n = liste.size()] {
    if (auto db = app.zustand().db.sperren()) {
      ojson p = ojson::object();
      p["symbol"] = symbol;
      p["count"] = n;
      db::log_aktivitaet(**db, "analysis", "binance_candles", p);
    }
    return true;
  };
  co_await auf_blockierend(app, std::move(eintrag));
  co_return liste;
}

}  // namespace optuna_optimizer

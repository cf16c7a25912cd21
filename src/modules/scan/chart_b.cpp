#include "modules/scan/chart_b.hpp"

#include <fmt/format.h>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <limits>

#include "config/dienste.hpp"
#include "kern/app.hpp"
#include "modules/scan/optuna_optimizer.hpp"
#include "modules/scan/report_trades.hpp"
#include "platform/http_status.hpp"
#include "platform/json_hilfe.hpp"
#include "platform/testnaht.hpp"
#include "platform/tls_pin.hpp"
#include "platform/uhr.hpp"
#include "platform/utf8.hpp"

namespace chart_b {
namespace {

constexpr std::int64_t kVorlauf = 1500;       // candles before the period, for the strategy's signals
constexpr std::size_t kSeitenGroesse = 1500;  // Binance's largest page

asio::awaitable<void> warten(std::chrono::milliseconds d) {
  asio::steady_timer uhr(co_await asio::this_coro::executor);
  uhr.expires_after(testnaht::gerafft(d));
  co_await uhr.async_wait(asio::use_awaitable);
}

// A signed 64-bit whole number, 0 for anything else.
template <class J>
std::int64_t ganz(const J& w) {
  if (w.is_number_unsigned()) {
    auto u = w.template get<std::uint64_t>();
    return u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) ? static_cast<std::int64_t>(u) : 0;
  }
  if (w.is_number_integer()) return w.template get<std::int64_t>();
  return 0;
}
std::int64_t ganz(const ojson& objekt, std::string_view key) {
  if (!objekt.is_object()) return 0;
  auto it = objekt.find(key);
  return it == objekt.end() ? 0 : ganz(*it);
}

// A price: a number, or a decimal text; anything else is not a number.
double preis(const nlohmann::json& w) {
  if (w.is_number()) return w.get<double>();
  if (!w.is_string()) return std::nan("");
  const auto& s = w.get_ref<const std::string&>();
  const char* a = s.data();
  const char* e = s.data() + s.size();
  if (a != e && *a == '+') ++a;
  double d = 0;
  auto [ende, fehler] = std::from_chars(a, e, d);
  return fehler == std::errc() && ende == e && a != e ? d : std::nan("");
}

std::string nicht_gefuehrt(const std::string& symbol) {
  return symbol +
         " gibt es bei Binance nicht als Dauerkontrakt. Scan, Bericht und Chart rechnen mit den Kerzen von Binance; "
         "Märkte, die Binance nicht führt, lassen sich deshalb nicht scannen. Gold, Silber, Öl, QQQ, SPY und viele "
         "Aktien führt Binance (z. B. XAUUSDT, CLUSDT, AAPLUSDT).";
}

// One page: the rows, or the error that ends the command.
struct Seite {
  std::optional<nlohmann::json> zeilen;
  fehler::Fehler fehler;
  bool nochmal = false;  // worth another attempt
};

Seite seite_lesen(const std::expected<tls_pin::Antwort, fehler::Fehler>& r, const std::string& symbol) {
  // The transport's kind goes along: the page blames the connection by it.
  if (!r) return {std::nullopt, {r.error().art, "Binance nicht erreichbar: " + r.error().text}, true};
  if (r->status == 451 || r->status == 403)
    return {std::nullopt, "Binance verweigert den Zugang von diesem Standort aus.", false};
  if (r->status < 200 || r->status > 299) {
    std::string text = utf8::ersetzen(r->koerper);
    if (text.find("-1121") != std::string::npos) return {std::nullopt, nicht_gefuehrt(symbol), false};
    return {std::nullopt,
            fmt::format("Binance meldet {} für {}: {}", http_status::text(r->status), symbol, utf8::anfang(text, 160)),
            false};
  }
  auto j = nlohmann::json::parse(r->koerper, nullptr, false);
  if (j.is_discarded()) {
    std::string grund;
    try {
      j = nlohmann::json::parse(r->koerper);
    } catch (const std::exception& e) {
      grund = json_hilfe::ohne_vorsilbe(e.what());
    }
    return {std::nullopt, "Antwort von Binance unlesbar: " + grund, true};
  }
  if (!j.is_array() || !std::all_of(j.begin(), j.end(), [](const auto& z) { return z.is_array(); }))
    return {std::nullopt, "Antwort von Binance unlesbar: keine Liste von Kerzen", true};
  return {std::move(j), {}, false};
}

}  // namespace

std::optional<Fenster> fenster(std::optional<std::uint32_t> tage, const std::string& timeframe, std::int64_t jetzt) {
  const auto* tf = optuna_optimizer::zeitrahmen(timeframe);
  if (!tf) return std::nullopt;
  std::int64_t d = tage ? std::clamp<std::int64_t>(*tage, 30, 1100) : 365;
  std::int64_t kerze_ms = tf->minuten_zahl * 60'000;
  std::int64_t ab = (jetzt - d * 86'400) * 1000;
  return Fenster{ab, kerze_ms, ab - kVorlauf * kerze_ms};
}

std::optional<Kerze> kerze(const nlohmann::json& zeile, std::int64_t kerze_ms, std::int64_t jetzt_ms) {
  if (!zeile.is_array()) return std::nullopt;
  std::int64_t offen = zeile.empty() ? 0 : ganz(zeile[0]);
  if (offen > std::numeric_limits<std::int64_t>::max() - kerze_ms || offen + kerze_ms > jetzt_ms) return std::nullopt;
  Kerze k{static_cast<double>(offen / 1000), 0, 0, 0, 0};
  for (std::size_t i = 1; i <= 4; ++i) {
    k[i] = i < zeile.size() ? preis(zeile[i]) : std::nan("");
    if (!std::isfinite(k[i])) return std::nullopt;
  }
  return k;
}

std::optional<std::int64_t> naechster_start(const nlohmann::json& seite, std::int64_t start, std::int64_t kerze_ms,
                                            std::int64_t jetzt_ms) {
  if (!seite.is_array() || seite.size() < kSeitenGroesse) return std::nullopt;
  const auto& letzte = seite.back();
  std::int64_t offen = letzte.is_array() && !letzte.empty() ? ganz(letzte[0]) : 0;
  if (offen > std::numeric_limits<std::int64_t>::max() - kerze_ms) return std::nullopt;
  std::int64_t weiter = offen + kerze_ms;
  // A page that does not move forward would be asked for again and again.
  if (weiter <= start || weiter >= jetzt_ms) return std::nullopt;
  return weiter;
}

ojson zusammenstellen(const std::string& symbol, const std::string& timeframe, const std::vector<Kerze>& kerzen,
                      const ojson& antwort, const Fenster& f) {
  ojson r = ojson::object();
  r["symbol"] = symbol;
  r["timeframe"] = timeframe;
  auto& k = r["kerzen"] = ojson::array();
  double ab_s = static_cast<double>(f.periode_ab / 1000);
  for (const auto& c : kerzen)
    if (c[0] >= ab_s) k.push_back(c);
  auto& t = r["trades"] = ojson::array();
  if (antwort.is_object())
    if (auto it = antwort.find("trades"); it != antwort.end() && it->is_array())
      for (const auto& trade : *it)
        if (ganz(trade, "eingestiegen") >= f.periode_ab) t.push_back(trade);
  r["offen"] = nullptr;
  if (antwort.is_object())
    if (auto it = antwort.find("offen"); it != antwort.end()) r["offen"] = *it;
  r["anfang_der_historie"] =
      !kerzen.empty() && static_cast<std::int64_t>(kerzen.front()[0]) * 1000 > f.anfrage_ab + f.kerze_ms;
  return r;
}

asio::awaitable<std::expected<ojson, fehler::Fehler>> chart_b_daten(App& app, std::string symbol, std::string timeframe,
                                                                    std::map<std::string, double> parameter,
                                                                    std::optional<std::uint32_t> tage) {
  auto gemappt = optuna_optimizer::binance_symbol(symbol);
  if (!gemappt) co_return std::unexpected(std::string(optuna_optimizer::kKeinSymbol));
  auto f = fenster(tage, timeframe, uhr::jetzt_s());
  if (!f) co_return std::unexpected(optuna_optimizer::unbekannter_zeitrahmen(timeframe));
  auto client = tls_pin::standard(testnaht::gerafft_frist(std::chrono::seconds(30)));
  if (!client) co_return std::unexpected(client.error());

  std::vector<Kerze> kerzen;
  std::int64_t start = f->anfrage_ab;
  for (;;) {
    tls_pin::Anfrage a{"GET",
                       fmt::format("{}/fapi/v1/klines?symbol={}&interval={}&startTime={}&limit={}",
                                   dienste::binance_fapi(), *gemappt, timeframe, start, kSeitenGroesse),
                       {{"User-Agent", "zelkor-core"}},
                       std::nullopt};
    Seite s;
    for (int versuch = 1; versuch <= 3; ++versuch) {
      auto antwort = co_await client->senden(app.blockierend(), a);
      s = seite_lesen(antwort, *gemappt);
      if (s.zeilen || !s.nochmal) break;
      if (versuch < 3) co_await warten(std::chrono::milliseconds(800 * versuch));
    }
    if (!s.zeilen) co_return std::unexpected(s.fehler);
    std::int64_t jetzt_ms = uhr::jetzt_s() * 1000;
    for (const auto& zeile : *s.zeilen)
      if (auto k = kerze(zeile, f->kerze_ms, jetzt_ms)) kerzen.push_back(*k);
    auto weiter = naechster_start(*s.zeilen, start, f->kerze_ms, jetzt_ms);
    if (!weiter) break;
    start = *weiter;
    co_await warten(std::chrono::milliseconds(150));
  }
  if (kerzen.empty())
    co_return std::unexpected(*gemappt + " auf " + timeframe + ": Binance hat keine Kerzen geliefert.");

  auto trades =
      co_await report::engine_trades_roh(*gemappt, timeframe, std::move(parameter), f->periode_ab, std::nullopt);
  if (!trades) co_return std::unexpected(trades.error());
  co_return zusammenstellen(*gemappt, timeframe, kerzen, *trades, *f);
}

}  // namespace chart_b

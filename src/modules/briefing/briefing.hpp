#pragma once
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "modules/briefing/briefing_daten.hpp"
#include "platform/tls_pin.hpp"

class App;
struct AppState;

// The morning briefing: quotes, the coins of the user's bots, earnings, news,
// macro series and the futures key check, fetched together, summarised by the
// assistant and stored as one row of `briefings`.
namespace briefing {

using Ergebnis = std::expected<tls_pin::Antwort, fehler::Fehler>;

// --- Sources ---------------------------------------------------------------------
//
// Each source is its requests and the reader of their answers, so that the
// generation can send the requests of every source at once and still read
// each answer in its source's order.
template <class T>
struct Quelle {
  std::vector<tls_pin::Anfrage> anfragen;
  // Gets exactly one result per request, in order.
  std::function<Section<T>(const std::vector<Ergebnis>&)> lesen;
};

// 8 seconds per request, the briefing's user agent, the platform's trust.
std::expected<tls_pin::Client, std::string> client();
inline constexpr const char* kUserAgent = "Mozilla/5.0 (compatible; Zelkor-Core/0.2)";

Quelle<Quote> fetch_quotes(const std::vector<std::string>& symbole);
Quelle<EarningsItem> fetch_earnings(const std::optional<std::string>& key, const std::string& heute);
Quelle<NewsItem> fetch_news(const std::optional<std::string>& key);
Quelle<MacroItem> fetch_macro(const std::optional<std::string>& key);
Quelle<MacroItem> fetch_futures(const std::optional<std::string>& key);

// The quote of one chart answer, none without meta or a numeric price.
std::optional<Quote> quote_aus_chart(const std::string& symbol, const nlohmann::json& antwort);
// The quotes of the coins from a metaAndAssetCtxs answer; empty on any other form.
std::vector<Quote> bot_quotes_aus(const std::vector<std::string>& muenzen, const nlohmann::json& antwort);
// POST /info {"type":"metaAndAssetCtxs"}; never fails, empty on any fault.
asio::awaitable<std::vector<Quote>> fetch_bot_quotes(std::vector<std::string> muenzen);

// The coin of a bot's market symbol ("BINANCE:BTCUSDT.P" → "BTC"); none when
// nothing of letters and digits remains.
std::optional<std::string> muenze_aus(std::string_view symbol);
// The coins of the bots bound to an exchange account, sorted, each once;
// empty on any fault (blocking).
std::vector<std::string> bot_muenzen(AppState& zustand);

std::string encode_symbol(std::string_view symbol);
std::string label_of(std::string_view symbol);
// Halves away from zero, to that many decimals.
double runden(double wert, int stellen);
// (preis − vorher) / vorher in percent to two decimals; none for vorher 0.
std::optional<double> aenderung(double preis, double vorher);

// --- Text for the assistant --------------------------------------------------------

std::string as_text(const BriefingData& d);
std::string system_prompt(std::string_view sprache, std::string_view maerkte);
// "Englisch", "Deutsch", … of the first two characters of a language code.
std::string sprachname(std::string_view sprache);
// A number in its shortest decimal form that reads back the same, no exponent.
std::string kurz(double wert);

std::string today_iso(std::chrono::system_clock::time_point jetzt = std::chrono::system_clock::now());
std::string now_iso(std::chrono::system_clock::time_point jetzt = std::chrono::system_clock::now());

// --- Commands ------------------------------------------------------------------------

asio::awaitable<std::expected<BriefingResult, std::string>> generate_morning_briefing(
    App& app, std::optional<std::string> language);
std::expected<std::vector<BriefingResult>, std::string> get_briefings(AppState& zustand);

}  // namespace briefing

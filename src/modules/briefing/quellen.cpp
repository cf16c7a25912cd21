// The briefing's outside sources: their requests and the readers of their
// answers.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>

#include <fmt/format.h>

#include "config/dienste.hpp"
#include "kern/app_state.hpp"
#include "modules/briefing/briefing.hpp"
#include "modules/journal/hyperliquid.hpp"
#include "platform/ascii.hpp"
#include "platform/http_status.hpp"
#include "platform/json_hilfe.hpp"
#include "platform/leerraum.hpp"
#include "platform/testnaht.hpp"
#include "platform/weburl.hpp"

namespace briefing {
namespace {

using json = nlohmann::json;

constexpr auto kFrist = std::chrono::seconds(8);
constexpr std::size_t kHoechstensNews = 6;
constexpr std::size_t kHoechstensTermine = 12;

struct Reihe {
  const char* id;
  const char* label;
};
constexpr Reihe kReihen[] = {{"CPIAUCSL", "CPI (Index, USA)"}, {"DFF", "Fed Funds Rate"}};

std::string ohne_schraegstrich(std::string b) {
  while (!b.empty() && b.back() == '/') b.pop_back();
  return b;
}

tls_pin::Anfrage get(std::string url) { return {"GET", std::move(url), {{"User-Agent", kUserAgent}}, std::nullopt}; }

// A key never reaches a message: services and libraries may echo the address
// or the key itself.
std::string geschwaerzt(std::string text, const std::optional<std::string>& key) {
  if (!key || key->empty()) return text;
  for (const std::string& muster : {*key, weburl::prozent_kodiert(*key)}) {
    for (auto p = text.find(muster); p != std::string::npos; p = text.find(muster, p + 3))
      text.replace(p, muster.size(), "***");
  }
  return text;
}

std::expected<json, std::string> als_json(const Ergebnis& r) {
  if (!r) return std::unexpected(r.error());
  try {
    return json::parse(r->koerper);
  } catch (const json::exception& e) {
    return std::unexpected(json_hilfe::ohne_vorsilbe(e.what()));
  }
}

std::optional<std::string> text_von(const json& o, const char* name) {
  if (!o.is_object()) return std::nullopt;
  auto it = o.find(name);
  if (it == o.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::optional<double> zahl_von(const json& o, const char* name) {
  if (!o.is_object()) return std::nullopt;
  auto it = o.find(name);
  if (it == o.end() || !it->is_number()) return std::nullopt;
  return it->get<double>();
}

// A decimal number given as text ("64000.5"); none for anything else.
std::optional<double> dezimaltext(const json& o, const char* name) {
  auto t = text_von(o, name);
  if (!t || t->empty()) return std::nullopt;
  std::string_view s = *t;
  if (s.front() == '+') s.remove_prefix(1);
  double d = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), d);
  if (s.empty() || ec != std::errc() || p != s.data() + s.size() || !std::isfinite(d)) return std::nullopt;
  return d;
}

// The FMP sources share their reading: a key, one request, a list of items.
template <class T, class F>
Quelle<T> fmp_quelle(const std::optional<std::string>& key, std::string pfad_und_abfrage, std::size_t hoechstens,
                     F item) {
  if (!key) return {{}, [](const std::vector<Ergebnis>&) { return Section<T>::not_configured(); }};
  Quelle<T> q;
  q.anfragen.push_back(get(ohne_schraegstrich(dienste::fmp()) + pfad_und_abfrage + weburl::prozent_kodiert(*key)));
  q.lesen = [key, hoechstens, item](const std::vector<Ergebnis>& r) {
    auto j = als_json(r.at(0));
    if (!j) return Section<T>::error(geschwaerzt(j.error(), key));
    if (auto fehler = text_von(*j, "Error Message")) return Section<T>::error(geschwaerzt(*fehler, key));
    std::vector<T> items;
    if (j->is_array()) {
      for (const auto& e : *j) {
        if (items.size() >= hoechstens) break;
        if (auto i = item(e)) items.push_back(std::move(*i));
      }
    }
    return Section<T>::ok(std::move(items));
  };
  return q;
}

}  // namespace

std::expected<tls_pin::Client, std::string> client() { return tls_pin::standard(testnaht::gerafft_frist(kFrist)); }

// --- Quotes ---------------------------------------------------------------------------

std::string encode_symbol(std::string_view symbol) { return weburl::prozent_kodiert(symbol, "="); }

std::string label_of(std::string_view symbol) {
  static constexpr std::pair<std::string_view, std::string_view> kLabels[] = {
      {"SPY", "S&P 500 · SPY"},     {"QQQ", "Nasdaq 100 · QQQ"}, {"^DJI", "Dow Jones"},         {"^VIX", "VIX"},
      {"DX-Y.NYB", "Dollar-Index"}, {"EURUSD=X", "EUR/USD"},     {"GBPUSD=X", "GBP/USD"},       {"USDJPY=X", "USD/JPY"},
      {"USDCHF=X", "USD/CHF"},      {"BTC-USD", "BTC/USD"},      {"ETH-USD", "ETH/USD"},        {"GC=F", "Gold"},
      {"CL=F", "Öl (WTI)"},         {"ES=F", "ES · S&P-Future"}, {"NQ=F", "NQ · Nasdaq-Future"}};
  for (auto [s, l] : kLabels)
    if (s == symbol) return std::string(l);
  return std::string(symbol);
}

double runden(double wert, int stellen) {
  double f = std::pow(10.0, stellen);
  return std::round(wert * f) / f + 0.0;  // + 0.0: no negative zero
}

std::optional<double> aenderung(double preis, double vorher) {
  if (vorher == 0) return std::nullopt;
  return std::round((preis - vorher) / vorher * 10000.0) / 100.0 + 0.0;
}

std::optional<Quote> quote_aus_chart(const std::string& symbol, const json& antwort) {
  const json* meta = nullptr;
  if (antwort.is_object()) {
    auto ptr = json::json_pointer("/chart/result/0/meta");
    try {
      if (antwort.contains(ptr)) meta = &antwort.at(ptr);
    } catch (const json::exception&) {}
  }
  if (!meta || !meta->is_object()) return std::nullopt;
  auto preis = zahl_von(*meta, "regularMarketPrice");
  if (!preis) return std::nullopt;
  std::optional<double> vorher =
      meta->contains("chartPreviousClose") ? zahl_von(*meta, "chartPreviousClose") : zahl_von(*meta, "previousClose");
  Quote q{symbol, label_of(symbol), runden(*preis, 4), std::nullopt, text_von(*meta, "currency")};
  if (vorher) q.change_pct = aenderung(*preis, *vorher);
  return q;
}

Quelle<Quote> fetch_quotes(const std::vector<std::string>& symbole) {
  Quelle<Quote> q;
  const std::string basis = ohne_schraegstrich(dienste::yahoo_chart());
  for (const auto& s : symbole)
    q.anfragen.push_back(get(basis + "/v8/finance/chart/" + encode_symbol(s) + "?interval=1d&range=5d"));
  q.lesen = [symbole](const std::vector<Ergebnis>& r) {
    std::vector<Quote> quotes;
    std::optional<std::string> letzter;
    for (std::size_t i = 0; i < symbole.size(); ++i) {
      auto j = als_json(r.at(i));
      if (!j) {
        letzter = j.error();
        continue;
      }
      if (auto quote = quote_aus_chart(symbole[i], *j)) quotes.push_back(std::move(*quote));
    }
    if (!quotes.empty()) return Section<Quote>::ok(std::move(quotes));
    return Section<Quote>::error(letzter.value_or("keine Kursdaten erhalten"));
  };
  return q;
}

std::optional<std::string> muenze_aus(std::string_view symbol) {
  const std::string gross = ascii::gross(leerraum::trimmen(symbol));
  std::string_view t = gross;
  if (auto p = t.find(':'); p != std::string_view::npos) t.remove_prefix(p + 1);
  while (t.ends_with(".P")) t.remove_suffix(2);
  bool weg = false;
  for (std::string_view ende : {"USDT", "USDC", "PERP"}) {
    if (t.ends_with(ende)) {
      t.remove_suffix(ende.size());
      weg = true;
      break;
    }
  }
  if (!weg && t.ends_with("USD")) t.remove_suffix(3);
  if (t.empty() || !std::ranges::all_of(t, [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }))
    return std::nullopt;
  return std::string(t);
}

std::vector<std::string> bot_muenzen(AppState& zustand) {
  std::vector<std::string> symbole;
  {
    auto db = zustand.db.sperren();
    if (!db) return {};
    auto st = (*db)->bereite(
        "SELECT DISTINCT symbol FROM bot_instances WHERE account_id IS NOT NULL AND account_id != '' AND symbol IS "
        "NOT NULL");
    if (!st) return {};
    while (true) {
      auto zeile = st->schritt();
      if (!zeile) return {};
      if (!*zeile) break;
      if (st->art(0) == db::Anweisung::Art::text) symbole.push_back(st->text(0));
    }
  }
  std::set<std::string> muenzen;
  for (const auto& s : symbole)
    if (auto m = muenze_aus(s)) muenzen.insert(std::move(*m));
  return {muenzen.begin(), muenzen.end()};
}

std::vector<Quote> bot_quotes_aus(const std::vector<std::string>& muenzen, const json& antwort) {
  if (!antwort.is_array() || antwort.size() < 2 || !antwort[1].is_array() || !antwort[0].is_object()) return {};
  auto universum = antwort[0].find("universe");
  if (universum == antwort[0].end() || !universum->is_array()) return {};
  const json& kontexte = antwort[1];
  std::vector<Quote> quotes;
  for (const auto& coin : muenzen) {
    std::optional<std::size_t> platz;
    for (std::size_t i = 0; i < universum->size(); ++i) {
      if (text_von((*universum)[i], "name") == coin) {
        platz = i;
        break;
      }
    }
    if (!platz || *platz >= kontexte.size()) continue;
    auto preis = dezimaltext(kontexte[*platz], "markPx");
    if (!preis) continue;
    Quote q{coin + "-HL", coin + " · Hyperliquid", runden(*preis, 4), std::nullopt, std::string("USDC")};
    if (auto vorher = dezimaltext(kontexte[*platz], "prevDayPx")) q.change_pct = aenderung(*preis, *vorher);
    quotes.push_back(std::move(q));
  }
  return quotes;
}

asio::awaitable<std::vector<Quote>> fetch_bot_quotes(std::vector<std::string> muenzen) {
  if (muenzen.empty()) co_return std::vector<Quote>{};
  json frage = json::object();
  frage["type"] = "metaAndAssetCtxs";
  std::chrono::milliseconds frist = kFrist;
  auto antwort = co_await hyperliquid::ask_info(std::move(frage), frist);
  if (!antwort) co_return std::vector<Quote>{};
  co_return bot_quotes_aus(muenzen, *antwort);
}

// --- News, earnings, macro, futures --------------------------------------------------------

Quelle<NewsItem> fetch_news(const std::optional<std::string>& key) {
  return fmp_quelle<NewsItem>(key, "/api/v3/stock_news?limit=6&apikey=", kHoechstensNews,
                              [](const json& e) -> std::optional<NewsItem> {
                                auto titel = text_von(e, "title");
                                if (!titel) return std::nullopt;
                                return NewsItem{*titel, text_von(e, "site"), text_von(e, "publishedDate")};
                              });
}

Quelle<EarningsItem> fetch_earnings(const std::optional<std::string>& key, const std::string& heute) {
  const std::string tag = weburl::prozent_kodiert(heute);
  return fmp_quelle<EarningsItem>(key, "/api/v3/earning_calendar?from=" + tag + "&to=" + tag + "&apikey=",
                                  kHoechstensTermine, [](const json& e) -> std::optional<EarningsItem> {
                                    auto symbol = text_von(e, "symbol");
                                    if (!symbol) return std::nullopt;
                                    return EarningsItem{*symbol, text_von(e, "time"), zahl_von(e, "epsEstimated")};
                                  });
}

Quelle<MacroItem> fetch_macro(const std::optional<std::string>& key) {
  if (!key) return {{}, [](const std::vector<Ergebnis>&) { return Section<MacroItem>::not_configured(); }};
  Quelle<MacroItem> q;
  const std::string basis = ohne_schraegstrich(dienste::fred());
  for (const auto& r : kReihen)
    q.anfragen.push_back(
        get(fmt::format("{}/fred/series/observations?series_id={}&api_key={}&file_type=json&sort_order=desc&limit=1",
                        basis, r.id, weburl::prozent_kodiert(*key))));
  q.lesen = [key](const std::vector<Ergebnis>& r) {
    std::vector<MacroItem> items;
    std::optional<std::string> letzter;
    for (std::size_t i = 0; i < std::size(kReihen); ++i) {
      auto j = als_json(r.at(i));
      if (!j) {
        letzter = j.error();
        continue;
      }
      if (auto fehler = text_von(*j, "error_message")) {
        letzter = *fehler;
        continue;
      }
      const json* erste = nullptr;
      if (j->is_object()) {
        auto obs = j->find("observations");
        if (obs != j->end() && obs->is_array() && !obs->empty()) erste = &(*obs)[0];
      }
      if (!erste) continue;
      items.push_back({kReihen[i].id, kReihen[i].label, text_von(*erste, "value").value_or("—"),
                       text_von(*erste, "date").value_or("—")});
    }
    if (!items.empty()) return Section<MacroItem>::ok(std::move(items));
    return Section<MacroItem>::error(geschwaerzt(letzter.value_or("keine Makrodaten erhalten"), key));
  };
  return q;
}

Quelle<MacroItem> fetch_futures(const std::optional<std::string>& key) {
  if (!key) return {{}, [](const std::vector<Ergebnis>&) { return Section<MacroItem>::not_configured(); }};
  Quelle<MacroItem> q;
  auto a = get(ohne_schraegstrich(dienste::databento()) + "/v0/metadata.list_datasets");
  a.koepfe.emplace_back("Authorization", tls_pin::basis_anmeldung(*key, ""));
  q.anfragen.push_back(std::move(a));
  q.lesen = [key](const std::vector<Ergebnis>& r) {
    const Ergebnis& e = r.at(0);
    if (!e) return Section<MacroItem>::error(geschwaerzt(e.error(), key));
    if (e->status >= 200 && e->status <= 299) return Section<MacroItem>{"pending", "key_ok_data_pending", {}};
    return Section<MacroItem>::error("Databento antwortet mit " + http_status::text(e->status));
  };
  return q;
}

}  // namespace briefing

// Which bot the guide follows next, and the short texts that name a coin
// and a market.
#include <charconv>
#include <limits>

#include "config/settings.hpp"
#include "modules/assistent/claude_stand.hpp"
#include "platform/ascii.hpp"
#include "platform/leerraum.hpp"
#include "platform/utf8.hpp"

namespace claude_stand {
namespace {

using nlohmann::json;

// The trimmed text at a JSON pointer, when it is a string with something in it.
std::optional<std::string> text_bei(const json& j, const char* zeiger) {
  const json* w = &j;
  std::string_view rest(zeiger);
  while (!rest.empty()) {
    rest.remove_prefix(1);
    auto ende = rest.find('/');
    std::string teil(rest.substr(0, ende));
    if (!w->is_object()) return std::nullopt;
    auto it = w->find(teil);
    if (it == w->end()) return std::nullopt;
    w = &*it;
    rest = ende == std::string_view::npos ? std::string_view{} : rest.substr(ende);
  }
  if (!w->is_string()) return std::nullopt;
  std::string t(leerraum::trimmen(w->get_ref<const std::string&>()));
  if (t.empty()) return std::nullopt;
  return t;
}

std::optional<std::uint32_t> u32(std::string_view ziffern) {
  std::uint32_t n = 0;
  auto [p, ec] = std::from_chars(ziffern.data(), ziffern.data() + ziffern.size(), n);
  if (ec != std::errc() || p != ziffern.data() + ziffern.size()) return std::nullopt;
  return n;
}

// The report's timeframe in the bots' notation: minutes as a number, days
// and weeks as "1D" and "1W"; anything else as it came.
std::string timeframe_normal(const std::string& roh) {
  std::size_t i = 0;
  while (i < roh.size() && roh[i] >= '0' && roh[i] <= '9') ++i;
  if (i == 0) return roh;
  auto n = u32(std::string_view(roh).substr(0, i));
  if (!n) return roh;
  const std::string einheit = utf8::klein(leerraum::trimmen(std::string_view(roh).substr(i)));
  if (einheit.empty() || einheit == "m") return std::to_string(*n);
  if (einheit == "h") {
    // Hours that do not fit as minutes keep the raw text.
    if (*n > std::numeric_limits<std::uint32_t>::max() / 60) return roh;
    return std::to_string(*n * 60);
  }
  if (einheit == "d") return std::to_string(*n) + "D";
  if (einheit == "w") return std::to_string(*n) + "W";
  return roh;
}

bool gleich_ohne_ascii_gross(std::string_view a, std::string_view b) { return ascii::klein(a) == ascii::klein(b); }

bool passt(const BotLage& b, const std::pair<std::string, std::string>& r) {
  if (!b.signal_symbol || !gleich_ohne_ascii_gross(leerraum::trimmen(*b.signal_symbol), r.first)) return false;
  if (r.second.empty() || !b.signal_timeframe) return true;
  auto tf = leerraum::trimmen(*b.signal_timeframe);
  return tf.empty() || gleich_ohne_ascii_gross(tf, r.second);
}

std::optional<std::string> asset_von(const BotLage& b) {
  if (!b.signal_symbol) return std::nullopt;
  return asset_text(leerraum::trimmen(*b.signal_symbol), b.signal_timeframe.value_or(""));
}

}  // namespace

std::optional<std::string> konto_code(const KontoLage& k) {
  if (k.frei_fertig > 0) return std::nullopt;
  if (k.frei_ohne_datum > 0) return "datum";
  if (k.frei_unvollstaendig > 0) return "unvollstaendig";
  if (k.anzahl == 0) return "kein_konto";
  return "kein_freies";
}

std::optional<std::pair<std::string, std::string>> bericht_asset(db::Verbindung& v) {
  auto gespeichert = config::settings::gespeichert(v, "optuna_last_report");
  if (!gespeichert || !*gespeichert) return std::nullopt;
  json j = json::parse(**gespeichert, nullptr, false);
  if (j.is_discarded()) return std::nullopt;
  auto roh = text_bei(j, "/bericht/symbol");
  if (!roh) roh = text_bei(j, "/results/summary/asset");
  if (!roh) return std::nullopt;
  std::string tf =
      text_bei(j, "/bericht/timeframe").or_else([&] { return text_bei(j, "/results/summary/timeframe"); }).value_or("");

  std::string_view asset(*roh);
  if (auto doppelpunkt = asset.rfind(':'); doppelpunkt != std::string_view::npos) asset.remove_prefix(doppelpunkt + 1);
  while (asset.ends_with(".P")) asset.remove_suffix(2);
  return std::pair{utf8::gross(asset), timeframe_normal(tf)};
}

std::string asset_text(std::string_view coin, std::string_view timeframe) {
  auto t = leerraum::trimmen(timeframe);
  if (t.empty()) return std::string(coin);
  std::string markt(t);
  std::string_view ziffern = t;
  if (ziffern.starts_with('+')) ziffern.remove_prefix(1);
  if (!ziffern.empty() && ziffern.front() != '+' && ziffern.front() != '-') {
    if (auto n = u32(ziffern))
      markt = (*n == 0 || *n % 60 != 0) ? std::to_string(*n) + "m" : std::to_string(*n / 60) + "h";
  }
  return std::string(coin) + " · " + markt;
}

std::string coin_aus(std::string_view symbol) {
  auto s = leerraum::trimmen(symbol);
  if (auto doppelpunkt = s.find(':'); doppelpunkt != std::string_view::npos)
    s = leerraum::trimmen(s.substr(doppelpunkt + 1));
  while (s.ends_with(".P")) s.remove_suffix(2);
  while (s.ends_with(".p")) s.remove_suffix(2);
  if (!std::ranges::all_of(s, [](char c) { return static_cast<unsigned char>(c) < 0x80; })) return std::string(s);
  const std::string gross = ascii::gross(s);
  if (gross.size() >= 5 && (gross.ends_with("USDT") || gross.ends_with("USDC") || gross.ends_with("PERP")))
    s.remove_suffix(4);
  else if (gross.size() >= 4 && gross.ends_with("USD"))
    s.remove_suffix(3);
  return std::string(s);
}

NaechsterBot naechster_bot(const std::optional<std::pair<std::string, std::string>>& bericht,
                           const std::vector<BotLage>& bots, const KontoLage& konten) {
  const BotLage* letzter_offener = nullptr;
  for (const auto& b : bots)
    if (!b.fertig()) letzter_offener = &b;
  auto in_arbeit = [](const BotLage& u, std::optional<std::string> asset, std::string quelle) {
    NaechsterBot n;
    n.asset = std::move(asset);
    n.lage = "in_arbeit";
    n.quelle = std::move(quelle);
    n.strategie = n.bot = true;
    n.gestartet = u.gestartet;
    n.alarm = u.alarme;
    return n;
  };

  if (bericht) {
    const std::string r = asset_text(bericht->first, bericht->second);
    const BotLage* m = nullptr;
    for (const auto& b : bots)
      if (passt(b, *bericht)) m = &b;
    if (!m) {
      NaechsterBot n;
      n.asset = r;
      n.lage = bots.empty() ? "erster" : "weiterer";
      n.quelle = "bericht";
      n.konto_fehlt = konto_code(konten);
      n.strategie = true;
      return n;
    }
    if (!m->fertig()) return in_arbeit(*m, r, "bericht");
    if (letzter_offener) return in_arbeit(*letzter_offener, asset_von(*letzter_offener), "bot");
    NaechsterBot n;
    n.asset = r;
    n.lage = "fertig";
    n.quelle = "bot";
    n.strategie = n.bot = n.gestartet = n.alarm = true;
    return n;
  }
  if (letzter_offener) return in_arbeit(*letzter_offener, asset_von(*letzter_offener), "bot");
  if (bots.empty()) {
    NaechsterBot n;
    n.konto_fehlt = konto_code(konten);
    return n;
  }
  const BotLage& f = bots.back();
  NaechsterBot n;
  n.asset = asset_von(f);
  n.lage = "fertig";
  n.quelle = "bot";
  n.strategie = n.bot = true;
  n.gestartet = f.gestartet;
  n.alarm = f.alarme;
  return n;
}

}  // namespace claude_stand

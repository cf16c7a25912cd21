#include "modules/journal/hyperliquid.hpp"

#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "config/dienste.hpp"
#include "kern/app.hpp"
#include "modules/konten/credential_store.hpp"
#include "platform/blockierend.hpp"
#include "platform/json_hilfe.hpp"
#include "platform/leerraum.hpp"
#include "platform/testnaht.hpp"
#include "platform/tls_pin.hpp"

namespace hyperliquid {
namespace {

using json = nlohmann::json;

constexpr auto kZeitlimit = std::chrono::seconds(15);

// The first n characters of UTF-8 text (a character is a lead byte and its
// continuation bytes).
std::string erste_zeichen(std::string_view text, std::size_t n) {
  std::size_t i = 0, gezaehlt = 0;
  while (i < text.size()) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      if (gezaehlt == n) break;
      ++gezaehlt;
    }
    ++i;
  }
  return std::string(text.substr(0, i));
}

// Numbers as numbers or decimal text; anything else counts as 0.
std::optional<double> zahl_oder_nichts(const json& w) {
  if (w.is_number()) return w.get<double>();
  if (!w.is_string()) return std::nullopt;
  std::string_view s = w.get_ref<const std::string&>();
  s = leerraum::trimmen_ascii(s);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  double d = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), d);
  if (s.empty() || ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return d;
}

double zahl(const json& obj, const char* name) {
  if (!obj.is_object()) return 0;
  auto it = obj.find(name);
  if (it == obj.end()) return 0;
  return zahl_oder_nichts(*it).value_or(0);
}

std::string basis(bool testnet) {
  std::string b = testnet ? dienste::hl_testnet_api() : dienste::hl_api();
  while (!b.empty() && b.back() == '/') b.pop_back();
  return b;
}

// No answer keeps the client's kind; HTTP 429 is gebremst.
template <class J>
std::expected<J, fehler::Fehler> fragen(bool testnet, const J& body, std::chrono::milliseconds frist) {
  auto client = tls_pin::standard(testnaht::gerafft_frist(frist));
  if (!client) return std::unexpected(client.error());
  tls_pin::Anfrage a{
      "POST", basis(testnet) + "/info", {{"Content-Type", "application/json"}}, json_hilfe::kompakt(body)};
  auto r = client->senden(a);
  if (!r)
    return std::unexpected(fehler::Fehler(r.error().art, fmt::format("Hyperliquid nicht erreichbar: {}", r.error())));
  if (r->status < 200 || r->status > 299)
    return std::unexpected(
        fehler::Fehler(r->status == 429 ? fehler::Art::gebremst : fehler::Art::keine,
                       fmt::format("Hyperliquid antwortet mit {}: {}", r->status, erste_zeichen(r->koerper, 200))));
  try {
    return J::parse(r->koerper);
  } catch (const json::exception& e) {
    return std::unexpected(fmt::format("Antwort unlesbar: {}", json_hilfe::ohne_vorsilbe(e.what())));
  }
}

}  // namespace

asio::awaitable<std::expected<json, std::string>> ask_info_bei(bool testnet, json body) {
  auto arbeit = [testnet, body = std::move(body)] { return fragen(testnet, body, kZeitlimit); };
  co_return co_await auf_blockierend(std::move(arbeit));
}

asio::awaitable<std::expected<json, std::string>> ask_info(json body) {
  co_return co_await ask_info_bei(false, std::move(body));
}

asio::awaitable<std::expected<json, std::string>> ask_info(json body, std::chrono::milliseconds frist) {
  auto arbeit = [frist, body = std::move(body)] { return fragen(false, body, frist); };
  co_return co_await auf_blockierend(std::move(arbeit));
}

asio::awaitable<std::expected<nlohmann::ordered_json, fehler::Fehler>> ask_info_geordnet(nlohmann::ordered_json body) {
  auto arbeit = [body = std::move(body)] { return fragen(false, body, kZeitlimit); };
  co_return co_await auf_blockierend(std::move(arbeit));
}

json mit_boerse(json body, std::string_view markt) {
  if (!markt.empty()) body["dex"] = std::string(markt);
  return body;
}

std::optional<Muenze> muenze_aus_meta(const json& meta, std::string_view coin) {
  if (!meta.is_object()) return std::nullopt;
  auto liste = meta.find("universe");
  if (liste == meta.end() || !liste->is_array()) return std::nullopt;
  coin = leerraum::trimmen_ascii(coin);
  for (const auto& e : *liste) {
    if (!e.is_object()) continue;
    auto name = e.find("name");
    if (name == e.end() || !name->is_string() || name->get_ref<const std::string&>() != coin) continue;
    Muenze m;
    m.name = name->get<std::string>();
    // Only a whole JSON number counts; 40.0 or "40" say nothing.
    if (auto h = e.find("maxLeverage"); h != e.end() && h->is_number_unsigned())
      m.hoechster_hebel = static_cast<std::uint32_t>(h->get<std::uint64_t>());
    if (auto d = e.find("isDelisted"); d != e.end() && d->is_boolean()) m.delistet = d->get<bool>();
    auto iso = e.find("onlyIsolated");
    auto modus = e.find("marginMode");
    m.nur_isoliert = (iso != e.end() && iso->is_boolean() && iso->get<bool>()) ||
                     (modus != e.end() && modus->is_string() && (*modus == "noCross" || *modus == "strictIsolated"));
    return m;
  }
  return std::nullopt;
}

asio::awaitable<std::expected<std::optional<Muenze>, std::string>> muenze(std::string coin) {
  std::string_view c = leerraum::trimmen_ascii(coin);
  auto doppelpunkt = c.find(':');
  std::string markt(doppelpunkt == std::string_view::npos ? std::string_view{} : c.substr(0, doppelpunkt));
  // Named before the co_await: g++ 12 mishandles temporaries inside it.
  json body = mit_boerse(json{{"type", "meta"}}, markt);
  auto antwort = co_await ask_info(std::move(body));
  if (!antwort) co_return std::unexpected(antwort.error());
  auto liste = antwort->is_object() ? antwort->find("universe") : antwort->end();
  if (!antwort->is_object() || liste == antwort->end() || !liste->is_array())
    co_return std::unexpected(std::string("Liste der Münzen unlesbar"));
  co_return muenze_aus_meta(*antwort, c);
}

std::optional<Position> read_position(const json& eintrag) {
  if (!eintrag.is_object()) return std::nullopt;
  auto it = eintrag.find("position");
  if (it == eintrag.end()) return std::nullopt;
  const json& p = *it;
  double szi = zahl(p, "szi");
  if (std::fabs(szi) < 1e-9) return std::nullopt;
  Position pos;
  auto coin = p.is_object() ? p.find("coin") : p.end();
  pos.coin = p.is_object() && coin != p.end() && coin->is_string() ? coin->get<std::string>() : "?";
  pos.side = szi > 0 ? "Long" : "Short";
  pos.size = std::fabs(szi);
  pos.entry_px = zahl(p, "entryPx");
  pos.position_value = zahl(p, "positionValue");
  pos.mark_px = pos.position_value / pos.size;
  pos.unrealized_pnl = zahl(p, "unrealizedPnl");
  pos.leverage = p.is_object() && p.contains("leverage") ? zahl(p["leverage"], "value") : 0;
  pos.margin_used = zahl(p, "marginUsed");
  if (p.is_object())
    if (auto liq = p.find("liquidationPx"); liq != p.end()) pos.liquidation_px = zahl_oder_nichts(*liq);
  pos.roe_pct = zahl(p, "returnOnEquity") * 100;
  return pos;
}

std::vector<std::string> positionen_aus(const json& antwort) {
  std::vector<std::string> coins;
  if (!antwort.is_object()) return coins;
  auto liste = antwort.find("assetPositions");
  if (liste == antwort.end() || !liste->is_array()) return coins;
  for (const auto& e : *liste)
    if (auto p = read_position(e)) coins.push_back(std::move(p->coin));
  return coins;
}

asio::awaitable<std::expected<std::vector<std::string>, std::string>> offene_positionen(std::string adresse) {
  std::vector<std::string> coins;
  for (std::string_view markt : {"", "xyz"}) {
    json body = mit_boerse(json{{"type", "clearinghouseState"}, {"user", adresse}}, markt);
    auto antwort = co_await ask_info(std::move(body));
    if (!antwort) co_return std::unexpected(antwort.error());
    for (auto& c : positionen_aus(*antwort)) coins.push_back(std::move(c));
  }
  co_return coins;
}

bool konto_im_testnetz(App& app, const std::string& account_id) {
  auto db = app.zustand().db.sperren();
  if (!db) return false;
  return credential_store::ist_testnetz(**db, account_id);
}

std::string shorten(std::string_view adresse) {
  if (adresse.size() <= 11) return std::string(adresse);
  // Addresses are ASCII; for anything else cut at character boundaries.
  auto zeichen = [&] {
    std::vector<std::size_t> anfaenge;
    for (std::size_t i = 0; i < adresse.size(); ++i)
      if ((static_cast<unsigned char>(adresse[i]) & 0xC0) != 0x80) anfaenge.push_back(i);
    return anfaenge;
  }();
  if (zeichen.size() <= 10) return std::string(adresse);
  return std::string(adresse.substr(0, zeichen[6])) + "…" + std::string(adresse.substr(zeichen[zeichen.size() - 4]));
}

}  // namespace hyperliquid

#include "modules/journal/bot_handel.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <limits>

#include "db/sqlite.hpp"
#include "modules/journal/zahltext.hpp"
#include "platform/ascii.hpp"
#include "platform/json_hilfe.hpp"
#include "platform/leerraum.hpp"
#include "platform/logbuch.hpp"

namespace bot_handel {

namespace {

auto log() { return logbuch::modul("zelkor_core::bot_handel"); }

template <class J>
std::optional<std::string> betrag_aus(const J& w) {
  if (w.is_number_integer() || w.is_number_unsigned()) return w.dump();
  if (w.is_number_float()) {
    double d = w.template get<double>();
    if (!std::isfinite(d)) return std::nullopt;
    return zahltext::kurz(d);
  }
  if (!w.is_string()) return std::nullopt;
  auto t = leerraum::trimmen(w.template get_ref<const std::string&>());
  if (!zahltext::lies(t)) return std::nullopt;
  return std::string(t);
}

template <class J>
std::optional<std::int64_t> ganzzahl_aus(const J& w) {
  if (w.is_number_unsigned()) {
    auto u = w.template get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (w.is_number_integer()) return w.template get<std::int64_t>();
  if (!w.is_string()) return std::nullopt;
  auto t = leerraum::trimmen(w.template get_ref<const std::string&>());
  const bool plus = !t.empty() && t.front() == '+';
  if (plus) t.remove_prefix(1);
  if (t.empty() || (plus && t.front() == '-')) return std::nullopt;
  std::int64_t z = 0;
  auto [ende, fehler] = std::from_chars(t.data(), t.data() + t.size(), z);
  if (fehler != std::errc() || ende != t.data() + t.size()) return std::nullopt;
  return z;
}

// The member when present; a shared null otherwise.
template <class J>
const J& glied(const J& o, const char* name) {
  static const J nichts;
  if (!o.is_object()) return nichts;
  auto it = o.find(name);
  return it == o.end() ? nichts : *it;
}

template <class J>
std::optional<std::string_view> text_aus(const J& w) {
  if (!w.is_string()) return std::nullopt;
  return leerraum::trimmen(w.template get_ref<const std::string&>());
}

// The first 160 characters (not bytes) of a text.
std::string anfang(const std::string& text) {
  std::size_t i = 0, zeichen = 0;
  while (i < text.size() && zeichen < 160) {
    ++i;
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
    ++zeichen;
  }
  return text.substr(0, i);
}

constexpr const char* kFuellungEinfuegen =
    "INSERT OR IGNORE INTO bot_handel (konto, adresse, zeit, coin, seite, richtung, preis, menge, gebuehr, "
    "gebuehr_waehrung, gewinn, start_position, hash, oid, tid, roh) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16)";

constexpr const char* kFinanzierungEinfuegen =
    "INSERT OR IGNORE INTO bot_finanzierung (konto, adresse, zeit, coin, betrag, position, rate, hash, roh) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)";

// How a page is committed. It waits for the operating system, not for the
// disk: in WAL mode a crash of the program loses nothing, and what a power
// cut might take back the next fetch asks the exchange for again (it starts
// at the newest stored entry). And it leaves the checkpoint to the fetch,
// which runs it beside the application's connection without the lock
// (Lesezugang::nebenbei_uebertragen): a page is bigger than the automatic
// checkpoint's threshold, so every commit would copy the log into the
// database under the lock. Both settings return to what they were.
class Seitenschreiben {
 public:
  explicit Seitenschreiben(db::Verbindung& v) : v_(v) {
    sync_ = pragma("PRAGMA synchronous");
    uebertrag_ = pragma("PRAGMA wal_autocheckpoint");
    if (sync_ > 1) (void)v.batch("PRAGMA synchronous = NORMAL");
    if (uebertrag_ > 0) (void)v.batch("PRAGMA wal_autocheckpoint = 0");
  }
  ~Seitenschreiben() {
    if (sync_ > 1) (void)v_.batch(sync_ == 2 ? "PRAGMA synchronous = FULL" : "PRAGMA synchronous = EXTRA");
    // A number SQLite itself gave: no outside text reaches this statement.
    if (uebertrag_ > 0) (void)v_.batch(fmt::format("PRAGMA wal_autocheckpoint = {}", uebertrag_).c_str());
  }

 private:
  std::int64_t pragma(const char* sql) {
    auto st = v_.bereite_gemerkt(sql);
    return st && st->schritt().value_or(false) ? st->ganzzahl(0) : 0;
  }
  db::Verbindung& v_;
  std::int64_t sync_ = 0, uebertrag_ = 0;
};

// The members of a fill the journal reads, found in one pass over the entry.
enum Glied {
  kTime,
  kCoin,
  kPx,
  kSz,
  kTid,
  kFee,
  kFeeToken,
  kClosedPnl,
  kStartPosition,
  kSide,
  kDir,
  kHash,
  kOid,
  kGlieder
};
constexpr std::string_view kGliedNamen[kGlieder] = {
    "time", "coin", "px", "sz", "tid", "fee", "feeToken", "closedPnl", "startPosition", "side", "dir", "hash", "oid"};

template <class J>
void glieder(const J& e, const J* (&g)[kGlieder]) {
  static const J nichts;
  for (auto& x : g) x = &nichts;
  if (!e.is_object()) return;
  for (auto it = e.begin(); it != e.end(); ++it) {
    const std::string& k = it.key();
    for (int i = 0; i < kGlieder; ++i)
      if (k == kGliedNamen[i]) {
        g[i] = &it.value();
        break;
      }
  }
}

GeleseneAusfuehrungen lesen(const nlohmann::ordered_json& eintraege) {
  GeleseneAusfuehrungen r;
  json_hilfe::KompaktSchreiber<nlohmann::ordered_json> kompakt;
  const nlohmann::ordered_json* g[kGlieder];
  for (const auto& e : eintraege) {
    const std::string& roh = kompakt(e);
    glieder(e, g);
    auto zeit = ganzzahl_aus(*g[kTime]);
    auto coin = text_aus(*g[kCoin]);
    auto preis = betrag_aus(*g[kPx]);
    auto menge = betrag_aus(*g[kSz]);
    auto tid = ganzzahl_aus(*g[kTid]);
    if (!zeit || !coin || coin->empty() || !preis || !menge || !tid) {
      log()->warn("Ausführung von Hyperliquid unlesbar: {}", anfang(roh));
      ++r.unlesbar;
      continue;
    }
    auto waehrung = text_aus(*g[kFeeToken]).value_or("");
    GeleseneAusfuehrungen::Zeile z{*zeit, ganzzahl_aus(*g[kOid]).value_or(0), *tid, {}};
    std::size_t i = 0;
    for (std::string_view t : {*coin, text_aus(*g[kSide]).value_or(""), text_aus(*g[kDir]).value_or(""),
                               std::string_view(*preis), std::string_view(*menge)}) {
      z.teil[i++] = r.anhaengen(t);
    }
    z.teil[i++] = r.anhaengen(betrag_aus(*g[kFee]).value_or("0"));
    z.teil[i++] = r.anhaengen(waehrung.empty() ? std::string_view("USDC") : waehrung);
    z.teil[i++] = r.anhaengen(betrag_aus(*g[kClosedPnl]).value_or("0"));
    z.teil[i++] = r.anhaengen(betrag_aus(*g[kStartPosition]).value_or(""));
    z.teil[i++] = r.anhaengen(text_aus(*g[kHash]).value_or(""));
    z.teil[i++] = r.anhaengen(roh);
    r.zeilen.push_back(z);
  }
  return r;
}

std::expected<std::uint32_t, std::string> finanzierungen(db::Verbindung& v, std::string_view konto,
                                                         std::string_view adresse,
                                                         const nlohmann::ordered_json& eintraege) {
  Seitenschreiben schreiben(v);
  auto einheit = db::Einheit::beginne(v);
  if (!einheit) return std::unexpected(einheit.error());
  auto st = v.bereite_gemerkt(kFinanzierungEinfuegen);
  if (!st) return std::unexpected(st.error());

  std::uint32_t neu = 0;
  json_hilfe::KompaktSchreiber<nlohmann::ordered_json> kompakt;
  for (const auto& e : eintraege) {
    const auto& delta = glied(e, "delta");
    auto typ = glied(delta, "type");
    if (!typ.is_string() || typ.get_ref<const std::string&>() != "funding") continue;
    auto zeit = ganzzahl_aus(glied(e, "time"));
    auto coin = text_aus(glied(delta, "coin"));
    auto betrag = betrag_aus(glied(delta, "usdc"));
    if (!zeit || !coin || coin->empty() || !betrag) continue;
    const std::string& roh = kompakt(e);
    auto position = betrag_aus(glied(delta, "szi")).value_or("");
    auto rate = betrag_aus(glied(delta, "fundingRate")).value_or("");
    st->binde_ohne_kopie(1, konto)
        .binde_ohne_kopie(2, adresse)
        .binde(3, *zeit)
        .binde_ohne_kopie(4, *coin)
        .binde_ohne_kopie(5, *betrag)
        .binde_ohne_kopie(6, position)
        .binde_ohne_kopie(7, rate)
        .binde_ohne_kopie(8, text_aus(glied(e, "hash")).value_or(""))
        .binde_ohne_kopie(9, roh);
    if (auto r = st->ausfuehren(); !r) return std::unexpected(r.error());
    neu += static_cast<std::uint32_t>(v.geaendert());
    st->zuruecksetzen();
  }
  if (auto r = einheit->bestaetigen(); !r) return std::unexpected(r.error());
  return neu;
}

std::expected<std::optional<std::int64_t>, std::string> zeit_grenze(db::Verbindung& v, const char* sql,
                                                                    std::string_view konto, std::string_view adresse) {
  auto st = v.bereite_gemerkt(sql);
  if (!st) return std::unexpected(st.error());
  st->binde(1, konto).binde(2, adresse);
  auto r = st->schritt();
  if (!r) return std::unexpected(r.error());
  if (!*r || st->ist_null(0)) return std::optional<std::int64_t>();
  return std::optional<std::int64_t>(st->ganzzahl(0));
}

}  // namespace

std::optional<std::string> betrag(const nlohmann::json& w) { return betrag_aus(w); }
std::optional<std::string> betrag(const nlohmann::ordered_json& w) { return betrag_aus(w); }
std::optional<std::int64_t> ganzzahl(const nlohmann::json& w) { return ganzzahl_aus(w); }
std::optional<std::int64_t> ganzzahl(const nlohmann::ordered_json& w) { return ganzzahl_aus(w); }

namespace {
// Stored amounts are trimmed already: skip the Unicode trim when both ends
// are plain ASCII characters.
std::string_view getrimmt(std::string_view t) {
  auto schlicht = [](char c) { return c > ' ' && static_cast<unsigned char>(c) < 0x80; };
  if (!t.empty() && schlicht(t.front()) && schlicht(t.back())) return t;
  return leerraum::trimmen(t);
}
}  // namespace

double zahl(std::string_view text) { return zahltext::lies(getrimmt(text)).value_or(0.0); }

bool stablecoin(std::string_view waehrung) {
  const auto t = leerraum::trimmen(waehrung);
  auto gleich = [&](std::string_view w) {
    return t.size() == w.size() &&
           std::equal(t.begin(), t.end(), w.begin(), [](char a, char b) { return ascii::klein(a) == b; });
  };
  return t.empty() || gleich("usdc") || gleich("usdt") || gleich("usd");
}

std::pair<std::uint32_t, std::uint32_t> GeleseneAusfuehrungen::anhaengen(std::string_view t) {
  const auto anfang = static_cast<std::uint32_t>(text.size());
  text.append(t);
  return {anfang, static_cast<std::uint32_t>(t.size())};
}

GeleseneAusfuehrungen ausfuehrungen_lesen(const nlohmann::ordered_json& eintraege) { return lesen(eintraege); }

std::expected<Abgelegt, std::string> ausfuehrungen_ablegen(db::Verbindung& v, std::string_view konto,
                                                           std::string_view adresse,
                                                           const GeleseneAusfuehrungen& seite) {
  Seitenschreiben schreiben(v);
  auto einheit = db::Einheit::beginne(v);
  if (!einheit) return std::unexpected(einheit.error());
  auto st = v.bereite_gemerkt(kFuellungEinfuegen);
  if (!st) return std::unexpected(st.error());
  Abgelegt ergebnis{0, seite.unlesbar};
  auto teil = [&](const GeleseneAusfuehrungen::Zeile& z, int i) {
    return std::string_view(seite.text).substr(z.teil[i].first, z.teil[i].second);
  };
  for (const auto& z : seite.zeilen) {
    st->binde_ohne_kopie(1, konto).binde_ohne_kopie(2, adresse).binde(3, z.zeit);
    // coin, side, direction, price, size, fee, fee currency, realised, start, hash
    for (int i = 0; i < 10; ++i) st->binde_ohne_kopie(4 + i, teil(z, i));
    st->binde(14, z.oid).binde(15, z.tid).binde_ohne_kopie(16, teil(z, 10));
    if (auto r = st->ausfuehren(); !r) return std::unexpected(r.error());
    ergebnis.neu += static_cast<std::uint32_t>(v.geaendert());
    st->zuruecksetzen();
  }
  if (auto r = einheit->bestaetigen(); !r) return std::unexpected(r.error());
  return ergebnis;
}

std::expected<Abgelegt, std::string> ausfuehrungen_ablegen(db::Verbindung& v, std::string_view konto,
                                                           std::string_view adresse,
                                                           const nlohmann::ordered_json& eintraege) {
  return ausfuehrungen_ablegen(v, konto, adresse, lesen(eintraege));
}
std::expected<std::uint32_t, std::string> finanzierungen_ablegen(db::Verbindung& v, std::string_view konto,
                                                                 std::string_view adresse,
                                                                 const nlohmann::ordered_json& eintraege) {
  return finanzierungen(v, konto, adresse, eintraege);
}

std::expected<std::optional<std::int64_t>, std::string> erste_zeit(db::Verbindung& v, Tabelle t, std::string_view konto,
                                                                   std::string_view adresse) {
  return zeit_grenze(v,
                     t == Tabelle::handel ? "SELECT MIN(zeit) FROM bot_handel WHERE konto = ?1 AND adresse = ?2"
                                          : "SELECT MIN(zeit) FROM bot_finanzierung WHERE konto = ?1 AND adresse = ?2",
                     konto, adresse);
}

std::expected<std::optional<std::int64_t>, std::string> letzte_zeit(db::Verbindung& v, Tabelle t,
                                                                    std::string_view konto, std::string_view adresse) {
  return zeit_grenze(v,
                     t == Tabelle::handel ? "SELECT MAX(zeit) FROM bot_handel WHERE konto = ?1 AND adresse = ?2"
                                          : "SELECT MAX(zeit) FROM bot_finanzierung WHERE konto = ?1 AND adresse = ?2",
                     konto, adresse);
}

}  // namespace bot_handel

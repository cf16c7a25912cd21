#include "modules/journal/liste.hpp"

#include <algorithm>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <span>
#include <tuple>

#include "db/sqlite.hpp"
#include "kern/app.hpp"
#include "modules/journal/abholen.hpp"
#include "modules/journal/lesezugang.hpp"
#include "modules/journal/ortszeit.hpp"
#include "platform/kerne.hpp"
#include "platform/leerraum.hpp"
#include "platform/uhr.hpp"
#include "platform/utf8.hpp"

namespace bot_handel {

namespace {

using ojson = nlohmann::ordered_json;

struct Summen {
  Summierer gewinn, gebuehren, finanzierung;
  std::uint32_t andere = 0;
  Summe fertig(std::uint32_t trades) const {
    Summe s;
    s.trades = trades;
    s.gewinn = gewinn.wert();
    s.gebuehren = gebuehren.wert();
    s.finanzierung = finanzierung.wert();
    s.ergebnis = s.gewinn - s.gebuehren + s.finanzierung;
    s.andere_waehrung = andere;
    return s;
  }
};

// The newest fills of the year and selection, newest first.
std::expected<std::vector<HandelZeile>, std::string> neueste(db::Verbindung& v, std::int32_t jahr,
                                                             const std::optional<std::string>& konto) {
  auto [von, bis] = jahr == 0 ? std::pair<std::int64_t, std::int64_t>{0, 0} : ortszeit::jahresgrenzen(jahr);
  // A year's range is written out: behind "?1 = 0 OR" the time index is
  // walked from the newest fill of all, through every later year.
  auto st = v.bereite(
      jahr == 0
          ? "SELECT zeit, konto, coin, seite, richtung, preis, menge, gebuehr, gebuehr_waehrung, gewinn, hash, oid "
            "FROM bot_handel WHERE ?1 = 0 AND (?4 IS NULL OR konto = ?4) "
            "ORDER BY zeit DESC, tid DESC LIMIT ?5"
          : "SELECT zeit, konto, coin, seite, richtung, preis, menge, gebuehr, gebuehr_waehrung, gewinn, hash, oid "
            "FROM bot_handel WHERE ?1 <> 0 AND zeit >= ?2 AND zeit < ?3 AND (?4 IS NULL OR konto = ?4) "
            "ORDER BY zeit DESC, tid DESC LIMIT ?5");
  if (!st) return std::unexpected(st.error());
  st->binde(1, static_cast<std::int64_t>(jahr)).binde(2, von).binde(3, bis);
  if (konto)
    st->binde(4, *konto);
  else
    st->binde_null(4);
  st->binde(5, static_cast<std::int64_t>(kTradesHoechstens));
  std::vector<HandelZeile> r;
  for (;;) {
    auto s = st->schritt();
    if (!s) return std::unexpected(s.error());
    if (!*s) break;
    r.push_back({st->ganzzahl(0), st->text(1), st->text(2), st->text(3), st->text(4), st->text(5), st->text(6),
                 st->text(7), st->text(8), st->text(9), st->text(10), st->ganzzahl(11)});
  }
  return r;
}

// The journal as last read, with its closed trades. Rows are only ever
// added, with rising row numbers: the same highest row numbers mean the same
// journal. Switching the year or the account, or opening the screen again
// after a fetch that found nothing, then costs no second read.
struct Gelesen {
  std::string datei;
  std::int64_t handel = 0, finanzierung = 0;
  long versatz = 0;  // the zone's offset now: days and years depend on it
  // The fills' time range read; nothing: every fill.
  std::optional<std::pair<std::int64_t, std::int64_t>> zeitraum;
  Journal journal;
  std::vector<Abschluss> abschluesse;
};
std::mutex vorrat_sperre;
std::shared_ptr<const Gelesen> vorrat;

long zonenversatz() {
  std::time_t t = static_cast<std::time_t>(uhr::jetzt_s());
  std::tm tm{};
  ::localtime_r(&t, &tm);
  return tm.tm_gmtoff;
}

std::expected<std::int64_t, std::string> hoechste(db::Verbindung& v, const char* sql) {
  auto st = v.bereite(sql);
  if (!st) return std::unexpected(st.error());
  auto r = st->schritt();
  if (!r) return std::unexpected(r.error());
  return *r ? st->ganzzahl(0) : 0;
}

std::expected<bool, std::string> reicht(db::Verbindung& v, const Journal& j, std::int64_t ab, std::int64_t von);

// The journal of the first connection's snapshot, read anew only when it
// changed or when what was read does not cover `zeitraum` (nothing: all).
std::expected<std::shared_ptr<const Gelesen>, std::string> gelesenes_journal(
    std::span<db::Verbindung* const> verbindungen, std::optional<std::pair<std::int64_t, std::int64_t>> zeitraum,
    std::int64_t von_des_jahres) {
  db::Verbindung& v = *verbindungen.front();
  auto h = hoechste(v, "SELECT MAX(rowid) FROM bot_handel");
  if (!h) return std::unexpected(h.error());
  auto f = hoechste(v, "SELECT MAX(rowid) FROM bot_finanzierung");
  if (!f) return std::unexpected(f.error());
  const std::string datei = v.dateiname();
  const long versatz = zonenversatz();
  {
    std::lock_guard g(vorrat_sperre);
    // What was read from the first fill on serves every earlier end; a
    // range chosen for one year serves only that year.
    const bool deckt = !vorrat || !vorrat->zeitraum ||
                       (zeitraum && ((vorrat->zeitraum->first == 0 && vorrat->zeitraum->second >= zeitraum->second) ||
                                     *vorrat->zeitraum == *zeitraum));
    if (vorrat && deckt && vorrat->datei == datei && vorrat->handel == *h && vorrat->finanzierung == *f &&
        vorrat->versatz == versatz)
      return vorrat;
  }
  auto j = lies_journal(verbindungen, std::nullopt, zeitraum);
  if (!j) return std::unexpected(j.error());
  if (zeitraum) {
    auto genug = reicht(v, *j, zeitraum->first, von_des_jahres);
    if (!genug) return std::unexpected(genug.error());
    if (!*genug) {
      zeitraum = std::pair<std::int64_t, std::int64_t>{0, zeitraum->second};
      j = lies_journal(verbindungen, std::nullopt, zeitraum);
      if (!j) return std::unexpected(j.error());
    }
  }
  auto neu = std::make_shared<Gelesen>();
  neu->zeitraum = zeitraum;
  neu->datei = datei;
  neu->handel = *h;
  neu->finanzierung = *f;
  neu->versatz = versatz;
  neu->abschluesse = abschluesse(*j);
  neu->journal = std::move(*j);
  std::lock_guard g(vorrat_sperre);
  vorrat = neu;
  return std::shared_ptr<const Gelesen>(std::move(neu));
}

// Where a year's fills are read from. The walk of a key (account, address,
// coin) starts afresh at a fill that is alone in its millisecond and opened
// from a flat position; scanning back from the year through the time index,
// the earliest of those latest resets of the keys met is early enough for
// them. Keys met only further back are checked once the range is read
// (`reicht`). A scan that finds no end reads from the beginning (0).
constexpr std::size_t kRueckblick = 200'000;

bool flach_text(std::string_view t) {
  t = leerraum::trimmen(t);
  if (!t.empty() && (t.front() == '+' || t.front() == '-')) t.remove_prefix(1);
  if (t.empty() || t.front() != '0') return false;
  return t.find_first_not_of("0.") == std::string_view::npos && std::count(t.begin(), t.end(), '.') <= 1;
}

std::expected<std::int64_t, std::string> lesebeginn(db::Verbindung& v, std::int64_t von) {
  auto st =
      v.bereite("SELECT konto, adresse, coin, zeit, start_position FROM bot_handel WHERE zeit < ?1 ORDER BY zeit DESC");
  if (!st) return std::unexpected(st.error());
  st->binde(1, von);
  struct Stand {
    std::int64_t zeit = 0;
    std::uint32_t anzahl = 0;
    bool flach = false, fertig = false;
  };
  std::map<std::string, Stand, std::less<>> schluessel;
  std::size_t offen = 0, zeilen = 0;
  std::int64_t beginn = von;
  std::string k;
  for (;;) {
    auto r = st->schritt();
    if (!r) return std::unexpected(r.error());
    if (!*r) break;
    if (++zeilen > kRueckblick) return 0;
    if (st->art(3) != db::Anweisung::Art::ganz) return 0;
    k.assign(st->ansicht(0)).append(1, '\0').append(st->ansicht(1)).append(1, '\0').append(st->ansicht(2));
    const std::int64_t zeit = st->ganzzahl(3);
    auto [it, neu] = schluessel.try_emplace(k);
    Stand& s = it->second;
    if (neu) {
      ++offen;
    } else if (s.fertig) {
      continue;
    } else if (s.zeit != zeit) {
      // The key's previous millisecond is complete.
      if (s.anzahl == 1 && s.flach) {
        s.fertig = true;
        beginn = std::min(beginn, s.zeit);
        if (--offen == 0) return beginn;
        continue;
      }
    }
    if (neu || s.zeit != zeit) s = Stand{zeit, 0, false, false};
    ++s.anzahl;
    s.flach = flach_text(st->ansicht(4));
  }
  // The scan reached the first fill: what is still open is read from there.
  for (const auto& [_, s] : schluessel)
    if (!s.fertig) beginn = std::min(beginn, s.zeit);
  return beginn;
}

// Whether a journal read from `ab` on answers the year from `von` on as the
// whole one would: every key with a fill in the year either meets a reset
// before the year in what was read, or has no fill before `ab`.
std::expected<bool, std::string> reicht(db::Verbindung& v, const Journal& j, std::int64_t ab, std::int64_t von) {
  if (ab == 0) return true;
  const auto& r = j.reihenfolge;
  auto st = v.bereite(
      "SELECT EXISTS (SELECT 1 FROM bot_handel WHERE konto = ?1 AND adresse = ?2 AND coin = ?3 AND zeit < ?4)");
  if (!st) return std::unexpected(st.error());
  for (std::size_t i = 0; i < r.size();) {
    const auto key = j.fuellungen[r[i]].schluessel;
    bool neu_begonnen = false, im_jahr = false;
    while (i < r.size() && j.fuellungen[r[i]].schluessel == key) {
      std::size_t ende = i + 1;
      const auto& f = j.fuellungen[r[i]];
      while (ende < r.size() && j.fuellungen[r[ende]].schluessel == key && j.fuellungen[r[ende]].zeit == f.zeit) ++ende;
      if (f.zeit < von && ende - i == 1 && f.hat_start && f.start == 0) neu_begonnen = true;
      if (f.zeit >= von) im_jahr = true;
      i = ende;
    }
    if (!im_jahr || neu_begonnen) continue;
    const auto& s = j.schluessel[key];
    st->zuruecksetzen();
    st->binde(1, j.konten[s.konto]).binde(2, s.adresse).binde(3, j.coins[s.coin]).binde(4, ab);
    auto e = st->schritt();
    if (!e) return std::unexpected(e.error());
    if (*e && st->ganzzahl(0) != 0) return false;
  }
  return true;
}

// The local years with a fill or a funding payment, newest first, asked of
// the tables year by year; nothing when their times span too many years to
// ask (the whole journal is read then).
using Jahre = std::set<std::int32_t, std::greater<>>;
std::expected<std::optional<Jahre>, std::string> jahre_lesen(db::Verbindung& v) {
  Jahre jahre;
  ortszeit::Kalender kalender;
  for (const char* tabelle : {"bot_handel", "bot_finanzierung"}) {
    // Two subqueries: each is one index step, where MIN and MAX in one
    // query scan the whole index.
    auto grenzen = v.bereite(std::string("SELECT (SELECT MIN(zeit) FROM ") + tabelle + "), (SELECT MAX(zeit) FROM " +
                             tabelle + ")");
    if (!grenzen) return std::unexpected(grenzen.error());
    auto r = grenzen->schritt();
    if (!r) return std::unexpected(r.error());
    if (!*r || grenzen->ist_null(0) || grenzen->art(0) != db::Anweisung::Art::ganz ||
        grenzen->art(1) != db::Anweisung::Art::ganz)
      continue;
    const std::int32_t erstes = kalender.datum(grenzen->ganzzahl(0)).jahr;
    const std::int32_t letztes = kalender.datum(grenzen->ganzzahl(1)).jahr;
    if (letztes - erstes > 200) return std::optional<Jahre>();
    auto st = v.bereite(std::string("SELECT EXISTS (SELECT 1 FROM ") + tabelle + " WHERE zeit >= ?1 AND zeit < ?2)");
    if (!st) return std::unexpected(st.error());
    for (std::int32_t jahr = erstes; jahr <= letztes; ++jahr) {
      auto [von, bis] = ortszeit::jahresgrenzen(jahr);
      st->zuruecksetzen();
      st->binde(1, von).binde(2, bis);
      auto e = st->schritt();
      if (!e) return std::unexpected(e.error());
      if (*e && st->ganzzahl(0) != 0) jahre.insert(jahr);
    }
  }
  return std::optional<Jahre>(std::move(jahre));
}

// Every account with fills, one index step each.
std::expected<std::vector<std::string>, std::string> konten_mit_fuellungen(db::Verbindung& v) {
  auto st = v.bereite(
      "WITH RECURSIVE k(konto) AS (SELECT MIN(konto) FROM bot_handel UNION ALL "
      "SELECT (SELECT MIN(konto) FROM bot_handel WHERE konto > k.konto) FROM k WHERE k.konto IS NOT NULL) "
      "SELECT konto FROM k WHERE konto IS NOT NULL");
  if (!st) return std::unexpected(st.error());
  std::vector<std::string> r;
  for (;;) {
    auto z = st->schritt();
    if (!z) return std::unexpected(z.error());
    if (!*z) break;
    r.push_back(st->text(0));
  }
  return r;
}

// The distinct orders of the year (account, coin, direction, fee currency,
// order id), counted by sorting: half a million fills in a hash set cost a
// cache miss each. The fills of one order mostly follow each other, and
// order ids rise with time, so the list is short and mostly in order.
class Auftraege {
 public:
  void einfuegen(std::uint32_t konto, std::uint32_t coin, std::uint32_t richtung, std::uint32_t waehrung,
                 std::int64_t oid) {
    const Auftrag a{oid, konto, coin, richtung, waehrung};
    if (liste_.empty() || !(liste_.back() == a)) liste_.push_back(a);
  }
  std::uint32_t anzahl() {
    if (!std::is_sorted(liste_.begin(), liste_.end())) std::sort(liste_.begin(), liste_.end());
    return static_cast<std::uint32_t>(std::unique(liste_.begin(), liste_.end()) - liste_.begin());
  }

 private:
  struct Auftrag {
    std::int64_t oid;
    std::uint32_t konto, coin, richtung, waehrung;
    auto operator<=>(const Auftrag&) const = default;
  };
  std::vector<Auftrag> liste_;
};

// A read transaction: every statement of the listing sees one snapshot.
struct Lesung {
  db::Verbindung& v;
  bool offen = false;
  explicit Lesung(db::Verbindung& v) : v(v) { offen = v.batch("BEGIN").has_value(); }
  ~Lesung() {
    if (offen) (void)v.batch("COMMIT");
  }
};

}  // namespace

void to_json(ojson& j, const HandelZeile& z) {
  j = ojson{{"zeit", z.zeit},     {"konto", z.konto},       {"coin", z.coin},
            {"seite", z.seite},   {"richtung", z.richtung}, {"preis", z.preis},
            {"menge", z.menge},   {"gebuehr", z.gebuehr},   {"gebuehr_waehrung", z.gebuehr_waehrung},
            {"gewinn", z.gewinn}, {"hash", z.hash},         {"oid", z.oid}};
}
void to_json(ojson& j, const FinanzierungTag& t) {
  j = ojson{{"tag", t.tag}, {"konto", t.konto}, {"coin", t.coin}, {"betrag", t.betrag}, {"zahlungen", t.zahlungen}};
}
void to_json(ojson& j, const Summe& s) {
  j = ojson{{"trades", s.trades},       {"gewinn", s.gewinn},
            {"gebuehren", s.gebuehren}, {"finanzierung", s.finanzierung},
            {"ergebnis", s.ergebnis},   {"andere_waehrung", s.andere_waehrung}};
}
void to_json(ojson& j, const KontoZeile& k) { j = ojson{{"konto", k.konto}, {"name", k.name}, {"summe", k.summe}}; }
void to_json(ojson& j, const HandelUebersicht& u) {
  j = ojson{{"jahre", u.jahre},
            {"jahr", u.jahr},
            {"konten", u.konten},
            {"trades", u.trades},
            {"finanzierung", u.finanzierung},
            {"summe", u.summe},
            {"auswertung", u.auswertung},
            {"trades_gesamt", u.trades_gesamt},
            {"auftraege_gesamt", u.auftraege_gesamt},
            {"waehrungen", u.waehrungen}};
}

std::expected<HandelUebersicht, std::string> liste(std::span<db::Verbindung* const> verbindungen,
                                                   std::optional<std::int32_t> jahr_arg,
                                                   const std::optional<std::string>& konto_arg) {
  db::Verbindung& v = *verbindungen.front();
  Lesung lesung(v);
  auto bots = bot_konten(v);
  if (!bots) return std::unexpected(bots.error());
  HandelUebersicht u;
  // One year reads only its own fills and those the walk to its closed
  // trades needs before it; all years read the whole journal.
  std::optional<Jahre> jahre;
  std::optional<std::pair<std::int64_t, std::int64_t>> zeitraum;
  std::vector<std::string> alle_konten;
  std::int64_t von_des_jahres = 0;
  if (!jahr_arg || *jahr_arg != 0) {
    auto gefunden = jahre_lesen(v);
    if (!gefunden) return std::unexpected(gefunden.error());
    jahre = std::move(*gefunden);
  }
  if (jahre) {
    u.jahr = jahr_arg ? *jahr_arg : (jahre->empty() ? ortszeit::aktuelles_jahr() : *jahre->begin());
    auto [von, bis] = ortszeit::jahresgrenzen(u.jahr);
    von_des_jahres = von;
    auto ab = lesebeginn(v, von);
    if (!ab) return std::unexpected(ab.error());
    zeitraum = std::pair{*ab, bis};
    auto k = konten_mit_fuellungen(v);
    if (!k) return std::unexpected(k.error());
    alle_konten = std::move(*k);
  }
  auto gelesen = gelesenes_journal(verbindungen, zeitraum, von_des_jahres);
  if (!gelesen) return std::unexpected(gelesen.error());
  const Journal& j = (*gelesen)->journal;
  const auto& geschlossen = (*gelesen)->abschluesse;

  // Years with a fill or a funding payment, newest first.
  if (!jahre) {
    jahre.emplace();
    std::int32_t letztes = INT32_MIN;
    for (const auto& f : j.fuellungen)
      if (f.jahr != letztes) jahre->insert(letztes = f.jahr);
    for (const auto& z : j.zahlungen) jahre->insert(z.jahr);
    u.jahr = jahr_arg ? *jahr_arg : (jahre->empty() ? ortszeit::aktuelles_jahr() : *jahre->begin());
  }
  u.jahre.assign(jahre->begin(), jahre->end());
  const std::int32_t jahr = u.jahr;
  auto im_jahr = [&](std::int32_t j) { return jahr == 0 || j == jahr; };

  std::optional<std::string> filter;
  if (konto_arg && !leerraum::ist_leer(*konto_arg)) filter = std::string(leerraum::trimmen(*konto_arg));
  // The selection as an account index; a filter without rows selects nothing.
  constexpr std::uint32_t kKeines = UINT32_MAX;
  const std::optional<std::uint32_t> auswahl =
      filter ? std::optional<std::uint32_t>(j.konto_index(*filter).value_or(kKeines)) : std::nullopt;
  auto gewaehlt = [&](std::uint32_t k) { return !auswahl || *auswahl == k; };

  // Sums per account over the year, and the selection's.
  std::vector<Summen> je_konto(j.konten.size());
  Summen auswahl_summen;
  std::uint32_t fuellungen = 0, ohne_order = 0;
  std::vector<bool> waehrungen(j.waehrungen.size());
  Auftraege auftraege;
  for (const auto& f : j.fuellungen) {
    if (!im_jahr(f.jahr)) continue;
    const auto& s = j.schluessel[f.schluessel];
    for (Summen* ziel : {&je_konto[s.konto], gewaehlt(s.konto) ? &auswahl_summen : nullptr}) {
      if (!ziel) continue;
      ziel->gewinn += f.gewinn;
      if (f.stabil)
        ziel->gebuehren += f.gebuehr;
      else
        ++ziel->andere;
    }
    if (!gewaehlt(s.konto)) continue;
    ++fuellungen;
    waehrungen[f.waehrung] = true;
    if (f.oid == 0)
      ++ohne_order;
    else
      auftraege.einfuegen(s.konto, s.coin, f.richtung, f.waehrung, f.oid);
  }
  u.trades_gesamt = fuellungen;
  u.auftraege_gesamt = ohne_order + auftraege.anzahl();
  for (std::size_t w = 0; w < waehrungen.size(); ++w)
    if (waehrungen[w]) u.waehrungen.push_back(j.waehrungen[w]);
  std::sort(u.waehrungen.begin(), u.waehrungen.end());

  // Funding per local day, account and coin: newest day first.
  std::map<std::tuple<std::int64_t, std::uint32_t, std::uint32_t>, std::pair<Summierer, std::uint32_t>> tage;
  for (const auto& z : j.zahlungen) {
    if (!im_jahr(z.jahr)) continue;
    auto& [summe, anzahl] = tage[{z.tag, z.konto, z.coin}];
    summe += z.betrag;
    ++anzahl;
  }
  std::vector<std::pair<std::tuple<std::int64_t, std::uint32_t, std::uint32_t>, std::pair<Summierer, std::uint32_t>>>
      geordnet(tage.begin(), tage.end());
  // Newest day first; accounts and coins stay ascending within a day.
  std::stable_sort(geordnet.begin(), geordnet.end(),
                   [](const auto& a, const auto& b) { return std::get<0>(a.first) > std::get<0>(b.first); });
  for (const auto& [schluessel, wert] : geordnet) {
    const auto& [tag, konto, coin] = schluessel;
    const double betrag = wert.first.wert();
    je_konto[konto].finanzierung += betrag;
    if (!gewaehlt(konto)) continue;
    auswahl_summen.finanzierung += betrag;
    u.finanzierung.push_back(
        {ortszeit::text(ortszeit::aus_tagen(tag)), j.konten[konto], j.coins[coin], betrag, wert.second});
  }

  // Closed trades of the year per account.
  std::vector<std::uint32_t> geschlossen_je_konto(j.konten.size(), 0);
  for (const auto& t : geschlossen)
    if (im_jahr(t.jahr)) ++geschlossen_je_konto[j.schluessel[t.schluessel].konto];

  // The bots' accounts first, then every other account with rows.
  std::vector<std::string> ids;
  for (const auto& [id, _] : *bots) ids.push_back(id);
  std::set<std::string> mit_zeilen(j.konten.begin(), j.konten.end());
  mit_zeilen.insert(alle_konten.begin(), alle_konten.end());
  for (const auto& k : mit_zeilen)
    if (std::find(ids.begin(), ids.end(), k) == ids.end()) ids.push_back(k);
  for (const auto& id : ids) {
    KontoZeile z{id, anzeigename(v, id), {}};
    if (auto k = j.konto_index(id)) z.summe = je_konto[*k].fertig(geschlossen_je_konto[*k]);
    u.konten.push_back(std::move(z));
  }
  std::vector<std::string> klein;
  std::vector<std::size_t> ordnung(u.konten.size());
  for (std::size_t i = 0; i < u.konten.size(); ++i) {
    klein.push_back(utf8::klein(u.konten[i].name));
    ordnung[i] = i;
  }
  std::stable_sort(ordnung.begin(), ordnung.end(), [&](auto a, auto b) { return klein[a] < klein[b]; });
  std::vector<KontoZeile> sortiert;
  for (auto i : ordnung) sortiert.push_back(std::move(u.konten[i]));
  u.konten = std::move(sortiert);

  u.auswertung = auswerten(j, geschlossen, jahr, auswahl);
  u.summe = auswahl_summen.fertig(u.auswertung.trades);

  auto trades = neueste(v, jahr, filter);
  if (!trades) return std::unexpected(trades.error());
  u.trades = std::move(*trades);
  // Results can only be looked up for the orders on the page.
  if (u.trades.size() < u.trades_gesamt && !u.trades.empty()) {
    const auto aelteste = u.trades.back().zeit;
    std::erase_if(u.auswertung.ergebnisse, [&](const TradeErgebnis& e) { return e.zeit < aelteste; });
  }
  return u;
}

std::size_t leser() { return std::clamp<std::size_t>(kerne::nutzbar(), 1, 4); }

void vergessen() {
  std::lock_guard g(vorrat_sperre);
  vorrat.reset();
}

std::expected<HandelUebersicht, std::string> bot_handel_liste(App& app, std::optional<std::int32_t> jahr,
                                                              std::optional<std::string> konto) {
  if (app.zustand().db.vergiftet()) return std::unexpected(std::string(kNichtLesbar));
  // A big journal is read in ranges at the same time, one connection each.
  const std::size_t n = leser();
  std::vector<Lesezugang> zugaenge;
  zugaenge.reserve(n);  // the pointers below must stay valid
  std::vector<db::Verbindung*> verbindungen;
  for (std::size_t i = 0; i < n; ++i) {
    auto v = Lesezugang::oeffnen(app);
    if (!v) {
      if (i == 0) return std::unexpected(v.error());
      break;
    }
    zugaenge.push_back(std::move(*v));
    verbindungen.push_back(&*zugaenge.back());
  }
  return liste(verbindungen, jahr, konto);
}

}  // namespace bot_handel

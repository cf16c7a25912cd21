#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "modules/journal/auswertung.hpp"
#include "modules/journal/ortszeit.hpp"
#include "modules/journal/report.hpp"

namespace report {

namespace {

constexpr double kUnendlich = std::numeric_limits<double>::infinity();
constexpr std::int64_t kTagMs = 86'400'000;

std::int64_t utc_tag(std::int64_t ms) { return ms / kTagMs - ((ms % kTagMs != 0) && ms < 0); }

bool frueher(const Trade& a, const Trade& b) {
  return a.eingestiegen != b.eingestiegen ? a.eingestiegen < b.eingestiegen : a.ausgestiegen < b.ausgestiegen;
}

// The list itself when it is in time order already, else a sorted copy.
struct Geordnet {
  std::vector<Trade> kopie;
  std::span<const Trade> liste;
  explicit Geordnet(std::span<const Trade> t) : liste(nach_zeit(t, kopie)) {}
};

// Growth at leverage 1 with liquidation: -1 when the account would be gone.
double zuwachs_bei_1(std::span<const Trade> t) {
  double e = 1;
  for (const auto& x : t) {
    if (x.exkursion >= 1) return -1;
    e += x.rendite * e;
    if (e <= 0) return -1;
  }
  return e - 1;
}

bool nahe(double a, double b, double bezug) {
  if (std::isinf(a) || std::isinf(b)) return a == b;
  return std::fabs(a - b) <= 0.001 * std::max(std::fabs(bezug), 1.0);
}

std::optional<Randtrades> rand(std::span<const Trade> t, auto nimm) {
  Randtrades r;
  double produkt = 1;
  for (const auto& x : t) {
    if (!nimm(x)) continue;
    if (r.anzahl == 0 || x.eingestiegen < r.von) r.von = x.eingestiegen;
    if (r.anzahl == 0 || x.eingestiegen > r.bis) r.bis = x.eingestiegen;
    ++r.anzahl;
    produkt *= 1 + x.rendite;
  }
  if (r.anzahl == 0) return std::nullopt;
  r.zuwachs = produkt - 1;
  return r;
}

// The UTC month of a time as one number (year × 12 + month − 1).
std::int64_t monat_utc(std::int64_t ms) {
  const auto d = ortszeit::aus_tagen(utc_tag(ms));
  return static_cast<std::int64_t>(d.jahr) * 12 + d.monat - 1;
}

}  // namespace

std::vector<Trade> nach_zeit(std::vector<Trade> trades) {
  // Services send their trades in time order nearly always: one look is cheaper than a sort.
  if (!std::is_sorted(trades.begin(), trades.end(), frueher)) std::stable_sort(trades.begin(), trades.end(), frueher);
  return trades;
}

std::span<const Trade> nach_zeit(std::span<const Trade> trades, std::vector<Trade>& ablage) {
  if (std::is_sorted(trades.begin(), trades.end(), frueher)) return trades;
  // A copy that is sorted already (the window's) is sorted in place.
  if (ablage.data() != trades.data()) ablage.assign(trades.begin(), trades.end());
  std::stable_sort(ablage.begin(), ablage.end(), frueher);
  return ablage;
}

std::expected<Kennzahlen, std::string> rechne(std::span<const Trade> eingang) {
  if (eingang.empty()) return std::unexpected(std::string(kKeineTrades));
  Geordnet g(eingang);
  const auto t = g.liste;
  Kennzahlen k;
  k.trades = static_cast<std::uint32_t>(t.size());

  const bool mit_wert = std::any_of(t.begin(), t.end(), [](const Trade& x) { return !(x.wert == 0); });
  bot_handel::Summierer summe, gewinne, verluste, g_betrag, v_betrag;
  bool erster = true;
  for (const auto& x : t) {
    summe += x.rendite;
    const double betrag = mit_wert ? x.wert : x.rendite;
    if (x.rendite > 0) {
      ++k.gewinner;
      gewinne += x.rendite;
      g_betrag += betrag;
    } else if (x.rendite <= 0) {
      ++k.verlierer;
      verluste += x.rendite;
      v_betrag += std::fabs(betrag);
    }
    if (x.richtung == "Long") ++k.long_;
    if (x.richtung == "Short") ++k.short_;
    if (!std::isnan(x.rendite)) {
      k.bester = erster ? x.rendite * 100 : std::max(k.bester, x.rendite * 100);
      k.schlechtester = erster ? x.rendite * 100 : std::min(k.schlechtester, x.rendite * 100);
      erster = false;
    }
  }
  const double n = static_cast<double>(k.trades);
  k.trefferquote = k.gewinner / n * 100;
  k.mittel_je_trade = summe.wert() / n * 100;
  k.avg_gewinn = k.gewinner ? gewinne.wert() / k.gewinner * 100 : 0;
  k.avg_verlust = k.verlierer ? verluste.wert() / k.verlierer * 100 : 0;
  const double G = g_betrag.wert(), V = v_betrag.wert();
  // Without a losing trade the ratio is unbounded, not zero.
  k.profit_factor = V > 0 ? G / V : (G > 0 ? kUnendlich : 0);

  // Equity in time order, floored at nothing left: a drawdown is at most 100 %.
  double e = 1, hoch = 1, dd = 0;
  for (const auto& x : t) {
    e = std::max(0.0, e * (1 + x.rendite));
    hoch = std::max(hoch, e);
    dd = std::max(dd, (hoch - e) / hoch);
  }
  k.equity_drawdown = dd * 100;
  k.rendite_gesamt = (e - 1) * 100;

  std::unordered_map<std::int64_t, bot_handel::Summierer> tage;
  for (const auto& x : t) tage[utc_tag(x.ausgestiegen)] += x.rendite;
  k.handelstage = static_cast<std::uint32_t>(tage.size());
  for (const auto& [_, s] : tage)
    if (s.wert() < 0) k.schlechtester_tag = std::max(k.schlechtester_tag, -s.wert() * 100);

  double erste = -kUnendlich, zweite = -kUnendlich;
  std::vector<double> x(t.size());
  for (std::size_t i = 0; i < t.size(); ++i) {
    x[i] = t[i].exkursion;
    if (x[i] > erste) {
      zweite = erste;
      erste = x[i];
    } else if (x[i] > zweite) {
      zweite = x[i];
    }
  }
  k.schlechteste_exkursion = erste * 100;
  k.zweitschlechteste_exkursion = t.size() > 1 ? zweite * 100 : 0;
  k.max_hebel = erste > 0 ? 1 / erste : kUnendlich;
  // The median: index n/2 of the ascending list (the upper middle).
  auto mitte = x.begin() + static_cast<std::ptrdiff_t>(x.size() / 2);
  std::nth_element(x.begin(), mitte, x.end());
  k.median_exkursion = *mitte * 100;

  k.von_ms = t.front().eingestiegen;
  k.bis_ms = std::max_element(t.begin(), t.end(), [](const Trade& a, const Trade& b) {
               return a.ausgestiegen < b.ausgestiegen;
             })->ausgestiegen;
  return k;
}

std::optional<Vergleich> vergleiche(std::span<const Trade> haupt_ein, std::span<const Trade> vergleich_ein,
                                    const std::string& quelle) {
  Geordnet haupt(haupt_ein), anders(vergleich_ein);
  auto kh = rechne(haupt.liste), kv = rechne(anders.liste);
  if (!kh || !kv) return std::nullopt;
  const double gh = zuwachs_bei_1(haupt.liste), gv = zuwachs_bei_1(anders.liste);
  if (kh->trades == kv->trades && nahe(kh->profit_factor, kv->profit_factor, kh->profit_factor) && nahe(gh, gv, gh))
    return std::nullopt;

  Vergleich v;
  v.quelle = quelle;
  v.trades = kv->trades;
  v.profit_factor = kv->profit_factor;
  v.zuwachs = gv;
  auto spanne = [](std::span<const Trade> t, std::int64_t& von, std::int64_t& bis) {
    auto [a, b] = std::minmax_element(t.begin(), t.end(),
                                      [](const Trade& x, const Trade& y) { return x.eingestiegen < y.eingestiegen; });
    von = a->eingestiegen;
    bis = b->eingestiegen;
  };
  spanne(haupt.liste, v.haupt_erster, v.haupt_letzter);
  spanne(anders.liste, v.erster, v.letzter);
  if (v.erster > v.haupt_erster)
    v.nur_haupt_vorne = rand(haupt.liste, [&](const Trade& x) { return x.eingestiegen < v.erster; });
  if (v.haupt_erster > v.erster)
    v.nur_vergleich_vorne = rand(anders.liste, [&](const Trade& x) { return x.eingestiegen < v.haupt_erster; });
  if (v.letzter < v.haupt_letzter)
    v.nur_haupt_hinten = rand(haupt.liste, [&](const Trade& x) { return x.eingestiegen > v.letzter; });
  if (v.haupt_letzter < v.letzter)
    v.nur_vergleich_hinten = rand(anders.liste, [&](const Trade& x) { return x.eingestiegen > v.haupt_letzter; });
  return v;
}

double empfohlener_hebel(double m) {
  if (!std::isfinite(m) || m <= 1) return 1;
  return std::max(1.0, std::floor(m / 2));
}

std::uint32_t stufen(double m) {
  if (!std::isfinite(m)) return 6;
  const double n = std::ceil(m) + 1;
  return static_cast<std::uint32_t>(std::clamp(n, 2.0, 12.0));
}

Hebelstufe ergebnis_bei(std::span<const Trade> t, double hebel, double start) {
  Hebelstufe h;
  h.hebel = hebel;
  double e = start;
  for (const auto& x : t) {
    bool weg = x.exkursion * hebel >= 1;
    if (!weg) {
      e += x.rendite * e * hebel;
      weg = e <= 0;
    }
    if (weg) {
      h.endkapital = 0;
      h.rendite = -100;
      h.faktor = 0;
      h.liquidiert = true;
      h.liquidiert_am = x.eingestiegen;
      return h;
    }
  }
  h.endkapital = e;
  h.faktor = e / start;
  h.rendite = (h.faktor - 1) * 100;
  return h;
}

Rueckgang rueckgang(std::span<const Trade> t, double hebel) {
  Rueckgang r;
  double e = 1, hoch = 1, dd = 0;
  for (const auto& x : t) {
    e = std::max(0.0, e + x.rendite * e);
    hoch = std::max(hoch, e);
    dd = std::max(dd, (hoch - e) / hoch);
  }
  r.ohne_hebel = -100 * dd;

  if (t.empty()) return r;
  e = 1, hoch = 1, dd = 0;
  std::int64_t t_hoch = t.front().eingestiegen;
  r.von_ms = r.bis_ms = t_hoch;
  for (const auto& x : t) {
    e = std::max(0.0, e + x.rendite * e * hebel);
    if (e > hoch) {
      hoch = e;
      t_hoch = x.ausgestiegen;
    }
    const double d = (hoch - e) / hoch;
    if (d > dd) {
      dd = d;
      r.von_ms = t_hoch;
      r.bis_ms = x.ausgestiegen;
    }
  }
  r.mit_hebel = -100 * dd;
  return r;
}

std::optional<Verlustserie> verlustserie(std::span<const Trade> t, double hebel, double kosten) {
  std::size_t beste_anfang = 0, beste_laenge = 0;
  double bestes_produkt = 1;
  for (std::size_t i = 0; i < t.size();) {
    if (t[i].rendite > 0) {
      ++i;
      continue;
    }
    std::size_t k = i;
    double produkt = 1;
    while (k < t.size() && !(t[k].rendite > 0)) produkt *= 1 + t[k++].rendite;
    const std::size_t laenge = k - i;
    if (laenge > beste_laenge || (laenge == beste_laenge && produkt < bestes_produkt)) {
      beste_anfang = i;
      beste_laenge = laenge;
      bestes_produkt = produkt;
    }
    i = k;
  }
  if (beste_laenge == 0) return std::nullopt;
  Verlustserie v;
  v.trades = static_cast<std::uint32_t>(beste_laenge);
  v.von_ms = t[beste_anfang].eingestiegen;
  v.bis_ms = t[beste_anfang + beste_laenge - 1].ausgestiegen;
  v.ohne_hebel = (bestes_produkt - 1) * 100;
  double e = 1;
  for (std::size_t i = beste_anfang; i < beste_anfang + beste_laenge; ++i)
    e = std::max(0.0, e + (1 - kosten) * e * t[i].rendite * hebel);
  v.mit_hebel = (e - 1) * 100;
  return v;
}

std::vector<Monat> monate(std::span<const Trade> t, double hebel, double kosten, double start) {
  std::vector<Monat> r;
  double e = start;
  std::int64_t letzter = 0;
  for (const auto& x : t) {
    const auto schluessel = monat_utc(x.eingestiegen);
    if (r.empty() || schluessel != letzter) {
      const auto jahr = schluessel >= 0 ? schluessel / 12 : (schluessel - 11) / 12;
      r.push_back({fmt::format("{:04}-{:02}", jahr, schluessel - jahr * 12 + 1), e, e, 0, 0});
      letzter = schluessel;
    }
    e += (1 - kosten) * e * x.rendite * hebel;
    auto& m = r.back();
    m.ende = e;
    ++m.trades;
    m.rendite = (m.ende / m.start - 1) * 100;
  }
  return r;
}

std::int64_t fach_von(double r) {
  if (!std::isfinite(r)) return 0;
  // Bucket n holds [n/50, (n+1)/50). Its edges are the doubles nearest to
  // those fractions, so that a return the service wrote as 0.58 counts from
  // 58 % on although 0.58 × 100 is 57.99… in floating point.
  const double q = r * 50;
  if (std::fabs(q) >= 4e15) return 2 * static_cast<std::int64_t>(std::clamp(std::floor(q), -4e15, 4e15));
  auto n = static_cast<std::int64_t>(std::floor(q));
  while (static_cast<double>(n) / 50.0 > r) --n;
  while (static_cast<double>(n + 1) / 50.0 <= r) ++n;
  return 2 * n;
}

std::vector<Fach> verteilung(std::span<const Trade> t) {
  std::unordered_map<std::int64_t, std::uint32_t> zaehler;
  for (const auto& x : t) ++zaehler[fach_von(x.rendite)];
  std::vector<Fach> r;
  for (const auto& [von, n] : zaehler) r.push_back({static_cast<double>(von), static_cast<double>(von + 2), n});
  std::sort(r.begin(), r.end(), [](const Fach& a, const Fach& b) { return a.von < b.von; });
  return r;
}

PropWerte mit_hebel(double tag, double dd, std::uint32_t tage, double hebel, std::optional<double> dd_mit_hebel) {
  if (!std::isfinite(hebel) || hebel < 1) hebel = 1;
  PropWerte w;
  w.hebel = hebel;
  w.handelstage = tage;
  w.schlechtester_tag = std::min(100.0, tag * hebel);
  w.equity_drawdown = std::min(100.0, dd_mit_hebel ? *dd_mit_hebel : dd * hebel);
  return w;
}

}  // namespace report

/*
 * Turns the stored fills and funding payments into finished trades, daily totals and a running
 * curve. lies_journal reads the rows, large ranges in parts on several connections at once, and
 * merges them into a Journal whose rows hold indexes into text tables instead of texts.
 * abschluesse then walks the fills in the order laid down in the journal's reihenfolge and cuts
 * them into trades, and auswerten filters and sums both lists by year and account. The list passed
 * to auswerten must stem from the same journal, because its key numbers mean nothing in another
 * one. Whoever changes a numbering here must rewrite the rows that use it before the fills are
 * ordered.
 */
#include "modules/journal/auswertung.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <numeric>
#include <span>
#include <thread>
#include <tuple>
#include <unordered_map>

#include "db/sqlite.hpp"
#include "modules/journal/bot_handel.hpp"
#include "modules/journal/zahltext.hpp"
#include "platform/leerraum.hpp"

namespace bot_handel {

namespace {

constexpr double kToleranz = 1e-9;

double toleranz(double a, double b) { return std::max({1.0, std::fabs(a), std::fabs(b)}) * kToleranz; }
bool gleich(double a, double b) { return std::fabs(a - b) <= toleranz(a, b); }

// The last few indexes found, tried before a hash: a journal holds a few
// coins and directions, and its rows take turns among them.
class Zuletzt {
 public:
  template <class Gleich>
  std::optional<std::uint32_t> finde(Gleich gleich) const {
    for (auto i : letzte_)
      if (i != kLeer && gleich(i)) return i;
    return std::nullopt;
  }
  // Overwrites the slots in turn. A hit in finde does not refresh its slot, so an index in steady
  // use is pushed out too, and comes back through the hash look-up that follows.
  void merke(std::uint32_t i) {
    letzte_[naechster_] = i;
    naechster_ = (naechster_ + 1) % letzte_.size();
  }

 private:
  // Marks an unused slot. finde skips it, so that the caller's predicate is not asked to look up a
  // text that does not exist.
  static constexpr std::uint32_t kLeer = UINT32_MAX;
  std::array<std::uint32_t, 6> letzte_{kLeer, kLeer, kLeer, kLeer, kLeer, kLeer};
  std::size_t naechster_ = 0;
};

// Indexes of texts in the order first seen; sortiert() renumbers them by
// byte order, as SQLite's BINARY collation orders them.
class Register {
  // is_transparent here and std::equal_to<> in the map together let find take a string_view, so
  // looking up a known text allocates nothing.
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view t) const { return std::hash<std::string_view>()(t); }
  };

 public:
  std::uint32_t index(std::string_view t) {
    auto gleich = [&](std::uint32_t i) { return texte_[i] == t; };
    if (auto i = zuletzt_.finde(gleich)) return *i;
    auto it = index_.find(t);
    if (it == index_.end()) {
      // The new index is the size of texte_ before the text is appended, so an index is also the
      // text's position in the list. Map and list have to grow together for this to hold.
      it = index_.emplace(std::string(t), static_cast<std::uint32_t>(texte_.size())).first;
      texte_.emplace_back(t);
    }
    zuletzt_.merke(it->second);
    return it->second;
  }
  std::vector<std::string> texte() && { return std::move(texte_); }
  const std::vector<std::string>& liste() const { return texte_; }
  // The sorted texts; `neu[alt]` is the new index of an old one.
  std::vector<std::string> sortiert(std::vector<std::uint32_t>& neu) {
    std::vector<std::uint32_t> ordnung(texte_.size());
    std::iota(ordnung.begin(), ordnung.end(), 0u);
    // std::string compares its characters as unsigned bytes, which gives the byte order wanted.
    // For the texts ETH, BTC the order becomes {1, 0} and so does `neu`.
    std::sort(ordnung.begin(), ordnung.end(), [&](auto a, auto b) { return texte_[a] < texte_[b]; });
    neu.assign(texte_.size(), 0);
    std::vector<std::string> r;
    r.reserve(texte_.size());
    for (auto alt : ordnung) {
      neu[alt] = static_cast<std::uint32_t>(r.size());
      // The texts are moved out while the map keeps the old numbers, so the register must not be
      // asked for an index after this.
      r.push_back(std::move(texte_[alt]));
    }
    return r;
  }

 private:
  std::unordered_map<std::string, std::uint32_t, Hash, std::equal_to<>> index_;
  std::vector<std::string> texte_;
  Zuletzt zuletzt_;
};

// Indexes of (account, address, coin) triples, looked up without building a
// text: a million fills of a few positions cost a hash each.
class Schluesselregister {
  using Dreier = std::tuple<std::string_view, std::string_view, std::string_view>;
  struct Gespeichert {
    std::string k, a, c;
  };
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(const Dreier& d) const {
      auto h = std::hash<std::string_view>();
      // The differing factors make the place of a text count: the same three texts in another
      // order generally hash differently.
      return h(std::get<0>(d)) * 1000003u ^ h(std::get<1>(d)) * 31u ^ h(std::get<2>(d));
    }
  };

 public:
  std::uint32_t index(std::string_view k, std::string_view a, std::string_view c) {
    auto gleich = [&](std::uint32_t i) {
      const auto& g = *gespeichert_[i];
      return g.c == c && g.a == a && g.k == k;
    };
    if (auto i = zuletzt_.finde(gleich)) return *i;
    auto it = index_.find(Dreier{k, a, c});
    if (it != index_.end()) {
      zuletzt_.merke(it->second);
      return it->second;
    }
    // The views in the map point into our own copies.
    auto& neu = *gespeichert_.emplace_back(
        std::make_unique<Gespeichert>(Gespeichert{std::string(k), std::string(a), std::string(c)}));
    const auto i = static_cast<std::uint32_t>(gespeichert_.size() - 1);
    // The map key must be built from the stored copies: the caller's views may end with the
    // current database row.
    index_.emplace(Dreier{neu.k, neu.a, neu.c}, i);
    zuletzt_.merke(i);
    return i;
  }

 private:
  // Held by pointer so that the copies keep their address when the vector grows. Short strings
  // keep their characters inside the object, so moving the objects themselves would leave the
  // map's views dangling.
  std::vector<std::unique_ptr<Gespeichert>> gespeichert_;
  Zuletzt zuletzt_;
  std::unordered_map<Dreier, std::uint32_t, Hash> index_;
};

std::string spaltenfehler(const char* tabelle) { return std::string("Ungültiger Zeitwert in ") + tabelle + ".zeit"; }

// None for an empty or blank text, so that a missing start position stays distinct from a start at
// 0, which means a flat position.
std::optional<double> start_aus(std::string_view t) {
  t = leerraum::trimmen(t);
  if (t.empty()) return std::nullopt;
  return zahltext::lies(t);
}

// The order of the fills by key rank, time and trade id, keeping the reading
// order for equal ones, as indexes: the fills themselves stay where they are
// (a million of them are worth not copying). The journal is stored in time
// order, so after the bucketing by key a sort is rarely needed.
std::vector<std::uint32_t> ordnen(const std::vector<Fuellung>& f, std::size_t schluessel) {
  // Counting sort by key: anfang[k] becomes the first place of key k and anfang[k + 1] its end.
  // Keys 0, 1, 0 give {0, 2, 3} and the indexes {0, 2, 1}. Each key must be below `schluessel`.
  std::vector<std::size_t> anfang(schluessel + 1, 0);
  for (const auto& x : f) ++anfang[x.schluessel + 1];
  std::partial_sum(anfang.begin(), anfang.end(), anfang.begin());
  std::vector<std::uint32_t> r(f.size());
  // A copy moves along while filling, because the untouched bounds are needed again for the check
  // of each key's range.
  auto pos = anfang;
  for (std::uint32_t i = 0; i < f.size(); ++i) r[pos[f[i].schluessel]++] = i;
  auto frueher = [&](std::uint32_t a, std::uint32_t b) {
    return f[a].zeit != f[b].zeit ? f[a].zeit < f[b].zeit : f[a].tid < f[b].tid;
  };
  for (std::size_t k = 0; k < schluessel; ++k) {
    auto a = r.begin() + static_cast<std::ptrdiff_t>(anfang[k]),
         b = r.begin() + static_cast<std::ptrdiff_t>(anfang[k + 1]);
    if (!std::is_sorted(a, b, frueher)) std::stable_sort(a, b, frueher);
  }
  return r;
}

}  // namespace

// Binary search, which relies on the accounts being in byte order as lies_journal leaves them.
// None when the journal has no row of the account.
std::optional<std::uint32_t> Journal::konto_index(const std::string& konto) const {
  auto it = std::lower_bound(konten.begin(), konten.end(), konto);
  if (it == konten.end() || *it != konto) return std::nullopt;
  return static_cast<std::uint32_t>(it - konten.begin());
}

// Compensated summation: c_ gathers what rounding cuts off the smaller operand. Adding 1e16, 1 and
// -1e16 leaves s_ at 0 and c_ at 1, where a plain sum would lose the 1. Compiler options that let
// floating-point terms be reordered would cancel the correction.
void Summierer::operator+=(double x) {
  double t = s_ + x;
  if (std::fabs(s_) >= std::fabs(x))
    c_ += (s_ - t) + x;
  else
    c_ += (x - t) + s_;
  s_ = t;
}

double auf6(double x) { return std::round(x * 1e6) / 1e6; }

namespace {

// The fills of one range of rows, read on a connection of its own, with
// indexes of its own that the merge renumbers.
struct Teil {
  Register konten, coins, richtungen, waehrungen;
  Schluesselregister schluessel;
  struct Roh {
    std::uint32_t konto, coin;
    std::string adresse;
  };
  // Entry i describes the key that `schluessel` numbered i; both grow in the same step.
  std::vector<Roh> roh;  // per key of this part
  std::vector<Fuellung> fuellungen;
};

// Reads the rows von to bis, both included, into an empty part. The time range excludes its end,
// and a missing account or time range is bound as NULL, which switches that condition off. Each
// part works on its own connection and registers, so parallel calls need no lock.
std::expected<void, std::string> lies_teil(db::Verbindung& v, const std::optional<std::string>& konto, std::int64_t von,
                                           std::int64_t bis,
                                           const std::optional<std::pair<std::int64_t, std::int64_t>>& zeitraum,
                                           Teil& t) {
  auto st = v.bereite(
      "SELECT konto, adresse, coin, zeit, tid, seite, menge, start_position, gebuehr, gebuehr_waehrung, gewinn, "
      "oid, richtung FROM bot_handel WHERE rowid BETWEEN ?2 AND ?3 AND (?1 IS NULL OR konto = ?1) "
      "AND (?4 IS NULL OR (zeit >= ?4 AND zeit < ?5))");
  if (!st) return std::unexpected(st.error());
  if (konto)
    st->binde(1, *konto);
  else
    st->binde_null(1);
  st->binde(2, von).binde(3, bis);
  if (zeitraum)
    st->binde(4, zeitraum->first).binde(5, zeitraum->second);
  else
    st->binde_null(4).binde_null(5);
  // Row numbers are unique, so the width of the range is an upper bound for the fills. For the
  // first part this changes nothing, as lies_journal has already reserved at least as much.
  t.fuellungen.reserve(static_cast<std::size_t>(std::max<std::int64_t>(0, bis - von + 1)));
  ortszeit::Kalender kalender;
  for (;;) {
    auto r = st->schritt();
    if (!r) return std::unexpected(r.error());
    if (!*r) break;
    // SQLite lets a column hold values of another type than declared, so time and trade id are
    // checked in each row. One bad row ends the whole reading with an error instead of being
    // skipped.
    if (st->art(3) != db::Anweisung::Art::ganz || st->art(4) != db::Anweisung::Art::ganz)
      return std::unexpected(spaltenfehler("bot_handel"));
    auto k = st->ansicht(0), a = st->ansicht(1), c = st->ansicht(2);
    const auto vorher = t.roh.size();
    Fuellung f;
    f.schluessel = t.schluessel.index(k, a, c);
    // An index equal to the former number of keys means the triple is new, so its account, coin
    // and address are noted exactly once.
    if (f.schluessel == vorher) t.roh.push_back({t.konten.index(k), t.coins.index(c), std::string(a)});
    f.zeit = st->ganzzahl(3);
    const auto d = kalender.datum(f.zeit);
    f.tag = static_cast<std::int32_t>(d.tage);
    f.jahr = d.jahr;
    f.tid = st->ganzzahl(4);
    const double menge = zahl(st->ansicht(6));
    // The sign carries the side: a quantity of 2 becomes +2 for "B" and -2 for any other side, so
    // adding deltas gives the change of the position.
    f.delta = st->ansicht(5) == "B" ? menge : -menge;
    if (auto start = start_aus(st->ansicht(7))) {
      f.start = *start;
      f.hat_start = true;
    }
    f.stabil = stablecoin(st->ansicht(9));
    // A fee in another currency counts as 0, since its amount cannot be subtracted from the profit
    // without a rate. Its currency is still recorded below.
    f.gebuehr = f.stabil ? zahl(st->ansicht(8)) : 0.0;
    f.gewinn = zahl(st->ansicht(10));
    f.oid = st->ganzzahl(11);
    f.richtung = t.richtungen.index(st->ansicht(12));
    f.waehrung = t.waehrungen.index(st->ansicht(9));
    t.fuellungen.push_back(f);
  }
  return {};
}

// The lowest and highest row number of the fills in [first, second), at
// most `hoechste` (rows above it came after the first connection's
// snapshot); (1, 0) when there are none.
std::expected<std::pair<std::int64_t, std::int64_t>, std::string> zeilen_der_zeit(
    std::span<db::Verbindung* const> verbindungen, std::pair<std::int64_t, std::int64_t> zeitraum,
    std::int64_t hoechste) {
  const std::int64_t breite = zeitraum.second - zeitraum.first;
  // With fewer milliseconds than connections one slice does for all. Otherwise a width of 10 on 4
  // connections gives slices starting at 0, 2, 5 and 7; each ends where the next begins, so no
  // time is missed or asked twice.
  const auto n =
      breite >= static_cast<std::int64_t>(verbindungen.size()) ? static_cast<std::int64_t>(verbindungen.size()) : 1;
  struct Stueck {
    // Starts as a success without rows, so a slice that finds nothing leaves it as it is and only
    // an error or a real range is written.
    std::expected<std::optional<std::pair<std::int64_t, std::int64_t>>, std::string> r{std::nullopt};
  };
  std::vector<Stueck> stuecke(static_cast<std::size_t>(n));
  auto fragen = [&](std::size_t i) {
    const auto k = static_cast<std::int64_t>(i);
    const std::int64_t von = zeitraum.first + breite * k / n, bis = zeitraum.first + breite * (k + 1) / n;
    auto st = verbindungen[i]->bereite("SELECT MIN(rowid), MAX(rowid) FROM bot_handel WHERE zeit >= ?1 AND zeit < ?2");
    if (!st) {
      stuecke[i].r = std::unexpected(st.error());
      return;
    }
    st->binde(1, von).binde(2, bis);
    auto z = st->schritt();
    // An aggregate without GROUP BY yields a row even when nothing matches; the empty slice shows
    // itself by NULL in the minimum.
    if (!z)
      stuecke[i].r = std::unexpected(z.error());
    else if (*z && !st->ist_null(0))
      stuecke[i].r = std::optional<std::pair<std::int64_t, std::int64_t>>{{st->ganzzahl(0), st->ganzzahl(1)}};
  };
  {
    // The threads join at the end of this block, before the results are read. Each writes its own
    // element and uses its own connection, the first slice running on the calling thread.
    std::vector<std::jthread> faeden;
    for (std::size_t i = 1; i < stuecke.size(); ++i) faeden.emplace_back(fragen, i);
    fragen(0);
  }
  std::int64_t erste = INT64_MAX, letzte = 0;
  for (const auto& s : stuecke) {
    if (!s.r) return std::unexpected(s.r.error());
    if (*s.r) {
      erste = std::min(erste, (*s.r)->first);
      letzte = std::max(letzte, (*s.r)->second);
    }
  }
  // Slices finding rows 40 to 90 and 70 to 120 give 40 to 120, cut to 40 to 100 when `hoechste` is
  // 100. If it were 30, nothing would remain and the empty range is returned. Rows of other times
  // may lie in between, which is why lies_teil checks the time again.
  letzte = std::min(letzte, hoechste);
  if (letzte == 0 || erste > letzte) return std::pair<std::int64_t, std::int64_t>{1, 0};
  return std::pair<std::int64_t, std::int64_t>{erste, letzte};
}

}  // namespace

std::expected<Journal, std::string> lies_journal(db::Verbindung& v, const std::optional<std::string>& konto) {
  db::Verbindung* eine[] = {&v};
  return lies_journal(eine, konto);
}

std::expected<Journal, std::string> lies_journal(std::span<db::Verbindung* const> verbindungen,
                                                 const std::optional<std::string>& konto,
                                                 std::optional<std::pair<std::int64_t, std::int64_t>> zeitraum) {
  // There must be at least one connection. The first one also determines the highest row and reads
  // the funding payments.
  db::Verbindung& v = *verbindungen.front();
  Journal j;
  // Rows are only ever added, with rising row numbers: ranges below the
  // highest one now hold the same rows on every connection.
  // A time range is split by the row numbers it spans, so that every
  // connection gets its share of it.
  std::int64_t erste = 1, hoechste = 0;
  auto st = v.bereite("SELECT 1, MAX(rowid) FROM bot_handel");
  if (!st) return std::unexpected(st.error());
  if (auto r = st->schritt(); !r)
    return std::unexpected(r.error());
  else if (*r && !st->ist_null(1))
    hoechste = st->ganzzahl(1);
  if (zeitraum && hoechste > 0) {
    // The rows of a time range walk its whole index range: each connection
    // walks a slice of the time at the same time. Rows above the first
    // connection's highest one are not in its snapshot.
    auto bereich = zeilen_der_zeit(verbindungen, *zeitraum, hoechste);
    if (!bereich) return std::unexpected(bereich.error());
    std::tie(erste, hoechste) = *bereich;
  }
  const std::int64_t spanne = std::max<std::int64_t>(0, hoechste - erste + 1);
  // Below 100'000 row numbers everything is read as one part on the calling thread. The span
  // counts row numbers and not matching fills, so a filter for a small account does not reduce the
  // number of parts.
  const std::size_t n_teile = spanne < 100'000 ? 1 : verbindungen.size();
  std::vector<Teil> teile(n_teile);
  const Teil& teiles_erster = teile.front();
  teile.front().fuellungen.reserve(static_cast<std::size_t>(spanne));
  std::vector<std::expected<void, std::string>> ergebnisse(n_teile);
  // Splits the span without gap or overlap: from row 1 with 250'000 rows and 4 parts, the first
  // gets 1 to 62'500, the second 62'501 to 125'000 and the last 187'501 to 250'000.
  auto bereich = [&](std::size_t i) {
    const auto n = static_cast<std::int64_t>(n_teile), k = static_cast<std::int64_t>(i);
    return std::pair<std::int64_t, std::int64_t>{erste + spanne * k / n, erste + spanne * (k + 1) / n - 1};
  };
  {
    // Parts and results have their final size before a thread starts, so the references into them
    // stay valid. The block's end joins the threads, and only then may the results be examined.
    std::vector<std::jthread> faeden;
    for (std::size_t i = 1; i < n_teile; ++i)
      faeden.emplace_back([&, i] {
        auto [von, bis] = bereich(i);
        ergebnisse[i] = lies_teil(*verbindungen[i], konto, von, bis, zeitraum, teile[i]);
      });
    auto [von, bis] = bereich(0);
    ergebnisse[0] = lies_teil(v, konto, von, bis, zeitraum, teile[0]);
  }
  for (const auto& e : ergebnisse)
    if (!e) return std::unexpected(e.error());

  // One numbering for all parts, the fills in row order.
  Register konten, coins, richtungen, waehrungen;
  Schluesselregister schluessel;
  struct Roh {
    std::uint32_t konto, coin;
    std::string adresse;
  };
  std::vector<Roh> schluessel_roh;
  std::size_t gesamt = 0;
  for (const auto& t : teile) gesamt += t.fuellungen.size();
  for (auto& t : teile) {
    // Gives a table from a part's index to the common one. If the common coins are BTC, ETH and a
    // part has SOL, BTC, its table is {2, 0}.
    auto umschreiben = [](Register& global, const Register& lokal) {
      std::vector<std::uint32_t> r;
      for (const auto& text : lokal.liste()) r.push_back(global.index(text));
      return r;
    };
    const auto k = umschreiben(konten, t.konten), c = umschreiben(coins, t.coins),
               ri = umschreiben(richtungen, t.richtungen), w = umschreiben(waehrungen, t.waehrungen);
    std::vector<std::uint32_t> s;
    for (const auto& r : t.roh) {
      const auto vorher = schluessel_roh.size();
      // Built from the part's texts and not its numbers, because the same position can have
      // another number in each part. A new key is recognised as in lies_teil, by an index equal to
      // the former count.
      const auto x = schluessel.index(t.konten.liste()[r.konto], r.adresse, t.coins.liste()[r.coin]);
      if (x == vorher) schluessel_roh.push_back({k[r.konto], c[r.coin], r.adresse});
      s.push_back(x);
    }
    for (auto& f : t.fuellungen) {
      f.schluessel = s[f.schluessel];
      f.richtung = ri[f.richtung];
      f.waehrung = w[f.waehrung];
    }
    // The first part's fills stay where they are (its room was reserved for
    // the whole range); the others follow them.
    if (&t == &teiles_erster) {
      j.fuellungen = std::move(t.fuellungen);
      // Needs no new memory: the moved buffer has room for the whole span, and there cannot be
      // more fills than row numbers in it.
      j.fuellungen.reserve(gesamt);
    } else {
      j.fuellungen.insert(j.fuellungen.end(), t.fuellungen.begin(), t.fuellungen.end());
    }
    t.fuellungen = {};
  }

  {
    // The payments use the same account and coin registers as the fills, so one that appears only
    // in payments gets an index too. The account filter applies here; the time range does not.
    auto st = v.bereite("SELECT konto, coin, zeit, betrag FROM bot_finanzierung WHERE ?1 IS NULL OR konto = ?1");
    if (!st) return std::unexpected(st.error());
    if (konto)
      st->binde(1, *konto);
    else
      st->binde_null(1);
    ortszeit::Kalender kalender;
    for (;;) {
      auto r = st->schritt();
      if (!r) return std::unexpected(r.error());
      if (!*r) break;
      if (st->art(2) != db::Anweisung::Art::ganz) return std::unexpected(spaltenfehler("bot_finanzierung"));
      const auto zeit = st->ganzzahl(2);
      const auto d = kalender.datum(zeit);
      j.zahlungen.push_back({konten.index(st->ansicht(0)), coins.index(st->ansicht(1)), zeit, zahl(st->ansicht(3)),
                             static_cast<std::int32_t>(d.tage), d.jahr});
    }
  }

  std::vector<std::uint32_t> neu_konto, neu_coin;
  // Sorting has to wait until fills and payments are both registered. It changes the account and
  // coin numbers, so payments and keys are rewritten right after it.
  j.konten = konten.sortiert(neu_konto);
  j.coins = coins.sortiert(neu_coin);
  // Directions and currencies keep the order first seen, so the indexes written into the fills
  // during the merge remain valid.
  j.richtungen = std::move(richtungen).texte();
  j.waehrungen = std::move(waehrungen).texte();
  for (auto& z : j.zahlungen) {
    z.konto = neu_konto[z.konto];
    z.coin = neu_coin[z.coin];
  }
  for (auto& s : schluessel_roh) {
    s.konto = neu_konto[s.konto];
    s.coin = neu_coin[s.coin];
  }
  // Keys by account, address and coin, column by column as ORDER BY does.
  std::vector<std::uint32_t> ordnung(schluessel_roh.size()), rang(schluessel_roh.size());
  std::iota(ordnung.begin(), ordnung.end(), 0u);
  std::sort(ordnung.begin(), ordnung.end(), [&](auto a, auto b) {
    const auto &x = schluessel_roh[a], &y = schluessel_roh[b];
    // The accounts are already renumbered in byte order, so comparing their indexes equals
    // comparing their texts. No two keys are equal in all three columns, so the order is
    // unambiguous.
    if (x.konto != y.konto) return x.konto < y.konto;
    if (x.adresse != y.adresse) return x.adresse < y.adresse;
    return j.coins[x.coin] < j.coins[y.coin];
  });
  for (std::uint32_t i = 0; i < ordnung.size(); ++i) {
    // The inverse of the order: {2, 0, 1} gives the ranks {1, 2, 0}, that is, old key 2 comes
    // first.
    rang[ordnung[i]] = i;
    auto& s = schluessel_roh[ordnung[i]];
    j.schluessel.push_back({s.konto, std::move(s.adresse), s.coin});
  }
  for (auto& f : j.fuellungen) f.schluessel = rang[f.schluessel];
  // Must follow the rewriting of the keys, since the buckets are laid out by key rank.
  j.reihenfolge = ordnen(j.fuellungen, j.schluessel.size());
  return j;
}

// Follows the position of each key through time and closes a trade whenever it returns to zero or
// changes sign. A trade's result is the profit less the stablecoin fees from its opening to its
// close.
std::vector<Abschluss> abschluesse(const Journal& j) {
  std::vector<Abschluss> r;
  // The fills in walk order.
  const struct {
    const Journal& j;
    const Fuellung& operator[](std::size_t x) const { return j.fuellungen[j.reihenfolge[x]]; }
    std::size_t size() const { return j.reihenfolge.size(); }
  } f{j};
  std::vector<double> enden;
  std::size_t i = 0;
  // offen_betrag is the profit less fees gathered by the running trade and counts only while
  // `offen` is set.
  double position = 0, offen_betrag = 0;
  bool offen = false;
  std::uint32_t schluessel = UINT32_MAX;
  while (i < f.size()) {
    // A new key starts flat. A trade still open at the end of the previous key is dropped here and
    // does not appear in the result.
    if (f[i].schluessel != schluessel) {
      schluessel = f[i].schluessel;
      position = 0;
      offen = false;
    }
    std::size_t ende = i + 1;
    while (ende < f.size() && f[ende].schluessel == schluessel && f[ende].zeit == f[i].zeit) ++ende;

    double n = 0, o = 0, p = 0;
    bool bewegt = false;
    for (std::size_t k = i; k < ende; ++k) {
      n += f[k].delta;
      o += f[k].gewinn;
      p += f[k].gebuehr;
      bewegt = bewegt || f[k].delta != 0;
    }
    double r_vorher = position;
    // A recorded start takes precedence over the position carried along, so a gap in the stored
    // fills does not distort the steps after it.
    if (ende - i == 1) {
      if (f[i].hat_start) r_vorher = f[i].start;
    } else {
      // Fills of one millisecond come in any order: the step begins where
      // the chain of fills begins, at the start no other fill ends on.
      enden.clear();
      for (std::size_t k = i; k < ende; ++k)
        if (f[k].hat_start) enden.push_back(f[k].start + f[k].delta);
      // Fills 5 to 3 and 3 to 0 have the ends 3 and 0; only the start 5 is no end, so the step
      // begins at 5. A round trip 0 to 1 to 0 has no such start and a gap may leave several; the
      // carried position then stands.
      std::size_t treffer = 0;
      double kandidat = 0;
      for (std::size_t k = i; k < ende; ++k) {
        if (!f[k].hat_start) continue;
        if (std::none_of(enden.begin(), enden.end(), [&](double e) { return gleich(f[k].start, e); })) {
          ++treffer;
          kandidat = f[k].start;
        }
      }
      if (treffer == 1) r_vorher = kandidat;
    }
    const double w = r_vorher + n;
    const double tol = toleranz(r_vorher, n);
    const auto zeit = f[i].zeit;
    const auto jahr = f[i].jahr;
    if (std::fabs(r_vorher) <= tol) {
      if (std::fabs(w) <= tol && bewegt) {
        // Opened and closed within one time stamp: a whole trade.
        r.push_back({schluessel, zeit, jahr, o - p});
        offen = false;
      } else {
        // Assigned and not added, because from a flat position a new trade begins: a fee of 1
        // without profit starts it at -1.
        offen_betrag = o - p;
        offen = true;
      }
    } else if (std::fabs(w) <= tol) {
      // A trade opened at -1 and closed with profit 10 and fee 1 yields 8. If its opening is not
      // in the journal, only the amounts of the closing step count.
      r.push_back({schluessel, zeit, jahr, (offen ? offen_betrag : 0) + o - p});
      offen = false;
    } else if (std::isnan(r_vorher) || std::isnan(w) || std::signbit(r_vorher) != std::signbit(w)) {
      // The step crosses zero, so the fee is split by quantity while the profit goes to the closed
      // trade. From 2 by -5 to -3 the share is 0.4: with a fee of 1, 0.4 burdens the old trade and
      // the new one starts at -0.6. NaN also lands here; std::min then returns 1, and the whole
      // fee goes to the closed trade.
      const double anteil = std::min(1.0, std::fabs(r_vorher) / std::fabs(n));
      r.push_back({schluessel, zeit, jahr, (offen ? offen_betrag : 0) + o - p * anteil});
      offen_betrag = -(1 - anteil) * p;
      offen = true;
    } else {
      // The position grew or shrank without reaching zero: partial profits and fees are carried
      // until the trade closes.
      offen_betrag = (offen ? offen_betrag : 0) + o - p;
      offen = true;
    }
    // Rounding residue is set to exactly 0 so that it does not build up over many steps. NaN fails
    // the comparison and becomes 0 as well.
    position = std::fabs(w) > tol ? w : 0.0;
    i = ende;
  }
  return r;
}

void to_json(nlohmann::ordered_json& j, const TradeErgebnis& t) {
  j = nlohmann::ordered_json{{"konto", t.konto}, {"coin", t.coin}, {"zeit", t.zeit}, {"ergebnis", t.ergebnis}};
}

void to_json(nlohmann::ordered_json& j, const Auswertung& a) {
  // Starting from array() makes an empty curve appear as [] and not as null. Each point becomes a
  // two-element array of time and value, each day one of date text and value.
  auto verlauf = nlohmann::ordered_json::array();
  for (const auto& [z, w] : a.verlauf) verlauf.push_back({z, w});
  auto je_tag = nlohmann::ordered_json::array();
  for (const auto& [t, w] : a.je_tag) je_tag.push_back({t, w});
  j = nlohmann::ordered_json{{"trades", a.trades},
                             {"gewinner", a.gewinner},
                             {"verlierer", a.verlierer},
                             {"summe_gewinne", a.summe_gewinne},
                             {"summe_verluste", a.summe_verluste},
                             {"groesster_gewinn", a.groesster_gewinn},
                             {"groesster_verlust", a.groesster_verlust},
                             {"verlauf", std::move(verlauf)},
                             {"je_tag", std::move(je_tag)},
                             {"ergebnisse", a.ergebnisse}};
}

// Year 0 stands for all years and a missing account for all accounts. A trade belongs to the year
// of its closing step, whereas fills and payments count in their own year.
Auswertung auswerten(const Journal& j, const std::vector<Abschluss>& liste, int jahr,
                     std::optional<std::uint32_t> konto) {
  Auswertung a;
  auto im_jahr = [&](std::int32_t j) { return jahr == 0 || j == jahr; };
  auto vom_konto = [&](std::uint32_t k) { return !konto || *konto == k; };

  Summierer gewinne, verluste;
  for (const auto& t : liste) {
    const auto& s = j.schluessel[t.schluessel];
    if (!vom_konto(s.konto) || !im_jahr(t.jahr)) continue;
    ++a.trades;
    // Rounding applies to the listed value; the sums below take the unrounded result, so rounding
    // errors do not add up.
    a.ergebnisse.push_back({j.konten[s.konto], j.coins[s.coin], t.zeit, auf6(t.ergebnis)});
    // A result of exactly 0 falls into the other branch, so winners and losers together always
    // give the number of trades.
    if (t.ergebnis > 0) {
      ++a.gewinner;
      gewinne += t.ergebnis;
      a.groesster_gewinn = std::max(a.groesster_gewinn, t.ergebnis);
    } else {
      ++a.verlierer;
      verluste += t.ergebnis;
      a.groesster_verlust = std::min(a.groesster_verlust, t.ergebnis);
    }
  }
  a.summe_gewinne = gewinne.wert();
  a.summe_verluste = verluste.wert();

  // Events: every fill of the year, then every funding payment, ordered by
  // time; equal times keep that order.
  struct Ereignis {
    std::int64_t zeit;
    std::uint32_t folge;
    std::int32_t tag;
    double betrag;
  };
  // Taken in reading order, which is mostly time order already; `folge`
  // keeps the walk's order for equal times.
  std::vector<std::uint32_t> rang(j.fuellungen.size());
  // Turns the walk order around: rang[x] is the place of fill x in it, which decides between
  // events of equal time.
  for (std::uint32_t p = 0; p < j.reihenfolge.size(); ++p) rang[j.reihenfolge[p]] = p;
  std::vector<Ereignis> ereignisse;
  for (std::size_t x = 0; x < j.fuellungen.size(); ++x) {
    const auto& f = j.fuellungen[x];
    // Fills of trades still open count here too: an opening fee of 1 lowers its day by 1 although
    // no trade is listed yet. The daily totals can therefore differ from the sum of the trade
    // results.
    if (vom_konto(j.schluessel[f.schluessel].konto) && im_jahr(f.jahr))
      ereignisse.push_back({f.zeit, rang[x], f.tag, f.gewinn - f.gebuehr});
  }
  // Payments are numbered after the last fill, which puts them behind fills of the same time. As
  // no number occurs twice, the plain sort has a single possible outcome.
  auto folge = static_cast<std::uint32_t>(j.reihenfolge.size());
  for (const auto& z : j.zahlungen)
    if (vom_konto(z.konto) && im_jahr(z.jahr)) ereignisse.push_back({z.zeit, folge++, z.tag, z.betrag});
  auto frueher = [](const Ereignis& x, const Ereignis& y) {
    return x.zeit != y.zeit ? x.zeit < y.zeit : x.folge < y.folge;
  };
  if (!std::is_sorted(ereignisse.begin(), ereignisse.end(), frueher))
    std::sort(ereignisse.begin(), ereignisse.end(), frueher);

  // Events of one day follow each other: the day's sum is looked up once per
  // run, each amount still added in event order.
  std::map<std::int64_t, Summierer> tage;
  // The pointer stays valid while further days are added, because std::map does not move its
  // entries. The map also hands out the days in ascending order.
  Summierer* tag_summe = nullptr;
  std::int64_t letzter_tag = 0;
  for (const auto& e : ereignisse) {
    if (!tag_summe || e.tag != letzter_tag) {
      tag_summe = &tage[e.tag];
      letzter_tag = e.tag;
    }
    *tag_summe += e.betrag;
  }
  for (const auto& [t, s] : tage) a.je_tag.emplace_back(ortszeit::text(ortszeit::aus_tagen(t)), auf6(s.wert()));

  if (!ereignisse.empty()) {
    const std::int64_t erste = ereignisse.front().zeit, letzte = ereignisse.back().zeit;
    // The bucket width is a whole number of hours, at least one, chosen so that at most 1000
    // buckets arise. A span of 365 days gives 8 + 1 = 9 hours and bucket numbers up to 973.
    const std::int64_t breite = ((letzte - erste) / 3'600'000'000LL) * 3'600'000LL + 3'600'000LL;
    a.verlauf.emplace_back(erste, 0.0);
    Summierer laufend;
    for (std::size_t i = 0; i < ereignisse.size();) {
      // One point per bucket that holds events, set at the time of its last event with the total
      // so far. Empty buckets add no point; the loop jumps straight to the next event.
      const std::int64_t eimer = (ereignisse[i].zeit - erste) / breite;
      std::size_t k = i;
      while (k < ereignisse.size() && (ereignisse[k].zeit - erste) / breite == eimer) laufend += ereignisse[k++].betrag;
      a.verlauf.emplace_back(ereignisse[k - 1].zeit, auf6(laufend.wert()));
      i = k;
    }
  }
  return a;
}

std::expected<Auswertung, std::string> auswertung(db::Verbindung& v, int jahr,
                                                  const std::optional<std::string>& konto) {
  // Reading just the chosen account also matters for correctness: an account without rows has no
  // index, and auswerten takes a missing index as all accounts. The journal is then empty, and so
  // is the result.
  auto j = lies_journal(v, konto);
  if (!j) return std::unexpected(j.error());
  // The journal holds only the chosen account's rows: its index, if any.
  return auswerten(*j, abschluesse(*j), jahr, konto ? j->konto_index(*konto) : std::nullopt);
}

}  // namespace bot_handel

#include "modules/journal/csv.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "db/sqlite.hpp"
#include "kern/app.hpp"
#include "modules/journal/abholen.hpp"
#include "modules/journal/auswertung.hpp"
#include "modules/journal/bot_handel.hpp"
#include "modules/journal/lesezugang.hpp"
#include "modules/journal/ortszeit.hpp"
#include "modules/journal/report_datei.hpp"
#include "platform/datei.hpp"
#include "platform/leerraum.hpp"
#include "platform/utf8.hpp"

namespace bot_handel {

namespace {

using Fehler = std::unexpected<std::string>;

bool ziffer(char c) { return c >= '0' && c <= '9'; }

// A plain number as this file writes it (sign, digits, one decimal mark).
bool zahlzelle(std::string_view z) {
  std::size_t i = 0, ziffern = 0;
  if (i < z.size() && (z[i] == '+' || z[i] == '-')) ++i;
  while (i < z.size() && ziffer(z[i])) ++i, ++ziffern;
  if (i < z.size() && (z[i] == '.' || z[i] == ',')) {
    ++i;
    while (i < z.size() && ziffer(z[i])) ++i, ++ziffern;
  }
  if (ziffern > 0 && i < z.size() && (z[i] == 'e' || z[i] == 'E')) {
    ++i;
    if (i < z.size() && (z[i] == '+' || z[i] == '-')) ++i;
    std::size_t exp = 0;
    while (i < z.size() && ziffer(z[i])) ++i, ++exp;
    if (exp == 0) return false;
  }
  return ziffern > 0 && i == z.size();
}

class Schreiber {
 public:
  explicit Schreiber(const CsvTexte& t) : t_(t), trenner_(t.komma ? ';' : ',') {}

  void text(std::string_view z) {
    // A spreadsheet runs a cell that begins like a formula: not ours.
    if (!z.empty() && std::string_view("=+-@\t\r").find(z.front()) != std::string_view::npos && !zahlzelle(z))
      zelle("'" + std::string(z));
    else
      zelle(z);
  }
  void zahl(std::string_view z) {
    std::string s(z);
    if (t_.komma)
      if (auto p = s.find('.'); p != std::string::npos) s[p] = ',';
    text(s);
  }
  void leer(int n = 1) {
    for (int i = 0; i < n; ++i) zelle("");
  }
  void zeilenende() {
    aus_ += "\r\n";
    erste_ = true;
  }
  std::string fertig() && { return std::move(aus_); }

 private:
  void zelle(std::string_view z) {
    if (!erste_) aus_ += trenner_;
    erste_ = false;
    if (z.find_first_of(std::string{trenner_, '"', '\r', '\n'}) == std::string_view::npos) {
      aus_ += z;
      return;
    }
    aus_ += '"';
    for (char c : z) {
      if (c == '"') aus_ += '"';
      aus_ += c;
    }
    aus_ += '"';
  }
  const CsvTexte& t_;
  char trenner_;
  bool erste_ = true;
  std::string aus_ = "\xEF\xBB\xBF";
};

std::string datum_text(const ortszeit::Datum& d) { return fmt::format("{:02}.{:02}.{:04}", d.tag, d.monat, d.jahr); }

std::string utc_text(std::int64_t ms) {
  const std::int64_t tag = ms / 86'400'000 - ((ms % 86'400'000 != 0) && ms < 0);
  const std::int64_t rest = ms - tag * 86'400'000;
  const auto d = ortszeit::aus_tagen(tag);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", d.jahr, d.monat, d.tag, rest / 3'600'000,
                     rest / 60'000 % 60, rest / 1000 % 60, rest % 1000);
}

std::string ersetze(std::string text, std::string_view was, std::string_view womit) {
  for (auto p = text.find(was); p != std::string::npos; p = text.find(was, p + womit.size()))
    text.replace(p, was.size(), womit);
  return text;
}

}  // namespace

std::expected<CsvTexte, std::string> csv_texte(const nlohmann::json& j) {
  const Fehler unvollstaendig("Die Texte der CSV-Datei sind unvollständig.");
  if (!j.is_object()) return unvollstaendig;
  CsvTexte t;
  auto kopf = j.find("kopf");
  if (kopf == j.end() || !kopf->is_array() || kopf->size() != 15) return unvollstaendig;
  for (const auto& k : *kopf) {
    if (!k.is_string()) return unvollstaendig;
    t.kopf.push_back(k.get<std::string>());
  }
  if (auto r = j.find("richtungen"); r != j.end() && r->is_object())
    for (const auto& [name, label] : r->items())
      if (label.is_string()) t.richtungen[name] = label.get<std::string>();
  for (auto [feld, ziel] : {std::pair{"trade", &t.trade}, std::pair{"finanzierung", &t.finanzierung},
                            std::pair{"alle_jahre", &t.alle_jahre}}) {
    auto it = j.find(feld);
    if (it == j.end() || !it->is_string()) return unvollstaendig;
    *ziel = it->get<std::string>();
  }
  auto komma = j.find("komma");
  t.komma = komma != j.end() && komma->is_boolean() && komma->get<bool>();
  return t;
}

std::string acht_stellen(double w) {
  if (!std::isfinite(w) || std::fabs(w) < 0.000000005) return "0";
  std::string s = fmt::format("{:.8f}", w);
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s == "-0" ? "0" : s;
}

std::string csv_dateiname(std::int32_t jahr, const std::optional<std::string>& kontoname, const CsvTexte& t) {
  std::string roh = "Zelkor-Core-Bot-Trades-" + (jahr == 0 ? t.alle_jahre : std::to_string(jahr));
  if (kontoname) roh += "-" + *kontoname;
  std::string name;
  bool lauf = false;
  for (char32_t z : utf8::zeichen(roh)) {
    std::string eins;
    utf8::anhaengen(eins, z);
    if (leerraum::ist_leer(eins) || z < 0x20 ||
        std::u32string_view(U"\\/:*?\"<>|").find(z) != std::u32string_view::npos) {
      if (!lauf) name += '-';
      lauf = true;
      continue;
    }
    lauf = false;
    // Short enough for any folder entry (255 bytes).
    if (name.size() + eins.size() > 200) break;
    name += eins;
  }
  return name + ".csv";
}

std::string csv_inhalt(std::vector<CsvFuellung> fuellungen, const std::vector<CsvTag>& tage,
                       const std::map<std::string, std::string>& namen, const CsvTexte& t) {
  Schreiber s(t);
  for (const auto& k : t.kopf) s.text(k);
  s.zeilenende();

  auto name_von = [&](const std::string& konto) -> const std::string& {
    auto it = namen.find(konto);
    return it == namen.end() ? konto : it->second;
  };
  // Newest first as the page lists them, then by time: equal times keep that order.
  std::stable_sort(fuellungen.begin(), fuellungen.end(), [](const CsvFuellung& a, const CsvFuellung& b) {
    return a.zeit != b.zeit ? a.zeit > b.zeit : a.tid > b.tid;
  });
  struct Zeile {
    std::int64_t zeit;
    const CsvFuellung* fuellung;
    const CsvTag* tag;
  };
  std::vector<Zeile> zeilen;
  zeilen.reserve(fuellungen.size() + tage.size());
  for (const auto& f : fuellungen) zeilen.push_back({f.zeit, &f, nullptr});
  for (const auto& d : tage) zeilen.push_back({ortszeit::tagesende_ms(ortszeit::aus_tagen(d.tage)), nullptr, &d});
  std::stable_sort(zeilen.begin(), zeilen.end(), [](const Zeile& a, const Zeile& b) { return a.zeit < b.zeit; });

  ortszeit::Kalender kalender;
  for (const auto& z : zeilen) {
    if (const auto* f = z.fuellung) {
      const auto [datum, sekunden] = kalender.zeitpunkt(f->zeit);
      s.text(datum_text(datum));
      s.text(fmt::format("{:02}:{:02}:{:02}", sekunden / 3600, sekunden / 60 % 60, sekunden % 60));
      s.text(utc_text(f->zeit));
      s.text(name_von(f->konto));
      s.text(f->coin);
      s.text(t.trade);
      auto r = t.richtungen.find(f->richtung);
      s.text(r == t.richtungen.end() ? f->richtung : r->second);
      s.zahl(f->menge);
      s.zahl(f->preis);
      s.zahl(f->gebuehr);
      s.text(f->gebuehr_waehrung.empty() ? "USDC" : f->gebuehr_waehrung);
      s.zahl(f->gewinn);
      s.leer();
      const double gebuehr = stablecoin(f->gebuehr_waehrung) ? zahl(f->gebuehr) : 0.0;
      s.zahl(acht_stellen(zahl(f->gewinn) - gebuehr));
      s.text(f->hash);
    } else {
      const auto* d = z.tag;
      s.text(datum_text(ortszeit::aus_tagen(d->tage)));
      s.leer(2);
      s.text(name_von(d->konto));
      s.text(d->coin);
      s.text(ersetze(t.finanzierung, "{{anzahl}}", std::to_string(d->zahlungen)));
      s.leer(6);
      s.zahl(acht_stellen(d->betrag));
      s.zahl(acht_stellen(d->betrag));
      s.leer();
    }
    s.zeilenende();
  }
  return std::move(s).fertig();
}

std::expected<std::string, std::string> bot_handel_csv(App& app, std::int32_t jahr, std::optional<std::string> konto,
                                                       nlohmann::json texte_json) {
  auto texte = csv_texte(texte_json);
  if (!texte) return Fehler(texte.error());
  if (konto && leerraum::ist_leer(*konto)) konto.reset();
  if (konto) konto = std::string(leerraum::trimmen(*konto));
  if (app.zustand().db.vergiftet()) return Fehler(kNichtLesbar);
  auto v = Lesezugang::oeffnen(app);
  if (!v) return Fehler(v.error());
  if (auto r = (*v)->batch("BEGIN"); !r) return Fehler(r.error());

  auto [von, bis] = jahr == 0 ? std::pair<std::int64_t, std::int64_t>{0, 0} : ortszeit::jahresgrenzen(jahr);
  auto binden = [&](db::Anweisung& st) {
    st.binde(1, static_cast<std::int64_t>(jahr)).binde(2, von).binde(3, bis);
    if (konto)
      st.binde(4, *konto);
    else
      st.binde_null(4);
  };
  std::vector<CsvFuellung> fuellungen;
  {
    auto st = (*v)->bereite(
        "SELECT zeit, tid, konto, coin, richtung, menge, preis, gebuehr, gebuehr_waehrung, gewinn, hash FROM "
        "bot_handel "
        "WHERE (?1 = 0 OR (zeit >= ?2 AND zeit < ?3)) AND (?4 IS NULL OR konto = ?4)");
    if (!st) return Fehler(st.error());
    binden(*st);
    for (;;) {
      auto r = st->schritt();
      if (!r) return Fehler(r.error());
      if (!*r) break;
      fuellungen.push_back({st->ganzzahl(0), st->ganzzahl(1), st->text(2), st->text(3), st->text(4), st->text(5),
                            st->text(6), st->text(7), st->text(8), st->text(9), st->text(10)});
    }
  }
  std::map<std::tuple<std::int64_t, std::string, std::string>, std::pair<Summierer, std::uint32_t>> je_tag;
  {
    auto st = (*v)->bereite(
        "SELECT zeit, konto, coin, betrag FROM bot_finanzierung "
        "WHERE (?1 = 0 OR (zeit >= ?2 AND zeit < ?3)) AND (?4 IS NULL OR konto = ?4)");
    if (!st) return Fehler(st.error());
    binden(*st);
    ortszeit::Kalender kalender;
    for (;;) {
      auto r = st->schritt();
      if (!r) return Fehler(r.error());
      if (!*r) break;
      auto& [summe, n] = je_tag[{kalender.datum(st->ganzzahl(0)).tage, st->text(1), st->text(2)}];
      summe += zahl(st->ansicht(3));
      ++n;
    }
  }
  std::vector<CsvTag> tage;
  for (const auto& [schluessel, wert] : je_tag) {
    const auto& [tag, k, coin] = schluessel;
    tage.push_back({tag, k, coin, wert.first.wert(), wert.second});
  }
  // Newest day first, then account and coin, as the listing orders them.
  std::stable_sort(tage.begin(), tage.end(), [](const CsvTag& a, const CsvTag& b) {
    return a.tage != b.tage ? a.tage > b.tage : std::tie(a.konto, a.coin) < std::tie(b.konto, b.coin);
  });

  std::map<std::string, std::string> namen;
  for (const auto& f : fuellungen)
    if (!namen.contains(f.konto)) namen[f.konto] = anzeigename(**v, f.konto);
  for (const auto& d : tage)
    if (!namen.contains(d.konto)) namen[d.konto] = anzeigename(**v, d.konto);
  (void)(*v)->batch("COMMIT");

  std::optional<std::string> kontoname;
  if (konto) kontoname = anzeigename(**v, *konto);
  auto ordner = report::zielordner(app);
  if (!ordner) return Fehler(ordner.error());
  const auto pfad = *ordner / csv_dateiname(jahr, kontoname, *texte);
  if (auto r = datei::ersetzen(pfad, csv_inhalt(std::move(fuellungen), tage, namen, *texte), 0644); !r)
    return Fehler("Datei nicht schreibbar: " + r.error());
  return utf8::ersetzen(pfad.string());
}

}  // namespace bot_handel

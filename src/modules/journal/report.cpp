#include "modules/journal/report.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iterator>

#include "modules/journal/ortszeit.hpp"
#include "modules/journal/propfirm.hpp"
#include "modules/scan/report_trades.hpp"
#include "platform/uhr.hpp"

namespace report {

namespace {

using ojson = nlohmann::ordered_json;
using Fehler = std::unexpected<std::string>;

std::string typname(const nlohmann::json& w) {
  if (w.is_null()) return "null";
  if (w.is_boolean()) return "Wahrheitswert";
  if (w.is_number_integer()) return "ganze Zahl";
  if (w.is_number()) return "Zahl";
  if (w.is_string()) return "Text";
  if (w.is_array()) return "Liste";
  return "Objekt";
}

std::expected<double, std::string> zahl(const nlohmann::json& w, const char* feld) {
  if (!w.is_number()) return Fehler(fmt::format("„{}“ ist {}, erwartet eine Zahl", feld, typname(w)));
  return w.get<double>();
}

std::expected<std::int64_t, std::string> zeitpunkt(const nlohmann::json& w, const char* feld) {
  if (w.is_number_unsigned() && w.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
    return Fehler(fmt::format("„{}“ ist zu groß", feld));
  if (!w.is_number_integer()) return Fehler(fmt::format("„{}“ ist {}, erwartet eine ganze Zahl", feld, typname(w)));
  return w.get<std::int64_t>();
}

std::expected<std::string, std::string> text(const nlohmann::json& w, const char* feld) {
  if (!w.is_string()) return Fehler(fmt::format("„{}“ ist {}, erwartet einen Text", feld, typname(w)));
  return w.get<std::string>();
}

std::expected<std::optional<std::string>, std::string> text_oder_nichts(const nlohmann::json& o, const char* feld) {
  auto it = o.find(feld);
  if (it == o.end() || it->is_null()) return std::optional<std::string>();
  auto t = text(*it, feld);
  if (!t) return Fehler(t.error());
  return std::optional<std::string>(std::move(*t));
}

std::expected<std::vector<Trade>, std::string> trades_aus(const nlohmann::json& w, const char* feld) {
  if (!w.is_array()) return Fehler(fmt::format("„{}“ ist {}, erwartet eine Liste", feld, typname(w)));
  std::vector<Trade> r;
  r.reserve(w.size());
  for (std::size_t i = 0; i < w.size(); ++i) {
    auto t = trade_aus(w[i]);
    if (!t) return Fehler(fmt::format("{}[{}]: {}", feld, i, t.error()));
    r.push_back(std::move(*t));
  }
  return r;
}

bool im_fenster(const Trade& t, const Fenster& f) {
  return (!f.von_ms || t.eingestiegen >= *f.von_ms) && (!f.bis_ms || t.eingestiegen <= *f.bis_ms);
}

// The window's trades in time order. A report runs over a million trades:
// the list itself when all of them lie in the window in order (the usual
// case), else one copy made to measure.
struct ImFenster {
  std::vector<Trade> kopie;
  std::span<const Trade> liste;
  ImFenster(std::span<const Trade> t, const Fenster& f) {
    auto drin = [&f](const Trade& x) { return im_fenster(x, f); };
    const auto n = static_cast<std::size_t>(std::count_if(t.begin(), t.end(), drin));
    if (n == t.size()) {
      liste = t;
    } else {
      kopie.reserve(n);
      std::copy_if(t.begin(), t.end(), std::back_inserter(kopie), drin);
      liste = kopie;
    }
    liste = nach_zeit(liste, kopie);
  }
  ImFenster(const ImFenster&) = delete;
  ImFenster& operator=(const ImFenster&) = delete;
};

ojson optional_json(const auto& w) { return w ? ojson(*w) : ojson(nullptr); }

}  // namespace

std::expected<Trade, std::string> trade_aus(const nlohmann::json& j) {
  static const char* const felder[] = {"rendite", "wert", "exkursion", "eingestiegen", "ausgestiegen", "richtung"};
  const nlohmann::json* w[6] = {};
  static const nlohmann::json fehlt_wert = 0.0;
  if (j.is_array()) {
    if (j.size() != 6) return Fehler(fmt::format("Liste mit {} statt 6 Werten", j.size()));
    for (std::size_t i = 0; i < 6; ++i) w[i] = &j[i];
  } else if (j.is_object()) {
    for (std::size_t i = 0; i < 6; ++i) {
      auto it = j.find(felder[i]);
      if (it != j.end()) {
        w[i] = &*it;
      } else if (i == 1) {
        w[i] = &fehlt_wert;
      } else {
        return Fehler(fmt::format("Feld „{}“ fehlt", felder[i]));
      }
    }
  } else {
    return Fehler(fmt::format("Trade ist {}, erwartet ein Objekt", typname(j)));
  }
  Trade t;
  auto r = zahl(*w[0], felder[0]);
  if (!r) return Fehler(r.error());
  t.rendite = *r;
  auto wert = zahl(*w[1], felder[1]);
  if (!wert) return Fehler(wert.error());
  t.wert = *wert;
  auto x = zahl(*w[2], felder[2]);
  if (!x) return Fehler(x.error());
  t.exkursion = *x;
  auto ein = zeitpunkt(*w[3], felder[3]);
  if (!ein) return Fehler(ein.error());
  t.eingestiegen = *ein;
  auto aus = zeitpunkt(*w[4], felder[4]);
  if (!aus) return Fehler(aus.error());
  t.ausgestiegen = *aus;
  auto richtung = text(*w[5], felder[5]);
  if (!richtung) return Fehler(richtung.error());
  t.richtung = std::move(*richtung);
  return t;
}

std::expected<TradesAntwort, std::string> antwort_aus(const nlohmann::json& j) {
  if (!j.is_object()) return Fehler(fmt::format("Antwort ist {}, erwartet ein Objekt", typname(j)));
  TradesAntwort a;
  auto it = j.find("trades");
  if (it == j.end()) return Fehler("Feld „trades“ fehlt");
  auto trades = trades_aus(*it, "trades");
  if (!trades) return Fehler(trades.error());
  a.trades = std::move(*trades);
  auto w = text_oder_nichts(j, "waehrung");
  if (!w) return Fehler(w.error());
  a.currency = std::move(*w);
  auto q = text_oder_nichts(j, "quelle");
  if (!q) return Fehler(q.error());
  a.source = std::move(*q);
  return a;
}

void to_json(ojson& j, const Kennzahlen& k) {
  j = ojson{{"trades", k.trades},
            {"gewinner", k.gewinner},
            {"verlierer", k.verlierer},
            {"trefferquote", k.trefferquote},
            {"profit_factor", k.profit_factor},
            {"mittel_je_trade", k.mittel_je_trade},
            {"avg_gewinn", k.avg_gewinn},
            {"avg_verlust", k.avg_verlust},
            {"bester", k.bester},
            {"schlechtester", k.schlechtester},
            {"schlechteste_exkursion", k.schlechteste_exkursion},
            {"zweitschlechteste_exkursion", k.zweitschlechteste_exkursion},
            {"median_exkursion", k.median_exkursion},
            {"max_hebel", k.max_hebel},
            {"equity_drawdown", k.equity_drawdown},
            {"schlechtester_tag", k.schlechtester_tag},
            {"handelstage", k.handelstage},
            {"long", k.long_},
            {"short", k.short_},
            {"von_ms", k.von_ms},
            {"bis_ms", k.bis_ms},
            {"rendite_gesamt", k.rendite_gesamt}};
}

void to_json(ojson& j, const Randtrades& r) {
  j = ojson{{"anzahl", r.anzahl}, {"von", r.von}, {"bis", r.bis}, {"zuwachs", r.zuwachs}};
}

void to_json(ojson& j, const Vergleich& v) {
  j = ojson{{"quelle", v.quelle},
            {"trades", v.trades},
            {"profit_factor", v.profit_factor},
            {"zuwachs", v.zuwachs},
            {"haupt_erster", v.haupt_erster},
            {"haupt_letzter", v.haupt_letzter},
            {"erster", v.erster},
            {"letzter", v.letzter},
            {"nur_haupt_vorne", optional_json(v.nur_haupt_vorne)},
            {"nur_vergleich_vorne", optional_json(v.nur_vergleich_vorne)},
            {"nur_haupt_hinten", optional_json(v.nur_haupt_hinten)},
            {"nur_vergleich_hinten", optional_json(v.nur_vergleich_hinten)}};
}

void to_json(ojson& j, const Hebelstufe& h) {
  j = ojson{{"hebel", h.hebel},   {"endkapital", h.endkapital}, {"rendite", h.rendite},
            {"faktor", h.faktor}, {"liquidiert", h.liquidiert}, {"liquidiert_am", optional_json(h.liquidiert_am)}};
}
void to_json(ojson& j, const Rueckgang& r) {
  j = ojson{{"ohne_hebel", r.ohne_hebel}, {"mit_hebel", r.mit_hebel}, {"von_ms", r.von_ms}, {"bis_ms", r.bis_ms}};
}
void to_json(ojson& j, const Verlustserie& v) {
  j = ojson{{"trades", v.trades},
            {"von_ms", v.von_ms},
            {"bis_ms", v.bis_ms},
            {"ohne_hebel", v.ohne_hebel},
            {"mit_hebel", v.mit_hebel}};
}
void to_json(ojson& j, const Monat& m) {
  j = ojson{{"monat", m.monat}, {"start", m.start}, {"ende", m.ende}, {"rendite", m.rendite}, {"trades", m.trades}};
}
void to_json(ojson& j, const Fach& f) { j = ojson{{"von", f.von}, {"bis", f.bis}, {"anzahl", f.anzahl}}; }

void to_json(ojson& j, const RegelUrteil& r) {
  j = ojson{{"regel", r.regel},
            {"einheit", r.einheit},
            {"grenze", r.grenze},
            {"gemessen", r.gemessen},
            {"bestanden", r.bestanden}};
}
void to_json(ojson& j, const TarifUrteil& t) {
  j = ojson{{"name", t.name},
            {"schluessel", t.schluessel},
            {"note", t.note},
            {"regeln", t.regeln},
            {"bestanden", t.bestanden}};
}
void to_json(ojson& j, const FirmUrteil& f) {
  j = ojson{{"name", f.name}, {"tarife", f.tarife}, {"irgendein_tarif", f.irgendein_tarif}};
}

void to_json(ojson& j, const Bericht& b) {
  j = ojson{{"symbol", b.symbol},
            {"timeframe", b.timeframe},
            {"waehrung", b.waehrung},
            {"quelle", b.quelle},
            {"vergleich", optional_json(b.vergleich)},
            {"indikator", b.indikator},
            {"strategie", b.strategie},
            {"erstellt", b.erstellt},
            {"kennzahlen", b.kennzahlen},
            {"verteilung", b.verteilung},
            {"monate", b.monate},
            {"hebelstufen", b.hebelstufen},
            {"empfohlener_hebel", b.empfohlener_hebel},
            {"startkapital", b.startkapital},
            {"ohne_hebel", b.ohne_hebel},
            {"mit_hebel", b.mit_hebel},
            {"verlustserie", optional_json(b.verlustserie)},
            {"rueckgang", b.rueckgang},
            {"prop_firmen", b.prop_firmen},
            {"prop_stand", b.prop_stand}};
}

std::vector<FirmUrteil> pruefe(const propfirm::RuleSet& regeln, const PropWerte& w) {
  std::vector<FirmUrteil> r;
  for (const auto& firma : regeln.firms) {
    FirmUrteil f{firma.name, {}, false};
    std::vector<propfirm::Plan> plaene = firma.plans;
    if (plaene.empty()) plaene.push_back({"standard", firma.name, "", firma.rules});
    for (const auto& p : plaene) {
      const auto& g = p.rules;
      const auto tage = static_cast<double>(w.handelstage);
      TarifUrteil t{p.name, firma.id + "." + p.id, p.note, {}, true};
      t.regeln = {
          {"max_daily_loss_pct", "pct", g.max_daily_loss_pct, w.schlechtester_tag,
           g.max_daily_loss_pct >= w.schlechtester_tag},
          {"max_total_loss_pct", "pct", g.max_total_loss_pct, w.equity_drawdown,
           g.max_total_loss_pct >= w.equity_drawdown},
          {"max_drawdown_pct", "pct", g.max_drawdown_pct, w.equity_drawdown, g.max_drawdown_pct >= w.equity_drawdown},
          {"min_trading_days", "tage", static_cast<double>(g.min_trading_days), tage,
           g.min_trading_days <= static_cast<std::int64_t>(w.handelstage)},
          {"weekend_holding_allowed", "ja_nein", g.weekend_holding_allowed ? 1.0 : 0.0, 1.0, g.weekend_holding_allowed},
      };
      for (const auto& regel : t.regeln) t.bestanden = t.bestanden && regel.bestanden;
      f.irgendein_tarif = f.irgendein_tarif || t.bestanden;
      f.tarife.push_back(std::move(t));
    }
    r.push_back(std::move(f));
  }
  return r;
}

std::expected<std::pair<std::vector<FirmUrteil>, std::string>, std::string> pruefe_prop_firmen_werte(
    App& app, const PropWerte& werte) {
  auto regeln = propfirm::load_rules(app);
  if (!regeln) return Fehler(regeln.error());
  return std::pair{pruefe(*regeln, werte), regeln->updated};
}

std::string heute_utc() { return ortszeit::text(ortszeit::aus_tagen(uhr::jetzt_ms() / 86'400'000)); }

std::expected<Bericht, std::string> bericht_aus(App& app, const std::string& symbol, const std::string& timeframe,
                                                const TradesAntwort& antwort, const Fenster& fenster,
                                                std::optional<double> startkapital) {
  Bericht b;
  b.symbol = symbol;
  b.timeframe = timeframe;
  b.waehrung = antwort.currency.value_or("USDT");
  b.quelle = antwort.source.value_or("unbekannt");

  // Every figure is taken in time order, whatever order the service chose.
  const ImFenster gewaehlt(antwort.trades, fenster);
  const auto trades = gewaehlt.liste;
  if (trades.empty()) return Fehler("Im gewählten Zeitraum liegen keine Trades.");
  if (antwort.vergleich)
    b.vergleich = vergleiche(trades, ImFenster(antwort.vergleich->trades, fenster).liste, antwort.vergleich->source);

  b.startkapital = startkapital ? (*startkapital > 1 ? *startkapital : 1.0) : 1000.0;
  auto k = rechne(trades);
  if (!k) return Fehler(k.error());
  b.kennzahlen = *k;
  const double h = empfohlener_hebel(k->max_hebel);
  b.empfohlener_hebel = h;
  for (std::uint32_t stufe = 1; stufe <= stufen(k->max_hebel); ++stufe)
    b.hebelstufen.push_back(ergebnis_bei(trades, stufe, b.startkapital));
  b.rueckgang = rueckgang(trades, h);

  // The firms' loss limits apply to the account, which trades at h.
  auto urteil = pruefe_prop_firmen_werte(
      app, mit_hebel(k->schlechtester_tag, k->equity_drawdown, k->handelstage, h, -b.rueckgang.mit_hebel));
  if (!urteil) return Fehler(urteil.error());
  b.prop_firmen = std::move(urteil->first);
  b.prop_stand = std::move(urteil->second);

  b.erstellt = heute_utc();
  b.ohne_hebel = ergebnis_bei(trades, 1, b.startkapital);
  b.mit_hebel = ergebnis_bei(trades, h, b.startkapital);
  b.verlustserie = verlustserie(trades, h, 0);
  b.verteilung = verteilung(trades);
  b.monate = monate(trades, h, 0, b.startkapital);
  return b;
}

asio::awaitable<std::expected<Bericht, std::string>> build_report(
    App& app, std::string symbol, std::string timeframe, std::optional<std::int64_t> von_ms,
    std::optional<std::int64_t> bis_ms, std::optional<double> /*puffer*/, std::optional<double> startkapital,
    std::optional<std::string> /*kerzen_datei*/, std::optional<std::map<std::string, double>> parameter) {
  if (!parameter)
    co_return Fehler("Für den Bericht fehlen die Werte des Scans; bitte zuerst einen Scan laufen lassen.");
  auto roh = co_await engine_trades_roh(symbol, timeframe, std::move(*parameter), von_ms, bis_ms);
  if (!roh) co_return Fehler(roh.error());
  auto antwort = antwort_aus(nlohmann::json(*roh));
  if (!antwort) co_return Fehler("Trades der Rechen-Engine unlesbar: " + antwort.error());
  co_return bericht_aus(app, symbol, timeframe, *antwort, Fenster{von_ms, bis_ms}, startkapital);
}

}  // namespace report

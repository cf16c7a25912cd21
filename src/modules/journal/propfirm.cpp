#include "modules/journal/propfirm.hpp"
#include "modules/journal/json_orte.hpp"

#include <fmt/format.h>

#include <charconv>
#include <functional>

#include "db/db.hpp"
#include "kern/app.hpp"
#include "modules/journal/report.hpp"
#include "platform/datei.hpp"
#include "platform/json_hilfe.hpp"
#include "platform/ordner.hpp"
#include "platform/utf8.hpp"

namespace propfirm {

namespace {

// --- Records from values ---------------------------------------------------------

using Fehler = std::unexpected<std::string>;

// The fields of one record in order, as object members or list elements.
class Satz {
 public:
  static std::expected<Satz, std::string> aus(const Wert& w, const char* name,
                                              std::initializer_list<const char*> felder) {
    Satz s(w, felder);
    if (w.art == Wert::Art::objekt) {
      for (const char* f : felder) {
        const Wert* gefunden = nullptr;
        for (const auto& [n, v] : w.glieder)
          if (n == f) gefunden = &v;
        if (!gefunden) return Fehler(fmt::format("Feld „{}“ fehlt in {} ({})", f, name, ort(w)));
        s.werte_.push_back(gefunden);
      }
      return s;
    }
    if (w.art == Wert::Art::liste) {
      if (w.liste.size() != felder.size())
        return Fehler(fmt::format("{} braucht {} Werte, nicht {} ({})", name, felder.size(), w.liste.size(), ort(w)));
      for (const auto& v : w.liste) s.werte_.push_back(&v);
      return s;
    }
    return Fehler(fmt::format("{}: Objekt erwartet ({})", name, ort(w)));
  }

  const Wert& operator[](std::size_t i) const { return *werte_[i]; }
  const char* name(std::size_t i) const { return felder_[i]; }

  std::expected<std::string, std::string> text(std::size_t i) const {
    const auto& w = (*this)[i];
    if (w.art != Wert::Art::text) return falsch(i, "einen Text");
    return w.text;
  }
  std::expected<bool, std::string> flag(std::size_t i) const {
    const auto& w = (*this)[i];
    if (w.art != Wert::Art::flag) return falsch(i, "true oder false");
    return w.flag;
  }
  std::expected<double, std::string> zahl(std::size_t i) const {
    const auto& w = (*this)[i];
    if (w.art != Wert::Art::zahl) return falsch(i, "eine Zahl");
    double d = 0;
    std::from_chars(w.text.data(), w.text.data() + w.text.size(), d);
    return d;
  }
  std::expected<std::int64_t, std::string> ganzzahl(std::size_t i) const {
    const auto& w = (*this)[i];
    std::int64_t z = 0;
    if (w.art != Wert::Art::zahl || w.text.find_first_of(".eE") != std::string::npos ||
        std::from_chars(w.text.data(), w.text.data() + w.text.size(), z).ec != std::errc())
      return falsch(i, "eine ganze Zahl");
    return z;
  }

 private:
  Satz(const Wert&, std::initializer_list<const char*> felder) : felder_(felder.begin(), felder.end()) {}
  Fehler falsch(std::size_t i, const char* erwartet) const {
    return Fehler(fmt::format("Feld „{}“: erwartet {} ({})", felder_[i], erwartet, ort((*this)[i])));
  }
  std::vector<const char*> felder_;
  std::vector<const Wert*> werte_;
};

template <class T>
std::expected<std::vector<T>, std::string> liste_von(const Wert& w, const char* feld,
                                                     std::expected<T, std::string> (*eins)(const Wert&)) {
  if (w.art != Wert::Art::liste) return Fehler(fmt::format("Feld „{}“: erwartet eine Liste ({})", feld, ort(w)));
  std::vector<T> r;
  for (const auto& e : w.liste) {
    auto x = eins(e);
    if (!x) return Fehler(x.error());
    r.push_back(std::move(*x));
  }
  return r;
}

// Reads each field in order; the first fault ends the record.
#define FELD(ziel, ausdruck)                  \
  do {                                        \
    auto wert_ = (ausdruck);                  \
    if (!wert_) return Fehler(wert_.error()); \
    ziel = std::move(*wert_);                 \
  } while (0)

std::expected<FirmRules, std::string> regeln_aus(const Wert& w) {
  auto s = Satz::aus(w, "FirmRules",
                     {"max_daily_loss_pct", "max_total_loss_pct", "min_trading_days", "max_position_size_lots",
                      "weekend_holding_allowed", "news_trading_allowed", "ea_allowed", "max_drawdown_pct"});
  if (!s) return Fehler(s.error());
  FirmRules r;
  FELD(r.max_daily_loss_pct, s->zahl(0));
  FELD(r.max_total_loss_pct, s->zahl(1));
  FELD(r.min_trading_days, s->ganzzahl(2));
  FELD(r.max_position_size_lots, s->zahl(3));
  FELD(r.weekend_holding_allowed, s->flag(4));
  FELD(r.news_trading_allowed, s->flag(5));
  FELD(r.ea_allowed, s->flag(6));
  FELD(r.max_drawdown_pct, s->zahl(7));
  return r;
}

std::expected<Plan, std::string> plan_aus(const Wert& w) {
  auto s = Satz::aus(w, "Plan", {"id", "name", "note", "rules"});
  if (!s) return Fehler(s.error());
  Plan p;
  FELD(p.id, s->text(0));
  FELD(p.name, s->text(1));
  FELD(p.note, s->text(2));
  FELD(p.rules, regeln_aus((*s)[3]));
  return p;
}

std::expected<Firm, std::string> firma_aus(const Wert& w) {
  auto s = Satz::aus(w, "Firm", {"id", "name", "rules", "plans"});
  if (!s) return Fehler(s.error());
  Firm f;
  FELD(f.id, s->text(0));
  FELD(f.name, s->text(1));
  FELD(f.rules, regeln_aus((*s)[2]));
  FELD(f.plans, liste_von<Plan>((*s)[3], "plans", &plan_aus));
  return f;
}

#undef FELD

// Two-space indentation and CRLF line ends, as the rule file is shipped.
constexpr std::string_view kEingebautLf = R"({
  "version": "2.0.0",
  "updated": "2026-09-30",
  "firms": [
    {
      "id": "ftmo",
      "name": "FTMO",
      "rules": {
        "max_daily_loss_pct": 5,
        "max_total_loss_pct": 10,
        "min_trading_days": 4,
        "max_position_size_lots": 10,
        "weekend_holding_allowed": false,
        "news_trading_allowed": true,
        "ea_allowed": true,
        "max_drawdown_pct": 10
      },
      "plans": [
        {
          "id": "normal",
          "name": "2-Step Standard",
          "note": "Gesamtverlust fest ab Startkapital; im finanzierten Konto vor dem Wochenende schließen",
          "rules": {
            "max_daily_loss_pct": 5,
            "max_total_loss_pct": 10,
            "min_trading_days": 4,
            "max_position_size_lots": 10,
            "weekend_holding_allowed": false,
            "news_trading_allowed": true,
            "ea_allowed": true,
            "max_drawdown_pct": 10
          }
        },
        {
          "id": "swing",
          "name": "2-Step Swing",
          "note": "Wie Standard, Halten über Nacht und Wochenende erlaubt",
          "rules": {
            "max_daily_loss_pct": 5,
            "max_total_loss_pct": 10,
            "min_trading_days": 4,
            "max_position_size_lots": 10,
            "weekend_holding_allowed": true,
            "news_trading_allowed": true,
            "ea_allowed": true,
            "max_drawdown_pct": 10
          }
        },
        {
          "id": "one_step",
          "name": "1-Step",
          "note": "Engere Tagesgrenze, Gesamtverlust wandert mit dem Höchststand",
          "rules": {
            "max_daily_loss_pct": 3,
            "max_total_loss_pct": 10,
            "min_trading_days": 0,
            "max_position_size_lots": 10,
            "weekend_holding_allowed": false,
            "news_trading_allowed": true,
            "ea_allowed": true,
            "max_drawdown_pct": 10
          }
        }
      ]
    },
    {
      "id": "e8",
      "name": "E8 Markets",
      "rules": {
        "max_daily_loss_pct": 4,
        "max_total_loss_pct": 6,
        "min_trading_days": 0,
        "max_position_size_lots": 10,
        "weekend_holding_allowed": true,
        "news_trading_allowed": true,
        "ea_allowed": true,
        "max_drawdown_pct": 6
      },
      "plans": [
        {
          "id": "e8_one",
          "name": "E8 One",
          "note": "Gesamtverlust wandert mit dem Höchststand",
          "rules": {
            "max_daily_loss_pct": 4,
            "max_total_loss_pct": 6,
            "min_trading_days": 0,
            "max_position_size_lots": 10,
            "weekend_holding_allowed": true,
            "news_trading_allowed": true,
            "ea_allowed": true,
            "max_drawdown_pct": 6
          }
        }
      ]
    },
    {
      "id": "hyrotrader",
      "name": "HyroTrader",
      "rules": {
        "max_daily_loss_pct": 4,
        "max_total_loss_pct": 6,
        "min_trading_days": 5,
        "max_position_size_lots": 10,
        "weekend_holding_allowed": true,
        "news_trading_allowed": true,
        "ea_allowed": true,
        "max_drawdown_pct": 6
      },
      "plans": [
        {
          "id": "one_step",
          "name": "1-Step",
          "note": "Krypto-Perps; Bots nur mit schriftlicher Freigabe",
          "rules": {
            "max_daily_loss_pct": 4,
            "max_total_loss_pct": 6,
            "min_trading_days": 5,
            "max_position_size_lots": 10,
            "weekend_holding_allowed": true,
            "news_trading_allowed": true,
            "ea_allowed": true,
            "max_drawdown_pct": 6
          }
        },
        {
          "id": "two_step",
          "name": "2-Step",
          "note": "Krypto-Perps, weitere Grenzen; Bots nur mit schriftlicher Freigabe",
          "rules": {
            "max_daily_loss_pct": 5,
            "max_total_loss_pct": 10,
            "min_trading_days": 5,
            "max_position_size_lots": 10,
            "weekend_holding_allowed": true,
            "news_trading_allowed": true,
            "ea_allowed": true,
            "max_drawdown_pct": 10
          }
        }
      ]
    }
  ]
}
)";

}  // namespace

void to_json(nlohmann::ordered_json& j, const FirmRules& r) {
  j = nlohmann::ordered_json{{"max_daily_loss_pct", r.max_daily_loss_pct},
                             {"max_total_loss_pct", r.max_total_loss_pct},
                             {"min_trading_days", r.min_trading_days},
                             {"max_position_size_lots", r.max_position_size_lots},
                             {"weekend_holding_allowed", r.weekend_holding_allowed},
                             {"news_trading_allowed", r.news_trading_allowed},
                             {"ea_allowed", r.ea_allowed},
                             {"max_drawdown_pct", r.max_drawdown_pct}};
}
void to_json(nlohmann::ordered_json& j, const Plan& p) {
  j = nlohmann::ordered_json{{"id", p.id}, {"name", p.name}, {"note", p.note}, {"rules", p.rules}};
}
void to_json(nlohmann::ordered_json& j, const Firm& f) {
  j = nlohmann::ordered_json{{"id", f.id}, {"name", f.name}, {"rules", f.rules}, {"plans", f.plans}};
}
void to_json(nlohmann::ordered_json& j, const RuleSet& r) {
  j = nlohmann::ordered_json{{"version", r.version}, {"updated", r.updated}, {"firms", r.firms}};
}

std::string_view eingebaut() {
  static const std::string text = [] {
    std::string r;
    for (char c : kEingebautLf) {
      if (c == '\n') r += '\r';
      r += c;
    }
    return r;
  }();
  return text;
}

std::expected<RuleSet, std::string> lies_regelwerk(std::string_view text) {
  auto w = Leser(text).dokument();
  if (!w) return Fehler(w.error());
  auto s = Satz::aus(*w, "RuleSet", {"version", "updated", "firms"});
  if (!s) return Fehler(s.error());
  RuleSet r;
  auto v = s->text(0);
  if (!v) return Fehler(v.error());
  r.version = *v;
  auto u = s->text(1);
  if (!u) return Fehler(u.error());
  r.updated = *u;
  auto f = liste_von<Firm>((*s)[2], "firms", &firma_aus);
  if (!f) return Fehler(f.error());
  r.firms = std::move(*f);
  return r;
}

std::expected<RuleSet, std::string> load_rules(const std::optional<std::filesystem::path>& ressourcen) {
  std::string text(eingebaut());
  if (ressourcen) {
    const auto pfad = *ressourcen / "resources" / "prop_firm_rules.json";
    std::error_code ec;
    if (std::filesystem::is_regular_file(pfad, ec)) {
      auto inhalt = datei::lesen(pfad);
      if (inhalt && utf8::ersetzen(*inhalt) == *inhalt) text = std::move(*inhalt);
    }
  }
  auto r = lies_regelwerk(text);
  if (!r) return Fehler("Regelwerk unlesbar: " + r.error());
  return r;
}

std::expected<RuleSet, std::string> load_rules(App&) { return load_rules(ordner::ressourcen()); }

std::expected<RuleSet, std::string> load_prop_firm_rules(App& app, AppState&) { return load_rules(app); }

std::expected<nlohmann::ordered_json, std::string> prop_pruefung_analyse(App& app, AppState& zustand, std::int64_t id) {
  std::string name, paket;
  {
    auto db = zustand.db.sperren();
    if (!db) return Fehler(db.error());
    const std::string weg = "Diese Analyse liegt nicht mehr in der Ablage.";
    auto st = (*db)->bereite("SELECT name, paket FROM scan_archiv WHERE id = ?1");
    if (!st) return Fehler(weg);
    st->binde(1, id);
    auto r = st->schritt();
    if (!r || !*r || st->ist_null(0) || st->ist_null(1)) return Fehler(weg);
    name = st->text(0);
    paket = st->text(1);
  }

  nlohmann::json inhalt;
  try {
    inhalt = nlohmann::json::parse(paket);
  } catch (const nlohmann::json::exception& e) {
    return Fehler(json_hilfe::ohne_vorsilbe(e.what()));
  }
  auto glied = [](const nlohmann::json& o, const char* n) -> const nlohmann::json& {
    static const nlohmann::json nichts;
    if (!o.is_object()) return nichts;
    auto it = o.find(n);
    return it == o.end() ? nichts : *it;
  };
  const auto& bericht = glied(inhalt, "bericht");
  const auto& kennzahlen = glied(bericht, "kennzahlen");
  const auto &tag = glied(kennzahlen, "schlechtester_tag"), &dd = glied(kennzahlen, "equity_drawdown"),
             &tage = glied(kennzahlen, "handelstage");
  if (!tag.is_number() || !dd.is_number() || !tage.is_number()) return Fehler("prop_ohne_bericht");
  double t = tage.get<double>();
  t = t < 0 ? 0 : (t > 4294967295.0 ? 4294967295.0 : t);

  // The stored metrics are without leverage; the account trades at the
  // leverage the report recommended, and the firms' limits apply to that.
  const auto& hebel = glied(bericht, "empfohlener_hebel");
  const auto& dd_mit = glied(glied(bericht, "rueckgang"), "mit_hebel");
  auto werte = report::mit_hebel(tag.get<double>(), dd.get<double>(), static_cast<std::uint32_t>(t),
                                 hebel.is_number() ? hebel.get<double>() : 1.0,
                                 dd_mit.is_number() ? std::optional<double>(-dd_mit.get<double>()) : std::nullopt);
  auto urteil = report::pruefe_prop_firmen_werte(app, werte);
  if (!urteil) return Fehler(urteil.error());
  auto& [firmen, stand] = *urteil;

  if (auto db = zustand.db.sperren()) {
    std::uint32_t bestanden = 0;
    for (const auto& f : firmen) bestanden += f.irgendein_tarif;
    db::log_aktivitaet(**db, "analysis", "prop_checked",
                       nlohmann::ordered_json{{"name", name}, {"passed", bestanden}, {"firms", firmen.size()}});
  }

  auto kopie = [&](const nlohmann::json& w) {
    return w.is_null() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json::parse(w.dump());
  };
  nlohmann::ordered_json antwort;
  antwort["name"] = name;
  antwort["symbol"] = kopie(glied(bericht, "symbol"));
  antwort["timeframe"] = kopie(glied(bericht, "timeframe"));
  antwort["kennzahlen"] = nlohmann::ordered_json{{"trades", kopie(glied(kennzahlen, "trades"))},
                                                 {"equity_drawdown", werte.equity_drawdown},
                                                 {"schlechtester_tag", werte.schlechtester_tag},
                                                 {"handelstage", werte.handelstage},
                                                 {"hebel", werte.hebel}};
  antwort["ohne_hebel"] = nlohmann::ordered_json{{"rendite", kopie(glied(glied(bericht, "ohne_hebel"), "rendite"))}};
  antwort["prop_firmen"] = firmen;
  antwort["prop_stand"] = stand;
  return antwort;
}

}  // namespace propfirm

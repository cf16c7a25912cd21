// Optimisation runs: the configuration, starting, following, stopping and
// collecting runs, and the two status commands of the scan service.
#include "modules/scan/optuna_optimizer.hpp"

#include <fmt/format.h>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include <chrono>
#include <limits>

#include "commands/satz.hpp"
#include "config/merker.hpp"
#include "db/db.hpp"
#include "kern/app.hpp"
#include "modules/scan/scan_dienst.hpp"
#include "platform/leerraum.hpp"
#include "platform/logbuch.hpp"
#include "platform/uhr.hpp"

namespace optuna_optimizer {
namespace {

auto log() { return logbuch::modul("zelkor_core::optuna_optimizer"); }

constexpr const char* kEreignis = "optuna-progress";

bool ziffern(std::string_view s, std::size_t min, std::size_t max) {
  if (s.size() < min || s.size() > max) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Midnight UTC of a "year-month-day" text, in seconds; none when it is no
// such date.
std::optional<std::int64_t> mitternacht(std::string_view text) {
  auto a = text.find('-');
  auto b = a == std::string_view::npos ? a : text.find('-', a + 1);
  if (b == std::string_view::npos) return std::nullopt;
  auto jahr = text.substr(0, a), monat = text.substr(a + 1, b - a - 1), tag = text.substr(b + 1);
  if (!ziffern(jahr, 4, 4) || !ziffern(monat, 1, 2) || !ziffern(tag, 1, 2)) return std::nullopt;
  using namespace std::chrono;
  year_month_day d{year(std::stoi(std::string(jahr))), month(static_cast<unsigned>(std::stoi(std::string(monat)))),
                   day(static_cast<unsigned>(std::stoi(std::string(tag))))};
  if (!d.ok()) return std::nullopt;
  return duration_cast<seconds>(sys_days(d).time_since_epoch()).count();
}

const ojson* member(const ojson& j, std::string_view key) {
  if (!j.is_object()) return nullptr;
  auto it = j.find(key);
  return it == j.end() ? nullptr : &*it;
}

void ergebnis_ablegen(App& app, const std::string& lauf, std::expected<ojson, scan_dienst::Fehlschlag> ausgang,
                      const engine::Herkunft& herkunft);

// One run task per started or taken-over run.
void verfolgen(App& app, std::string lauf, std::uint32_t erwartet, engine::Herkunft herkunft) {
  auto aufgabe = [&app, lauf = std::move(lauf), erwartet, herkunft = std::move(herkunft)]() -> asio::awaitable<void> {
    if (!engine::verfolgen_beginnen(lauf)) co_return;  // another loop follows it already
    std::expected<ojson, scan_dienst::Fehlschlag> ausgang =
        std::unexpected(scan_dienst::Fehlschlag{"Der Lauf ließ sich nicht verfolgen.", true});
    try {
      ausgang = co_await scan_dienst::abholen(app, lauf, kEreignis, erwartet);
    } catch (const std::exception& e) {
      log()->error("Lauf {}: {}", lauf, e.what());
    }
    ergebnis_ablegen(app, lauf, std::move(ausgang), herkunft);
  };
  asio::co_spawn(app.aufgaben(), std::move(aufgabe), asio::detached);
}

void ergebnis_ablegen(App& app, const std::string& lauf, std::expected<ojson, scan_dienst::Fehlschlag> ausgang,
                      const engine::Herkunft& herkunft) {
  std::optional<std::pair<std::string, bool>> eintrag;  // symbol, accepted
  if (!ausgang) {
    engine::gescheitert(lauf, ausgang.error().text, ausgang.error().wiederholbar);
  } else {
    ojson doc = std::move(*ausgang);
    if (doc.is_object()) doc["use_mtf"] = herkunft.use_mtf;
    const ojson* summary = member(doc, "summary");
    std::optional<double> pf = summary ? scan_dienst::zahl(*summary, "pf_holdout") : std::nullopt;
    const ojson* accepted = member(doc, "accepted");
    bool angenommen = accepted && accepted->is_boolean() && accepted->get<bool>();
    std::string symbol = herkunft.symbol;
    if (herkunft.uebernommen) {
      const ojson* asset = summary ? member(*summary, "asset") : nullptr;
      symbol = asset && asset->is_string() ? asset->get<std::string>() : std::string();
    }
    engine::fertig(lauf, std::move(doc), pf);
    eintrag.emplace(std::move(symbol), angenommen);
  }
  engine::verfolgen_enden(lauf);
  if (eintrag) {
    if (auto db = app.zustand().db.sperren()) {
      ojson p = ojson::object();
      p["symbol"] = eintrag->first;
      p["count"] = herkunft.uebernommen ? 0u : herkunft.count;
      db::log_aktivitaet(**db, "optimization", eintrag->second ? "scan_done_ok" : "scan_done_fail", p);
    }
  }
  if (auto b = engine::bericht(lauf)) {
    try {
      app.ereignisse().senden(kEreignis, ojson(*b));
    } catch (...) {}
  }
}

}  // namespace

// --- Configuration ------------------------------------------------------------

std::expected<std::vector<std::string>, std::string> validate(const OptunaConfig& c) {
  if (leerraum::ist_leer(c.symbol)) return std::unexpected(std::string("Kein Asset angegeben."));
  if (!(c.train_pct >= 0.6 && c.train_pct <= 0.7))
    return std::unexpected(
        fmt::format("Die Aufteilung muss zwischen 60 und 70 % Training liegen (Vorgabe), eingestellt sind {:.0f} %.",
                    c.train_pct * 100));
  if (c.min_trades < 60)
    return std::unexpected(fmt::format(
        "Weniger als 60 Trades sind statistisch nicht belastbar (Vorgabe); eingestellt sind {}.", c.min_trades));
  if (c.trials < 10 || c.trials > 2000)
    return std::unexpected(std::string("Die Zahl der Versuche muss zwischen 10 und 2000 liegen."));
  std::vector<std::string> tfs = c.timeframes;
  if (tfs.empty())
    for (const auto& z : kZeitrahmen) tfs.emplace_back(z.name);
  for (const auto& tf : tfs)
    if (!zeitrahmen(tf)) return std::unexpected(unbekannter_zeitrahmen(tf));
  return tfs;
}

std::int64_t tage(const std::optional<std::string>& date_from, std::int64_t jetzt_s) {
  if (!date_from) return 365;
  auto ab = mitternacht(*date_from);
  if (!ab || *ab >= jetzt_s) return 365;
  std::int64_t d = (jetzt_s - *ab) / 86400;
  return std::clamp<std::int64_t>(d, 28, 2398) + 2;
}

ojson auftrag(const OptunaConfig& c, const std::vector<std::string>& timeframes, std::int64_t jetzt_s) {
  ojson a = ojson::object();
  a["symbol"] = std::string(leerraum::trimmen(c.symbol));
  a["timeframes"] = timeframes;
  a["days"] = tage(c.date_from, jetzt_s);
  a["train_pct"] = c.train_pct;
  a["trials"] = c.trials;
  a["min_trades"] = c.min_trades;
  a["min_win_rate"] = c.min_win_rate;
  a["seed"] = c.seed;
  a["date_from"] = c.date_from ? ojson(*c.date_from) : ojson(nullptr);
  a["date_to"] = c.date_to ? ojson(*c.date_to) : ojson(nullptr);
  return a;
}

std::uint32_t erwartete_summe(const OptunaConfig& c, std::size_t timeframes) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
  std::uint64_t seeds = c.seed_count == 0 ? 1 : c.seed_count;
  std::uint64_t summe = seeds * c.trials;  // both below 2^32: no overflow in 64 bits
  if (timeframes != 0 && summe > kMax / timeframes) return static_cast<std::uint32_t>(kMax);
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(summe * timeframes, kMax));
}

void lauf_anlegen(const std::string& lauf, std::uint32_t erwartet, std::uint32_t platz, engine::Herkunft herkunft) {
  engine::anlegen(lauf, platz <= 1 ? std::string("start") : "wartet:" + std::to_string(platz - 1), erwartet,
                  std::move(herkunft));
}

// --- Commands -------------------------------------------------------------

asio::awaitable<std::expected<std::string, std::string>> optuna_start_optimization(App& app, OptunaConfig config) {
  auto tfs = validate(config);
  if (!tfs) co_return std::unexpected(tfs.error());
  ojson order = auftrag(config, *tfs, uhr::jetzt_s());
  std::uint32_t erwartet = erwartete_summe(config, tfs->size());
  auto gestartet = co_await scan_dienst::starten(std::move(order));
  if (!gestartet) co_return std::unexpected(gestartet.error());
  auto [lauf, platz] = *gestartet;
  engine::Herkunft herkunft{std::string(leerraum::trimmen(config.symbol)), config.trials, config.use_mtf, false};
  lauf_anlegen(lauf, erwartet, platz, herkunft);
  verfolgen(app, lauf, erwartet, std::move(herkunft));
  co_return lauf;
}

asio::awaitable<std::expected<engine::OptimizerProgress, fehler::Fehler>> optuna_wiederaufnehmen(App& app,
                                                                                                 std::string job_id) {
  // The page forgets a remembered run by this kind.
  auto unbekannt = [&] {
    return std::unexpected(fehler::Fehler{fehler::Art::unbekannter_lauf, engine::unbekannt(job_id)});
  };
  if (auto herkunft = engine::wieder_aufnehmen(job_id)) {
    // The service was out of reach when the loop gave up: follow it anew.
    auto total = engine::bericht(job_id).value_or(engine::OptimizerProgress{}).total;
    verfolgen(app, job_id, herkunft->uebernommen ? 0 : total, *herkunft);
  } else if (!engine::bericht(job_id)) {
    if (!scan_dienst::ist_lauf(job_id)) co_return unbekannt();
    engine::anlegen(job_id, "start", 0);
    verfolgen(app, job_id, 0, {});
  }
  auto stand = engine::status(job_id);
  if (!stand) co_return unbekannt();
  co_return *stand;
}

std::expected<std::string, std::string> optuna_stop_optimization(std::string job_id) {
  if (auto r = engine::stoppen(job_id); !r) return std::unexpected(r.error());
  return std::string("stopped");
}

std::expected<engine::OptimizerProgress, std::string> optuna_optimization_status(std::string job_id) {
  return engine::status(job_id);
}

std::expected<ojson, std::string> optuna_optimization_results(std::string job_id) { return engine::ergebnis(job_id); }

asio::awaitable<ojson> optuna_engine_status(App& app) {
  auto r = co_await scan_dienst::letzter();
  bool ready = r.has_value();
  auto merken = [&app, ready] {
    claude_stand::merke_app(app, "engine_bereit", ready);
    return true;
  };
  co_await auf_blockierend(app, std::move(merken));
  ojson s = ojson::object();
  s["python"] = nullptr;
  s["script"] = nullptr;
  s["optuna_version"] = nullptr;
  s["required"] = "";
  s["vendor"] = nullptr;
  s["ready"] = ready;
  s["message"] = ready ? std::string("Zelkor·Scan rechnet auf dem Server von Zelkor·Core und ist bereit.") : r.error();
  co_return s;
}

asio::awaitable<std::expected<ojson, std::string>> scan_letzter() { co_return co_await scan_dienst::letzter(); }

}  // namespace optuna_optimizer

namespace argumente {

std::expected<optuna_optimizer::OptunaConfig, std::string> Leser<optuna_optimizer::OptunaConfig>::lies(const json& w) {
  optuna_optimizer::OptunaConfig c;
  Satz s(w, "OptunaConfig");
  s.pflicht("symbol", c.symbol);
  s.kann("timeframes", c.timeframes);
  s.kann("train_pct", c.train_pct);
  s.kann("trials", c.trials);
  s.kann("min_trades", c.min_trades);
  s.kann("seed", c.seed);
  s.kann("date_from", c.date_from);
  s.kann("date_to", c.date_to);
  s.kann("search_space", c.search_space);
  s.kann("use_mtf", c.use_mtf);
  s.kann("min_win_rate", c.min_win_rate);
  s.kann("seed_count", c.seed_count);
  s.kann("candidates", c.candidates);
  if (auto e = s.ende(); !e) return std::unexpected(e.error());
  return c;
}

}  // namespace argumente

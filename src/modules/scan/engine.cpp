#include "modules/scan/engine.hpp"

#include <fmt/format.h>

#include <cmath>
#include <cstdlib>

#include "platform/json_hilfe.hpp"

namespace engine {
namespace {

// A 32-bit share as the page shall read it: its shortest decimal form
// (0.1f is 0.1, not 0.10000000149011612).
nlohmann::ordered_json als_zahl(float f) {
  if (!std::isfinite(f)) return nullptr;
  return std::strtod(fmt::format("{}", f).c_str(), nullptr);
}

void beenden(Job& j, Uhr::time_point jetzt) {
  if (!j.geendet) j.geendet = jetzt;
}

}  // namespace

namespace detail {
std::mutex& sperre() {
  static std::mutex m;
  return m;
}
Tabelle& tabelle() {
  static Tabelle t;
  return t;
}
}  // namespace detail

void to_json(nlohmann::ordered_json& j, const OptimizerProgress& p) {
  j = nlohmann::ordered_json::object();
  j["job_id"] = p.job_id;
  j["stage"] = p.stage;
  j["current"] = p.current;
  j["total"] = p.total;
  j["percent"] = als_zahl(p.percent);
  j["best_holdout_pf"] = json_hilfe::opt(p.best_holdout_pf);
  j["status"] = p.status;
  j["error"] = json_hilfe::opt(p.error);
}

std::string unbekannt(const std::string& id) { return "Unbekannter Lauf " + id + "."; }

void aufraeumen(Uhr::time_point jetzt) {
  with_jobs([&](Tabelle& t) {
    std::erase_if(t, [&](const auto& eintrag) {
      const Job& j = eintrag.second;
      if (j.verfolgt) return false;
      if (j.abgeholt && jetzt - *j.abgeholt >= kNachAbholen) return true;
      return j.geendet && jetzt - *j.geendet >= kNachEnde;
    });
  });
}

void anlegen(const std::string& id, std::string stage, std::uint32_t total, Herkunft herkunft, Uhr::time_point jetzt) {
  aufraeumen(jetzt);
  with_jobs([&](Tabelle& t) {
    Job j;
    j.progress.job_id = id;
    j.progress.stage = std::move(stage);
    j.progress.total = total;
    j.herkunft = std::move(herkunft);
    j.verfolgt = t.contains(id) && t[id].verfolgt;
    t[id] = std::move(j);
  });
}

std::optional<OptimizerProgress> bericht(const std::string& id) {
  return with_jobs([&](Tabelle& t) -> std::optional<OptimizerProgress> {
    auto it = t.find(id);
    if (it == t.end()) return std::nullopt;
    return it->second.progress;
  });
}

std::expected<OptimizerProgress, std::string> status(const std::string& id) {
  auto b = bericht(id);
  if (!b) return std::unexpected(unbekannt(id));
  return *b;
}

std::expected<nlohmann::ordered_json, std::string> ergebnis(const std::string& id, Uhr::time_point jetzt) {
  return with_jobs([&](Tabelle& t) -> std::expected<nlohmann::ordered_json, std::string> {
    auto it = t.find(id);
    if (it == t.end()) return std::unexpected(unbekannt(id));
    Job& j = it->second;
    if (j.result) {
      if (!j.abgeholt) j.abgeholt = jetzt;
      return *j.result;
    }
    if (j.error) return std::unexpected(*j.error);
    return std::unexpected(std::string("Der Lauf ist noch nicht fertig."));
  });
}

std::expected<void, std::string> stoppen(const std::string& id, Uhr::time_point jetzt) {
  return with_jobs([&](Tabelle& t) -> std::expected<void, std::string> {
    auto it = t.find(id);
    if (it == t.end()) return std::unexpected(unbekannt(id));
    it->second.status = "stopped";
    it->second.progress.status = "stopped";
    it->second.wiederholbar = false;
    beenden(it->second, jetzt);
    return {};
  });
}

bool stop_verlangt(const std::string& id) {
  return with_jobs([&](Tabelle& t) {
    auto it = t.find(id);
    return it == t.end() || it->second.status == "stopped";
  });
}

void bericht_ablegen(const std::string& id, OptimizerProgress p) {
  with_jobs([&](Tabelle& t) {
    auto it = t.find(id);
    if (it != t.end() && it->second.status == "running") it->second.progress = std::move(p);
  });
}

void fertig(const std::string& id, nlohmann::ordered_json result, std::optional<double> best_pf,
            Uhr::time_point jetzt) {
  with_jobs([&](Tabelle& t) {
    auto it = t.find(id);
    if (it == t.end() || it->second.status != "running") return;
    Job& j = it->second;
    j.status = "done";
    j.progress.status = "done";
    j.progress.percent = 100;
    j.progress.best_holdout_pf = best_pf;
    j.result = std::move(result);
    beenden(j, jetzt);
  });
}

void gescheitert(const std::string& id, std::string error, bool wiederholbar, Uhr::time_point jetzt) {
  with_jobs([&](Tabelle& t) {
    auto it = t.find(id);
    if (it == t.end() || it->second.status != "running") return;
    Job& j = it->second;
    j.status = "failed";
    j.progress.status = "failed";
    j.progress.error = error;
    j.error = std::move(error);
    j.wiederholbar = wiederholbar;
    beenden(j, jetzt);
  });
}

bool verfolgen_beginnen(const std::string& id) {
  return with_jobs([&](Tabelle& t) {
    auto it = t.find(id);
    if (it == t.end() || it->second.verfolgt) return false;
    it->second.verfolgt = true;
    return true;
  });
}

void verfolgen_enden(const std::string& id) {
  with_jobs([&](Tabelle& t) {
    if (auto it = t.find(id); it != t.end()) it->second.verfolgt = false;
  });
}

std::optional<Herkunft> wieder_aufnehmen(const std::string& id) {
  return with_jobs([&](Tabelle& t) -> std::optional<Herkunft> {
    auto it = t.find(id);
    if (it == t.end()) return std::nullopt;
    Job& j = it->second;
    if (j.status != "failed" || !j.wiederholbar || j.verfolgt) return std::nullopt;
    OptimizerProgress p;
    p.job_id = id;
    p.stage = "start";
    p.total = j.progress.total;
    Job neu;
    neu.progress = std::move(p);
    neu.herkunft = j.herkunft;
    j = std::move(neu);
    return j.herkunft;
  });
}

}  // namespace engine

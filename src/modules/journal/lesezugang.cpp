#include "modules/journal/lesezugang.hpp"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "db/db.hpp"
#include "kern/app.hpp"

namespace bot_handel {

namespace {

constexpr std::size_t kHoechstensFrei = 4;

std::mutex vorrat_sperre;
std::map<std::filesystem::path, std::vector<db::Verbindung>> vorrat;

struct Schreiber {
  std::mutex sperre;
  std::optional<db::Verbindung> v;
};
std::mutex schreiber_sperre;
std::map<std::filesystem::path, std::shared_ptr<Schreiber>> schreiber;

}  // namespace

std::expected<void, std::string> Schreibzugang::mit(App& app, const std::function<void(db::Verbindung&)>& schritt) {
  const auto pfad = app.datenordner() / db::kDateiname;
  std::shared_ptr<Schreiber> s;
  {
    std::lock_guard g(schreiber_sperre);
    auto& eintrag = schreiber[pfad];
    if (!eintrag) eintrag = std::make_shared<Schreiber>();
    s = eintrag;
  }
  std::lock_guard g(s->sperre);
  if (!s->v) {
    auto v = db::Verbindung::oeffnen(pfad.string());
    if (!v) return std::unexpected(v.error());
    // Commits wait for the operating system, not the disk, and leave the
    // checkpoint to Uebertrag (see Seitenschreiben).
    if (auto r = v->batch("PRAGMA foreign_keys = ON; PRAGMA synchronous = NORMAL; PRAGMA wal_autocheckpoint = 0;"); !r)
      return std::unexpected(r.error());
    s->v = std::move(*v);
  }
  schritt(*s->v);
  return {};
}

std::expected<Lesezugang, std::string> Lesezugang::oeffnen(App& app) {
  const auto pfad = app.datenordner() / db::kDateiname;
  {
    std::lock_guard g(vorrat_sperre);
    auto& frei = vorrat[pfad];
    if (!frei.empty()) {
      db::Verbindung v = std::move(frei.back());
      frei.pop_back();
      return Lesezugang(pfad, std::move(v));
    }
  }
  auto v = db::Verbindung::oeffnen_lesend(pfad.string());
  if (!v) return std::unexpected(v.error());
  // The evaluation reads the whole journal: map it instead of copying pages.
  if (auto r = v->batch("PRAGMA mmap_size = 1073741824; PRAGMA cache_size = -32768;"); !r)
    return std::unexpected(r.error());
  return Lesezugang(pfad, std::move(*v));
}

void Lesezugang::nebenbei_uebertragen(App& app) {
  auto v = oeffnen(app);
  if (!v) return;
  if (auto st = (*v)->bereite("PRAGMA wal_checkpoint(PASSIVE)")) (void)st->schritt();
}

Lesezugang::~Lesezugang() {
  if (!v_.roh()) return;
  (void)v_.batch("ROLLBACK");  // a read left open by an early return
  std::lock_guard g(vorrat_sperre);
  auto& frei = vorrat[pfad_];
  if (frei.size() < kHoechstensFrei) frei.push_back(std::move(v_));
}

}  // namespace bot_handel

#include "modules/konten/bot_expiry.hpp"

#include <fmt/format.h>

#include "platform/leerraum.hpp"
#include "platform/uhr.hpp"

namespace bot_expiry {
namespace {

constexpr std::int64_t kTag = 86'400;
constexpr std::int64_t kKritischUnter = 15 * kTag;
constexpr std::int64_t kWarnungUnter = 31 * kTag;

// Up to `hoechstens` digits, at least one; advances the text.
std::optional<int> ziffern(std::string_view& s, std::size_t mindestens, std::size_t hoechstens) {
  std::size_t n = 0;
  int wert = 0;
  while (n < s.size() && n < hoechstens && s[n] >= '0' && s[n] <= '9') {
    wert = wert * 10 + (s[n] - '0');
    ++n;
  }
  if (n < mindestens) return std::nullopt;
  s.remove_prefix(n);
  return wert;
}

bool strich(std::string_view& s) {
  if (s.empty() || s.front() != '-') return false;
  s.remove_prefix(1);
  return true;
}

template <class J>
void nach_json(J& j, const Ampel& a) {
  j = J::object();
  j["expires_at"] = a.expires_at;
  j["days_remaining"] = a.days_remaining;
  j["color"] = a.color;
}

}  // namespace

void to_json(nlohmann::ordered_json& j, const Ampel& a) { nach_json(j, a); }
void to_json(nlohmann::json& j, const Ampel& a) { nach_json(j, a); }

Ampel ampel(Datum ablauf, Datum heute) {
  using namespace std::chrono;
  const std::int64_t sekunden = (sys_days(ablauf) - sys_days(heute)).count() * kTag;
  Ampel a;
  a.color = sekunden < kKritischUnter ? "critical" : sekunden < kWarnungUnter ? "warn" : "ok";
  a.days_remaining = sekunden / kTag;
  a.expires_at = datum_text(ablauf);
  return a;
}

std::optional<Datum> datum_lesen(std::string_view s) {
  auto j = ziffern(s, 4, 4);
  if (!j || !strich(s)) return std::nullopt;
  auto m = ziffern(s, 1, 2);
  if (!m || !strich(s)) return std::nullopt;
  auto t = ziffern(s, 1, 2);
  if (!t || !s.empty()) return std::nullopt;
  Datum d{std::chrono::year(*j), std::chrono::month(static_cast<unsigned>(*m)),
          std::chrono::day(static_cast<unsigned>(*t))};
  if (!d.ok()) return std::nullopt;
  return d;
}

std::string datum_text(Datum d) {
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(d.year()), static_cast<unsigned>(d.month()),
                     static_cast<unsigned>(d.day()));
}

Datum lokales_datum(std::time_t zeitpunkt) {
  std::tm t{};
  ::localtime_r(&zeitpunkt, &t);
  return Datum{std::chrono::year(t.tm_year + 1900), std::chrono::month(static_cast<unsigned>(t.tm_mon + 1)),
               std::chrono::day(static_cast<unsigned>(t.tm_mday))};
}

Datum heute() { return lokales_datum(static_cast<std::time_t>(uhr::jetzt_s())); }

std::optional<Ampel> ampel_heute(const std::optional<std::string>& text, Datum heute) {
  if (!text) return std::nullopt;
  auto d = datum_lesen(leerraum::trimmen(*text));
  if (!d) return std::nullopt;
  return ampel(*d, heute);
}

std::optional<Ampel> ampel_heute(const std::optional<std::string>& text) { return ampel_heute(text, heute()); }

}  // namespace bot_expiry

#include "modules/journal/ortszeit.hpp"

#include <fmt/format.h>

#include <ctime>

#include "platform/kalender.hpp"
#include "platform/uhr.hpp"

namespace ortszeit {

namespace {

std::int64_t abgerundet(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

std::int32_t versatz_von(std::int64_t sekunden) {
  std::time_t t = static_cast<std::time_t>(sekunden);
  std::tm tm{};
  if (!::localtime_r(&t, &tm)) return 0;
  return static_cast<std::int32_t>(tm.tm_gmtoff);
}

}  // namespace

std::string text(const Datum& d) { return fmt::format("{:04}-{:02}-{:02}", d.jahr, d.monat, d.tag); }

Datum aus_tagen(std::int64_t tage) {
  const auto d = kalender::datum(tage);
  return Datum{static_cast<int>(d.year()), static_cast<unsigned>(d.month()), static_cast<unsigned>(d.day()), tage};
}

std::int64_t Kalender::versatz(std::int64_t s) {
  const std::int64_t viertel = abgerundet(s, 900);
  if (viertel == letztes_viertel_) return letzter_versatz_;
  auto it = viertel_.find(viertel);
  if (it == viertel_.end()) {
    const std::int32_t anfang = versatz_von(viertel * 900), ende = versatz_von(viertel * 900 + 899);
    // A change inside the quarter (never in today's zones): ask every time.
    if (anfang != ende) return versatz_von(s);
    it = viertel_.emplace(viertel, anfang).first;
  }
  letztes_viertel_ = viertel;
  letzter_versatz_ = it->second;
  return it->second;
}

Datum Kalender::datum(std::int64_t ms) { return zeitpunkt(ms).first; }

std::pair<Datum, std::int32_t> Kalender::zeitpunkt(std::int64_t ms) {
  const std::int64_t s = ms / 1000;
  const std::int64_t lokal = s + versatz(s);
  const std::int64_t tag = abgerundet(lokal, 86400);
  return {aus_tagen(tag), static_cast<std::int32_t>(lokal - tag * 86400)};
}

namespace {
// Local midnight of a date, as milliseconds since 1970; mktime normalises
// a day past the month's end.
std::int64_t mitternacht(int jahr, unsigned monat, unsigned tag) {
  std::tm tm{};
  tm.tm_year = jahr - 1900;
  tm.tm_mon = static_cast<int>(monat) - 1;
  tm.tm_mday = static_cast<int>(tag);
  tm.tm_isdst = -1;
  return static_cast<std::int64_t>(std::mktime(&tm)) * 1000;
}
}  // namespace

std::int64_t tagesende_ms(const Datum& d) { return mitternacht(d.jahr, d.monat, d.tag + 1) - 1; }

std::pair<std::int64_t, std::int64_t> jahresgrenzen(int jahr) {
  return {mitternacht(jahr, 1, 1), mitternacht(jahr + 1, 1, 1)};
}

int aktuelles_jahr() {
  std::time_t t = static_cast<std::time_t>(uhr::jetzt_s());
  std::tm tm{};
  ::localtime_r(&t, &tm);
  return tm.tm_year + 1900;
}

}  // namespace ortszeit

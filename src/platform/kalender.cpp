#include "platform/kalender.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace kalender {

namespace {

namespace chr = std::chrono;

// The first and the last day std::chrono::year holds, as day counts.
constexpr std::int64_t kErster = chr::sys_days{chr::year::min() / chr::January / 1}.time_since_epoch().count();
constexpr std::int64_t kLetzter = chr::sys_days{chr::year::max() / chr::December / 31}.time_since_epoch().count();

}  // namespace

chr::year_month_day datum(std::int64_t tage) {
  return chr::year_month_day{chr::sys_days{chr::days{std::clamp(tage, kErster, kLetzter)}}};
}

std::string iso_utc(std::int64_t sekunden) {
  sekunden = std::clamp(sekunden, kErster * 86400, kLetzter * 86400 + 86399);
  const std::int64_t tage = sekunden / 86400 - (sekunden % 86400 < 0 ? 1 : 0);
  const std::int64_t rest = sekunden - tage * 86400;
  const auto d = datum(tage);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", static_cast<int>(d.year()),
                     static_cast<unsigned>(d.month()), static_cast<unsigned>(d.day()), rest / 3600, rest % 3600 / 60,
                     rest % 60);
}

}  // namespace kalender

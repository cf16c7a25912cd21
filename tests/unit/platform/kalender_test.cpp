#include "platform/kalender.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace {

TEST(Kalender, IsoUtc) {
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min(), kMax = std::numeric_limits<std::int64_t>::max();
  struct Fall {
    std::int64_t s;
    const char* text;
  } faelle[] = {
      {0, "1970-01-01T00:00:00Z"},
      {-1, "1969-12-31T23:59:59Z"},
      {-86400, "1969-12-31T00:00:00Z"},
      {-86401, "1969-12-30T23:59:59Z"},
      {-86400 * 365LL, "1969-01-01T00:00:00Z"},
      {951782400, "2000-02-29T00:00:00Z"},
      {1709251199, "2024-02-29T23:59:59Z"},
      {1709251200, "2024-03-01T00:00:00Z"},
      {4102444800, "2100-01-01T00:00:00Z"},
      {-2203891200, "1900-03-01T00:00:00Z"},
      {253402300799, "9999-12-31T23:59:59Z"},
      {253402300800, "10000-01-01T00:00:00Z"},
      // Beyond the years std::chrono holds: its last or first second.
      {kMax, "32767-12-31T23:59:59Z"},
      {kMin, "-32767-01-01T00:00:00Z"},
  };
  for (const auto& f : faelle) EXPECT_EQ(kalender::iso_utc(f.s), f.text) << f.s;
}

TEST(Kalender, DatumAusTagen) {
  using namespace std::chrono;
  struct Fall {
    std::int64_t tage;
    year_month_day datum;
  } faelle[] = {
      {0, 1970y / January / 1},
      {-1, 1969y / December / 31},
      {59, 1970y / March / 1},
      {11016, 2000y / February / 29},
      {-719468, 0y / March / 1},
      {-719469, 0y / February / 29},
      {std::numeric_limits<std::int64_t>::max(), year::max() / December / 31},
  };
  for (const auto& f : faelle) EXPECT_EQ(kalender::datum(f.tage), f.datum) << f.tage;
}

}  // namespace

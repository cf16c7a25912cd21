#pragma once
#include <chrono>
#include <cstdint>
#include <string>

// Civil dates (proleptic Gregorian, UTC) from counts since 1970-01-01.
namespace kalender {

// The date of a day count. Counts beyond what std::chrono::year holds
// (years -32767 to 32767) give its first or last day.
std::chrono::year_month_day datum(std::int64_t tage);

// "YYYY-MM-DDTHH:MM:SSZ" of whole seconds (before 1970 negative), held to
// the same years.
std::string iso_utc(std::int64_t sekunden);

}  // namespace kalender

#include <gtest/gtest.h>

#include "platform/utf8.hpp"

namespace {

TEST(Utf8, ErsetztJedeUngueltigeFolgeEinmal) {
  const std::string E = "\xEF\xBF\xBD";
  struct Fall {
    std::string ein, aus;
    std::size_t gueltig;  // bytes before the first ill-formed one
  } faelle[] = {
      {"", "", 0},
      {"Grüße ✓ 𝄞", "Grüße ✓ 𝄞", 16},
      {"a\xff"
       "b",
       "a" + E + "b", 1},
      {"ä\xc3", "ä" + E, 2},  // cut off at the end
      {"\xe2\x82"
       "x",
       E + "x", 0},                            // maximal subpart, then the next byte
      {"\xc0\xaf", E + E, 0},                  // overlong
      {"\xed\xa0\x80", E + E + E, 0},          // surrogate
      {"\xf4\x90\x80\x80", E + E + E + E, 0},  // above U+10FFFF
      {"\xf0\x9f\x98", E, 0},
      {"\x80\x80", E + E, 0},
      {std::string("a\0b", 3), std::string("a\0b", 3), 3},
  };
  for (auto& f : faelle) {
    EXPECT_EQ(utf8::ersetzen(f.ein), f.aus);
    EXPECT_EQ(utf8::gueltig_bis(f.ein), f.gueltig) << f.aus;
  }
}

}  // namespace

#include <gtest/gtest.h>

#include "platform/utf8.hpp"

namespace {

TEST(Utf8, ErsetztJedeUngueltigeFolgeEinmal) {
  const std::string E = "\xEF\xBF\xBD";
  struct Fall {
    std::string ein, aus;
  } faelle[] = {
      {"", ""},
      {"Grüße ✓ 𝄞", "Grüße ✓ 𝄞"},
      {"a\xff"
       "b",
       "a" + E + "b"},
      {"\xc3", E},  // cut off at the end
      {"\xe2\x82"
       "x",
       E + "x"},                            // maximal subpart, then the next byte
      {"\xc0\xaf", E + E},                  // overlong
      {"\xed\xa0\x80", E + E + E},          // surrogate
      {"\xf4\x90\x80\x80", E + E + E + E},  // above U+10FFFF
      {"\xf0\x9f\x98", E},
      {"\x80\x80", E + E},
      {std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (auto& f : faelle) EXPECT_EQ(utf8::ersetzen(f.ein), f.aus);
}

}  // namespace

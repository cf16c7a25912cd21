#include "platform/json_hilfe.hpp"

#include <gtest/gtest.h>

namespace {

using json_hilfe::Pruefung;

// One strict reader for every caller; the callers differ only in which
// objects they check.
TEST(StrengLesen, DoppelteGliederNachOrt) {
  struct Fall {
    const char* text;
    Pruefung pruefung;
    const char* doppelt;  // "" reads; nullptr: unreadable for another reason
  } faelle[] = {
      {R"({"a":1,"b":2})", {}, ""},
      {R"({"a":1,"a":2})", {}, "a"},
      {R"({"x":{"a":1,"a":2}})", {}, "a"},
      {R"([{"a":1},{"a":2}])", {}, ""},  // each object on its own
      {R"({"a":{"b":1},"c":{"b":2}})", {}, ""},
      {R"({"a":1,"b":{"a":2}})", {}, ""},
      // Depth: the document's members lie at 1, an entry's at 2.
      {R"({"k":{"a":1,"a":2}})", {.bis_tiefe = 2}, "a"},
      {R"({"k":{"v":{"a":1,"a":2}}})", {.bis_tiefe = 2}, ""},
      {R"({"a":1,"a":2})", {.bis_tiefe = 0}, ""},
      // Places: the document, a member, each element of a list.
      {R"({"a":1,"a":2})", {.nur_an = {"", "/w", "/log/[]"}}, "a"},
      {R"({"w":{"a":1,"a":2}})", {.nur_an = {"", "/w", "/log/[]"}}, "a"},
      {R"({"log":[{},{"t":1,"t":2}]})", {.nur_an = {"", "/w", "/log/[]"}}, "t"},
      {R"({"p":{"a":[1,{"b":2}],"a":3}})", {.nur_an = {"", "/w", "/log/[]"}}, ""},
      {R"({"log":[{"x":{"a":1,"a":2}}]})", {.nur_an = {"", "/w", "/log/[]"}}, ""},
      {R"({"w":[{"a":1,"a":2}]})", {.nur_an = {"", "/w", "/log/[]"}}, ""},
      {R"([{"a":1,"a":2}])", {.nur_an = {"/[]"}}, "a"},
      {R"({"a":1,"a":2})", {.nur_an = {"/[]"}}, ""},
      {R"([[{"a":1,"a":2}]])", {.nur_an = {"/[]"}}, ""},
      // A syntax fault wins over a duplicate; nothing may follow the document.
      {R"({"a":1,"a":2)", {}, nullptr},
      {R"({"a":1} {})", {}, nullptr},
      {"", {}, nullptr},
  };
  for (const auto& f : faelle) {
    auto j = json_hilfe::streng_lesen(f.text, f.pruefung);
    if (!f.doppelt) {
      ASSERT_FALSE(j) << f.text;
      EXPECT_EQ(j.error().doppelt, "") << f.text;
      EXPECT_EQ(j.error().art, fehler::Art::keine) << f.text;
      EXPECT_FALSE(j.error().text.empty()) << f.text;
      EXPECT_NE(j.error().text.front(), '[') << f.text << ": " << j.error().text;
    } else if (*f.doppelt) {
      ASSERT_FALSE(j) << f.text;
      EXPECT_EQ(j.error().doppelt, f.doppelt) << f.text;
      EXPECT_EQ(j.error().art, fehler::Art::doppeltes_feld) << f.text;
      EXPECT_EQ(j.error().text, std::string("duplicate field `") + f.doppelt + "`") << f.text;
    } else {
      EXPECT_TRUE(j) << f.text << ": " << j.error().text;
    }
  }
}

}  // namespace

// The keychain layer's memory of what the store answered.
#include <gtest/gtest.h>

#include "platform/schluesselbund.hpp"

namespace {

using schluesselbund::ImSpeicher;
using schluesselbund::Zwischenspeicher;

struct Gehalten : testing::Test {
  ImSpeicher* innen = nullptr;
  std::unique_ptr<Zwischenspeicher> s;
  void SetUp() override {
    auto im = std::make_unique<ImSpeicher>();
    innen = im.get();
    ASSERT_TRUE(innen->schreiben("a", "1"));
    ASSERT_TRUE(innen->schreiben("b", "2"));
    s = std::make_unique<Zwischenspeicher>(std::move(im));
  }
  std::optional<std::string> lies(const std::string& k) {
    auto r = s->lesen(k);
    EXPECT_TRUE(r) << r.error();
    return r ? *r : std::nullopt;
  }
};

TEST_F(Gehalten, DerSpeicherWirdEinmalGefragt) {
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(lies("a"), "1");
    EXPECT_EQ(lies("b"), "2");
    EXPECT_EQ(lies("fehlt"), std::nullopt) << "a missing entry is known to be missing";
  }
  EXPECT_EQ(innen->anfragen(), 1u);
}

TEST_F(Gehalten, SchreibenUndLoeschenGehenDurchUndGeltenSofort) {
  EXPECT_EQ(lies("a"), "1");
  ASSERT_TRUE(s->schreiben("a", "neu"));
  ASSERT_TRUE(s->schreiben("c", "3"));
  auto weg = s->loeschen("b");
  ASSERT_TRUE(weg);
  EXPECT_TRUE(*weg);
  EXPECT_EQ(lies("a"), "neu");
  EXPECT_EQ(lies("c"), "3");
  EXPECT_EQ(lies("b"), std::nullopt);
  EXPECT_EQ(innen->eintraege(), (std::map<std::string, std::string>{{"a", "neu"}, {"c", "3"}}));
  EXPECT_EQ(innen->anfragen(), 1u);
}

TEST_F(Gehalten, FehlschlagVerwirftDasGehalteneUndFragtNeu) {
  struct Fall {
    const char* name;
    std::function<bool(Gehalten&)> schlaegt_fehl;  // fails after arming the fault
  };
  const Fall faelle[] = {
      {"write",
       [](Gehalten& g) {
         g.innen->schreibfehler = "kaputt";
         return !g.s->schreiben("a", "x");
       }},
      {"delete",
       [](Gehalten& g) {
         g.innen->loeschfehler = "kaputt";
         return !g.s->loeschen("a");
       }},
  };
  for (const auto& f : faelle) {
    SetUp();
    EXPECT_EQ(lies("a"), "1");
    EXPECT_TRUE(f.schlaegt_fehl(*this)) << f.name;
    innen->schreibfehler.reset();
    innen->loeschfehler.reset();
    // Changed behind the layer's back: only a new request can know.
    ASSERT_TRUE(innen->schreiben("a", "anders"));
    EXPECT_EQ(lies("a"), "anders") << f.name;
    EXPECT_EQ(innen->anfragen(), 2u) << f.name;
  }
}

TEST_F(Gehalten, EinLesefehlerWirdNichtGehalten) {
  innen->lesefehler = "Schlüsselbund: gesperrt";
  auto r = s->lesen("a");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Schlüsselbund: gesperrt");
  innen->lesefehler.reset();
  EXPECT_EQ(lies("a"), "1");
  EXPECT_EQ(innen->anfragen(), 2u);
}

}  // namespace

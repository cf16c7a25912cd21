#include <gtest/gtest.h>

#include "kern/pruefen.hpp"

TEST(Pruefen, VerletzteBedingungBeendetDenProzessAuchImOptimiertenBau) {
  // The tests' build defines NDEBUG, which silences assert(); these checks
  // must stay on there.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  int zwei = 2;
  ZELKOR_PRUEFEN(zwei == 2);
  EXPECT_DEATH(ZELKOR_PRUEFEN(zwei == 3), "interne Pr.*zwei == 3");
}

// Unit tests never reach beyond 127.0.0.1: tests that start the setup step
// start the status loop and the connection watch, which ask the exchange and
// the signal servers at once. Unless set otherwise, every outside service is
// a closed port on this computer.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/testnaht.hpp"

namespace {

struct GeschlosseneDienste : testing::Environment {
  void SetUp() override {
    const char* aus = "http://127.0.0.1:9";
    ::setenv("ZELKOR_TEST_HL_URL", aus, 0);
    ::setenv("ZELKOR_TEST_HL_TESTNET_URL", aus, 0);
    ::setenv("ZELKOR_TEST_BOERSEN_URL", aus, 0);
    ::setenv("ZELKOR_TEST_WECKER_URLS", "http://127.0.0.1:9,http://127.0.0.1:9", 0);
    ::setenv("ZELKOR_TEST_TELEGRAM_URL", aus, 0);
    ::setenv("ZELKOR_TEST_ANTHROPIC_URL", aus, 0);
    ::setenv("ZELKOR_TEST_UPDATE_URL", aus, 0);
    ::setenv("ZELKOR_TEST_SCAN_URL", aus, 0);
    ::setenv("ZELKOR_TEST_BINANCE_URL", aus, 0);
    ::setenv("ZELKOR_TEST_HL_APP_URL", aus, 0);
    for (const char* v :
         {"ZELKOR_TEST_YAHOO_URL", "ZELKOR_TEST_FMP_URL", "ZELKOR_TEST_FRED_URL", "ZELKOR_TEST_DATABENTO_URL"})
      ::setenv(v, aus, 0);
    testnaht::neu_lesen();
  }
};

[[maybe_unused]] testing::Environment* const umgebung = testing::AddGlobalTestEnvironment(new GeschlosseneDienste);

}  // namespace

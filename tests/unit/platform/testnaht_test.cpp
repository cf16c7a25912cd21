#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>

#include "config/dienste.hpp"
#include "hilfen.hpp"
#include "kern/app.hpp"
#include "platform/testnaht.hpp"

namespace {

using namespace std::chrono_literals;

// Sets a variable for the scope and puts the old value back, without taking
// a new copy of the seams either way.
struct Variable {
  const char* name;
  std::optional<std::string> alt;
  Variable(const char* n, const char* wert) : name(n) {
    if (const char* a = std::getenv(n)) alt = a;
    ::setenv(n, wert, 1);
  }
  ~Variable() {
    if (alt)
      ::setenv(name, alt->c_str(), 1);
    else
      ::unsetenv(name);
  }
};

// The seams are read once: a variable changed while the process runs (as
// another thread or a library may) reaches neither addresses nor time limits.
TEST(Testnaht, AenderungNachDemStartGreiftNicht) {
  const std::string adresse = dienste::update_server();
  const std::string boerse = dienste::hl_api();
  const auto frist = testnaht::gerafft_frist(60s);
  Variable url("ZELKOR_TEST_UPDATE_URL", "http://127.0.0.1:7");
  Variable hl("ZELKOR_TEST_HL_URL", "http://127.0.0.1:6");
  Variable raffer("ZELKOR_TEST_ZEITRAFFER", "60");
  EXPECT_EQ(dienste::update_server(), adresse);
  EXPECT_EQ(dienste::hl_api(), boerse);
  EXPECT_EQ(testnaht::gerafft_frist(60s), frist);
}

// A test that changes a seam takes a new copy; an application keeps the seams
// it was constructed with, its own when it is given some.
TEST(Testnaht, NeuLesenUndEigeneUmgebung) {
  test::TempOrdner o;
  testnaht::Umgebung eigene;
  eigene.hl = "http://127.0.0.1:5";
  eigene.zeitraffer = 10;
  App mit_eigener(o.pfad, eigene, 1, 1);
  App vorher(o.pfad, 1, 1);
  {
    Variable hl("ZELKOR_TEST_HL_URL", "http://127.0.0.1:6");
    Variable raffer("ZELKOR_TEST_ZEITRAFFER", "4");
    testnaht::neu_lesen();
    App nachher(o.pfad, 1, 1);
    EXPECT_EQ(dienste::hl_api(), "http://127.0.0.1:6");
    EXPECT_EQ(dienste::hl_api(nachher.umgebung()), "http://127.0.0.1:6");
    EXPECT_EQ(nachher.umgebung().gerafft(60s), 15s);
    EXPECT_NE(dienste::hl_api(vorher.umgebung()), "http://127.0.0.1:6");
    EXPECT_EQ(dienste::hl_api(mit_eigener.umgebung()), "http://127.0.0.1:5");
    EXPECT_EQ(mit_eigener.umgebung().gerafft(60s), 6s);
  }
  testnaht::neu_lesen();
  EXPECT_NE(dienste::hl_api(), "http://127.0.0.1:6");
}

}  // namespace

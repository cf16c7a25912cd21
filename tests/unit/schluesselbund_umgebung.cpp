// Unit tests never reach the desktop's real keychain: before any test runs,
// the process gets an in-memory one.
#include <gtest/gtest.h>

#include "platform/schluesselbund.hpp"

namespace {

struct ImSpeicherUmgebung : testing::Environment {
  void SetUp() override { schluesselbund::installieren(std::make_unique<schluesselbund::ImSpeicher>()); }
};

[[maybe_unused]] testing::Environment* const umgebung = testing::AddGlobalTestEnvironment(new ImSpeicherUmgebung);

}  // namespace

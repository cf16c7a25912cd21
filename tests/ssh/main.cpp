// The suite against the real sshd. The whole process moves into network and
// mount namespaces of its own before anything else runs, so that its sshd
// can use port 22 on 127.0.0.1 and mounts stay private.
#include <gtest/gtest.h>

#include "../testserver/testserver.hpp"
#include "platform/schluesselbund.hpp"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  test::merke_namensraum(test::eigener_namensraum());
  // Never the desktop's real keychain.
  schluesselbund::installieren(std::make_unique<schluesselbund::ImSpeicher>());
  return RUN_ALL_TESTS();
}

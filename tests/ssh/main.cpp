// The suite against the real sshd. The whole process moves into network and
// mount namespaces of its own before anything else runs, so that its sshd
// can use port 22 on 127.0.0.1 and mounts stay private.
#include <gtest/gtest.h>

#include "../testserver/testserver.hpp"
#include "platform/prozess.hpp"
#include "platform/schluesselbund.hpp"

#include <string_view>
#include <vector>

int main(int argc, char** argv) {
  // "--halten PROGRAMM ARG…": stands in for the application in the tests of
  // how children end with it. Runs the program through the runner, its input
  // a remote script that never ends, and waits; already inside the
  // namespaces of the test that started it.
  if (argc > 2 && std::string_view(argv[1]) == "--halten") {
    prozess::Aufruf a{argv[2], std::vector<std::string>(argv + 3, argv + argc), "echo los; exec sleep 300\n",
                      std::nullopt, false};
    auto r = prozess::ausfuehren_jetzt(std::move(a));
    return r ? r->code : 3;
  }
  testing::InitGoogleTest(&argc, argv);
  test::merke_namensraum(test::eigener_namensraum());
  // Never the desktop's real keychain.
  schluesselbund::installieren(std::make_unique<schluesselbund::ImSpeicher>());
  return RUN_ALL_TESTS();
}

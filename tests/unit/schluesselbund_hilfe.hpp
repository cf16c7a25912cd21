#pragma once
#include <map>
#include <memory>
#include <string>

#include "platform/schluesselbund.hpp"

namespace test {

// A fresh in-memory keychain for the lifetime of this object; the faults of
// ImSpeicher (lesefehler, schreibfehler, loeschfehler) are set through ->.
struct ImSchluesselbund {
  schluesselbund::ImSpeicher* speicher;
  ImSchluesselbund() {
    auto s = std::make_unique<schluesselbund::ImSpeicher>();
    speicher = s.get();
    schluesselbund::installieren(std::move(s));
  }
  ~ImSchluesselbund() { schluesselbund::installieren(std::make_unique<schluesselbund::ImSpeicher>()); }
  schluesselbund::ImSpeicher* operator->() { return speicher; }
  std::map<std::string, std::string> eintraege() const { return speicher->eintraege(); }
};

}  // namespace test

#pragma once
#include <map>
#include <memory>
#include <string>

#include "platform/schluesselbund.hpp"

namespace test {

// A fresh in-memory keychain for the lifetime of this object; the faults of
// ImSpeicher (lesefehler, schreibfehler, loeschfehler) are set through ->.
// `gehalten`: behind the layer's memory, as the real keychain runs; -> then
// reaches the store behind it, unseen by the layer once it has read.
struct ImSchluesselbund {
  schluesselbund::ImSpeicher* speicher;
  explicit ImSchluesselbund(bool gehalten = false) {
    auto s = std::make_unique<schluesselbund::ImSpeicher>();
    speicher = s.get();
    if (gehalten)
      schluesselbund::installieren(std::make_unique<schluesselbund::Zwischenspeicher>(std::move(s)));
    else
      schluesselbund::installieren(std::move(s));
  }
  ~ImSchluesselbund() { schluesselbund::installieren(std::make_unique<schluesselbund::ImSpeicher>()); }
  schluesselbund::ImSpeicher* operator->() { return speicher; }
  std::map<std::string, std::string> eintraege() const { return speicher->eintraege(); }
};

}  // namespace test

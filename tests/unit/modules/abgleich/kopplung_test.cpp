// The pure parts of pairing: codes, the package id, typed addresses and the
// package's JSON form.
#include <gtest/gtest.h>

#include <set>

#include "modules/abgleich/kopplung.hpp"

namespace {

using namespace kopplung;

TEST(Kopplung, NeueCodes) {
  std::set<char> gesehen;
  for (int i = 0; i < 200; ++i) {
    auto c = code_neu();
    ASSERT_TRUE(c);
    ASSERT_EQ(c->size(), 14u);
    EXPECT_EQ((*c)[4], '-');
    EXPECT_EQ((*c)[9], '-');
    auto n = code_normal(*c);
    ASSERT_TRUE(n) << *c;
    for (char z : *n) gesehen.insert(z);
  }
  // 2,400 draws reach every one of the 31 characters.
  EXPECT_EQ(gesehen.size(), kZeichen.size());
}

TEST(Kopplung, CodeNormal) {
  struct Fall {
    const char* text;
    std::optional<std::string> normal;
  };
  for (const auto& f : std::vector<Fall>{
           {"HT3W-6PZB-N8KC", "HT3W6PZBN8KC"},
           {"ht3w 6pzb n8kc", "HT3W6PZBN8KC"},
           {"  HT3W6PZBN8KC ", "HT3W6PZBN8KC"},
           {"HT3W.6PZB/N8KC", "HT3W6PZBN8KC"},
           {"HT3W–6PZB–N8KC", "HT3W6PZBN8KC"},  // en dashes are dropped like any non-ASCII
           {"HT3W-6PZB-N8K", std::nullopt},
           {"HT3W-6PZB-N8KCA", std::nullopt},
           {"HT3W-6PZB-N8K0", std::nullopt},
           {"HT3W-6PZB-N8K1", std::nullopt},
           {"HT3W-6PZB-N8KI", std::nullopt},
           {"HT3W-6PZB-N8KL", std::nullopt},
           {"HT3W-6PZB-N8KO", std::nullopt},
           {"", std::nullopt},
       })
    EXPECT_EQ(code_normal(f.text), f.normal) << f.text;
}

TEST(Kopplung, KennungAusDemLangsamenSchluessel) {
  auto a = code_schluessel("HT3W6PZBN8KC");
  auto b = code_schluessel("HT3W6PZBN8KD");
  EXPECT_NE(a, b);
  EXPECT_EQ(a, code_schluessel("HT3W6PZBN8KC"));
  auto id = kennung(a);
  EXPECT_EQ(id.size(), 32u);
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(id, kennung(b));
  // Not the fast hash of the code the older form used.
  EXPECT_NE(id, abgleich::kurz_hash(abgleich::sha256("zelkor-kopplung-id|HT3W6PZBN8KC"), 16));
}

TEST(Kopplung, HostAusEingabe) {
  struct Fall {
    const char* eingabe;
    const char* host;
  };
  for (const auto& f : std::vector<Fall>{
           {"203.0.113.10", "203.0.113.10"},
           {" https://203.0.113.10:8443/panel/ ", "203.0.113.10"},
           {"bots.example.org:", "bots.example.org"},
           {"http://a/https://b.example/x", "b.example"},
           {"2001:db8::1", "2001:db8::1"},
           {"[2001:db8::1]:8443", "2001:db8::1"},
           {"https://[2001:db8::1]/kopplung", "2001:db8::1"},
           {":443", ""},
           {"", ""},
       })
    EXPECT_EQ(host_aus_eingabe(f.eingabe), f.host) << f.eingabe;
}

TEST(Kopplung, Paket) {
  Paket p{
      "203.0.113.10",      "root", "-----BEGIN OPENSSH PRIVATE KEY-----\n…\n", "ssh-ed25519 AAAA x", "ssh-ed25519 BBBB",
      std::string(44, 'A')};
  auto text = paket_text(p);
  EXPECT_TRUE(text.starts_with(R"({"host":"203.0.113.10","user":"root","ssh_privat":)"));
  auto zurueck = paket_lesen(text);
  ASSERT_TRUE(zurueck) << zurueck.error();
  EXPECT_EQ(paket_text(*zurueck), text);
  EXPECT_TRUE(paket_lesen(R"({"geheimnis":"g","host":"h","user":"u","ssh_privat":"p","ssh_oeffentlich":"o",)"
                          R"("host_schluessel":"k","neu":1} )"));
  for (const char* schlecht :
       {R"({"host":"h","user":"u","ssh_privat":"p","ssh_oeffentlich":"o","host_schluessel":"k"})",
        R"({"host":1,"user":"u","ssh_privat":"p","ssh_oeffentlich":"o","host_schluessel":"k","geheimnis":"g"})",
        R"({"host":"h","user":"u","ssh_privat":"p","ssh_oeffentlich":"o","host_schluessel":"k","geheimnis":"g"} x)",
        "[]"})
    EXPECT_FALSE(paket_lesen(schlecht)) << schlecht;
}

}  // namespace

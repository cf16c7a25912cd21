// The keychain layer against a real Secret Service: gnome-keyring-daemon in a
// D-Bus session of its own (tests/integration/mit-schluesselbund), and the
// behaviour when no Secret Service can be reached at all.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "modules/konten/credential_store.hpp"
#include "platform/schluesselbund_secret.hpp"
#include "platform/tls_pin.hpp"

namespace {

namespace cs = credential_store;

// Asks the keyring through a separate program, so a test sees what was really stored and not what
// the code under test believes. The result is "" when there is no entry. The account goes into a
// shell command in single quotes and must not contain one.
std::string secret_tool(const std::string& account) {
  std::string befehl = "secret-tool lookup service zelkor-core-b account '" + account + "' 2>/dev/null";
  std::string r;
  FILE* f = ::popen(befehl.c_str(), "r");
  char puffer[256];
  while (f && std::fgets(puffer, sizeof puffer, f)) r += puffer;
  if (f) ::pclose(f);
  return r;
}

class Schluesselbund : public testing::Test {
 protected:
  // A skip here also keeps the test body from running, so nothing is written without the variable.
  // SecretSpeicher is installed directly, in place of the store the application runs with.
  void SetUp() override {
    if (!std::getenv("ZELKOR_SCHLUESSELBUND_TEST"))
      GTEST_SKIP() << "only inside tests/integration/mit-schluesselbund (never against the user's keyring)";
    schluesselbund::installieren(std::make_unique<schluesselbund::SecretSpeicher>());
  }
  schluesselbund::Speicher& s() { return schluesselbund::aktiv(); }
};

// Results have two layers: the outer one says whether the keyring answered, the inner one whether
// there is an entry. A missing entry is therefore a success without a value, not an error.
TEST_F(Schluesselbund, LesenSchreibenErsetzenLoeschen) {
  const std::string konto = "test_grundlagen";
  auto r = s().lesen(konto);
  ASSERT_TRUE(r) << r.error();
  EXPECT_FALSE(*r);

  ASSERT_TRUE(s().schreiben(konto, "erster Wert"));
  // The blanks at both ends, the line feed and the characters outside ASCII would show any
  // trimming or recoding.
  ASSERT_TRUE(s().schreiben(konto, "  zweiter Wert: äöü ✓ 🔑\n"));
  r = s().lesen(konto);
  ASSERT_TRUE(r && *r);
  EXPECT_EQ(**r, "  zweiter Wert: äöü ✓ 🔑\n") << "stored exactly, replaced not added";

  // Deleting reports whether something was there: true the first time, false the second, and
  // neither is an error.
  auto weg = s().loeschen(konto);
  ASSERT_TRUE(weg);
  EXPECT_TRUE(*weg);
  weg = s().loeschen(konto);
  ASSERT_TRUE(weg);
  EXPECT_FALSE(*weg) << "no entry";
  EXPECT_FALSE(*s().lesen(konto));
}

// Looks the entry up by the attributes service and account, which other programs use too. The
// brackets and colons of an IPv6 address must survive in the account name.
TEST_F(Schluesselbund, EintraegeTragenDienstUndKonto) {
  ASSERT_TRUE(s().schreiben("tls_pin_[::1]_8443", "ab12"));
  EXPECT_EQ(secret_tool("tls_pin_[::1]_8443"), "ab12");
  ASSERT_TRUE(s().schreiben("Telegram_Token", "gross"));
  EXPECT_FALSE(*s().lesen("telegram_token")) << "names are case-sensitive";
  EXPECT_EQ(**s().lesen("Telegram_Token"), "gross");
  (void)s().loeschen("tls_pin_[::1]_8443");
  (void)s().loeschen("Telegram_Token");
}

// Bad names and values must be refused before they reach an entry. The valid entry written first
// serves as the witness: it must still hold "echt" after all the refused writes and deletes.
TEST_F(Schluesselbund, UngueltigeNamenUndWerteWerdenAbgelehnt) {
  ASSERT_TRUE(s().schreiben("hl_private_key__main", "echt"));
  // A name cut at the NUL would address the entry above.
  for (const std::string& konto :
       {std::string("hl_private_key__main\0x", 22), std::string("\xff\xfe"), std::string()}) {
    // The explicit length 22 (20 characters, the NUL and the x) keeps the NUL inside the string;
    // without it the literal would end there and be the valid name. The others are invalid UTF-8
    // and the empty name.
    auto r = s().lesen(konto);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Schlüsselbund: ungültiger Name eines Eintrags");
    EXPECT_FALSE(s().schreiben(konto, "x"));
    EXPECT_FALSE(s().loeschen(konto));
  }
  EXPECT_FALSE(s().schreiben("k", std::string("a\0b", 3)));
  // The byte 0xC3 announces a second byte of a UTF-8 character, and '(' cannot be one.
  EXPECT_FALSE(s().schreiben("k", "\xc3("));
  EXPECT_EQ(**s().lesen("hl_private_key__main"), "echt");
  (void)s().loeschen("hl_private_key__main");
}

TEST_F(Schluesselbund, BefehleUndUmzugGegenDenEchtenDienst) {
  // store_credential() tidies the key: the outer blanks go and "0X" becomes "0x", while the 64
  // digits keep their case, as the lookup below shows.
  ASSERT_TRUE(cs::store_credential("hl_private_key__main", " 0X" + std::string(64, 'A') + " "));
  ASSERT_TRUE(cs::store_credential("bx_boerse__main", "OKX"));
  ASSERT_TRUE(cs::set_credential("hl_master_address", "0xalt"));
  EXPECT_EQ(secret_tool("hl_private_key__main"), "0x" + std::string(64, 'A'));

  auto uebersicht = cs::credential_overview();
  ASSERT_EQ(uebersicht.size(), 11u);
  // The entries ending in "__main" must not count for the names without that ending, so only
  // hl_master_address, stored without it, is reported as present.
  for (const auto& [key, da] : uebersicht) EXPECT_EQ(da, key == "hl_master_address") << key;
  EXPECT_TRUE(cs::credential_exists("bx_boerse__main"));

  // Exactly one entry is left to move, hl_master_address. Its value must appear under the name
  // with "__main" and the old name must be gone.
  EXPECT_EQ(cs::migrate_account_keys(std::nullopt, "main"), 1u);
  EXPECT_EQ(**cs::get_credential("hl_master_address__main"), "0xalt");
  EXPECT_FALSE(cs::credential_exists("hl_master_address"));

  ASSERT_TRUE(cs::set_credential("vps_base_url", "https://203.0.113.7"));
  ASSERT_TRUE(cs::set_credential("vps_control_secret", "steuer"));
  EXPECT_EQ(*cs::load_credential("vps_base_url"), "https://203.0.113.7");
  ASSERT_TRUE(cs::clear_vps_credentials());
  EXPECT_FALSE(cs::credential_exists("vps_base_url"));
  EXPECT_FALSE(cs::credential_exists("vps_control_secret"));

  for (const char* k : {"hl_private_key__main", "bx_boerse__main", "hl_master_address__main"})
    ASSERT_TRUE(cs::remove_credential(k));
  EXPECT_FALSE(cs::credential_exists("hl_private_key__main"));
}

TEST_F(Schluesselbund, PinsLiegenImSchluesselbund) {
  const std::string fp(64, 'c');
  ASSERT_TRUE(tls_pin::festlegen("https://Bot.Example:8443/x", fp));
  EXPECT_EQ(secret_tool("tls_pin_bot.example_8443"), fp);
  auto c = tls_pin::client("https://bot.example:8443", std::chrono::seconds(5));
  ASSERT_TRUE(c) << c.error();
  // A pin is already stored, so the client must not treat the server as new.
  EXPECT_FALSE(c->merker.neu);
  ASSERT_TRUE(tls_pin::vergessen("https://bot.example:8443/"));
  EXPECT_FALSE(cs::credential_exists("tls_pin_bot.example_8443"));
}

TEST_F(Schluesselbund, AlleEintraegeDesDienstesInEinerAnfrage) {
  ASSERT_TRUE(s().schreiben("test_alle_a", "1"));
  ASSERT_TRUE(s().schreiben("test_alle_b", "zwei ✓ "));
  // An entry of another service in the same keyring, which alle() has to leave out. printf adds no
  // line feed, so the stored secret is just "fremd".
  ASSERT_EQ(std::system("printf fremd | secret-tool store --label=fremd service anderer-dienst account test_alle_c"),
            0);
  auto a = schluesselbund::SecretSpeicher().alle();
  ASSERT_TRUE(a) << a.error();
  EXPECT_EQ(a->at("test_alle_a"), "1");
  EXPECT_EQ(a->at("test_alle_b"), "zwei ✓ ");
  EXPECT_EQ(a->count("test_alle_c"), 0u) << "only this service's entries";

  // The store the application runs with: read once, then kept true by its
  // own writes and deletes, which reach the keyring.
  schluesselbund::installieren(nullptr);
  // From here each change is checked twice: through the store, which must return the new state,
  // and through secret_tool(), which shows that the keyring was changed as well.
  EXPECT_EQ(**cs::get_credential("test_alle_a"), "1");
  ASSERT_TRUE(cs::set_credential("test_alle_a", "neu"));
  EXPECT_EQ(**cs::get_credential("test_alle_a"), "neu");
  EXPECT_EQ(secret_tool("test_alle_a"), "neu");
  ASSERT_TRUE(cs::delete_credential("test_alle_b"));
  EXPECT_FALSE(cs::credential_exists("test_alle_b"));
  EXPECT_EQ(secret_tool("test_alle_b"), "");
  // This name did not exist at the first read, so the store has to take up new entries too.
  ASSERT_TRUE(cs::set_credential("test_alle_d", "vier"));
  EXPECT_EQ(**cs::get_credential("test_alle_d"), "vier");
  EXPECT_EQ(secret_tool("test_alle_d"), "vier");
  (void)s().loeschen("test_alle_a");
  (void)s().loeschen("test_alle_d");
  (void)std::system("secret-tool clear service anderer-dienst account test_alle_c");
}

// Run by ctest with DBUS_SESSION_BUS_ADDRESS pointing nowhere.
class OhneDienst : public testing::Test {
 protected:
  // Has a variable of its own, because this fixture needs a bus that cannot be reached and the
  // other one a working keyring.
  void SetUp() override {
    if (!std::getenv("ZELKOR_SCHLUESSELBUND_OHNE_DIENST")) GTEST_SKIP() << "only with an unreachable session bus";
    schluesselbund::installieren(std::make_unique<schluesselbund::SecretSpeicher>());
  }
};

// With no service, calls that return a result must carry the error text, while those that return a
// plain bool or count fall back to false or 0.
TEST_F(OhneDienst, FehlerSindTexteUndNiemandWartet) {
  auto r = cs::get_credential("telegram_token");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("Schlüsselbund nicht erreichbar (")) << r.error();

  auto w = cs::store_credential("telegram_token", "123");
  ASSERT_FALSE(w);
  EXPECT_TRUE(w.error().starts_with("Schlüsselbund nicht erreichbar (")) << w.error();
  EXPECT_EQ(w.error().find("123"), std::string::npos) << "the value never reaches an error text";

  EXPECT_FALSE(cs::credential_exists("telegram_token"));
  for (const auto& [key, da] : cs::credential_overview()) EXPECT_FALSE(da) << key;
  EXPECT_FALSE(cs::clear_telegram_credentials());
  EXPECT_EQ(cs::migrate_account_keys(std::nullopt, "main"), 0u);
  auto c = tls_pin::client("https://203.0.113.7", std::chrono::seconds(1));
  EXPECT_FALSE(c) << "no connection without the pin's answer";

  // The application's store keeps no failure: every read asks again.
  schluesselbund::installieren(nullptr);
  // Two rounds, because a store that remembered the first failure as an empty keyring would answer
  // the second read with success and no value.
  for (int i = 0; i < 2; ++i) {
    auto n = cs::get_credential("telegram_token");
    ASSERT_FALSE(n);
    EXPECT_TRUE(n.error().starts_with("Schlüsselbund nicht erreichbar (")) << n.error();
  }
}

}  // namespace

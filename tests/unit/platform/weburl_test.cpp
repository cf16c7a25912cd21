/*
 * Runs tables of addresses through weburl and compares the results with fixed expectations. The
 * first test parses an address, compares its serialised form and parses that form again, so one
 * pass has to reach the final spelling. The second looks at the separate fields of a parsed
 * address. The last covers ipv4_punktiert, which refuses short, hexadecimal and octal spellings
 * that the parser turns into a dotted quad. The tests share no state and need no order.
 */
#include <gtest/gtest.h>

#include "platform/weburl.hpp"

namespace {

TEST(WebUrl, LiestAdressenWieEinBrowser) {
  struct Fall {
    const char* eingabe;
    const char* ergebnis;  // nullptr: not an address
  };
  for (auto [ein, aus] : std::initializer_list<Fall>{
           {"https://Example.COM", "https://example.com/"},
           {"  https://example.com/a/../b/./c  ", "https://example.com/b/c"},
           {"HTTPS://EXAMPLE.com:443/", "https://example.com/"},
           {"https://example.com:8443", "https://example.com:8443/"},
           {"http://example.com:80/x", "http://example.com/x"},
           {"ws://h:80/", "ws://h/"},
           {"https://h:", "https://h/"},
           {"https://user:pa ss@h/", "https://user:pa%20ss@h/"},
           {"https://h/a b?c d#e f", "https://h/a%20b?c%20d#e%20f"},
           {"https://h/?'", "https://h/?%27"},
           {"https://h/{`}", "https://h/%7B%60%7D"},
           {"https://h/%2e%2E/x", "https://h/x"},
           {"https://h/a\tb\nc", "https://h/abc"},
           {"https:\\\\h\\a\\b", "https://h/a/b"},
           {"https:////h/x", "https://h/x"},
           {"https://[0:0:0:0:0:0:0:1]:8443/", "https://[::1]:8443/"},
           {"http://[::ffff:127.0.0.1]/", "http://[::ffff:7f00:1]/"},
           {"https://[2001:DB8::1:0:0:1]/", "https://[2001:db8::1:0:0:1]/"},
           {"https://[1:0:0:2::]/", "https://[1:0:0:2::]/"},
           {"http://0x7f.1/", "http://127.0.0.1/"},
           {"http://2130706433/", "http://127.0.0.1/"},
           {"http://0177.0.0.1/", "http://127.0.0.1/"},
           {"https://ex%41mple.com/", "https://example.com/"},
           {"https://b\xc3\xbc"
            "cher.de/",
            "https://xn--bcher-kva.de/"},
           // A-labels are decoded and checked like the names they stand for.
           {"https://XN--BCHER-KVA.de/", "https://xn--bcher-kva.de/"},
           {"https://bot.xn--55qx5d.cn/", "https://bot.xn--55qx5d.cn/"},
           {"https://xn--zz.de/", nullptr},
           {"https://xn--.de/", nullptr},
           {"https://xn--a.de/", nullptr},
           {"https://bot.xn--abc-.de/", nullptr},
           {"https://xn--bcher.de/", nullptr},
           {"https://xn--ls8h.la/", nullptr},
           {"mailto:a@b.c", "mailto:a@b.c"},
           {"foo://Host:123/p", "foo://Host:123/p"},
           {"foo://h", "foo://h"},
           {"file:///etc/passwd", "file:///etc/passwd"},
           {"javascript:alert(1)", "javascript:alert(1)"},
           {"https://1.2.3.4.5/", nullptr},
           {"https://256.1.1.1/", nullptr},
           {"https://[::1/", nullptr},
           {"https://[1:2:3:4:5:6:7:8:9]/", nullptr},
           {"https://exa mple.com", nullptr},
           {"https://exa%20mple.com", nullptr},
           {"https://", nullptr},
           {"https://:443", nullptr},
           {"https://u@/", nullptr},
           {"https://h:65536", nullptr},
           {"https://h:12a", nullptr},
           {"example.com", nullptr},
           {"/relativ", nullptr},
           {"", nullptr},
       }) {
    auto u = weburl::parse(ein);
    if (!aus) {
      // On an unexpected success the message shows what was parsed; text() may only be called when
      // u holds a value.
      EXPECT_FALSE(u) << ein << " → " << (u ? u->text() : "");
      continue;
    }
    // ASSERT leaves the whole test here, since the next line dereferences u. The remaining rows
    // are then not run.
    ASSERT_TRUE(u) << ein;
    EXPECT_EQ(u->text(), aus) << ein;
    // Serialising is stable: the written form reads back as itself.
    auto nochmal = weburl::parse(u->text());
    ASSERT_TRUE(nochmal) << aus;
    EXPECT_EQ(nochmal->text(), aus);
  }
}

TEST(WebUrl, TeileDerAdresse) {
  auto u = weburl::parse("HTTPS://Bot.Example:8443/zelkor/status?x=1#f");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->schema, "https");
  EXPECT_EQ(u->host, "bot.example");
  // A number, not text, and present here because 8443 is not the default of https.
  EXPECT_EQ(u->port, 8443);
  EXPECT_EQ(u->pfad, "/zelkor/status");
  // The separators are not part of the fields: no '?' here and no '#' in fragment, whereas pfad
  // keeps its leading slash.
  EXPECT_EQ(u->abfrage, "x=1");
  EXPECT_EQ(u->fragment, "f");
  EXPECT_FALSE(weburl::parse("file:///x")->hat_host());
  EXPECT_FALSE(weburl::parse("mailto:a@b")->hat_host());
}

}  // namespace

namespace {

// The strict dotted quad that scripts and server reports carry.
TEST(WebUrl, Ipv4Punktiert) {
  using A = std::array<std::uint8_t, 4>;
  struct Fall {
    const char* text;
    // nullopt means refused. Exactly four decimal parts from 0 to 255 are accepted, without
    // blanks, signs or leading zeros: "0" is fine, "00" and "01" are not.
    std::optional<A> adresse;
  } faelle[] = {
      {"203.0.113.10", A{203, 0, 113, 10}},
      {"0.0.0.0", A{0, 0, 0, 0}},
      {"255.255.255.255", A{255, 255, 255, 255}},
      {"1.2.3.4", A{1, 2, 3, 4}},
      {"256.1.1.1", std::nullopt},
      {"1.1.1.256", std::nullopt},
      {"1.1.1.999", std::nullopt},
      {"01.2.3.4", std::nullopt},
      {"1.2.3.04", std::nullopt},
      {"1.2.3.00", std::nullopt},
      {"0001.2.3.4", std::nullopt},
      {"1..3.4", std::nullopt},
      {".1.2.3", std::nullopt},
      {"1.2.3.", std::nullopt},
      {"1.2.3.4.", std::nullopt},
      {"1.2.3", std::nullopt},
      {"1.2.3.4.5", std::nullopt},
      {"", std::nullopt},
      {"...", std::nullopt},
      {" 1.2.3.4", std::nullopt},
      {"1.2.3.4 ", std::nullopt},
      {"1. 2.3.4", std::nullopt},
      {"+1.2.3.4", std::nullopt},
      {"-1.2.3.4", std::nullopt},
      {"0x7f.0.0.1", std::nullopt},
      {"127.1", std::nullopt},
      {"2130706433", std::nullopt},
      {"a.b.c.d", std::nullopt},
      {"example.com", std::nullopt},
      {"::1", std::nullopt},
  };
  // EXPECT keeps the loop going after a mismatch, and the quotes in the message make blanks at
  // either end visible.
  for (const auto& f : faelle) EXPECT_EQ(weburl::ipv4_punktiert(f.text), f.adresse) << "„" << f.text << "“";
}

}  // namespace

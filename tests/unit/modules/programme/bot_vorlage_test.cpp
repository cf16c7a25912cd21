/*
 * Checks how a bot's settings are tested and turned into a config text, and that the server files
 * embedded in the program match those on disk. Most cases take the valid settings from gueltig(),
 * change a field or a few, and compare the result or the error text with a literal, so a changed
 * message or format shows up as a failure here. Number formatting has a test of its own because
 * the config text and Python's output must agree digit for digit. The last test walks the source
 * tree and therefore needs that tree at run time.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>

#include "dateien.hpp"
#include "modules/programme/bot_vorlage.hpp"
#include "platform/eingebettet.hpp"

using bot_vorlage::BotEinstellung;
using bot_vorlage::BotZugang;

namespace {

// Must pass pruefe() as it stands, since the cases without an error text rely on the fields they
// leave alone. max_usdt and cross stay unset, which the config text shows as null and "isolated".
BotEinstellung gueltig() {
  BotEinstellung e;
  e.slug = "gold1";
  e.symbol = "xyz:GOLD";
  e.signal_symbol = "XAUUSDT";
  e.expected_timeframe = "60";
  e.sprache = "de-DE";
  e.reserve_pct = 10;
  e.leverage = 5;
  e.sl_pct = 2.5;
  e.port = 8100;
  e.testnet = true;
  return e;
}

}  // namespace

TEST(BotVorlage, ConfigJsonIstByteGenauWiePythonsJsonDumps) {
  // Fields left unset still appear in the text: the secrets as empty strings, boerse as
  // "hyperliquid".
  BotZugang z{};
  // Quote, backslash and newline have to come out escaped, while the ö stays a plain UTF-8 letter.
  // The expected text is a raw literal, so its \n is two characters and not a line break.
  z.control_secret = "pa\"ss\\wört\n";
  z.private_key = "0xabc";
  z.master_address = "0xm";
  z.account_address = "0xa";
  z.telegram_token = "123:ABC";
  z.telegram_chat_id = "-100";
  // The blanks around the date are trimmed before it is written.
  z.api_gueltig_bis = "  2026-11-05 ";
  // What Python's json.dumps(..., indent=2, ensure_ascii=False) writes for the same object.
  const std::string erwartet = R"({
  "slug": "gold1",
  "symbol": "xyz:GOLD",
  "signal_symbol": "XAUUSDT",
  "expected_timeframe": "60",
  "leverage": 5,
  "reserve_pct": 10.0,
  "max_usdt": null,
  "sl_pct": 2.5,
  "margin_mode": "isolated",
  "dry_run": false,
  "testnet": true,
  "sprache": "de",
  "webhook_secret": "",
  "control_secret": "pa\"ss\\wört\n",
  "private_key": "0xabc",
  "master_address": "0xm",
  "account_address": "0xa",
  "boerse": "hyperliquid",
  "api_key": "",
  "api_secret": "",
  "api_passphrase": "",
  "wecker_adressen": [
    "https://wecker1.zelkor-signal.com",
    "https://wecker2.zelkor-signal.com"
  ],
  "telegram_token": "123:ABC",
  "telegram_chat_id": "-100",
  "api_gueltig_bis": "2026-11-05"
})";
  // The types decide the digits: leverage 5 stays "5", but reserve_pct 10 becomes "10.0". The
  // language is shortened from "de-DE" to "de". The port is checked but has no key in the text.
  auto text = bot_vorlage::config_json(gueltig(), z);
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text, erwartet);
}

TEST(BotVorlage, ConfigJsonLeereWerteUndFehler) {
  auto e = gueltig();
  // An unset optional is written as null, not left out, so the set of keys stays the same.
  e.sl_pct.reset();
  e.max_usdt = 500;
  e.cross = true;
  e.sprache = "";
  BotZugang z{};
  // An empty exchange name falls back to "hyperliquid".
  z.boerse = "";
  // Blanks alone count as no date and give null, not an empty string.
  z.api_gueltig_bis = "   ";
  auto text = bot_vorlage::config_json(e, z);
  ASSERT_TRUE(text);
  EXPECT_NE(text->find("\"max_usdt\": 500.0,"), std::string::npos);
  EXPECT_NE(text->find("\"sl_pct\": null,"), std::string::npos);
  EXPECT_NE(text->find("\"margin_mode\": \"cross\","), std::string::npos);
  EXPECT_NE(text->find("\"sprache\": \"en\","), std::string::npos);
  EXPECT_NE(text->find("\"boerse\": \"hyperliquid\","), std::string::npos);
  // Pins two things at once: this key comes last, and no newline follows the closing brace.
  EXPECT_TRUE(text->ends_with("\"api_gueltig_bis\": null\n}"));

  // config_json refuses settings that pruefe() would refuse and passes on the same message, so no
  // config text comes from a bad port.
  e.port = 80;
  auto fehler = bot_vorlage::config_json(e, z);
  ASSERT_FALSE(fehler);
  EXPECT_EQ(fehler.error(), "Port 80 ist zu klein.");
}

TEST(BotVorlage, ZahlenWiePythonsRepr) {
  struct Fall {
    // The cases sit on both sides of the limits for exponent form: 1e15 is written out, 1e16 is
    // not; 0.0001 is written out, 1e-05 is not. The exponent has at least two digits, and a whole
    // number keeps its ".0".
    double wert;
    const char* text;
  };
  // Each text is what Python's repr() gives for the value.
  const Fall faelle[] = {{10, "10.0"},
                         {0.1, "0.1"},
                         {1e-05, "1e-05"},
                         {1e16, "1e+16"},
                         {1e15, "1000000000000000.0"},
                         {123456789012345678.0, "1.2345678901234568e+17"},
                         {0.0001, "0.0001"},
                         {-0.0, "-0.0"},
                         {5e-324, "5e-324"},
                         {1.7976931348623157e308, "1.7976931348623157e+308"},
                         {1.0 / 3, "0.3333333333333333"},
                         {90.05, "90.05"},
                         {0.00012, "0.00012"},
                         {-2.5, "-2.5"}};
  for (const auto& f : faelle) EXPECT_EQ(bot_vorlage::python_zahl(f.wert), f.text) << f.text;
}

TEST(BotVorlage, PruefeMeldetDenErstenFehlerInDerReihenfolge) {
  struct Fall {
    const char* name;
    // A plain function pointer is enough because the lambdas capture nothing.
    void (*aendern)(BotEinstellung&);
    const char* meldung;  // nullptr: valid
  };
  // The limits differ in kind: reserve 90 passes but stop-loss 100 does not. Reserve is judged on
  // the full value and shown with one decimal, so 90.05 is refused yet reads "90.0", the double
  // lying just below 90.05. NaN compares false with everything, so a range check must be written
  // so that NaN fails it.
  const Fall faelle[] = {
      {"einzelner Buchstabe", [](BotEinstellung& e) { e.slug = "a"; }, nullptr},
      {"Kennung gross", [](BotEinstellung& e) { e.slug = "Bot1"; },
       "Die Kennung „Bot1“ geht nicht: 1–24 Zeichen, nur Kleinbuchstaben und Ziffern."},
      {"Kennung 25", [](BotEinstellung& e) { e.slug = std::string(25, 'a'); },
       "Die Kennung „aaaaaaaaaaaaaaaaaaaaaaaaa“ geht nicht: 1–24 Zeichen, nur Kleinbuchstaben und Ziffern."},
      {"Kennung panel", [](BotEinstellung& e) { e.slug = "panel"; }, "Die Kennung „panel“ ist schon vergeben."},
      // The first failing check wins: a bad kennung hides the bad port.
      {"Reihenfolge",
       [](BotEinstellung& e) {
         e.slug = "x y";
         e.port = 1;
       },
       "Die Kennung „x y“ geht nicht: 1–24 Zeichen, nur Kleinbuchstaben und Ziffern."},
      {"BTC", [](BotEinstellung& e) { e.symbol = "BTC"; }, nullptr},
      {":GOLD", [](BotEinstellung& e) { e.symbol = ":GOLD"; },
       "„:GOLD“ ist keine Münze, wie Hyperliquid sie nennt (z. B. BTC oder xyz:GOLD)."},
      {"xyz:", [](BotEinstellung& e) { e.symbol = "xyz:"; },
       "„xyz:“ ist keine Münze, wie Hyperliquid sie nennt (z. B. BTC oder xyz:GOLD)."},
      {"Dex 9", [](BotEinstellung& e) { e.symbol = "abcdefghi:GOLD"; },
       "„abcdefghi:GOLD“ ist keine Münze, wie Hyperliquid sie nennt (z. B. BTC oder xyz:GOLD)."},
      {"XYZ:GOLD", [](BotEinstellung& e) { e.symbol = "XYZ:GOLD"; },
       "„XYZ:GOLD“ ist keine Münze, wie Hyperliquid sie nennt (z. B. BTC oder xyz:GOLD)."},
      {"btc", [](BotEinstellung& e) { e.symbol = "btc"; },
       "„btc“ ist keine Münze, wie Hyperliquid sie nennt (z. B. BTC oder xyz:GOLD)."},
      {"BT-C", [](BotEinstellung& e) { e.symbol = "BT-C"; },
       "„BT-C“ ist keine Münze, wie Hyperliquid sie nennt (z. B. BTC oder xyz:GOLD)."},
      {"ES1!", [](BotEinstellung& e) { e.signal_symbol = "ES1!"; }, nullptr},
      {"BTCUSDT.P", [](BotEinstellung& e) { e.signal_symbol = "BTCUSDT.P"; }, nullptr},
      {"btcusdt", [](BotEinstellung& e) { e.signal_symbol = "btcusdt"; },
       "„btcusdt“ ist kein Symbol, wie Zelkor·Signal es schickt (z. B. BTCUSDT)."},
      {"BTC USDT", [](BotEinstellung& e) { e.signal_symbol = "BTC USDT"; },
       "„BTC USDT“ ist kein Symbol, wie Zelkor·Signal es schickt (z. B. BTCUSDT)."},
      {"1D", [](BotEinstellung& e) { e.expected_timeframe = "1D"; }, nullptr},
      {"240", [](BotEinstellung& e) { e.expected_timeframe = "240"; }, nullptr},
      {"6 0", [](BotEinstellung& e) { e.expected_timeframe = "6 0"; },
       "„6 0“ ist kein Zeitrahmen, wie Zelkor·Signal ihn schickt (z. B. 60)."},
      {"sieben", [](BotEinstellung& e) { e.expected_timeframe = "1234567"; },
       "„1234567“ ist kein Zeitrahmen, wie Zelkor·Signal ihn schickt (z. B. 60)."},
      {"Hebel 21", [](BotEinstellung& e) { e.leverage = 21; }, "Hebel 21 liegt außerhalb von 1–20."},
      {"Hebel 0", [](BotEinstellung& e) { e.leverage = 0; }, "Hebel 0 liegt außerhalb von 1–20."},
      {"Reserve 90", [](BotEinstellung& e) { e.reserve_pct = 90; }, nullptr},
      {"Reserve 95", [](BotEinstellung& e) { e.reserve_pct = 95; }, "Reserve 95.0 % liegt außerhalb von 0–90 %."},
      {"Reserve 90.05", [](BotEinstellung& e) { e.reserve_pct = 90.05; }, "Reserve 90.0 % liegt außerhalb von 0–90 %."},
      {"Reserve NaN", [](BotEinstellung& e) { e.reserve_pct = std::nan(""); },
       "Reserve nan % liegt außerhalb von 0–90 %."},
      {"Max 0", [](BotEinstellung& e) { e.max_usdt = 0; },
       "Max Position muss größer als null sein — oder leer für keine Obergrenze."},
      {"Max unendlich", [](BotEinstellung& e) { e.max_usdt = std::numeric_limits<double>::infinity(); },
       "Max Position muss größer als null sein — oder leer für keine Obergrenze."},
      {"SL 100", [](BotEinstellung& e) { e.sl_pct = 100; }, "Stop-Loss 100 % liegt außerhalb von 0–100 %."},
      {"SL -2.5", [](BotEinstellung& e) { e.sl_pct = -2.5; }, "Stop-Loss -2.5 % liegt außerhalb von 0–100 %."},
      {"SL 0.5", [](BotEinstellung& e) { e.sl_pct = 0.5; }, nullptr},
      {"Port 80", [](BotEinstellung& e) { e.port = 80; }, "Port 80 ist zu klein."},
      {"Umlaut", [](BotEinstellung& e) { e.slug = "bär"; },
       "Die Kennung „bär“ geht nicht: 1–24 Zeichen, nur Kleinbuchstaben und Ziffern."},
  };
  for (const auto& f : faelle) {
    // A new copy for each case, so that one change cannot spill into the next.
    auto e = gueltig();
    f.aendern(e);
    auto r = bot_vorlage::pruefe(e);
    if (f.meldung) {
      ASSERT_FALSE(r) << f.name;
      EXPECT_EQ(r.error(), f.meldung) << f.name;
    } else {
      // error() may be read only when there is no value, hence the choice inside the message.
      EXPECT_TRUE(r) << f.name << ": " << (r ? "" : r.error());
    }
  }
}

TEST(BotVorlage, MarktNameUndSprache) {
  // The part before the colon goes to lower case and the part after it to upper case, with blanks
  // around both dropped. Without a colon the whole name goes to upper case.
  EXPECT_EQ(bot_vorlage::markt_name(" XYZ: gold "), "xyz:GOLD");
  EXPECT_EQ(bot_vorlage::markt_name("btc"), "BTC");
  // What follows the hyphen is cut off, and blanks and case do not matter. A language outside the
  // supported ones, like "pl", or an empty one gives "en".
  for (auto [ein, aus] : {std::pair{"de-DE", "de"}, {"EN", "en"}, {"pl", "en"}, {"", "en"}, {" zh-Hans", "zh"}})
    EXPECT_EQ(bot_vorlage::bot_sprache(ein), aus) << ein;
}

// The server programs are embedded exactly as they lie in the source tree,
// CRLF line ends included, and the Python programs use nothing but CRLF.
TEST(BotVorlage, ServerDateienSindByteGenauEingebettet) {
  namespace fs = std::filesystem;
  const fs::path quelle = fs::path(ZELKOR_QUELLE) / "server";
  int gezaehlt = 0;
  for (const auto& eintrag : fs::recursive_directory_iterator(quelle)) {
    if (!eintrag.is_regular_file()) continue;
    // generic_string() uses forward slashes on any system, the form in which the embedded files
    // are looked up.
    auto relativ = fs::relative(eintrag.path(), quelle).generic_string();
    // Python leaves these folders behind when it runs the modules, and they are not embedded.
    if (relativ.find("__pycache__") != std::string::npos) continue;
    std::string inhalt = test::lies(eintrag.path());
    auto eingebettet = eingebettet::finde(eingebettet::server_dateien(), relativ);
    ASSERT_TRUE(eingebettet) << relativ;
    EXPECT_EQ(*eingebettet, inhalt) << relativ;
    // The comparison above cannot catch this: a file saved with bare LF would be embedded with
    // bare LF too and still be equal.
    if (eintrag.path().extension() == ".py") {
      for (std::size_t i = 0; i < inhalt.size(); ++i) {
        if (inhalt[i] == '\n') {
          // i > 0 comes first because i - 1 would wrap around at the first byte.
          ASSERT_TRUE(i > 0 && inhalt[i - 1] == '\r') << relativ << " Byte " << i;
        }
      }
    }
    ++gezaehlt;
  }
  // Without this count a nearly empty folder would pass, as the loop would have little or nothing
  // to compare.
  EXPECT_GE(gezaehlt, 4);
}

// The system prompt: the handbook's frame, the chart context and the order
// of the pieces; the bounded history.
#include "modules/assistent/strategy.hpp"

#include "hilfen.hpp"
#include "modules/assistent/claude_stand.hpp"
#include "modules/assistent/handbuch.hpp"

namespace {

using api::claude::ChatTurn;

// Three kinds of input meet here. No context, or one of nothing but white space, gives the fixed
// sentence; text that does not parse as JSON passes through unchanged, leading space included;
// JSON gives three lines, with a fallback for a member that is missing or of the wrong type. A
// bare 42 is valid JSON and so takes the third way.
TEST(ChartKontext, Beschreibung) {
  const std::string ohne =
      "Es liegt kein Chart-Kontext vor. Frage nach Symbol und Timeframe, wenn sie für die Antwort nötig sind.";
  // size() counts bytes: the sentence has 102 characters, and ü and ö take two bytes each in
  // UTF-8.
  EXPECT_EQ(ohne.size(), 104u);
  struct Fall {
    std::optional<std::string> kontext;
    std::string text;
  } faelle[] = {
      {std::nullopt, ohne},
      {"", ohne},
      {" \n\t", ohne},
      {"BTC im Stundenchart", "BTC im Stundenchart"},
      {" {kaputt", " {kaputt"},
      {R"({"symbol":"BTCUSDT","timeframe":"1h","studies":[{"name":"RSI"},{"id":3},{"name":"EMA 50"}]})",
       "- Symbol: BTCUSDT\n- Timeframe: 1h\n- Aktive Indikatoren: RSI, EMA 50"},
      {R"({"symbol":5,"studies":[]})", "- Symbol: unbekannt\n- Timeframe: unbekannt\n- Aktive Indikatoren: keine"},
      {"42", "- Symbol: unbekannt\n- Timeframe: unbekannt\n- Aktive Indikatoren: keine"},
      {R"({"symbol":"X","timeframe":null,"studies":{"name":"RSI"}})",
       "- Symbol: X\n- Timeframe: unbekannt\n- Aktive Indikatoren: keine"},
  };
  // A study without a name is skipped, so RSI, {"id":3} and EMA 50 give "RSI, EMA 50"; studies as
  // an object instead of an array count as none.
  for (const auto& f : faelle) EXPECT_EQ(strategy::describe_context(f.kontext), f.text) << f.kontext.value_or("-");
}

TEST(SystemPrompt, HandbuchZuerstDannStandUndKontext) {
  const std::string& hb = handbuch::text();
  const std::string p = strategy::system_prompt(std::nullopt, "- A: ja\n- B: 2");
  // ASSERT, because substr below throws when the prompt is shorter than the handbook.
  ASSERT_TRUE(p.starts_with(hb));
  // Comparing all that follows the handbook, not searching for pieces, makes an extra, missing or
  // swapped part fail too.
  EXPECT_EQ(p.substr(hb.size()),
            "\n\n## Stand der App (automatisch mitgeschickt, nur Ja/Nein und Anzahlen)\n- A: ja\n- B: 2"
            "\n\n## Strategien\nDu bist außerdem ein Experte für Trading-Strategien.\nAktueller Chart-Kontext:\n"
            "Es liegt kein Chart-Kontext vor. Frage nach Symbol und Timeframe, wenn sie für die Antwort nötig sind."
            "\n\nAntworte präzise und in der Sprache des Nutzers.");
  EXPECT_EQ(&handbuch::text(), &hb) << "one text for every call";
}

// The handbook's frame: title, sections in order, twelve steps named as the
// path names them, the nine exchanges, the closing bullets; CR LF throughout;
// no host names.
TEST(Handbuch, Rahmen) {
  const std::string& hb = handbuch::text();
  ASSERT_GT(hb.size(), 80'000u);
  EXPECT_LT(hb.size(), 140'000u);
  EXPECT_TRUE(hb.starts_with("# Zelkor·Core — Handbuch für Claude in der App\r\n"));
  EXPECT_TRUE(
      hb.ends_with("\r\n- Nichts behaupten, was nicht in diesem Handbuch oder im mitgeschickten Stand steht.\r\n"));
  for (std::size_t i = 0; i < hb.size(); ++i)
    if (hb[i] == '\n') {
      ASSERT_TRUE(i > 0 && hb[i - 1] == '\r') << "bare line feed at byte " << i;
    }

  std::vector<std::string> abschnitte, schritte, unter;
  std::size_t a = 0;
  // Splits at CR LF and steps over both bytes. It relies on the text ending with CR LF, so that
  // each find succeeds and a lands exactly on hb.size().
  while (a < hb.size()) {
    auto e = hb.find("\r\n", a);
    std::string zeile = hb.substr(a, e - a);
    // The space in "## " keeps deeper headings out, since "### " has a third # there. A step
    // heading goes into both unter and schritte.
    if (zeile.starts_with("## ")) abschnitte.push_back(zeile.substr(3));
    if (zeile.starts_with("### ")) unter.push_back(zeile.substr(4));
    if (zeile.starts_with("### Schritt ")) schritte.push_back(zeile.substr(4));
    a = e + 2;
  }
  EXPECT_EQ(abschnitte,
            (std::vector<std::string>{
                "Deine Rolle", "Was Zelkor·Core ist", "Was der Nutzer braucht, bevor es losgeht", "Die Tabs",
                "Die geführte Einrichtung (am Handy)", "Der Weg vom ersten Start bis zum laufenden Bot",
                "Unterkonto und API-Schlüssel je Börse", "Im Alltag (Tab „Bots“)",
                "Regeln, die der Nutzer verstehen muss", "Sicherheit des Nutzers: raten, nicht verwalten",
                "Wie alles zusammenhängt — Sicherheit und „Was passiert, wenn …“", "Wenn etwas nicht klappt",
                "Was du nicht tust"}));
  // Entry i belongs to step i + 1 and to kIds[i] below, so the lists must change together.
  const std::vector<std::string> titel = {"Claude verbinden (Tab „Setup“)",
                                          "Zelkor·Scan startklar",
                                          "Server anlegen und verbinden (Tab „Bots“ → „Server-Zugang“, einmal)",
                                          "Steuer-Passwort festlegen (Tab „Bots“ → „VPS-Verbindung“)",
                                          "Telegram einrichten (**vor** dem ersten Bot)",
                                          "Zelkor·Core Control für Handy und Tablet (Tab „Bots“, empfohlen)",
                                          "Strategie finden (Tab „Zelkor·Scan“)",
                                          "Unterkonto für diesen Bot",
                                          "Bot einrichten (unter dem Abschlussbericht)",
                                          "Bot starten",
                                          "Überwachung",
                                          "Bei Zelkor·Signal angemeldet"};
  // Stops here on a wrong count, because the loop below indexes schritte up to 11.
  ASSERT_EQ(schritte.size(), 12u);
  static const char* kIds[] = {"claude",    "suche", "server", "geheimnisse", "telegram", "panel",
                               "strategie", "konto", "bot",    "start",       "waechter", "alarm"};
  for (std::size_t i = 0; i < 12; ++i) {
    EXPECT_EQ(schritte[i], "Schritt " + std::to_string(i + 1) + " — " + titel[i]);
    // The heading begins with the title the path and the digest use.
    EXPECT_TRUE(titel[i].starts_with(claude_stand::schritt_name(kIds[i]).substr(0, 12))) << kIds[i];
  }
  std::vector<std::string> boersen;
  for (const auto& u : unter)
    if (!u.starts_with("Schritt ")) boersen.push_back(u);
  for (const char* b : {"Binance", "Bybit", "Bitget", "OKX", "MEXC", "Gate", "BingX", "KuCoin", "Crypto.com"})
    EXPECT_NE(std::ranges::find(boersen, b), boersen.end()) << b;

  // rfind limits the search to the last such heading and what follows, so a sentence elsewhere in
  // the handbook does not count. The "- " and CR LF around it demand a whole bullet.
  const auto schluss = hb.substr(hb.rfind("## Was du nicht tust"));
  for (const char* satz :
       {"Keine Schlüssel, Passwörter oder Adressen im Chat annehmen oder wiederholen.",
        "Keine Trades auslösen und nichts auf dem Server ändern.",
        "Keine Zahlen erfinden. Kennzahlen stehen im Abschlussbericht; fehlt einer, sag, wo er entsteht.",
        "Nichts behaupten, was nicht in diesem Handbuch oder im mitgeschickten Stand steht."})
    EXPECT_NE(schluss.find(std::string("- ") + satz + "\r\n"), std::string::npos) << satz;

  // No web address, host name or mail address ("Crypto.com" is the exchange's name).
  std::string ohne_namen = hb;
  for (std::size_t p; (p = ohne_namen.find("Crypto.com")) != std::string::npos;) ohne_namen.erase(p, 10);
  for (const char* teil : {"://", "www.", ".com", ".io", ".org", ".net", ".xyz", ".ai ", ".de "})
    EXPECT_EQ(ohne_namen.find(teil), std::string::npos) << teil;
  for (std::size_t i = 1; i < ohne_namen.size(); ++i)
    if (ohne_namen[i] == '@') {
      // The cast matters: isalnum is undefined for negative values other than EOF, and the bytes
      // of UTF-8 letters are negative where char is signed.
      EXPECT_FALSE(std::isalnum(static_cast<unsigned char>(ohne_namen[i - 1]))) << i;
    }
}

TEST(ChatVerlauf, BegrenztAufDieNeuestenZuege) {
  auto zug = [](const char* rolle, std::size_t n) { return ChatTurn{rolle, std::string(n, 'x')}; };
  std::vector<ChatTurn> alle = {zug("user", 40), zug("assistant", 40), zug("user", 30), zug("assistant", 30),
                                zug("user", 20)};
  EXPECT_EQ(strategy::begrenzt(alle, 1000).size(), 5u) << "what fits goes whole";
  // Counted from the newest: 20 + 30 + 30 = 80 fits into 90, and the next 40 would make 120.
  auto kurz = strategy::begrenzt(alle, 90);
  ASSERT_EQ(kurz.size(), 3u) << "user 30, assistant 30, user 20";
  EXPECT_EQ(kurz.front().text.size(), 30u);
  // A cut that would begin with an answer begins at the next question.
  kurz = strategy::begrenzt(alle, 55);
  // 20 + 30 = 50 fits into 55, but the 30 is an answer and is dropped, which leaves the last
  // question alone.
  ASSERT_EQ(kurz.size(), 1u);
  EXPECT_EQ(kurz.front().role, "user");
  // The newest turn always goes, however long.
  kurz = strategy::begrenzt({zug("user", 10), zug("user", 500)}, 100);
  // 500 is over the limit of 100, yet the turn is neither dropped nor shortened; the older one of
  // 10 gives way.
  ASSERT_EQ(kurz.size(), 1u);
  EXPECT_EQ(kurz.front().text.size(), 500u);
  EXPECT_TRUE(strategy::begrenzt({}, 10).empty());
}

}  // namespace

// Voice commands in all nine languages: utterances and the commands they
// must (or must not) give.
#include "modules/sprache/sprachbefehle.hpp"
#include "hilfen.hpp"

namespace {

using namespace microphone;

// Matching works on whole words: "Strategie Tester" gives strategy, while the compound
// "Strategietester" does not contain that word and gives scan. "zu" closes only when it is the
// entire utterance. Chinese is written without spaces, so there a phrase must also be found inside
// a run of characters.
TEST(Sprachbefehle, ErkennungInNeunSprachen) {
  struct Fall {
    // May carry a region, be unknown or be empty; the last two fall back to German, which is why
    // "settings" under "xx" finds nothing.
    const char* sprache;
    const char* gesagt;
    // nullopt marks utterances that must not trigger anything, mostly near misses of real phrases.
    std::optional<std::string> befehl;
  } faelle[] = {
      // German (also the fallback)
      {"de", "Zeige den Bot-Monitor, bitte!", "bot_monitor"},
      {"de", "Strategie Tester", "strategy"},
      {"de", "Strategietester", "scan"},
      {"de", "bitte", std::nullopt},
      {"de", "zu", "close"},
      {"de", "Fenster zu", std::nullopt},
      {"de", "Backtest Log", "scan"},
      {"de", "Öffne die Übersicht", "uebersicht"},
      {"de", "Chart.", "chart"},
      {"de", "Charts", std::nullopt},  // near miss: whole words only
      {"de", "neu laden", "refresh"},
      // English
      {"en", "open the chart please", "chart"},
      {"en", "email", std::nullopt},
      {"en", "Show me the morning briefing", "briefing"},
      {"en-US", "Update view!", "refresh"},
      {"en", "candle", std::nullopt},
      // Spanish
      {"es", "Abre el gráfico, por favor", "chart"},
      {"es", "muéstrame el historial", "history"},
      {"es", "configuracion", "settings"},
      {"es", "historia", std::nullopt},
      // French
      {"fr", "Ouvre le tableau de bord", "uebersicht"},
      {"fr", "Vue d'ensemble", "uebersicht"},  // the apostrophe goes: "vue densemble"
      {"fr", "Vue d ensemble", std::nullopt},
      {"fr", "fermer s'il vous plaît", "close"},
      {"fr", "ferme", std::nullopt},
      // Italian
      {"it", "Apri le impostazioni", "settings"},
      {"it", "mostrami il grafico", "chart"},
      {"it", "annullare", std::nullopt},
      // Portuguese
      {"pt", "Abra a visão geral", "uebersicht"},
      {"pt-BR", "recarregar", "refresh"},
      {"pt", "visão", std::nullopt},
      // Russian
      {"ru", "Открой монитор ботов, пожалуйста", "bot_monitor"},
      {"ru", "ЗАКРЫТЬ", "close"},
      {"ru", "покажи боты", "bots"},
      {"ru", "ботов", std::nullopt},
      // Turkish
      {"tr", "Lütfen grafik aç", "chart"},
      {"tr", "Genel bakış göster", "uebersicht"},
      {"tr", "grafikler", std::nullopt},
      // Chinese
      {"zh", "打开机器人监控", "bot_monitor"},
      {"zh", "打开图表", "chart"},
      {"zh", "请 刷新 一下", "refresh"},
      {"zh", "天气", std::nullopt},
      // Languages without a catalogue use German
      {"nl", "Einstellungen", "settings"},
      {"", "Einstellungen", "settings"},
      {"xx", "settings", std::nullopt},
  };
  for (const auto& f : faelle) {
    auto m = match(f.gesagt, std::string(f.sprache));
    EXPECT_EQ(m.command, f.befehl) << f.sprache << ": " << f.gesagt;
    // The transcript comes back as spoken, not in the normalised form used for matching.
    EXPECT_EQ(m.transcript, f.gesagt);
    EXPECT_EQ(m.message, f.befehl ? "Befehl erkannt: " + *f.befehl : "Befehl nicht erkannt.") << f.gesagt;
  }
}

TEST(Sprachbefehle, AntwortAlsJson) {
  // Without a language German applies. "matched" is the catalogue phrase in normal form, and the
  // view can differ from the command id: bot_monitor opens bot.
  EXPECT_EQ(
      match_voice_command("Zeige den Bot-Monitor, bitte!", std::nullopt).dump(),
      R"({"command":"bot_monitor","view":"bot","transcript":"Zeige den Bot-Monitor, bitte!","matched":"bot monitor","message":"Befehl erkannt: bot_monitor"})");
  // Punctuation alone normalises to nothing, which gets its own message, distinct from words that
  // match no command.
  EXPECT_EQ(match_voice_command("…!!", "de").dump(),
            R"({"command":null,"view":null,"transcript":"…!!","matched":null,"message":"Nichts verstanden."})");
  EXPECT_EQ(match_voice_command("", std::nullopt)["message"], "Nichts verstanden.");
  EXPECT_EQ(match_voice_command("Schließen", "de")["view"], nullptr);
}

TEST(Sprachbefehle, Normalform) {
  // The hyphen becomes a space, and the filler words "zeige", "den" and "bitte" are dropped.
  EXPECT_EQ(normalize("Zeige den Bot-Monitor, bitte!", "de"), "bot monitor");
  // No-break space, tab and underscore all separate words, and runs of them collapse to one space.
  // Lower-casing must reach beyond ASCII for the Ü.
  EXPECT_EQ(normalize("  ÜBERSICHT\u00a0\tjetzt_sofort ", "de"), "übersicht jetzt sofort");
  // The dotted capital İ must become a plain i; default Unicode lower-casing would leave a
  // combining dot behind and break the match. The emoji goes, the superscript stays.
  EXPECT_EQ(normalize("İstanbul 🚀 Grafik²", "tr"), "istanbul grafik²");
  // Filler is kept when nothing else would remain, so a lone "bitte" is answered as an unknown
  // command and not as silence.
  EXPECT_EQ(normalize("bitte", "de"), "bitte");
}

TEST(Sprachbefehle, SpracheUndKatalog) {
  // Case and region are stripped before the lookup, with either - or _ as the separator. A
  // fragment is not completed: "z" gives German, not Chinese.
  for (auto [ein, aus] : std::vector<std::pair<std::string, std::string>>{{"EN", "en"},
                                                                          {"en-US", "en"},
                                                                          {"en_GB", "en"},
                                                                          {"pt-BR", "pt"},
                                                                          {"nl", "de"},
                                                                          {"", "de"},
                                                                          {"z", "de"},
                                                                          {"zh-Hans", "zh"},
                                                                          {"ÄÖ", "de"}})
    EXPECT_EQ(sprache(ein), aus) << ein;
  for (const char* code : {"de", "en", "es", "fr", "it", "pt", "ru", "tr", "zh"}) {
    auto k = catalog(code);
    // Must be an ASSERT, because front() and back() on an empty catalogue would be undefined.
    ASSERT_EQ(k.size(), 12u) << code;
    EXPECT_EQ(k.front().id, "bot_monitor");
    EXPECT_EQ(k.back().id, "close");
  }
  auto fr = voice_commands("fr");
  ASSERT_EQ(fr.size(), 12u);
  // The total over all twelve French entries, so adding or removing a phrase there means updating
  // the 31 below.
  std::size_t phrasen = 0;
  for (const auto& e : fr) phrasen += e["phrases"].size();
  EXPECT_EQ(phrasen, 31u);
  EXPECT_EQ(fr.back().dump(), R"({"id":"close","view":null,"phrases":["fermer","annuler"]})");
  // Relies on the catalogue order: index 4 is the fifth entry, so inserting a command before it
  // breaks this check.
  EXPECT_EQ(voice_commands(std::nullopt)[4]["view"], "optuna");
}

}  // namespace

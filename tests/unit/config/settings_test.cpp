#include "config/settings.hpp"

#include <functional>
#include <optional>

#include "hilfen.hpp"

namespace {

using befehle::json;
using test::rufe;
using test::wert;

int aenderungen(test::TestApp& t) {
  return std::stoi(
      wert(t.ohne_sperre(), "SELECT count(*) FROM activity_log WHERE message LIKE 't:{\"k\":\"setting_changed\"%'"));
}

TEST(Einstellungen, UnbekannterSchluesselIstLeer) {
  test::TestApp t;
  auto a = rufe(t.app, "get_setting", {{"key", "nie_geschrieben"}});
  ASSERT_TRUE(a.ok);
  EXPECT_EQ(a.wert, "");
}

TEST(Einstellungen, SchreibenUndLesen) {
  test::TestApp t;
  for (auto w : {"dark", "", "Grün \"mit\" Zeichen\n"}) {
    auto s = rufe(t.app, "set_setting", {{"key", "last_view"}, {"value", w}});
    ASSERT_TRUE(s.ok);
    EXPECT_EQ(s.wert, "ok");
    EXPECT_EQ(rufe(t.app, "get_setting", {{"key", "last_view"}}).wert, w);
  }
  EXPECT_EQ(aenderungen(t), 0) << "last_view is not a logged key";
}

TEST(Einstellungen, UpdateSchluesselIstKeineEinstellung) {
  // The key that decides which update code runs is built in: the page, or
  // anything holding the bridge's token, cannot replace it.
  test::TestApp t;
  auto s = rufe(t.app, "set_setting", {{"key", "update_pubkey"}, {"value", "RWQfremd"}});
  ASSERT_FALSE(s.ok);
  EXPECT_EQ(s.wert, "Der Schlüssel für Updates ist fest eingebaut und lässt sich nicht als Einstellung ändern.");
  EXPECT_EQ(wert(t.ohne_sperre(), "SELECT count(*) FROM app_settings WHERE key = 'update_pubkey'"), "0");
}

TEST(Einstellungen, ProtokollierteSchluesselNurBeiAenderung) {
  test::TestApp t;
  ASSERT_TRUE(rufe(t.app, "set_setting", {{"key", "theme"}, {"value", "dark"}}).ok);
  EXPECT_EQ(aenderungen(t), 1);
  ASSERT_TRUE(t.ohne_sperre().batch("UPDATE app_settings SET updated_at = '2000-01-01 00:00:00' WHERE key = 'theme'"));
  ASSERT_TRUE(rufe(t.app, "set_setting", {{"key", "theme"}, {"value", "dark"}}).ok);
  EXPECT_EQ(aenderungen(t), 1) << "same value: no second entry";
  EXPECT_NE(wert(t.ohne_sperre(), "SELECT updated_at FROM app_settings WHERE key = 'theme'"), "2000-01-01 00:00:00");

  // First write of a logged key that had no row.
  ASSERT_TRUE(rufe(t.app, "set_setting", {{"key", "claude_model"}, {"value", "modell-x"}}).ok);
  EXPECT_EQ(wert(t.ohne_sperre(), "SELECT category || ' ' || message FROM activity_log ORDER BY id DESC LIMIT 1"),
            R"(setup t:{"k":"setting_changed","p":{"setting":"claude_model","value":"modell-x"}})");
}

TEST(Einstellungen, FehlgeschlagenesSchreibenHinterlaesstKeinenEintrag) {
  test::TestApp t;
  ASSERT_TRUE(
      t.ohne_sperre().batch("CREATE TRIGGER kaputt BEFORE UPDATE ON app_settings WHEN NEW.key = 'language' "
                            "BEGIN SELECT RAISE(ABORT, 'Schreiben verboten'); END;"));
  auto a = rufe(t.app, "set_setting", {{"key", "language"}, {"value", "en"}});
  ASSERT_FALSE(a.ok);
  EXPECT_EQ(a.wert, "Schreiben verboten");
  EXPECT_EQ(aenderungen(t), 0);
  EXPECT_EQ(rufe(t.app, "get_setting", {{"key", "language"}}).wert, "de");
}

// The bridge answers get_setting from memory. Whatever changes the table,
// committed or not, memory must never answer with a value that no longer
// holds (or never held).
TEST(Einstellungen, AusDemSpeicherNurWasGilt) {
  test::TestApp t;
  auto& zustand = t.app.zustand();
  auto aus_speicher = [&]() -> std::optional<std::string> {
    auto w = config::settings::get_setting_sofort(zustand, "last_view");
    if (!w) return std::nullopt;
    EXPECT_TRUE(w->has_value());
    return w->value_or("?");
  };
  auto gelesen = [&] { return rufe(t.app, "get_setting", {{"key", "last_view"}}).wert.get<std::string>(); };
  ASSERT_TRUE(rufe(t.app, "set_setting", {{"key", "last_view"}, {"value", "eins"}}).ok);
  EXPECT_EQ(aus_speicher(), std::nullopt) << "not read yet";
  EXPECT_EQ(gelesen(), "eins");
  EXPECT_EQ(aus_speicher(), "eins");

  struct Fall {
    const char* name;
    std::function<void()> aendern;
    const char* danach;
  };
  auto sql = [&](const char* text) { return [&t, text] { ASSERT_TRUE(t.ohne_sperre().batch(text)); }; };
  const Fall faelle[] = {
      {"Befehl",
       [&] {
         ASSERT_TRUE(rufe(t.app, "set_setting", {{"key", "last_view"}, {"value", "zwei"}}).ok);
       },
       "zwei"},
      {"SQL", sql("UPDATE app_settings SET value = 'drei' WHERE key = 'last_view'"), "drei"},
      {"zurückgerollt", sql("BEGIN; UPDATE app_settings SET value = 'vier' WHERE key = 'last_view'; ROLLBACK;"),
       "drei"},
      {"in offener Einheit gelesen",
       [&] {
         ASSERT_TRUE(t.ohne_sperre().batch("BEGIN; UPDATE app_settings SET value = 'fünf' WHERE key = 'last_view';"));
         EXPECT_EQ(gelesen(), "fünf") << "the connection sees its own change";
         ASSERT_TRUE(t.ohne_sperre().batch("ROLLBACK"));
       },
       "drei"},
      {"ersetzt", sql("INSERT OR REPLACE INTO app_settings (key, value) VALUES ('last_view', 'sechs')"), "sechs"},
      {"gelöscht", sql("DELETE FROM app_settings WHERE key = 'last_view'"), ""},
  };
  std::string vorher = "eins";
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    EXPECT_EQ(gelesen(), vorher);
    f.aendern();
    auto w = aus_speicher();
    EXPECT_TRUE(!w || *w == f.danach) << "memory answered " << *w;
    EXPECT_EQ(gelesen(), f.danach);
    EXPECT_EQ(aus_speicher(), f.danach);
    vorher = f.danach;
  }

  // A poisoned lock answers its error, not what memory holds.
  zustand.db.vergiften();
  EXPECT_EQ(aus_speicher(), std::nullopt);
}

TEST(Einstellungen, VergifteteSperreAendertNichts) {
  test::TestApp t;
  t.app.zustand().db.vergiften();
  for (auto [name, args] : {std::pair{"get_setting", json{{"key", "theme"}}},
                            {"set_setting", json{{"key", "theme"}, {"value", "dark"}}},
                            {"get_recent_activity", json::object()},
                            {"clear_activity_log", json::object()}}) {
    auto a = rufe(t.app, name, args);
    EXPECT_FALSE(a.ok) << name;
    EXPECT_EQ(a.wert, "poisoned lock: another task failed inside") << name;
  }
}

}  // namespace

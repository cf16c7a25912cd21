// This installation's state as the sync sees it, and applying entries to it,
// on a real database file and an in-memory keychain.
#include <cmath>

#include "hilfen.hpp"
#include "modules/abgleich/abgleich.hpp"
#include "platform/json_hilfe.hpp"
#include "schluesselbund_hilfe.hpp"

namespace {

using namespace abgleich;
using test::wert;

// Checks both directions of the sync against local storage: reading rows and secrets into a
// snapshot, and writing single entries back. Snapshot keys have the form kind:name, and the same
// keys choose the table, setting or secret when an entry is applied; an entry without a value is a
// deletion. Database entries go through lokal_db and anwenden, secrets through lokal_geheimnisse
// and geheimnis_anwenden. The fixture is built anew for each test, but the steps inside one test
// build on each other, so their order matters.
struct Lokal : testing::Test {
  test::ImSchluesselbund kb;
  test::TestApp t;
  db::Verbindung& v() { return t.ohne_sperre(); }
  // A failing ASSERT leaves only this helper, not the calling test, so the statement is printed to
  // explain the failures that follow.
  void sql(const std::string& s) { ASSERT_TRUE(v().batch(s.c_str())) << s; }
  Schnappschuss db_teil() {
    auto s = lokal_db(v());
    EXPECT_TRUE(s) << (s ? "" : s.error());
    return s ? s->werte : Schnappschuss{};
  }
  // The time stamp is fixed at 1, so the outcomes here depend only on key, value and what is
  // already stored.
  std::expected<Wirkung, std::string> setze(const std::string& key, std::optional<Json> w) {
    return anwenden(v(), key, Eintrag{1, std::move(w)});
  }
};

TEST_F(Lokal, Schnappschuss) {
  // The marker rows carry a 1 in their names and match the bot only because its row gets id 1. The
  // literal 1e999 exceeds the range of a double, and SQLite stores it as infinity.
  sql("DELETE FROM hl_accounts; DELETE FROM app_settings;"
      "INSERT INTO app_settings (key, value) VALUES ('language', 'fr'), ('server_ipv4', ''), ('theme', 'dark');"
      "INSERT INTO hl_accounts (id, name, sort_order) VALUES ('a', 'Erstes', 2), (NULL, 'Leer', 0);"
      "INSERT INTO bot_instances (name, base_url, symbol) VALUES ('B', 'https://h/b', 'BTC');"
      "INSERT INTO app_settings (key, value) VALUES ('bot_1_gestartet', 'ja'), ('alarm_1_SHORT', 'nein');"
      "INSERT INTO scan_archiv (name, paket, rendite, gespeichert_am) VALUES ('S', 'p1', 1.5, '2024-01-01'),"
      "  ('S', 'p2', 2.5, '2024-01-01'), ('T', x'00ff', 0.0, '2024-01-02');"
      "UPDATE scan_archiv SET endkapital = 1e999 WHERE name = 'T';");
  auto s = lokal_db(v());
  ASSERT_TRUE(s) << s.error();
  const auto& w = s->werte;
  EXPECT_EQ(w.at("einstellung:language"), "fr");
  EXPECT_EQ(w.at("einstellung:server_ipv4"), "");  // empty text is carried
  EXPECT_FALSE(w.contains("einstellung:theme"));   // not one of the twelve
  // Comparing the text also pins the order of the fields, the null for an unset column and the
  // flag as the number 0 instead of false.
  EXPECT_EQ(json_hilfe::kompakt(w.at("konto:a")),
            R"({"id":"a","name":"Erstes","sort_order":2,"api_valid_until":null,"testnet":0})");
  // The account whose id is NULL has nothing to build a key from, so one of the two inserted rows
  // is left.
  EXPECT_EQ(std::count_if(w.begin(), w.end(), [](auto& e) { return e.first.starts_with("konto:"); }), 1);
  EXPECT_EQ(
      json_hilfe::kompakt(w.at("bot:https://h/b")),
      R"({"name":"B","base_url":"https://h/b","symbol":"BTC","sort_order":0,"active":1,"account_id":null,"signal_symbol":null,"signal_timeframe":null})");
  // The row id in the local name is replaced by the bot's address, since ids are local to each
  // database: bot_1_gestartet becomes the key ending in |gestartet.
  EXPECT_EQ(w.at("merker:https://h/b|gestartet"), "ja");
  EXPECT_EQ(w.at("merker:https://h/b|SHORT"), "nein");
  // A marker that was never stored yields no key at all, not a "nein".
  EXPECT_FALSE(w.contains("merker:https://h/b|LONG"));
  // Two analyses with one name and time share their key; NaN and infinity
  // travel as null, bytes as base64.
  EXPECT_EQ(std::count_if(w.begin(), w.end(), [](auto& e) { return e.first.starts_with("analyse:"); }), 2);
  // The hash built from name and time alone finds the row, so the other columns do not enter the
  // key.
  auto t = w.at("analyse:" + analyse_hash(Json{{"name", "T"}, {"gespeichert_am", "2024-01-02"}}));
  EXPECT_EQ(t["paket"], "AP8=");
  EXPECT_TRUE(t["endkapital"].is_null());
  EXPECT_FALSE(t.contains("id"));
  // The account's keys, in order, after the eleven plain ones.
  ASSERT_EQ(s->geheimnis_schluessel.size(), 18u);
  EXPECT_EQ(s->geheimnis_schluessel[11], "hl_private_key__a");
  EXPECT_EQ(s->geheimnis_schluessel[17], "bx_api_passphrase__a");
}

TEST_F(Lokal, GeheimnisseOhneSperre) {
  kb->schreiben("telegram_token", "123:abc");
  kb->schreiben("fmp_key", "");
  kb->schreiben("abgleich_geheimnis", "nie");
  auto g = lokal_geheimnisse({"telegram_token", "fmp_key", "fred_key"});
  ASSERT_TRUE(g);
  // An empty secret and a missing one both yield no entry, unlike an empty setting, which is
  // carried.
  EXPECT_EQ(*g, (Schnappschuss{{"geheimnis:telegram_token", "123:abc"}}));
  // A keychain that does not answer ends the run: nothing may look deleted.
  kb->lesefehler = "gesperrt";
  auto f = lokal_geheimnisse({"telegram_token"});
  ASSERT_FALSE(f);
  EXPECT_EQ(f.error(), "Abgleich: Der Schlüsselbund gibt „telegram_token“ nicht heraus: gesperrt");
}

TEST_F(Lokal, LesefehlerSindFehler) {
  sql("DROP TABLE scan_archiv");
  // A failed read must not look like an empty state: the planner treats a value known to the index
  // but absent here as deleted, and would send tombstones.
  EXPECT_FALSE(lokal_db(v()));
}

TEST(Geheimnisliste, Erlaubt) {
  for (const char* ja : {"telegram_token", "databento_key", "hl_private_key__main", "bx_api_key__a-B_9"})
    EXPECT_TRUE(erlaubtes_geheimnis(ja)) << ja;
  // These fail in different ways: the sync's own secret, an empty account part, a single
  // underscore, a character outside the permitted set, an unknown prefix and an empty name.
  for (const char* nein : {"abgleich_geheimnis", "hl_private_key__", "hl_private_key_main", "hl_private_key__a.b",
                           "hl_private_key__ü", "tls_pin_127.0.0.1_443", "unbekannt__a", ""})
    EXPECT_FALSE(erlaubtes_geheimnis(nein)) << nein;
  EXPECT_EQ(bot_merker_name(12, "gestartet"), "bot_12_gestartet");
  EXPECT_EQ(bot_merker_name(12, "LONG"), "alarm_12_LONG");
}

TEST(JsonZuSql, Tabelle) {
  EXPECT_TRUE(std::holds_alternative<std::monostate>(json_zu_sql(nullptr)));
  EXPECT_EQ(std::get<std::int64_t>(json_zu_sql(true)), 1);
  EXPECT_EQ(std::get<std::int64_t>(json_zu_sql(false)), 0);
  EXPECT_EQ(std::get<std::int64_t>(json_zu_sql(-5)), -5);
  // The largest unsigned 64-bit number does not fit a signed one, so it becomes a double; both
  // sides round to 2^64 and compare equal.
  EXPECT_EQ(std::get<double>(json_zu_sql(Json(18446744073709551615ull))), 18446744073709551615.0);
  EXPECT_EQ(std::get<double>(json_zu_sql(2.5)), 2.5);
  EXPECT_EQ(std::get<std::string>(json_zu_sql("x")), "x");
  // Objects and arrays are stored as compact text, with b still before a as in the input.
  EXPECT_EQ(std::get<std::string>(json_zu_sql(Json::parse(R"({"b":1,"a":[2]})"))), R"({"b":1,"a":[2]})");
}

TEST_F(Lokal, KontenUndBots) {
  sql("DELETE FROM hl_accounts");
  // Insert, then update in place: unnamed columns keep their values.
  ASSERT_EQ(*setze("konto:k", Json{{"id", "k"}, {"name", "Neu"}, {"testnet", true}, {"fremd", 1}}), Wirkung::angewandt);
  sql("UPDATE hl_accounts SET api_valid_until = '2030-01-01' WHERE id = 'k'");
  ASSERT_EQ(*setze("konto:k", Json{{"id", "k"}, {"name", "Umbenannt"}}), Wirkung::angewandt);
  EXPECT_EQ(wert(v(), "SELECT name || '|' || testnet || '|' || api_valid_until FROM hl_accounts"),
            "Umbenannt|1|2030-01-01");
  // The id comes from the value, not from the key, so an entry without it is an error even though
  // the key names x.
  auto ohne_id = setze("konto:x", Json{{"name", "x"}});
  ASSERT_FALSE(ohne_id);
  EXPECT_EQ(ohne_id.error(), "hl_accounts: id fehlt");
  EXPECT_EQ(*setze("konto:k", std::nullopt), Wirkung::angewandt);
  EXPECT_EQ(wert(v(), "SELECT count(*) FROM hl_accounts"), "0");

  // Bots: only an address the pinning client admits.
  EXPECT_EQ(*setze("bot:http://203.0.113.9/b", Json{{"name", "B"}, {"base_url", "http://203.0.113.9/b"}}),
            Wirkung::uebergangen);
  EXPECT_EQ(*setze("bot:https://h/b", Json{{"name", "B"}, {"base_url", "https://h/b"}}), Wirkung::angewandt);
  // A marker waits for its bot; once the bot is here it lands under the local id.
  EXPECT_EQ(*setze("merker:https://h/c|LONG", Json("ja")), Wirkung::uebergangen);
  // The bot exists by now; the lower-case marker name alone causes the refusal.
  EXPECT_EQ(*setze("merker:https://h/b|long", Json("ja")), Wirkung::uebergangen);
  EXPECT_EQ(*setze("merker:https://h/b|LONG", Json("ja")), Wirkung::angewandt);
  auto id = wert(v(), "SELECT id FROM bot_instances");
  EXPECT_EQ(wert(v(), "SELECT value FROM app_settings WHERE key = 'alarm_" + id + "_LONG'"), "ja");
  // The marker is removed while its bot is still there, because its local name contains the bot's
  // row id.
  EXPECT_EQ(*setze("merker:https://h/b|LONG", std::nullopt), Wirkung::angewandt);
  EXPECT_EQ(wert(v(), "SELECT count(*) FROM app_settings WHERE key LIKE 'alarm_%'"), "0");
  EXPECT_EQ(*setze("bot:https://h/b", std::nullopt), Wirkung::angewandt);
  EXPECT_EQ(wert(v(), "SELECT count(*) FROM bot_instances"), "0");
}

TEST_F(Lokal, AnalysenUndEinstellungen) {
  Json a{{"id", 99}, {"name", "S"}, {"paket", "p"}, {"gespeichert_am", "2024-01-01"}, {"unbekannt", 1}};
  auto key = "analyse:" + analyse_hash(a);
  EXPECT_EQ(*setze(key, a), Wirkung::angewandt);
  EXPECT_EQ(*setze(key, a), Wirkung::angewandt);  // present: never inserted twice
  // The row has id 1, not the 99 sent along: the incoming id is ignored.
  EXPECT_EQ(wert(v(), "SELECT count(*) || '|' || min(id) FROM scan_archiv"), "1|1");
  sql("INSERT INTO scan_archiv (name, paket, gespeichert_am) VALUES ('S', 'q', '2024-01-01')");
  // Both rows share name and time and therefore the key, so one deletion removes them both,
  // although their contents differ.
  EXPECT_EQ(*setze(key, std::nullopt), Wirkung::angewandt);
  EXPECT_EQ(wert(v(), "SELECT count(*) FROM scan_archiv"), "0");

  EXPECT_EQ(*setze("einstellung:language", Json("it")), Wirkung::angewandt);
  EXPECT_EQ(wert(v(), "SELECT value FROM app_settings WHERE key = 'language'"), "it");
  EXPECT_EQ(*setze("einstellung:theme", Json("dark")), Wirkung::uebergangen);
  // A number is refused, not converted to text.
  EXPECT_EQ(*setze("einstellung:language", Json(3)), Wirkung::uebergangen);
  EXPECT_EQ(*setze("einstellung:language", std::nullopt), Wirkung::angewandt);
  EXPECT_EQ(wert(v(), "SELECT count(*) FROM app_settings WHERE key = 'language'"), "0");
  // Unknown kinds and device entries are passed over, while a key without a colon is an error.
  EXPECT_EQ(*setze("neuart:x", Json(1)), Wirkung::uebergangen);
  EXPECT_EQ(*setze("geraet:x", Json(1)), Wirkung::uebergangen);
  EXPECT_EQ(anwenden(v(), "ohneart", Eintrag{1, Json(1)}).error(), "Eintrag ohne Art");
}

TEST_F(Lokal, Geheimnisse) {
  EXPECT_EQ(*geheimnis_anwenden("geheimnis:telegram_token", Eintrag{1, Json("t")}), Wirkung::angewandt);
  EXPECT_EQ(*geheimnis_anwenden("geheimnis:abgleich_geheimnis", Eintrag{1, Json("x")}), Wirkung::uebergangen);
  // The name is permitted, but this secret's value must also pass an address check.
  EXPECT_EQ(*geheimnis_anwenden("geheimnis:vps_base_url", Eintrag{1, Json("http://203.0.113.9")}),
            Wirkung::uebergangen);
  EXPECT_EQ(*geheimnis_anwenden("geheimnis:vps_base_url", Eintrag{1, Json("https://h")}), Wirkung::angewandt);
  // Deleting a secret that was never stored counts as applied.
  EXPECT_EQ(*geheimnis_anwenden("geheimnis:fmp_key", Eintrag{1, std::nullopt}), Wirkung::angewandt);
  EXPECT_EQ(kb.eintraege(),
            (std::map<std::string, std::string>{{"telegram_token", "t"}, {"vps_base_url", "https://h"}}));
  kb->schreibfehler = "voll";
  EXPECT_EQ(geheimnis_anwenden("geheimnis:telegram_token", Eintrag{1, Json("neu")}).error(), "voll");
  // The write error is still set, yet the deletion reports its own, so removing a secret does not
  // go through a write.
  kb->loeschfehler = "gesperrt";
  EXPECT_EQ(geheimnis_anwenden("geheimnis:telegram_token", Eintrag{1, std::nullopt}).error(), "gesperrt");
}

}  // namespace

/*
 * Checks how bot addresses are normalised and accepted, how the list commands change their tables,
 * when online and offline changes are recorded and announced, and where the control-panel address
 * comes from. Helpers write rows directly and read the log back, while rufe goes through the app's
 * commands, so a test can compare a command's answer with what it left behind. The Ereignisse
 * fixture hands made-up statuses and chosen times to record_transitions, which tests delays
 * without waiting. Triggers make a write fail midway to show that the steps before it are taken
 * back.
 */
#include <sqlite3.h>
// The bot list, its online/offline history and the control-panel address,
// against a real database. Requests to bots are tested against stand-ins in
// tests/integration/test_bots.py.
#include <thread>

#include "hilfen.hpp"
#include "modules/bots/bot_monitor.hpp"
#include "schluesselbund_hilfe.hpp"

namespace {

using befehle::json;
using test::rufe;
using namespace std::chrono_literals;

// Writes the row directly, so a test can store an address or a state in a form of its own, such as
// one with blanks around it. active is pasted in as SQL text, which is how a value such as 2 gets
// in. Returns the new row's id.
std::int64_t bot(test::TestApp& t, const std::string& name, const std::string& url, std::int64_t sort = 0,
                 const char* active = "1") {
  auto& v = t.ohne_sperre();
  auto st =
      v.bereite("INSERT INTO bot_instances (name, base_url, symbol, sort_order, active) VALUES (?1, ?2, 'ETH', ?3, " +
                std::string(active) + ")");
  st->binde(1, name).binde(2, url).binde(3, sort);
  EXPECT_TRUE(st->ausfuehren());
  return v.letzte_id();
}

bool sql(test::TestApp& t, const std::string& text) { return t.ohne_sperre().batch(text.c_str()).has_value(); }

// Collects the log entries of category 'bot' in order of their ids. A test that compares the whole
// vector also proves that nothing else of that category was logged.
std::vector<std::string> aktivitaet(test::TestApp& t) {
  std::vector<std::string> r;
  auto st = t.ohne_sperre().bereite("SELECT message FROM activity_log WHERE category = 'bot' ORDER BY id");
  while (*st->schritt()) r.push_back(st->text(0));
  return r;
}

TEST(BotListe, NormalformDerAdresse) {
  struct Fall {
    const char* ein;
    const char* aus;
  } faelle[] = {{"  https://h.example/eth1//  ", "https://h.example/eth1"},
                {"///", ""},
                {"https://", "https:"},
                {"https://H.example/Eth1", "https://H.example/Eth1"},
                {"\u00a0https://h/x/ \u3000", "https://h/x"},
                {"https://h/x/ /", "https://h/x/ "}};
  for (auto& f : faelle) EXPECT_EQ(bot_monitor::normalize_url(f.ein), f.aus) << f.ein;
}

TEST(BotListe, BotAdresseHatEineForm) {
  // Once a query and fragment sent every command to the wrong path, and
  // credentials in the address were stored in clear text.
  struct Fall {
    const char* adresse;
    bool gut;
  } faelle[] = {
      {"https://203.0.113.10/eth1", true},
      {"https://vps.example.com:8443/bots/eth1", true},
      {"https://[2001:db8::1]/eth1", true},
      {"HTTPS://VPS.example.com/ETH1", true},
      // Plain HTTP to this computer, as every bot request admits it.
      {"http://127.0.0.1:8080/eth1", true},
      {"http://localhost/eth1", true},
      {"http://[::1]:9/eth1", true},
      {"https://203.0.113.10/eth1?x=1", false},
      {"https://203.0.113.10/eth1#f", false},
      {"https://203.0.113.10/eth1?x=1#f", false},
      {"https://203.0.113.10/eth1?", false},
      {"https://user:pw@203.0.113.10/eth1", false},
      {"https://user@203.0.113.10/eth1", false},
      {"https://@203.0.113.10/eth1", false},
      {"https://203.0.113.10", false},
      {"https://203.0.113.10/", false},
      {"https://203.0.113.10//", false},
      {"https://203.0.113.10/%2e/", false},
      {"http://203.0.113.10/eth1", false},
      {"http://127.0.0.2/eth1", false},
      {"https://203.0.113.10/et h1", false},
      {"https://203.0.113.10/eth\t1", false},
      {"https://203.0.113.10\\eth1", false},
      {"https://xn--zz.example/eth1", false},
      {"ftp://203.0.113.10/eth1", false},
  };
  for (const auto& f : faelle) {
    auto r = bot_monitor::pruefe_bot_adresse(f.adresse);
    EXPECT_EQ(r.has_value(), f.gut) << f.adresse;
    if (!f.gut && !r) {
      EXPECT_EQ(r.error(),
                "Eine Bot-Adresse hat die Form https://server[:port]/bot – ohne ?, #, Benutzer, Passwort oder "
                "Leerzeichen.");
    }
  }
}

TEST(BotListe, JedeSchreibweiseEinesBotsHatEineForm) {
  // Each of these was once stored as a bot of its own beside the first.
  struct Fall {
    const char* ein;
    const char* aus;
  } faelle[] = {
      {"https://127.0.0.1:8443/eth1", "https://127.0.0.1:8443/eth1"},
      {"https://0x7f000001:8443/eth1", "https://127.0.0.1:8443/eth1"},
      {"https://127.1:8443/eth1", "https://127.0.0.1:8443/eth1"},
      {"https://127.0.0.1.:8443/eth1", "https://127.0.0.1:8443/eth1"},
      {"https://127.0.0.1:8443/%2e/eth1", "https://127.0.0.1:8443/eth1"},
      {"https://127.0.0.1:8443/x/%2E%2E/eth1", "https://127.0.0.1:8443/eth1"},
      {"https://127.0.0.1:08443/eth1", "https://127.0.0.1:8443/eth1"},
      {"HTTPS://127.0.0.1:8443/eth1", "https://127.0.0.1:8443/eth1"},
      {"https:///127.0.0.1:8443/eth1", "https://127.0.0.1:8443/eth1"},
      {"https://127.0.0.1:8443//eth1//", "https://127.0.0.1:8443/eth1"},
      {"https://VPS.Example.com:443/bots//ETH1", "https://vps.example.com/bots/ETH1"},
      {"https://vps.example.com:0443/eth1", "https://vps.example.com/eth1"},
      {"http://localhost:80/eth1", "http://localhost/eth1"},
      {"http://[0:0::1]:8080/eth1", "http://[::1]:8080/eth1"},
  };
  for (const auto& f : faelle) {
    auto r = bot_monitor::bot_adresse(f.ein);
    ASSERT_TRUE(r.has_value()) << f.ein << ": " << r.error();
    EXPECT_EQ(*r, f.aus) << f.ein;
  }
}

TEST(BotListe, LesenInReihenfolgeUndNurAktive) {
  test::TestApp t;
  auto a = bot(t, "A", "https://h/a", 2);
  auto b = bot(t, "B", "https://h/b", 1);
  auto c = bot(t, "C", "https://h/c", 1, "2");  // 2 is no "active"
  auto d = bot(t, "D", "https://h/d", 1, "0");
  auto alle = bot_monitor::read_configs(t.ohne_sperre(), false);
  ASSERT_TRUE(alle);
  std::vector<std::int64_t> ids;
  for (auto& c : *alle) ids.push_back(c.id);
  // Position first, then id: B, C and D share position 1 and stand in the order they were
  // inserted; A with 2 comes last.
  EXPECT_EQ(ids, (std::vector<std::int64_t>{b, c, d, a}));
  // Index 1 is C: its stored 2 reads as inactive, so being other than 0 is not enough.
  EXPECT_FALSE((*alle)[1].active);
  auto aktive = bot_monitor::read_configs(t.ohne_sperre(), true);
  ASSERT_EQ(aktive->size(), 2u);
  EXPECT_EQ((*aktive)[0].id, b);
  EXPECT_EQ((*aktive)[1].id, a);

  // The page receives exactly these members, in this order.
  auto antwort = rufe(t.app, "get_bot_configs");
  ASSERT_TRUE(antwort.ok);
  EXPECT_EQ(
      antwort.wert[0].dump(),
      R"({"id":)" + std::to_string(b) +
          R"(,"name":"B","base_url":"https://h/b","symbol":"ETH","sort_order":1,"active":true,"account_id":null,"signal_symbol":null,"signal_timeframe":null})");

  // A row without a position fails the whole read, with nothing partial.
  ASSERT_TRUE(t.ohne_sperre().batch("UPDATE bot_instances SET sort_order = NULL WHERE name = 'A'"));
  auto kaputt = bot_monitor::read_configs(t.ohne_sperre(), false);
  ASSERT_FALSE(kaputt);
  EXPECT_NE(kaputt.error().find("sort_order"), std::string::npos);
}

TEST(BotListe, UmbenennenUndSchalten) {
  test::TestApp t;
  auto a = bot(t, "A", "https://h/a");
  // The blank name is refused before the bot is looked up, or the unknown id 999 would have
  // answered first.
  EXPECT_EQ(rufe(t.app, "rename_bot", {{"id", 999}, {"name", "   "}}).wert, "Name fehlt");
  EXPECT_EQ(rufe(t.app, "rename_bot", {{"id", 999}, {"name", "X"}}).wert, "Bot nicht gefunden");
  ASSERT_TRUE(rufe(t.app, "rename_bot", {{"id", a}, {"name", "  Neu  "}}).ok);
  EXPECT_EQ(test::wert(t.ohne_sperre(), "SELECT name FROM bot_instances"), "Neu");

  EXPECT_EQ(rufe(t.app, "toggle_bot", {{"id", 999}, {"active", false}}).wert, "Bot nicht gefunden");
  ASSERT_TRUE(rufe(t.app, "toggle_bot", {{"id", a}, {"active", false}}).ok);
  EXPECT_EQ(test::wert(t.ohne_sperre(), "SELECT active FROM bot_instances"), "0");
  EXPECT_EQ(rufe(t.app, "get_bot_configs").wert[0]["active"], false);
  EXPECT_TRUE(aktivitaet(t).empty());
}

TEST(BotListe, UmordnenGanzOderGarNicht) {
  test::TestApp t;
  auto a = bot(t, "A", "https://h/a", 0);
  auto b = bot(t, "B", "https://h/b", 1);
  auto c = bot(t, "C", "https://h/c", 2);
  // A bot's position is its index in the list. The unknown id 4711 is passed over but still uses
  // up index 1, so c gets 0 and a gets 2.
  ASSERT_TRUE(rufe(t.app, "reorder_bots", {{"ids", {c, 4711, a}}}).ok);
  auto lies = [&](std::int64_t id) {
    return test::wert(t.ohne_sperre(), "SELECT sort_order FROM bot_instances WHERE id = " + std::to_string(id));
  };
  EXPECT_EQ(lies(c), "0");
  EXPECT_EQ(lies(a), "2");
  EXPECT_EQ(lies(b), "1") << "a bot missing from the list keeps its place";
  EXPECT_TRUE(rufe(t.app, "reorder_bots", {{"ids", json::array()}}).ok);

  // A failure in the middle leaves the old order whole.
  ASSERT_TRUE(sql(t, "CREATE TRIGGER nein BEFORE UPDATE OF sort_order ON bot_instances WHEN NEW.id = " +
                         std::to_string(b) + " BEGIN SELECT RAISE(ABORT, 'verweigert'); END"));
  auto r = rufe(t.app, "reorder_bots", {{"ids", {a, b, c}}});
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.wert.get<std::string>().find("verweigert"), std::string::npos);
  // The list puts a first, at position 0, and b is the one that aborts. That a still reads 2 shows
  // that nothing of the new order stayed.
  EXPECT_EQ(lies(a), "2");
  EXPECT_EQ(lies(c), "0");
}

TEST(BotListe, EntfernenMitEreignissen) {
  test::TestApp t;
  auto a = bot(t, "Alpha", "https://h/a");
  auto& v = t.ohne_sperre();
  ASSERT_TRUE(sql(t, "INSERT INTO bot_events (bot_id, event_type, created_at) VALUES ('" + std::to_string(a) +
                         "', 'online', 'x'), ('999', 'offline', 'x'), ('77', 'online', 'x')"));
  ASSERT_TRUE(rufe(t.app, "remove_bot", {{"id", a}}).ok);
  EXPECT_EQ(test::wert(v, "SELECT COUNT(*) FROM bot_instances"), "0");
  EXPECT_EQ(rufe(t.app, "get_bot_events", {{"botId", std::to_string(a)}}).wert, json::array());
  EXPECT_EQ(aktivitaet(t), (std::vector<std::string>{R"(t:{"k":"bot_removed","p":{"name":"Alpha"}})"}));

  // No such bot: refused, no entry, its stray event rows go all the same.
  EXPECT_EQ(rufe(t.app, "remove_bot", {{"id", 999}}).wert, "Bot nicht gefunden");
  // Just 77 remains: the rows of 999 were deleted for good even though the command answered with
  // an error.
  EXPECT_EQ(test::wert(v, "SELECT group_concat(bot_id) FROM bot_events"), "77");
  EXPECT_EQ(aktivitaet(t).size(), 1u);

  // A failed delete takes the event deletion back with it.
  auto b = bot(t, "Beta", "https://h/b");
  ASSERT_TRUE(sql(t, "INSERT INTO bot_events (bot_id, event_type, created_at) VALUES ('" + std::to_string(b) +
                         "', 'online', 'x'); CREATE TRIGGER nein BEFORE DELETE ON bot_instances BEGIN SELECT "
                         "RAISE(ABORT, 'gesperrt'); END"));
  auto r = rufe(t.app, "remove_bot", {{"id", b}});
  EXPECT_FALSE(r.ok);
  // The trigger stops the delete in bot_instances, not the one in bot_events; the event still
  // being there shows that the two succeed or fail together.
  EXPECT_EQ(test::wert(v, "SELECT COUNT(*) FROM bot_events WHERE bot_id = '" + std::to_string(b) + "'"), "1");

  t.app.zustand().db.vergiften();
  EXPECT_EQ(rufe(t.app, "remove_bot", {{"id", b}}).wert, kVergiftet);
  EXPECT_EQ(rufe(t.app, "get_bot_configs").wert, kVergiftet);
}

// --- Online and offline events ---

struct Ereignisse : testing::Test {
  test::TestApp t;
  // One fixed start for the polls of a test; their times are offsets from it, so 30 s pass without
  // waiting.
  std::chrono::steady_clock::time_point t0 = std::chrono::steady_clock::now();
  // What was already announced is kept outside the fixture and would carry over from the test
  // before.
  Ereignisse() { bot_monitor::gemeldet_vergessen(); }

  static bot_monitor::BotStatus status(const char* id, const char* name, bool erreichbar) {
    bot_monitor::BotStatus s;
    s.id = id;
    s.name = name;
    s.reachable = erreichbar;
    if (!erreichbar) s.error = "Bot nicht erreichbar: weg";
    return s;
  }
  void poll(std::vector<bot_monitor::BotStatus> s, std::chrono::milliseconds nach) {
    bot_monitor::record_transitions(s, t.app.zustand(), t0 + nach);
  }
  // Joins a bot's rows into one string of type:details, with - for NULL. The inner SELECT sorts by
  // id, so that the string shows the order of events.
  std::string zeilen(const char* id) {
    return test::wert(t.ohne_sperre(),
                      std::string("SELECT group_concat(event_type || ':' || coalesce(details, '-'), ' ') FROM "
                                  "(SELECT * FROM bot_events WHERE bot_id = '") +
                          id + "' ORDER BY id)");
  }
};

TEST_F(Ereignisse, OfflineErstNachDreissigSekundenGemeldet) {
  ASSERT_TRUE(t.ohne_sperre().batch(
      "INSERT INTO bot_events (bot_id, event_type, created_at) VALUES ('1', 'online', '2026-01-01 00:00:00')"));
  poll({status("1", "Eth", true)}, 0s);
  EXPECT_EQ(zeilen("1"), "online:-") << "steady state: nothing new";
  // The row is written at the first failed poll; the log entry waits for 30 s of absence. Counted
  // from 5 s, that is 35 s, so 34999 ms is one millisecond short.
  poll({status("1", "Eth", false)}, 5s);
  EXPECT_EQ(zeilen("1"), "online:- offline:Bot nicht erreichbar: weg");
  poll({status("1", "Eth", false)}, 15s);
  poll({status("1", "Eth", false)}, 34999ms);
  EXPECT_TRUE(aktivitaet(t).empty()) << "29.999 s are not yet 30";
  poll({status("1", "Eth", false)}, 35s);
  EXPECT_EQ(aktivitaet(t), (std::vector<std::string>{R"(t:{"k":"bot_offline","p":{"name":"Eth"}})"}));
  poll({status("1", "Eth", false)}, 90s);
  EXPECT_EQ(aktivitaet(t).size(), 1u);
  EXPECT_EQ(zeilen("1"), "online:- offline:Bot nicht erreichbar: weg");
}

TEST_F(Ereignisse, KurzerAussetzerBleibtStill) {
  poll({status("1", "Eth", true)}, 0s);  // no stored event: an "online" row
  poll({status("1", "Eth", false)}, 10s);
  poll({status("1", "Eth", true)}, 20s);
  EXPECT_EQ(zeilen("1"), "online:- offline:Bot nicht erreichbar: weg online:-");
  // The first sighting was "online" with nothing announced: it waits since
  // 0 s, the dip reset it, and 20 s later it is pending again.
  poll({status("1", "Eth", true)}, 45s);
  EXPECT_TRUE(aktivitaet(t).empty());
  poll({status("1", "Eth", true)}, 50s);
  EXPECT_EQ(aktivitaet(t), (std::vector<std::string>{R"(t:{"k":"bot_online","p":{"name":"Eth"}})"}));
}

TEST_F(Ereignisse, MehrereBotsEinEintragOfflineVorOnline) {
  // Bots 1 and 2 are stored as online and 3 as offline, so the round below turns each of them
  // around.
  ASSERT_TRUE(t.ohne_sperre().batch(
      "INSERT INTO bot_events (bot_id, event_type, created_at) VALUES ('1', 'online', 'x'), ('2', 'online', 'x'), "
      "('3', 'offline', 'x')"));
  auto runde = [&](std::chrono::milliseconds wann) {
    poll({status("1", "Eins", false), status("2", "Zwei", false), status("3", "Drei", true)}, wann);
  };
  runde(0s);
  // Thirty seconds later all three are due at once: two offline bots share one entry with count
  // and names, while a single one gets the form with its name.
  runde(30s);
  EXPECT_EQ(aktivitaet(t), (std::vector<std::string>{R"(t:{"k":"bots_offline","p":{"count":2,"names":"Eins, Zwei"}})",
                                                     R"(t:{"k":"bot_online","p":{"name":"Drei"}})"}));
}

TEST_F(Ereignisse, EineRundeIstEineTransaktion) {
  // Once every row and entry was committed on its own, holding the lock for
  // one disk flush per bot.
  int commits = 0;
  // The hook runs at each commit; returning 0 lets the commit go on, where another value would
  // turn it into a rollback.
  sqlite3_commit_hook(
      t.ohne_sperre().roh(), [](void* n) { return ++*static_cast<int*>(n), 0; }, &commits);
  std::vector<bot_monitor::BotStatus> alle;
  std::vector<std::string> ids;
  for (int i = 1; i <= 50; ++i) ids.push_back(std::to_string(i));
  for (const auto& id : ids) alle.push_back(status(id.c_str(), id.c_str(), false));
  // No events are stored yet, so each of the 50 bots gets its first row here, all in one commit.
  poll(alle, 0s);
  EXPECT_EQ(commits, 1);
  poll(alle, 30s);  // no new rows, one entry "bots_offline"
  EXPECT_EQ(commits, 2);
  EXPECT_EQ(test::wert(t.ohne_sperre(), "SELECT count(*) FROM bot_events"), "50");
  EXPECT_EQ(aktivitaet(t).size(), 1u);
  // The hook holds the address of the local commits and the database outlives this body, so it
  // must be removed before the end.
  sqlite3_commit_hook(t.ohne_sperre().roh(), nullptr, nullptr);
}

// The constructor has cleared what was announced, as a restart does, but the offline row is still
// in the database. Since the stored state agrees with the poll, no row is added and the 60 s bring
// no entry.
TEST_F(Ereignisse, NachNeustartKeinZweitesMal) {
  ASSERT_TRUE(
      t.ohne_sperre().batch("INSERT INTO bot_events (bot_id, event_type, created_at) VALUES ('1', 'offline', 'x')"));
  poll({status("1", "Eth", false)}, 0s);
  poll({status("1", "Eth", false)}, 60s);
  EXPECT_TRUE(aktivitaet(t).empty());
  EXPECT_EQ(zeilen("1"), "offline:-");
}

// An exception from either poll would fail the test: record_transitions has to return quietly,
// both at the first sighting and after the 30 s.
TEST_F(Ereignisse, VergiftetSchreibtNichts) {
  t.app.zustand().db.vergiften();
  poll({status("1", "Eth", false)}, 0s);
  poll({status("1", "Eth", false)}, 60s);
  EXPECT_EQ(rufe(t.app, "get_bot_events", {{"botId", "1"}}).wert, kVergiftet);
}

TEST_F(Ereignisse, ListeDerEreignisseMitGrenzen) {
  // 250 rows are more than the highest limit. Odd i is online with NULL, even i offline with
  // 'weg'; the last, i = 249, gets id 250.
  for (int i = 0; i < 250; ++i)
    ASSERT_TRUE(sql(t, "INSERT INTO bot_events (bot_id, event_type, details, created_at) VALUES ('7', '" +
                           std::string(i % 2 ? "online" : "offline") + "', " + (i % 2 ? "NULL" : "'weg'") +
                           ", '2026-01-01 00:00:00')"));
  struct Fall {
    json args;
    std::size_t n;
  } faelle[] = {{{{"botId", "7"}}, 10},
                {{{"botId", "7"}, {"limit", nullptr}}, 10},
                {{{"botId", "7"}, {"limit", 0}}, 1},
                {{{"botId", "7"}, {"limit", 500}}, 200},
                {{{"botId", "8"}}, 0}};
  // Without a limit, or with null, ten events come back; other limits are clamped to 1 to 200, so
  // 0 gives 1 and 500 gives 200. A bot without events gives an empty list, not an error.
  for (auto& f : faelle) {
    auto a = rufe(t.app, "get_bot_events", f.args);
    ASSERT_TRUE(a.ok) << f.args;
    EXPECT_EQ(a.wert.size(), f.n) << f.args;
  }
  auto neueste = rufe(t.app, "get_bot_events", {{"botId", "7"}, {"limit", 2}}).wert;
  EXPECT_GT(neueste[0]["id"].get<std::int64_t>(), neueste[1]["id"].get<std::int64_t>());
  EXPECT_EQ(
      neueste[0].dump(),
      R"({"id":250,"bot_id":"7","event_type":"online","details":null,"details_art":null,"details_status":null,"created_at":"2026-01-01 00:00:00"})");
  EXPECT_EQ(neueste[1]["details"], "weg");
  // The id travels as text: a number is refused by the argument reader.
  EXPECT_FALSE(rufe(t.app, "get_bot_events", {{"botId", 7}}).ok);
}

// --- Control-panel address ---

TEST(Panel, AdresseAusSchluesselbundOderErstemBot) {
  test::ImSchluesselbund kb;
  test::TestApp t;
  EXPECT_EQ(rufe(t.app, "get_control_panel_url").wert, "");
  EXPECT_EQ(rufe(t.app, "open_control_panel").wert, "Keine VPS-Adresse hinterlegt. Bots → VPS-Verbindung.");

  bot(t, "Zweiter", "https://andere.example/b", 5);
  bot(t, "Erster", "  https://srv.example:8443/eth1/ ", 1, "0");  // inactive, but first
  // Scheme, host and port are kept, the blanks are trimmed and the path /eth1 is replaced by
  // /panel/. sort_order decides which bot is first: 1 goes before 5, though it was inserted later.
  EXPECT_EQ(rufe(t.app, "get_control_panel_url").wert, "https://srv.example:8443/panel/");

  ASSERT_TRUE(t.ohne_sperre().batch("UPDATE bot_instances SET base_url = 'srv.example/eth1' WHERE name = 'Erster'"));
  EXPECT_EQ(rufe(t.app, "get_control_panel_url").wert, "") << "later bots are not tried";

  kb->schreiben("vps_base_url", "  https://vps.example/  ");
  EXPECT_EQ(rufe(t.app, "get_control_panel_url").wert, "https://vps.example/panel/");
  kb->schreiben("vps_base_url", "   ");
  EXPECT_EQ(rufe(t.app, "get_control_panel_url").wert, "") << "a blank entry does not fall back to the bots";

  // A failing read counts as no entry, unlike a blank one, so the first bot's address is used
  // again.
  kb.speicher->lesefehler = "kaputt";
  ASSERT_TRUE(
      t.ohne_sperre().batch("UPDATE bot_instances SET base_url = 'http://anderer.example/x' WHERE name = 'Erster'"));
  EXPECT_EQ(rufe(t.app, "get_control_panel_url").wert, "http://anderer.example/panel/");
  // The query still hands out the http address; the demand for https is made when the panel is
  // opened.
  EXPECT_EQ(rufe(t.app, "open_control_panel").wert, "Die Adresse muss mit https:// beginnen.");
}

}  // namespace

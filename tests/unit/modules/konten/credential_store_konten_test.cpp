// Exchange accounts, their keys, the expiry light and exchange reachability.
#include <httplib.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "hilfen.hpp"
#include "modules/konten/bot_expiry.hpp"
#include "modules/konten/credential_store.hpp"
#include "platform/testnaht.hpp"
#include "schluesselbund_hilfe.hpp"

namespace {

using befehle::json;
using test::rufe;
using test::wert;
namespace cs = credential_store;
namespace verfall = bot_expiry;
using namespace std::chrono_literals;

// Bare digits without 0x. They are stored with the prefix and searched for without it, so a leak
// is found in either form. This value is also the start of kHex64, so the search for it catches a
// private key cut to 40 digits too.
const std::string kHex40 = "00112233445566778899aabbccddeeff00112233";
const std::string kHex64 = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";

verfall::Datum tag(int j, unsigned m, unsigned t) {
  return verfall::Datum{std::chrono::year(j), std::chrono::month(m), std::chrono::day(t)};
}

// Base for the account tests. The keychain is declared before the app, so it is built first and
// destroyed last, and the app never runs without it. A seeded account with the id main exists from
// the start.
struct Konten : testing::Test {
  test::ImSchluesselbund kb;
  test::TestApp t;
  db::Verbindung& v() { return t.ohne_sperre(); }

  // Goes through the command, so the id is formed the way a caller would get it. On failure the
  // test is marked as failed but runs on with an empty id.
  std::string anlegen(const std::string& name) {
    auto a = rufe(t.app, "hl_account_add", {{"name", name}});
    EXPECT_TRUE(a.ok) << a.wert.dump();
    return a.ok ? a.wert.get<std::string>() : "";
  }
  // Inserts the row directly and so avoids the checks of set_bot_account. Without an account the
  // column is bound to NULL, since an empty text would be a value of its own. Returns the id of
  // the new row.
  std::int64_t bot(const std::string& name, std::optional<std::string> konto) {
    auto st = v().bereite("INSERT INTO bot_instances (name, base_url, account_id) VALUES (?1, ?2, ?3)");
    st->binde(1, name).binde(2, "https://h/" + name);
    if (konto)
      st->binde(3, *konto);
    else
      st->binde_null(3);
    EXPECT_TRUE(st->ausfuehren());
    return v().letzte_id();
  }
  // Expects the full entry name. For an account that is the base name, two underscores and the id,
  // as in hl_private_key__main, which is what account_key builds.
  void setze(const std::string& key, const std::string& value) { kb->schreiben(key, value); }
  json liste() {
    auto a = rufe(t.app, "hl_account_list");
    EXPECT_TRUE(a.ok) << a.wert.dump();
    return json::parse(a.wert.dump());
  }
  // Log messages start with t: and a JSON object whose first member is the code. The closing quote
  // in the pattern keeps one code from matching a longer one that begins the same way.
  int eintraege(const std::string& code) {
    return std::stoi(wert(v(), "SELECT count(*) FROM activity_log WHERE message LIKE 't:{\"k\":\"" + code + "\"%'"));
  }
};

TEST(Kontokennung, Slugify) {
  // Expected steps: trim and lower-case, write umlauts and ß as letter pairs, turn each run of
  // other characters into one underscore, drop underscores at both ends and cut to 40 characters.
  // If nothing is left, the id is konto. Other accented letters are not converted: é and the space
  // after it become a single underscore, giving caf_cr_me.
  struct Fall {
    std::string name, id;
  };
  // With " b" added the id would have 41 characters, so the cut at 40 falls right behind the
  // underscore and leaves it at the end.
  const std::string a39(39, 'a');
  for (const auto& f : std::vector<Fall>{
           {" Über Gebühr! ", "ueber_gebuehr"},
           {"Main", "main"},
           {"ÄRGER-Straße 5", "aerger_strasse_5"},
           {"\u1E9E", "ss"},                // capital sharp s lower-cases to ß
           {"\u212Aonto", "konto"},         // KELVIN SIGN lower-cases to k
           {"\u0130stanbul", "i_stanbul"},  // İ lower-cases to i and a combining dot
           {"Café Crème", "caf_cr_me"},
           {"  --Unterkonto   1--  ", "unterkonto_1"},
           {"!!! ???", "konto"},
           {"", "konto"},
           {"日本", "konto"},
           {std::string(45, 'x'), std::string(40, 'x')},
           {a39 + " b", a39 + "_"},  // cut after the trailing "_" is removed
           {"\u00a0Hauptkonto\u3000", "hauptkonto"},
       })
    EXPECT_EQ(cs::slugify(f.name), f.id) << f.name;
}

TEST_F(Konten, AnlegenVergibtEindeutigeKennungenUndPositionen) {
  EXPECT_EQ(anlegen(" Über Gebühr! "), "ueber_gebuehr");
  // The stored name is only trimmed. Its case and umlauts stay as typed.
  EXPECT_EQ(wert(v(), "SELECT name FROM hl_accounts WHERE id = 'ueber_gebuehr'"), "Über Gebühr!");
  EXPECT_EQ(anlegen("Main"), "main_2") << "the seeded account holds main";
  // Names that lead to the same id are numbered from 2 upwards, whatever their case.
  EXPECT_EQ(anlegen("MAIN"), "main_3");
  EXPECT_EQ(anlegen("?!"), "konto");
  // New accounts go to the end: the seeded one has position 0 and each further one the next
  // number.
  EXPECT_EQ(wert(v(), "SELECT group_concat(id || ':' || sort_order, ' ') FROM hl_accounts ORDER BY sort_order"),
            "main:0 ueber_gebuehr:1 main_2:2 main_3:3 konto:4");
  // One entry for each of the four created accounts. The seeded one leaves no such entry.
  EXPECT_EQ(eintraege("hl_account_added"), 4);
  EXPECT_EQ(wert(v(), "SELECT message FROM activity_log WHERE message LIKE '%hl_account_added%' ORDER BY id LIMIT 1"),
            R"(t:{"k":"hl_account_added","p":{"name":"Über Gebühr!"}})");
}

TEST_F(Konten, NamenslaengeUndLeereNamen) {
  const std::string sechzig = [] {
    std::string s;
    for (int i = 0; i < 60; ++i) s += "ü";  // 60 characters, 120 bytes
    return s;
  }();
  std::string ue20;
  for (int i = 0; i < 20; ++i) ue20 += "ue";
  // The limit counts characters, not bytes. The id would be 120 letters long after ü becomes ue,
  // and the cut at 40 leaves twenty pairs.
  EXPECT_EQ(anlegen(sechzig), ue20) << "60 characters are allowed; the id keeps 40";
  auto zu_lang = rufe(t.app, "hl_account_add", {{"name", sechzig + "x"}});
  EXPECT_EQ(zu_lang.wert, "Der Name ist zu lang (höchstens 60 Zeichen).");
  // A no-break space and a tab count as blank too, so trimming has to know more than the ASCII
  // space.
  for (auto leer : {"", "   ", "\u00a0\t"}) {
    EXPECT_EQ(rufe(t.app, "hl_account_add", {{"name", leer}}).wert, "Das Konto braucht einen Namen.");
    EXPECT_EQ(rufe(t.app, "hl_account_rename", {{"id", "main"}, {"name", leer}}).wert,
              "Das Konto braucht einen Namen.");
  }
  // Renaming has no length limit and keeps the id.
  auto um = rufe(t.app, "hl_account_rename", {{"id", "main"}, {"name", "  " + sechzig + sechzig + " "}});
  ASSERT_TRUE(um.ok) << um.wert.dump();
  EXPECT_TRUE(um.wert.is_null());
  EXPECT_EQ(wert(v(), "SELECT name FROM hl_accounts WHERE id = 'main'"), sechzig + sechzig);
  // The id is looked up exactly as given, so a leading space makes it unknown. This differs from
  // set_bot_account, which trims the account id.
  EXPECT_EQ(rufe(t.app, "hl_account_rename", {{"id", " main"}, {"name", "x"}}).wert,
            "Das Konto „ main“ gibt es nicht.");
}

TEST_F(Konten, HoechstensNeunhundertNeunundneunzigGleicheNamen) {
  // Adds main_2 to main_999. Together with the seeded main that takes 999 ids, and the next number
  // would be 1000.
  ASSERT_TRUE(
      v().batch("WITH RECURSIVE n(i) AS (SELECT 2 UNION ALL SELECT i + 1 FROM n WHERE i < 999) "
                "INSERT INTO hl_accounts (id, name) SELECT 'main_' || i, 'x' FROM n"));
  EXPECT_EQ(rufe(t.app, "hl_account_add", {{"name", "Main"}}).wert, "Zu viele Konten mit diesem Namen.");
}

TEST_F(Konten, ListeZeigtSchluesselNurAlsVorhandenseinUndDieAmpel) {
  const auto id = anlegen("Bybit Sub");
  setze("hl_private_key__main", "0x" + kHex64);
  setze("hl_account_address__main", "0x" + kHex40);
  // Bybit gets a key and a secret but no passphrase, so the last flag has to stay false.
  setze(cs::account_key("bx_boerse", id), "bybit");
  setze(cs::account_key("bx_api_key", id), "schluessel");
  setze(cs::account_key("bx_api_secret", id), "geheimnis");
  ASSERT_TRUE(rufe(t.app, "hl_account_set_valid_until", {{"id", "main"}, {"date", "2999-1-2"}}).ok);
  ASSERT_TRUE(rufe(t.app, "hl_account_set_testnet", {{"id", id}, {"testnet", true}}).ok);

  auto l = liste();
  ASSERT_EQ(l.size(), 2u);
  auto erstes = l[0];
  // Removed before the comparison because the remaining days change with the date of the run. The
  // light is checked by itself further down.
  erstes.erase("api_ablauf");
  EXPECT_EQ(erstes, json::parse(R"({"id":"main","name":"Unterkonto 1","has_private_key":true,
    "has_master_address":false,"has_account_address":true,"sort_order":0,"api_valid_until":"2999-01-02",
    "testnet":false,"boerse":"hyperliquid","has_api_key":false,"has_api_secret":false,"has_api_passphrase":false})"));
  // Member order is part of the record.
  std::vector<std::string> namen;
  auto roh = rufe(t.app, "hl_account_list").wert;
  // Walks the answer as the command returned it, so the names come in the order a caller sees.
  for (auto& [k, w] : roh[0].items()) namen.push_back(k);
  EXPECT_EQ(namen,
            (std::vector<std::string>{"id", "name", "has_private_key", "has_master_address", "has_account_address",
                                      "sort_order", "api_valid_until", "api_ablauf", "testnet", "boerse", "has_api_key",
                                      "has_api_secret", "has_api_passphrase"}));
  EXPECT_EQ(l[0]["api_valid_until"], "2999-01-02");
  EXPECT_EQ(l[0]["api_ablauf"]["color"], "ok");
  // More than 970 years are far above 300000 days, so the bound holds on whatever day the test
  // runs.
  EXPECT_GT(l[0]["api_ablauf"]["days_remaining"].get<std::int64_t>(), 300000);
  EXPECT_EQ(l[1]["id"], id);
  EXPECT_EQ(l[1]["boerse"], "bybit");
  EXPECT_EQ(l[1]["testnet"], true);
  EXPECT_TRUE(l[1]["api_valid_until"].is_null());
  EXPECT_TRUE(l[1]["api_ablauf"].is_null());
  EXPECT_EQ(l[1]["has_api_key"], true);
  EXPECT_EQ(l[1]["has_api_passphrase"], false);
  const auto text = rufe(t.app, "hl_account_list").wert.dump();
  for (const auto& geheim : {kHex64, kHex40, std::string("schluessel"), std::string("geheimnis")})
    EXPECT_EQ(text.find(geheim), std::string::npos) << "no key value leaves the store";

  // Exactly one of the ten ids counts; anything else, and a keychain error, is Hyperliquid.
  for (auto gespeichert : {"Bybit", " bybit", "foo"}) {
    setze(cs::account_key("bx_boerse", id), gespeichert);
    EXPECT_EQ(liste()[1]["boerse"], "hyperliquid") << gespeichert;
  }
  setze(cs::account_key("bx_boerse", id), "bybit");
  // Makes reads from the keychain fail. The list still succeeds, and entries that cannot be read
  // are shown as absent instead of ending the command with an error.
  kb->lesefehler = "Schlüsselbund gesperrt";
  l = liste();
  EXPECT_EQ(l[1]["boerse"], "hyperliquid");
  EXPECT_EQ(l[1]["has_api_key"], false);
  EXPECT_EQ(l[0]["has_private_key"], false);
}

TEST_F(Konten, EntfernenLoeschtDieSiebenSchluesselUndLoestDieBots) {
  const auto id = anlegen("Weg damit");
  for (auto basis : {"hl_private_key", "hl_master_address", "hl_account_address", "bx_boerse", "bx_api_key",
                     "bx_api_secret", "bx_api_passphrase"}) {
    setze(cs::account_key(basis, id), "x");
    // The same seven entries for main show that removal touches only the account it was asked for.
    setze(cs::account_key(basis, "main"), "y");
  }
  setze(cs::account_key("telegram_token", id), "bleibt");  // not an account key
  const auto b = bot("alpha", id);
  const auto andere = bot("beta", std::string("main"));

  auto a = rufe(t.app, "hl_account_remove", {{"id", id}});
  ASSERT_TRUE(a.ok) << a.wert.dump();
  EXPECT_TRUE(a.wert.is_null());
  std::map<std::string, std::string> rest = kb.eintraege();
  // Left over are the seven entries of main and the Telegram token of the removed account.
  EXPECT_EQ(rest.size(), 8u);
  for (auto& [k, w] : rest) EXPECT_TRUE(k.ends_with("__main") || k == cs::account_key("telegram_token", id)) << k;
  EXPECT_EQ(wert(v(), "SELECT count(*) FROM hl_accounts WHERE id = '" + id + "'"), "0");
  // The bot itself stays and only loses its account. The bot on main keeps its binding.
  EXPECT_EQ(wert(v(), "SELECT ifnull(account_id, 'NULL') FROM bot_instances WHERE id = " + std::to_string(b)), "NULL");
  EXPECT_EQ(wert(v(), "SELECT account_id FROM bot_instances WHERE id = " + std::to_string(andere)), "main");
  EXPECT_EQ(wert(v(), "SELECT message FROM activity_log WHERE message LIKE '%hl_account_deleted%'"),
            R"(t:{"k":"hl_account_deleted","p":{"name":"Weg damit"}})");

  // A second removal finds no row. The message shows the id, since the name went with the account.
  EXPECT_EQ(rufe(t.app, "hl_account_remove", {{"id", id}}).wert, "Das Konto „weg_damit“ gibt es nicht.");
}

TEST_F(Konten, EntfernenBrichtBeimErstenSchluesselbundfehlerAbUndBehaeltDasKonto) {
  const auto id = anlegen("Zaeh");
  setze(cs::account_key("hl_private_key", id), "x");
  // Keys are deleted before the row. When the keychain refuses, the account stays in the table and
  // nothing is logged, so the same command can be repeated. If the row went first, nothing would
  // lead back to the keys that remained.
  kb->loeschfehler = "Zugriff verweigert";
  EXPECT_EQ(rufe(t.app, "hl_account_remove", {{"id", id}}).wert, "Zugriff verweigert");
  EXPECT_EQ(wert(v(), "SELECT name FROM hl_accounts WHERE id = 'zaeh'"), "Zaeh");
  EXPECT_EQ(eintraege("hl_account_deleted"), 0);
  kb->loeschfehler.reset();
  EXPECT_TRUE(rufe(t.app, "hl_account_remove", {{"id", id}}).ok);
  EXPECT_TRUE(kb.eintraege().empty());
}

TEST_F(Konten, TestnetzNurOhneBotAufDemKonto) {
  const auto id = anlegen("Spiel");
  ASSERT_TRUE(rufe(t.app, "hl_account_set_testnet", {{"id", id}, {"testnet", true}}).ok);
  EXPECT_TRUE(cs::ist_testnetz(v(), id));
  EXPECT_FALSE(cs::ist_testnetz(v(), "main"));
  // An account that does not exist counts as not being on the testnet and is no error.
  EXPECT_FALSE(cs::ist_testnetz(v(), "gibt_es_nicht"));
  bot("Alpha „1“", id);
  const std::string verweigert =
      "Auf diesem Konto handelt der Bot „Alpha „1““. Für Testnetz oder echten Handel ein eigenes Konto anlegen.";
  // The account is on the testnet already, so true would change nothing, yet it is refused as
  // well. A bound bot blocks the command before the value matters.
  for (bool an : {false, true})
    EXPECT_EQ(rufe(t.app, "hl_account_set_testnet", {{"id", id}, {"testnet", an}}).wert, verweigert) << an;
  EXPECT_TRUE(cs::ist_testnetz(v(), id));
  EXPECT_EQ(rufe(t.app, "hl_account_set_testnet", {{"id", "nix"}, {"testnet", true}}).wert,
            "Das Konto „nix“ gibt es nicht.");
}

TEST_F(Konten, GueltigkeitsdatumWirdGeprueftUndEinheitlichGespeichert) {
  struct Fall {
    // Held as JSON so that a case can send null as well as text.
    json datum;
    std::string gespeichert;  // "NULL" when cleared
    std::string fehler;
  };
  for (const auto& f : std::vector<Fall>{
           {"2025-7-4", "2025-07-04", ""},
           {" 2025-07-04\u00a0", "2025-07-04", ""},
           {"2024-02-29", "2024-02-29", ""},
           {"04.07.2025", "", "Ungültiges Datum: 04.07.2025"},
           {"  2025-02-30 ", "", "Ungültiges Datum: 2025-02-30"},
           {"25-07-04", "", "Ungültiges Datum: 25-07-04"},
           {"2025-07-04T00:00", "", "Ungültiges Datum: 2025-07-04T00:00"},
           {"2025-007-04", "", "Ungültiges Datum: 2025-007-04"},
           {nullptr, "NULL", ""},
           {"   ", "NULL", ""},
       }) {
    // Every case starts from a marker that is no date. Only so can the test tell a value left
    // alone from one that was cleared or rewritten. The direct update avoids the check under test.
    ASSERT_TRUE(v().batch("UPDATE hl_accounts SET api_valid_until = 'vorher' WHERE id = 'main'"));
    json args = {{"id", "main"}, {"date", f.datum}};
    auto a = rufe(t.app, "hl_account_set_valid_until", args);
    if (f.fehler.empty()) {
      EXPECT_TRUE(a.ok) << f.datum << a.wert.dump();
      EXPECT_EQ(wert(v(), "SELECT ifnull(api_valid_until, 'NULL') FROM hl_accounts WHERE id = 'main'"), f.gespeichert);
    } else {
      // The message quotes the date after trimming. Rejected are days that do not exist, a year
      // without four digits, a month with three and anything behind the day. Month and day may
      // have one digit and are padded when stored.
      EXPECT_EQ(a.wert, f.fehler);
      EXPECT_EQ(wert(v(), "SELECT api_valid_until FROM hl_accounts WHERE id = 'main'"), "vorher") << "unchanged";
    }
  }
  EXPECT_TRUE(rufe(t.app, "hl_account_set_valid_until", {{"id", "main"}}).ok) << "an absent date clears it";
  EXPECT_EQ(rufe(t.app, "hl_account_set_valid_until", {{"id", "nein"}, {"date", "2025-01-01"}}).wert,
            "Das Konto „nein“ gibt es nicht.");
}

TEST_F(Konten, BotZuordnen) {
  const auto b = bot("alpha", std::nullopt);
  const auto zugeordnet = [&] {
    return wert(v(), "SELECT ifnull(account_id, 'NULL') FROM bot_instances WHERE id = " + std::to_string(b));
  };
  // The account id is trimmed here, before the lookup and also in the error message below.
  ASSERT_TRUE(rufe(t.app, "set_bot_account", {{"botId", b}, {"accountId", " main "}}).ok);
  EXPECT_EQ(zugeordnet(), "main");
  EXPECT_EQ(rufe(t.app, "set_bot_account", {{"botId", b}, {"accountId", " weg "}}).wert,
            "Das Konto „weg“ gibt es nicht.");
  // A failed assignment leaves the earlier one in place.
  EXPECT_EQ(zugeordnet(), "main");
  EXPECT_EQ(rufe(t.app, "set_bot_account", {{"botId", 4711}, {"accountId", "main"}}).wert,
            "Den Bot mit der Nummer 4711 gibt es nicht.");
  for (json frei : {json("  "), json(nullptr)}) {
    // Binds the bot again before each round. Otherwise the second round would start with NULL and
    // prove nothing.
    ASSERT_TRUE(rufe(t.app, "set_bot_account", {{"botId", b}, {"accountId", "main"}}).ok);
    ASSERT_TRUE(rufe(t.app, "set_bot_account", {{"botId", b}, {"accountId", frei}}).ok);
    EXPECT_EQ(zugeordnet(), "NULL") << frei;
  }
  // Several bots on one account are allowed here.
  const auto c = bot("beta", std::nullopt);
  EXPECT_TRUE(rufe(t.app, "set_bot_account", {{"botId", b}, {"accountId", "main"}}).ok);
  EXPECT_TRUE(rufe(t.app, "set_bot_account", {{"botId", c}, {"accountId", "main"}}).ok);
}

TEST_F(Konten, SchluesselstatusAuchFuerUnbekannteKonten) {
  setze("hl_master_address__main", "x");
  // The answer is a list of pairs in a fixed order and covers only the three Hyperliquid entries.
  EXPECT_EQ(rufe(t.app, "hl_account_credential_status", {{"id", "main"}}).wert.dump(),
            R"([["hl_private_key",false],["hl_master_address",true],["hl_account_address",false]])");
  // The account table is not consulted for an error: an unknown id simply has no entries.
  EXPECT_EQ(rufe(t.app, "hl_account_credential_status", {{"id", "gibt_es_nicht"}}).wert.dump(),
            R"([["hl_private_key",false],["hl_master_address",false],["hl_account_address",false]])");
}

TEST_F(Konten, VergifteteSperre) {
  // From here on taking the database lock fails. Each listed command has to return that as its
  // error text instead of crashing or going on without the lock.
  t.app.zustand().db.vergiften();
  for (auto [name, args] : std::vector<std::pair<const char*, json>>{
           {"hl_account_list", json::object()},
           {"hl_account_add", {{"name", "x"}}},
           {"hl_account_rename", {{"id", "main"}, {"name", "x"}}},
           {"hl_account_remove", {{"id", "main"}}},
           {"hl_account_set_testnet", {{"id", "main"}, {"testnet", true}}},
           {"hl_account_set_valid_until", {{"id", "main"}, {"date", "2025-01-01"}}},
           {"set_bot_account", {{"botId", 1}, {"accountId", nullptr}}},
           {"boersen_status", json::object()},
       })
    EXPECT_EQ(rufe(t.app, name, args).wert, kVergiftet) << name;
}

// Records whether the database lock was held while the keychain was asked:
// another thread tries to take it and reports back.
struct SperrWaechter : schluesselbund::Speicher {
  // Not owned. It has to be set before the first access and must outlive the threads, which lock
  // through it.
  AppState* zustand = nullptr;
  // Does the real storing, so the commands behave as usual while they are watched.
  schluesselbund::ImSpeicher innen;
  std::atomic<int> unter_sperre{0}, zugriffe{0};
  std::mutex m;
  // Threads that may still be waiting for the lock. They are joined only in the destructor:
  // joining within the access would deadlock if the caller held the lock.
  std::vector<std::thread> faeden;

  void pruefen() {
    ++zugriffe;
    // Shared between this call and the thread, because the thread can outlive the call when the
    // lock is held. A local variable would be gone by then.
    auto frei = std::make_shared<std::atomic<bool>>(false);
    std::thread f([z = zustand, frei] {
      // Blocks for as long as someone else holds the lock, so the flag is set only once the lock
      // was free.
      auto g = z->db.sperren();
      frei->store(true);
    });
    // Waits up to 100 * 5 ms = 500 ms. A free lock is taken early and ends the loop; if the flag
    // is still unset afterwards, the access is counted as made under the lock.
    for (int i = 0; i < 100 && !frei->load(); ++i) std::this_thread::sleep_for(5ms);
    if (!frei->load()) ++unter_sperre;
    std::lock_guard l(m);
    faeden.push_back(std::move(f));
  }
  std::expected<std::optional<std::string>, std::string> lesen(const std::string& k) override {
    pruefen();
    return innen.lesen(k);
  }
  std::expected<std::map<std::string, std::string>, std::string> alle() override {
    pruefen();
    return innen.alle();
  }
  // Passed on without a check, so the counters cover reads and deletions only.
  std::expected<void, std::string> schreiben(const std::string& k, const std::string& w) override {
    return innen.schreiben(k, w);
  }
  std::expected<bool, std::string> loeschen(const std::string& k) override {
    pruefen();
    return innen.loeschen(k);
  }
  ~SperrWaechter() override {
    // Every waiting thread must be able to get the lock by now, or this would never return. A
    // thread destroyed without a join would end the process.
    for (auto& f : faeden) f.join();
  }
};

TEST(KontenSperre, SchluesselbundArbeitetNieUnterDerDatenbanksperre) {
  test::ImSchluesselbund wiederherstellen;
  ::setenv("ZELKOR_TEST_HL_URL", "http://127.0.0.1:9", 1);  // a closed port
  // The changed variable counts only after it has been read again, so this comes before the app is
  // created.
  testnaht::neu_lesen();
  test::TestApp t;
  auto w = std::make_unique<SperrWaechter>();
  w->zustand = &t.app.zustand();
  // Ownership moves to the keychain module on the next line. The plain pointer is kept for reading
  // the counters and is not used after the guard has been replaced.
  auto* waechter = w.get();
  schluesselbund::installieren(std::move(w));
  ASSERT_TRUE(rufe(t.app, "hl_account_list").ok);
  ASSERT_TRUE(rufe(t.app, "boersen_status").ok);
  ASSERT_TRUE(rufe(t.app, "hl_account_remove", {{"id", "main"}}).ok);
  // With one account the list reads seven entries, the exchange status one and the removal deletes
  // seven. The lower bound proves that the guard was really asked, as otherwise the zero below
  // would mean nothing.
  EXPECT_GE(waechter->zugriffe.load(), 7 + 1 + 7);
  EXPECT_EQ(waechter->unter_sperre.load(), 0);
  // Takes the guard out while t still exists, because its threads use the state of t.
  schluesselbund::installieren(std::make_unique<schluesselbund::ImSpeicher>());
}

TEST(Kontoschluessel, VollstaendigUndFertigJeBoerse) {
  // Hyperliquid, also as the empty name, needs private key, master address and account address;
  // API entries do not make up for a missing one. The other exchanges need key and secret, and
  // kucoin and okx a passphrase besides.
  struct Fall {
    std::string boerse;
    bool pk, ma, aa, key, secret, pass;
    // Matters for being ready on Hyperliquid only: some date must be there and a blank one does
    // not count, but it is not compared with today. okx, bybit and mexc are ready without one.
    std::optional<std::string> datum;
    bool vollstaendig, fertig;
  };
  for (const auto& f : std::vector<Fall>{
           {"hyperliquid", true, true, true, false, false, false, std::nullopt, true, false},
           {"hyperliquid", true, true, true, false, false, false, "2000-01-01", true, true},  // expired still ready
           {"hyperliquid", true, true, true, false, false, false, "  ", true, false},
           {"", true, true, true, false, false, false, "2030-01-01", true, true},
           {"hyperliquid", true, false, true, true, true, true, "2030-01-01", false, false},
           {"kucoin", false, false, false, true, true, false, std::nullopt, false, false},
           {"okx", false, false, false, true, true, true, std::nullopt, true, true},
           {"bitget", true, true, true, true, false, true, "2030-01-01", false, false},
           {"bybit", false, false, false, true, true, false, std::nullopt, true, true},
           {"binance", false, false, false, true, false, false, std::nullopt, false, false},
           {"mexc", false, false, false, true, true, true, std::nullopt, true, true},
       }) {
    cs::HlAccountInfo a;
    a.boerse = f.boerse;
    a.has_private_key = f.pk;
    a.has_master_address = f.ma;
    a.has_account_address = f.aa;
    a.has_api_key = f.key;
    a.has_api_secret = f.secret;
    a.has_api_passphrase = f.pass;
    a.api_valid_until = f.datum;
    EXPECT_EQ(a.vollstaendig(), f.vollstaendig) << f.boerse << " " << f.datum.value_or("-");
    EXPECT_EQ(a.fertig(), f.fertig) << f.boerse << " " << f.datum.value_or("-");
  }
}

TEST(Ablaufampel, Schwellen) {
  const auto heute = tag(2025, 3, 10);
  struct Fall {
    int tage;
    const char* farbe;
  };
  // The steps lie between 14 and 15 and between 30 and 31 days. Today and days gone by are
  // critical as well, and the remaining days go below zero instead of stopping there.
  for (auto [tage, farbe] : std::initializer_list<Fall>{{-400, "critical"},
                                                        {-1, "critical"},
                                                        {0, "critical"},
                                                        {14, "critical"},
                                                        {15, "warn"},
                                                        {30, "warn"},
                                                        {31, "ok"},
                                                        {180, "ok"}}) {
    // Adding days to a day count carries over into the next month: 31 days after March 10 is April
    // 10.
    auto ablauf = verfall::Datum(std::chrono::sys_days(heute) + std::chrono::days(tage));
    auto a = verfall::ampel(ablauf, heute);
    EXPECT_EQ(a.color, farbe) << tage;
    EXPECT_EQ(a.days_remaining, tage);
    EXPECT_EQ(a.expires_at, verfall::datum_text(ablauf));
  }
  EXPECT_EQ(nlohmann::ordered_json(verfall::ampel(tag(2025, 3, 9), heute)).dump(),
            R"({"expires_at":"2025-03-09","days_remaining":-1,"color":"critical"})");
}

TEST(Ablaufampel, GespeicherterText) {
  const auto heute = tag(2025, 12, 31);
  // From December 31 to January 15 are 15 days, the first value that gives warn. The text is
  // trimmed and padded as in the command that stores it.
  EXPECT_EQ(verfall::ampel_heute(std::string(" 2026-1-15 "), heute)->expires_at, "2026-01-15");
  EXPECT_EQ(verfall::ampel_heute(std::string(" 2026-1-15 "), heute)->color, "warn");
  // Text that is no valid date gives no light at all. The command that sets the date reports an
  // error for it, but here nothing fails.
  for (auto text : {"31.01.2026", "", "  ", "2026-13-01", "morgen"})
    EXPECT_FALSE(verfall::ampel_heute(std::string(text), heute).has_value()) << text;
  EXPECT_FALSE(verfall::ampel_heute(std::nullopt, heute).has_value());
}

// The same moment is a different calendar day on either side of the date line.
TEST(Ablaufampel, HeuteIstDasLokaleDatum) {
  const char* vorher = std::getenv("TZ");
  // Copied at once, because setenv may invalidate the pointer that getenv returned. An unset
  // variable is kept apart from an empty one so that it can be removed again at the end; the time
  // zone applies to the whole process and would reach later tests.
  const std::optional<std::string> alt = vorher ? std::optional<std::string>(vorher) : std::nullopt;
  const std::time_t moment = 1741046400 + 11 * 3600;  // 2025-03-04 11:00 UTC
  struct Fall {
    const char* tz;
    verfall::Datum datum;
  };
  // In POSIX zone names the sign is reversed. At 11:00 UTC the clock shows 01:00 on March 5 in
  // XYZ-14 and 23:00 on March 3 in ABC+12.
  for (const auto& f : std::vector<Fall>{{"UTC0", tag(2025, 3, 4)},
                                         {"XYZ-14", tag(2025, 3, 5)},  // UTC+14
                                         {"ABC+12", tag(2025, 3, 3)}}) {
    ::setenv("TZ", f.tz, 1);
    ::tzset();
    EXPECT_EQ(verfall::lokales_datum(moment), f.datum) << f.tz;
    // An expiry on 2025-03-19: 14 days ahead in the west is critical, 15 in UTC is warn.
    auto a = verfall::ampel(tag(2025, 3, 19), verfall::lokales_datum(moment));
    // That makes 15 days for UTC0, 14 for XYZ-14 and 16 for ABC+12.
    EXPECT_EQ(a.days_remaining, (std::chrono::sys_days(tag(2025, 3, 19)) - std::chrono::sys_days(f.datum)).count());
  }
  if (alt)
    ::setenv("TZ", alt->c_str(), 1);
  else
    ::unsetenv("TZ");
  ::tzset();
}

// --- Exchange reachability ------------------------------------------------------

// Points every exchange probe at one plain-HTTP stand-in on 127.0.0.1 and
// records what it was asked.
struct Boersen : Konten {
  httplib::Server server;
  std::thread faden;
  int port = 0;
  // Guards the recorded requests, which the server fills from its own threads while the test reads
  // them.
  std::mutex m;
  // Requests since the last call of anfragen, which empties the list.
  std::vector<std::string> gefragt;
  std::map<std::string, int> status;  // path → status; absent: 200

  // The order matters: the handlers are set before listening starts, the port is known once bound,
  // and only then can the addresses be written to the environment and read again.
  void SetUp() override {
    auto antwort = [this](const httplib::Request& r, httplib::Response& a) {
      std::lock_guard l(m);
      // Method, path, body and content type on one line, as in POST /info {"type":"meta"}
      // [application/json]. The path does not include the query, so the instrument asked of
      // cryptocom does not show up in the record.
      gefragt.push_back(r.method + " " + r.path + (r.body.empty() ? "" : " " + r.body) +
                        (r.has_header("Content-Type") ? " [" + r.get_header_value("Content-Type") + "]" : ""));
      a.status = status.contains(r.path) ? status[r.path] : 200;
      a.set_content("{}", "application/json");
    };
    server.Get(".*", antwort);
    server.Post(".*", antwort);
    port = server.bind_to_any_port("127.0.0.1");
    faden = std::thread([this] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(1ms);  // stop() before listening would be lost
    // One address gets a trailing slash and the other does not. The recorded paths have to come
    // out with a single slash in both cases.
    const auto basis = "http://127.0.0.1:" + std::to_string(port);
    ::setenv("ZELKOR_TEST_BOERSEN_URL", (basis + "/").c_str(), 1);
    ::setenv("ZELKOR_TEST_HL_URL", basis.c_str(), 1);
    testnaht::neu_lesen();
  }
  void TearDown() override {
    // Stopping ends the listening loop, so the join can return. Both have to happen before the
    // members are destroyed, since the thread uses the server.
    server.stop();
    faden.join();
    // Back to the closed port every unit test starts with.
    for (auto seam : {"ZELKOR_TEST_BOERSEN_URL", "ZELKOR_TEST_HL_URL"}) ::setenv(seam, "http://127.0.0.1:9", 1);
    testnaht::neu_lesen();
  }
  std::string konto(const std::string& name, const std::string& boerse) {
    auto id = anlegen(name);
    // An empty exchange leaves the entry out, which then counts as Hyperliquid.
    if (!boerse.empty()) setze(cs::account_key("bx_boerse", id), boerse);
    return id;
  }
  std::string stand() {
    auto a = rufe(t.app, "boersen_status");
    EXPECT_TRUE(a.ok) << a.wert.dump();
    // Returned as text, so the tests also compare the order of the exchanges.
    return a.wert.dump();
  }
  std::vector<std::string> anfragen() {
    std::lock_guard l(m);
    auto r = gefragt;
    // Sorted so that the comparison does not depend on the order in which the probes arrive.
    std::sort(r.begin(), r.end());
    gefragt.clear();
    return r;
  }
};

TEST_F(Boersen, OhneKontenKeineAnfrage) {
  // The seeded account would otherwise count as Hyperliquid and cause a probe.
  ASSERT_TRUE(rufe(t.app, "hl_account_remove", {{"id", "main"}}).ok);
  EXPECT_EQ(stand(), "[]");
  EXPECT_TRUE(anfragen().empty());
}

TEST_F(Boersen, JedeBoerseEinmalSortiertNachKennung) {
  konto("B1", "binance");
  konto("B2", "binance");
  // Two accounts on one exchange lead to one probe. Hyperliquid comes from the seeded account,
  // which has no stored exchange.
  EXPECT_EQ(stand(), R"([{"boerse":"binance","erreichbar":true},{"boerse":"hyperliquid","erreichbar":true}])");
  EXPECT_EQ(anfragen(),
            (std::vector<std::string>{"GET /fapi/v1/ping", R"(POST /info {"type":"meta"} [application/json])"}));

  // An answer alone is not enough: with 403 the exchange counts as unreachable, while 204 is as
  // good as 200.
  status["/info"] = 403;
  status["/fapi/v1/ping"] = 204;
  EXPECT_EQ(stand(), R"([{"boerse":"binance","erreichbar":true},{"boerse":"hyperliquid","erreichbar":false}])");
}

TEST_F(Boersen, GebundeneBotsBestimmenDieBoersen) {
  const auto bybit = konto("By", "bybit");
  konto("Ok", "okx");
  konto("Cr", "cryptocom");
  bot("alpha", bybit);
  // Four accounts exist, but as soon as a bot is bound to one, only the exchanges of bound
  // accounts are asked.
  EXPECT_EQ(stand(), R"([{"boerse":"bybit","erreichbar":true}])");
  EXPECT_EQ(anfragen(), std::vector<std::string>{"GET /v5/market/time"});

  // A binding to an account that no longer exists counts as none.
  ASSERT_TRUE(v().batch("UPDATE bot_instances SET account_id = 'weg'"));
  // Without a valid binding the exchanges of all four accounts are asked again, Hyperliquid for
  // the seeded one.
  EXPECT_EQ(stand(), R"([{"boerse":"bybit","erreichbar":true},{"boerse":"cryptocom","erreichbar":true},)"
                     R"({"boerse":"hyperliquid","erreichbar":true},{"boerse":"okx","erreichbar":true}])");
  EXPECT_EQ(anfragen(),
            (std::vector<std::string>{"GET /api/v5/public/time", "GET /exchange/v1/public/get-tickers",
                                      "GET /v5/market/time", R"(POST /info {"type":"meta"} [application/json])"}));
}

TEST_F(Boersen, UnerreichbareBoerseIstDatenKeinFehler) {
  for (auto seam : {"ZELKOR_TEST_BOERSEN_URL", "ZELKOR_TEST_HL_URL"}) ::setenv(seam, "http://127.0.0.1:9", 1);
  // Repoints the probes after SetUp had aimed them at the running server. Nothing listens on the
  // new port, so the connection fails, and the command still succeeds with false for each
  // exchange.
  testnaht::neu_lesen();
  konto("Ga", "gate");
  EXPECT_EQ(stand(), R"([{"boerse":"gate","erreichbar":false},{"boerse":"hyperliquid","erreichbar":false}])");
}

TEST(Boersenproben, JedeBoerseHatIhrenFestenPfad) {
  ::unsetenv("ZELKOR_TEST_BOERSEN_URL");
  ::unsetenv("ZELKOR_TEST_HL_URL");
  // With both variables removed the built-in addresses apply. They are compared in full, including
  // the query that the recording server leaves out.
  testnaht::neu_lesen();
  struct Fall {
    const char* boerse;
    const char* methode;
    const char* url;
  };
  for (const auto& f : std::initializer_list<Fall>{
           {"okx", "GET", "https://www.okx.com/api/v5/public/time"},
           {"gate", "GET", "https://api.gateio.ws/api/v4/spot/time"},
           {"mexc", "GET", "https://contract.mexc.com/api/v1/contract/ping"},
           {"bybit", "GET", "https://api.bybit.com/v5/market/time"},
           {"bingx", "GET", "https://open-api.bingx.com/openApi/swap/v2/server/time"},
           {"bitget", "GET", "https://api.bitget.com/api/v2/public/time"},
           {"kucoin", "GET", "https://api-futures.kucoin.com/api/v1/timestamp"},
           {"binance", "GET", "https://fapi.binance.com/fapi/v1/ping"},
           {"cryptocom", "GET", "https://api.crypto.com/exchange/v1/public/get-tickers?instrument_name=BTCUSD-PERP"},
           {"hyperliquid", "POST", "https://api.hyperliquid.xyz/info"},
       }) {
    auto p = cs::boersen_ping(f.boerse);
    ASSERT_TRUE(p) << f.boerse;
    EXPECT_EQ(p->methode, f.methode);
    EXPECT_EQ(p->url, f.url);
    // Hyperliquid is the one exchange asked by POST, and the only one that sends a body.
    EXPECT_EQ(p->koerper.has_value(), std::string(f.boerse) == "hyperliquid");
  }
  EXPECT_FALSE(cs::boersen_ping("foo"));
  // The variables belong to the whole process, so the closed port is put back for the tests that
  // follow.
  for (auto seam : {"ZELKOR_TEST_BOERSEN_URL", "ZELKOR_TEST_HL_URL"}) ::setenv(seam, "http://127.0.0.1:9", 1);
  testnaht::neu_lesen();
  // Exchange ids are matched with their exact case, and the replaced addresses do not change that.
  EXPECT_FALSE(cs::boersen_ping("Binance"));
}

}  // namespace

#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include <latch>
#include <map>
#include <sstream>

#include "hilfen.hpp"
#include "kern/version.hpp"

namespace {

using befehle::json;
using test::rufe;

const char* kTabelle =
#include "befehlstabelle.inc"
    ;

std::string zeile(const befehle::Befehl& b) {
  std::string z = std::string(b.name) + (b.modus == befehle::Modus::sync ? " sync" : " async");
  for (auto& p : b.parameter) z += " " + std::string(p.key) + ":" + p.typ;
  if (b.handle) z += " +handle";
  if (b.zustand) z += " +state";
  return z;
}

std::string normal(std::string z) {
  // "+handle +state" and "+state +handle" describe the same body.
  bool h = z.find(" +handle") != std::string::npos, s = z.find(" +state") != std::string::npos;
  for (auto teil : {" +handle", " +state"})
    if (auto i = z.find(teil); i != std::string::npos) z.erase(i, std::string(teil).size());
  return z + (h ? " +handle" : "") + (s ? " +state" : "");
}

TEST(Befehlstabelle, JederBefehlEntsprichtSeinerDeklaration) {
  std::map<std::string, std::string> erwartet;
  std::istringstream ein(kTabelle);
  for (std::string z; std::getline(ein, z);)
    if (!z.empty()) erwartet[z.substr(0, z.find(' '))] = normal(z);
  // The 121 commands of the system, the one that forgets a server's host key,
  // the one that takes a device out of the sync, the journal's CSV file, and
  // the two for a bot the server holds but the list lacks.
  ASSERT_EQ(erwartet.size(), 126u);

  std::set<std::string_view> gesehen;
  for (const auto& b : befehle::tabelle()) {
    EXPECT_TRUE(gesehen.insert(b.name).second) << "doppelt: " << b.name;
    auto it = erwartet.find(std::string(b.name));
    ASSERT_NE(it, erwartet.end()) << "unbekannter Befehl " << b.name;
    EXPECT_EQ(normal(zeile(b)), it->second);
    EXPECT_EQ(befehle::finde(b.name), &b);
    EXPECT_EQ(b.modus == befehle::Modus::sync, static_cast<bool>(b.sync)) << b.name;
    EXPECT_EQ(b.modus == befehle::Modus::async, static_cast<bool>(b.async)) << b.name;
  }
}

TEST(Dispatch, NamenWerdenExaktVerglichen) {
  test::TestApp t;
  EXPECT_EQ(rufe(t.app, "get_setting", {{"key", "language"}}).wert, "de");
  for (auto name : {"Get_Setting", "get_settings", " get_setting", "get_setting ", "get_settin", ""}) {
    auto a = rufe(t.app, name, {{"key", "language"}});
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.wert, "Command " + std::string(name) + " not found");
  }
}

TEST(Dispatch, ArgumentFehlerTexte) {
  test::TestApp t;
  struct Fall {
    const char* befehl;
    json args;
    const char* fehler;
  };
  const Fall faelle[] = {
      {"get_setting", json::object(),
       "invalid args `key` for command `get_setting`: command get_setting missing required key key"},
      {"get_setting",
       {{"key", nullptr}},
       "invalid args `key` for command `get_setting`: invalid type: null, expected a string"},
      {"get_setting",
       {{"key", 7}},
       "invalid args `key` for command `get_setting`: invalid type: integer `7`, expected a string"},
      {"set_setting", json::object(),
       "invalid args `key` for command `set_setting`: command set_setting missing required key key"},
      {"set_setting",
       {{"value", 1}},
       "invalid args `key` for command `set_setting`: command set_setting missing required key key"},
      {"set_setting",
       {{"key", "k"}},
       "invalid args `value` for command `set_setting`: command set_setting missing required key value"},
      {"get_recent_activity",
       {{"limit", -1}},
       "invalid args `limit` for command `get_recent_activity`: invalid value: integer `-1`, expected u32"},
      {"get_recent_activity",
       {{"limit", 4294967296}},
       "invalid args `limit` for command `get_recent_activity`: invalid value: integer `4294967296`, expected u32"},
      {"get_recent_activity",
       {{"limit", 1.5}},
       "invalid args `limit` for command `get_recent_activity`: invalid type: floating point `1.5`, expected u32"},
      {"get_recent_activity",
       {{"limit", "5"}},
       "invalid args `limit` for command `get_recent_activity`: invalid type: string \"5\", expected u32"},
      {"start_bot", json::object(),
       "invalid args `config` for command `start_bot`: command start_bot missing required key config"},
      {"bildschirm_schuetzen",
       {{"an", "true"}},
       "invalid args `an` for command `bildschirm_schuetzen`: invalid type: string \"true\", expected a boolean"},
  };
  for (const auto& f : faelle) {
    auto a = rufe(t.app, f.befehl, f.args);
    EXPECT_FALSE(a.ok) << f.befehl << " " << f.args;
    EXPECT_EQ(a.wert, f.fehler);
  }
  // A long wrong text is quoted by its first 40 characters only: five
  // million backslashes once came back whole, twice escaped.
  struct Lang {
    std::string wert;
    std::string zitat;
  };
  std::string vierzig_ae;
  for (int i = 0; i < 40; ++i) vierzig_ae += "ä";
  const Lang lang[] = {
      {std::string(5'000'000, '\\'), "\"" + std::string(80, '\\') + "…\""},
      {vierzig_ae + "ö", "\"" + vierzig_ae + "…\""},
      {vierzig_ae, "\"" + vierzig_ae + "\""},
      {std::string(39, 'x') + "\n" + std::string(100, 'y'), "\"" + std::string(39, 'x') + "\\n…\""},
  };
  for (const auto& l : lang) {
    auto a = rufe(t.app, "get_recent_activity", {{"limit", l.wert}});
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.wert, "invalid args `limit` for command `get_recent_activity`: invalid type: string " + l.zitat +
                          ", expected u32");
  }
  // Nothing was written by the refused calls.
  EXPECT_EQ(test::wert(t.ohne_sperre(), "SELECT count(*) FROM app_settings WHERE key = 'k'"), "0");
}

TEST(Dispatch, ErfolgreicheAufrufe) {
  test::TestApp t;
  struct Fall {
    const char* befehl;
    json args;
    json erwartet;
  };
  const Fall faelle[] = {
      {"get_app_version", json::object(), zelkor::kVersion},
      {"get_app_version", {{"egal", 1}, {"key", "x"}}, zelkor::kVersion},
      {"get_bot_status", json::object(), "not_yet_implemented"},
      {"stop_bot", json::object(), "not_yet_implemented"},
      {"start_bot", {{"config", "{}"}}, "not_yet_implemented"},
      {"bildschirm_schuetzen", {{"an", true}}, nullptr},
      {"get_setting", {{"key", "theme"}, {"value", "ignoriert"}}, "system"},
      {"get_recent_activity", {{"limit", 4294967295u}}, json::array()},
  };
  for (const auto& f : faelle) {
    auto a = rufe(t.app, f.befehl, f.args);
    EXPECT_TRUE(a.ok) << f.befehl << " " << a.wert;
    EXPECT_EQ(a.wert, f.erwartet) << f.befehl;
  }
}

TEST(Dispatch, AusnahmeImKoerperWirdFehlerUndVergiftet) {
  test::TestApp t;
  auto b = befehle::sync(
      "kaputt_sync",
      [](AppState& z) -> std::string {
        auto db = z.db.sperren();
        throw std::runtime_error("Absturz");
      },
      befehle::zustand);
  std::optional<befehle::Antwort> antwort;
  befehle::ausfuehren(b, t.app, json::object(), [&](befehle::Antwort a) { antwort = a; });
  ASSERT_TRUE(antwort);
  EXPECT_FALSE(antwort->ok);
  EXPECT_EQ(antwort->wert, "Interner Fehler in kaputt_sync: Absturz");
  EXPECT_EQ(rufe(t.app, "get_setting", {{"key", "theme"}}).wert, "poisoned lock: another task failed inside");
}

// Async commands read their arguments inside their own task and run in
// parallel: two calls meet at a latch only if neither waits for the other.
TEST(Dispatch, AsyncBefehle) {
  test::TestApp t;
  auto treffpunkt = std::make_shared<std::latch>(2);
  auto b = befehle::async(
      "warte_auf_zwei",
      [treffpunkt](std::string name) -> asio::awaitable<std::expected<std::string, std::string>> {
        treffpunkt->count_down();
        while (!treffpunkt->try_wait()) {
          asio::steady_timer uhr(co_await asio::this_coro::executor, std::chrono::milliseconds(5));
          co_await uhr.async_wait(asio::use_awaitable);
        }
        if (name == "fehler") co_return std::unexpected(std::string("Kein Glück"));
        co_return "hallo " + name;
      },
      befehle::arg<std::string>("name"));

  std::promise<befehle::Antwort> p1, p2, p3;
  befehle::ausfuehren(b, t.app, {{"name", "eins"}, {"mehr", 1}}, [&](befehle::Antwort a) { p1.set_value(a); });
  befehle::ausfuehren(b, t.app, {{"name", "fehler"}}, [&](befehle::Antwort a) { p2.set_value(a); });
  befehle::ausfuehren(b, t.app, json::object(), [&](befehle::Antwort a) { p3.set_value(a); });

  auto a1 = p1.get_future().get(), a2 = p2.get_future().get(), a3 = p3.get_future().get();
  EXPECT_TRUE(a1.ok);
  EXPECT_EQ(a1.wert, "hallo eins");
  EXPECT_FALSE(a2.ok);
  EXPECT_EQ(a2.wert, "Kein Glück");
  EXPECT_FALSE(a3.ok);
  EXPECT_EQ(a3.wert,
            "invalid args `name` for command `warte_auf_zwei`: command warte_auf_zwei missing required key name");
}

TEST(Argumente, Typen) {
  using argumente::lies;
  json a = {{"f", 2},   {"g", 2.5},     {"l", {1, 2}},        {"m", {{"a", 1.5}}},
            {"s", "x"}, {"n", nullptr}, {"i", -2147483649LL}, {"u", 18446744073709551615ULL}};
  EXPECT_EQ(*lies<double>(a, "f", "c"), 2.0) << "an integer is a valid f64";
  EXPECT_EQ(*lies<double>(a, "g", "c"), 2.5);
  EXPECT_EQ(*lies<std::vector<std::int64_t>>(a, "l", "c"), (std::vector<std::int64_t>{1, 2}));
  EXPECT_EQ((*lies<std::map<std::string, double>>(a, "m", "c")).at("a"), 1.5);
  EXPECT_FALSE(*lies<std::optional<std::string>>(a, "n", "c"));
  EXPECT_FALSE(*lies<std::optional<std::string>>(a, "fehlt", "c"));
  EXPECT_EQ(**lies<std::optional<std::string>>(a, "s", "c"), "x");
  EXPECT_EQ(lies<std::int32_t>(a, "i", "c").error(),
            "invalid args `i` for command `c`: invalid value: integer `-2147483649`, expected i32");
  EXPECT_EQ(*lies<std::int64_t>(a, "i", "c"), -2147483649LL);
  EXPECT_EQ(*lies<std::uint64_t>(a, "u", "c"), 18446744073709551615ULL);
  EXPECT_EQ(lies<std::int64_t>(a, "u", "c").error(),
            "invalid args `u` for command `c`: invalid value: integer `18446744073709551615`, expected i64");
  EXPECT_EQ(lies<std::vector<double>>(json{{"l", {1, "x"}}}, "l", "c").error(),
            "invalid args `l` for command `c`: invalid type: string \"x\", expected f64");
  EXPECT_EQ(lies<std::string>(json{{"o", json::object()}}, "o", "c").error(),
            "invalid args `o` for command `c`: invalid type: map, expected a string");
}

}  // namespace

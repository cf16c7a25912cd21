// What one poll of every bot asks of the keychain, against bots on
// 127.0.0.1 that record the control password they receive.
#include <httplib.h>

#include <mutex>
#include <thread>

#include "hilfen.hpp"
#include "modules/konten/credential_store.hpp"
#include "schluesselbund_hilfe.hpp"

namespace {

using namespace std::chrono_literals;

// One server of bots (bot0, bot1, … under one port).
struct Botserver {
  httplib::Server server;
  std::thread faden;
  // Guards passwoerter, which the handler fills on the server's threads while the test takes from
  // it.
  std::mutex m;
  std::vector<std::string> passwoerter;  // per request; "-" without one
  int port = 0;
  Botserver() {
    server.Get(R"(/bot\d+/status)", [this](const httplib::Request& r, httplib::Response& a) {
      std::lock_guard l(m);
      passwoerter.push_back(r.has_header("X-Control-Secret") ? r.get_header_value("X-Control-Secret") : "-");
      a.set_content(R"({"running":true,"position":null,"balance":10})", "application/json");
    });
    // Binding comes before the thread so that the port is known; the constructor then waits until
    // the server runs, so the first poll finds it listening.
    port = server.bind_to_any_port("127.0.0.1");
    faden = std::thread([this] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(1ms);
  }
  ~Botserver() {
    // stop ends listen_after_bind; without it join would not return.
    server.stop();
    faden.join();
  }
  std::vector<std::string> abholen() {
    std::lock_guard l(m);
    // Empties the list as it reads, so each poll is counted by itself.
    return std::exchange(passwoerter, {});
  }
};

struct Abfrage : testing::Test {
  test::ImSchluesselbund kb{true};
  test::TestApp t;
  Botserver server[3];
  static constexpr int kJeServer = 3;

  void SetUp() override {
    // Through the layer: opening the database may already have read it.
    ASSERT_TRUE(credential_store::set_credential("vps_base_url", "https://127.0.0.1"));
    ASSERT_TRUE(credential_store::set_credential("vps_control_secret", "pw-eins"));
    auto& v = t.ohne_sperre();
    for (auto& s : server)
      for (int i = 0; i < kJeServer; ++i) {
        // Each row is a bot of its own: bot0 to bot2 on each of three ports, nine in all.
        auto st = v.bereite("INSERT INTO bot_instances (name, base_url, active) VALUES ('b', ?1, 1)");
        st->binde(1, "http://127.0.0.1:" + std::to_string(s.port) + "/bot" + std::to_string(i));
        ASSERT_TRUE(st->ausfuehren());
      }
  }
  // One poll; the passwords every bot received.
  std::vector<std::string> abfragen() {
    auto a = test::rufe(t.app, "get_all_bot_statuses");
    EXPECT_TRUE(a.ok) << a.wert;
    for (const auto& s : a.wert) EXPECT_TRUE(s.value("reachable", false)) << s;
    std::vector<std::string> r;
    for (auto& s : server)
      for (auto& p : s.abholen()) r.push_back(p);
    // 3 × 3 = 9 requests, as many as there are bots.
    EXPECT_EQ(r.size(), 3u * kJeServer);
    return r;
  }
};

// The count of keychain requests stays at 1 across four polls: a change made through
// credential_store has to reach the next poll without another read of the keychain. After the
// delete the bots are still asked, but without the header, which the handler records as "-".
TEST_F(Abfrage, EinmalGefragtUndEigeneAenderungenGeltenAbDerNaechstenAbfrage) {
  const std::vector<std::string> eins(9, "pw-eins"), zwei(9, "pw-zwei"), ohne(9, "-");
  EXPECT_EQ(abfragen(), eins);
  EXPECT_EQ(abfragen(), eins);
  EXPECT_EQ(kb->anfragen(), 1u) << "one request for both polls, not one per bot and poll";

  ASSERT_TRUE(credential_store::set_credential("vps_control_secret", "pw-zwei"));
  EXPECT_EQ(abfragen(), zwei);
  ASSERT_TRUE(credential_store::delete_credential("vps_control_secret"));
  EXPECT_EQ(abfragen(), ohne);
  EXPECT_EQ(kb->anfragen(), 1u);
  EXPECT_EQ(kb.eintraege().count("vps_control_secret"), 0u) << "the delete reached the store";
}

}  // namespace

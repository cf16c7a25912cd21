#include <atomic>
#include <thread>

#include "hilfen.hpp"
#include "kern/version.hpp"

namespace {

std::atomic<int> checkpoints{0};
void zaehlen(db::Verbindung&) { ++checkpoints; }

TEST(Start, EinrichtenSchreibtStartUndNurEinmalProStart) {
  test::TempOrdner t;
  auto ordner = t.pfad / "neu";
  for (int start = 1; start <= 2; ++start) {
    App app(ordner);
    ASSERT_TRUE(anwendung::einrichten(app, ordner));
    auto a = test::rufe(app, "get_recent_activity");
    ASSERT_EQ(a.wert.size(), static_cast<size_t>(start));
    EXPECT_EQ(a.wert[0]["category"], "system");
    EXPECT_EQ(a.wert[0]["message"],
              std::string(R"(t:{"k":"app_started","p":{"version":")") + zelkor::kVersion + "\"}}");
    anwendung::beenden(app);
    EXPECT_TRUE(test::leer_oder_fehlt(ordner / "zelkor-core.db-wal"));
  }
}

TEST(Start, EinrichtenScheitertOhneZustand) {
  test::TempOrdner t;
  std::filesystem::create_directories(t.pfad / "zelkor-core.db");
  App app(t.pfad);
  auto r = anwendung::einrichten(app, t.pfad);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("unable to open database file"), std::string::npos);
  EXPECT_FALSE(app.hat_zustand());
}

TEST(Start, CheckpointErstNachEinemIntervallUndNichtBeiVergifteterSperre) {
  test::TestApp t;
  checkpoints = 0;
  anwendung::spawn_checkpoint_task(t.app, std::chrono::milliseconds(300), &zaehlen);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(checkpoints.load(), 0) << "not at the start";
  for (int i = 0; i < 100 && checkpoints.load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_GE(checkpoints.load(), 1);

  t.app.zustand().db.vergiften();
  int vorher = checkpoints.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  EXPECT_EQ(checkpoints.load(), vorher);
}

}  // namespace

#include <sys/stat.h>

#include "hilfen.hpp"
#include "platform/datei.hpp"
#include "platform/ordner.hpp"

TEST(Datenordner, NurEineSperreJeOrdner) {
  test::TempOrdner o;
  auto ordner = o.pfad / "neu" / "daten";
  {
    auto erste = ordner::Sperre::nehmen(ordner);
    ASSERT_TRUE(erste) << erste.error().text;
    struct stat st {};
    ASSERT_EQ(::stat(ordner.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // A second holder (another open file, as another process has) is
    // refused at once.
    auto zweite = ordner::Sperre::nehmen(ordner);
    ASSERT_FALSE(zweite);
    EXPECT_TRUE(zweite.error().belegt);
    auto verschoben = std::move(*erste);
    EXPECT_FALSE(ordner::Sperre::nehmen(ordner));
  }
  // Released with its holder.
  EXPECT_TRUE(ordner::Sperre::nehmen(ordner));

  // The lock file deleted under a holder: a second one is still refused,
  // and the refused one creates nothing.
  {
    auto erste = ordner::Sperre::nehmen(ordner);
    ASSERT_TRUE(erste) << erste.error().text;
    std::filesystem::remove(ordner / "zelkor-core.lock");
    auto zweite = ordner::Sperre::nehmen(ordner);
    ASSERT_FALSE(zweite);
    EXPECT_TRUE(zweite.error().belegt);
    EXPECT_FALSE(std::filesystem::exists(ordner / "zelkor-core.lock"));
  }

  auto datei = o.pfad / "datei";
  ASSERT_TRUE(datei::ersetzen(datei, "x", 0600));
  auto kein_ordner = ordner::Sperre::nehmen(datei);
  ASSERT_FALSE(kein_ordner);
  EXPECT_FALSE(kein_ordner.error().belegt);
}

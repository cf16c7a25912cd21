// The sealed file: encryption, fingerprints, the JSON forms of the shared map
// and the index, base64 and the secret in the keychain.
#include <gtest/gtest.h>

#include "modules/abgleich/abgleich.hpp"
#include "platform/base64.hpp"
#include "schluesselbund_hilfe.hpp"

namespace {

using namespace abgleich;

Schluessel schluessel(unsigned char fuell) {
  Schluessel s;
  s.fill(fuell);
  return s;
}

TEST(Siegel, HinUndZurueck) {
  for (std::size_t laenge : {0u, 1u, 15u, 16u, 17u, 1000u, 100000u}) {
    std::string klar(laenge, '\0');
    for (std::size_t i = 0; i < laenge; ++i) klar[i] = static_cast<char>(i * 7);
    auto zu = verschluesseln(schluessel(1), klar);
    ASSERT_TRUE(zu) << laenge;
    EXPECT_EQ(zu->size(), laenge + 28);
    auto auf = entschluesseln(schluessel(1), *zu);
    ASSERT_TRUE(auf) << auf.error();
    EXPECT_EQ(*auf, klar);
  }
  // A fresh nonce every time: two seals of the same text differ, both open.
  auto a = verschluesseln(schluessel(1), "gleich");
  auto b = verschluesseln(schluessel(1), "gleich");
  EXPECT_NE(*a, *b);
  EXPECT_EQ(*entschluesseln(schluessel(1), *b), "gleich");
}

TEST(Siegel, Verweigerungen) {
  const std::string kaputt = "Entschlüsseln gescheitert (falscher Schlüssel oder veränderte Daten)";
  auto zu = *verschluesseln(schluessel(1), "{\"einstellung:language\":{\"t\":1,\"v\":\"de\"}}");
  auto gekippt = [&](std::size_t i) {
    std::string z = zu;
    z[i] = static_cast<char>(z[i] ^ 0x01);
    return z;
  };
  struct Fall {
    const char* name;
    std::string daten;
    Schluessel s;
    std::string fehler;
  };
  for (const auto& f : std::vector<Fall>{
           {"27 Bytes", std::string(27, 'x'), schluessel(1), "Daten zu kurz"},
           {"leer", "", schluessel(1), "Daten zu kurz"},
           {"Nonce verändert", gekippt(0), schluessel(1), kaputt},
           {"Geheimtext verändert", gekippt(20), schluessel(1), kaputt},
           {"Etikett verändert", gekippt(zu.size() - 1), schluessel(1), kaputt},
           {"gekürzt", zu.substr(0, zu.size() - 1), schluessel(1), kaputt},
           {"anderes Geheimnis (Datei eines anderen Verbunds)", zu, schluessel(2), kaputt},
       }) {
    auto r = entschluesseln(f.s, f.daten);
    ASSERT_FALSE(r) << f.name;
    EXPECT_EQ(r.error(), f.fehler) << f.name;
  }
}

TEST(Fingerabdruck, Regeln) {
  auto g = schluessel(3);
  auto fp = [&](std::optional<Json> w) { return fingerabdruck(g, w); };
  EXPECT_EQ(fp(std::nullopt), fp(Json(nullptr)));  // a tombstone is the value null
  EXPECT_EQ(fp(std::nullopt).size(), 32u);
  EXPECT_EQ(fp(std::nullopt).find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(fp(Json::parse(R"({"a":1,"b":2})")), fp(Json::parse(R"({"b":2,"a":1})")));
  EXPECT_NE(fp(Json("1")), fp(Json(1)));
  EXPECT_NE(fingerabdruck(schluessel(4), Json("x")), fp(Json("x")));
  // … while as values the two objects are the same.
  EXPECT_TRUE(gleich(Json::parse(R"({"a":1,"b":[1,{"c":2,"d":3}]})"), Json::parse(R"({"b":[1,{"d":3,"c":2}],"a":1})")));
  EXPECT_FALSE(gleich(Json::parse("[1,2]"), Json::parse("[2,1]")));
  EXPECT_FALSE(gleich(Json(nullptr), std::nullopt));
  EXPECT_TRUE(gleich(std::nullopt, std::nullopt));
  EXPECT_EQ(kurz_hash(std::string("\x00\x0f\xff", 3), 2), "000f");
}

TEST(Karte, SchreibenUndLesen) {
  Karte k{{"b:2", {5, Json::parse(R"({"z":1,"a":[true,null]})")}}, {"a:1", {-3, std::nullopt}}, {"ä", {7, Json("ü")}}};
  EXPECT_EQ(karte_text(k),
            R"({"a:1":{"t":-3,"v":null},"b:2":{"t":5,"v":{"z":1,"a":[true,null]}},"ä":{"t":7,"v":"ü"}})");
  auto zurueck = karte_lesen(karte_text(k));
  ASSERT_TRUE(zurueck) << zurueck.error();
  EXPECT_EQ(karte_text(*zurueck), karte_text(k));

  struct Fall {
    const char* text;
    bool gut;
  };
  for (const auto& f : std::vector<Fall>{
           {R"({"x":{"v":1,"t":2}})", true},              // members in any order
           {R"({"x":{"t":2}})", true},                    // v missing: a tombstone
           {R"({"x":{"t":2,"v":1,"neu":3}})", true},      // unknown members ignored
           {R"({"x":{"t":2,"v":{"a":1,"a":2}}})", true},  // inside a value: as it comes
           {R"({})", true},
           {R"({"x":{"v":1}})", false},    // no t
           {R"({"x":{"t":"2"}})", false},  // t of the wrong type
           {R"({"x":{"t":2.5}})", false},
           {R"({"x":{"t":1,"t":2}})", false},        // a member given twice
           {R"({"x":{"t":1},"x":{"t":2}})", false},  // an entry given twice
           {R"({"x":3})", false},
           {R"([])", false},
           {R"({"x":{"t":1})", false},
       }) {
    auto r = karte_lesen(f.text);
    EXPECT_EQ(r.has_value(), f.gut) << f.text << (r ? "" : " " + r.error());
  }
  EXPECT_FALSE(karte_lesen(R"({"x":{"t":2}})")->at("x").v);

  // A tombstone names the fingerprint of what it removed, as an extra member
  // behind t and v; only a tombstone's, and only a fingerprint, is read.
  const std::string fp(32, 'a');
  Karte grab{{"x", {3, std::nullopt, fp}}, {"y", {4, Json(1), fp}}};
  EXPECT_EQ(karte_text(grab), R"({"x":{"t":3,"v":null,"w":")" + fp + R"("},"y":{"t":4,"v":1}})");
  EXPECT_EQ(karte_lesen(karte_text(grab))->at("x").w, fp);
  for (const std::string& text : {R"({"x":{"t":3,"v":1,"w":")" + fp + R"("}})",
                                  std::string(R"({"x":{"t":3,"w":"zz"}})"), std::string(R"({"x":{"t":3,"w":7}})")}) {
    auto r = karte_lesen(text);
    ASSERT_TRUE(r) << text;
    EXPECT_FALSE(r->at("x").w) << text;
  }
}

TEST(Index, SchreibenUndLesen) {
  Index i{{"k", {"00ff", 4, std::nullopt}}, {"q", {"aa", 5, std::string("bb")}}};
  EXPECT_EQ(index_text(i), R"({"k":{"h":"00ff","t":4},"q":{"h":"aa","t":5,"q":"bb"}})");
  EXPECT_EQ(index_text(*index_lesen(index_text(i))), index_text(i));
  for (const char* schlecht : {R"({"k":{"t":4}})", R"({"k":{"h":"x"}})", R"({"k":{"h":1,"t":4}})", "kein json",
                               R"({"k":{"h":"x","t":1,"h":"y"}})"})
    EXPECT_FALSE(index_lesen(schlecht)) << schlecht;
}

TEST(Base64, NurKanonisch) {
  EXPECT_EQ(base64::kodieren(""), "");
  EXPECT_EQ(base64::kodieren("f"), "Zg==");
  EXPECT_EQ(base64::kodieren("fo"), "Zm8=");
  EXPECT_EQ(base64::kodieren("foo"), "Zm9v");
  EXPECT_EQ(base64::dekodieren("Zm9vYg=="), "foob");
  for (const char* schlecht : {"Zh==", "Zm9=", "Zg=", "Z===", "====", "Zm9v\n", "Zm 9v", "Zg==Zg==", "Zm9-"})
    EXPECT_FALSE(base64::dekodieren(schlecht)) << schlecht;
  // 57 bytes make exactly 76 characters: one line; one byte more, two.
  EXPECT_EQ(base64::zeilen(std::string(57, 'a')).size(), 77u);
  auto zwei = base64::zeilen(std::string(58, 'a'));
  EXPECT_EQ(zwei.find('\n'), 76u);
  EXPECT_EQ(zwei.back(), '\n');
  EXPECT_EQ(zwei.size(), 76u + 1 + 4 + 1);
}

TEST(Geheimnis, AusDemSchluesselbund) {
  test::ImSchluesselbund kb;
  EXPECT_FALSE(geheimnis());
  auto g = zufall_schluessel();
  ASSERT_TRUE(g);
  ASSERT_TRUE(geheimnis_setzen(*g));
  EXPECT_EQ(kb.eintraege().at("abgleich_geheimnis").size(), 44u);
  EXPECT_EQ(geheimnis(), *g);

  struct Fall {
    std::string text;
    bool gekoppelt;
  };
  for (const auto& f : std::vector<Fall>{
           {geheimnis_text(*g) + "\n", true},
           {"  " + geheimnis_text(*g), true},
           {base64::kodieren(std::string(31, 'x')), false},
           {base64::kodieren(std::string(33, 'x')), false},
           {"kein base64!", false},
           {"", false},
       }) {
    kb->schreiben("abgleich_geheimnis", f.text);
    EXPECT_EQ(geheimnis().has_value(), f.gekoppelt) << f.text;
  }
  // An unreadable keychain means not coupled, never an error.
  kb->lesefehler = "gesperrt";
  EXPECT_FALSE(geheimnis());
}

}  // namespace

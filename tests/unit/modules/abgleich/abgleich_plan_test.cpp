// One attempt without input or output: stamping, merging, what is taken
// over, the index after applying, and the map to write with its bookkeeping.
#include <gtest/gtest.h>

#include "modules/abgleich/abgleich.hpp"

namespace {

using namespace abgleich;

const Schluessel kG = [] {
  Schluessel s;
  s.fill(9);
  return s;
}();

std::string fp(std::optional<Json> v) { return fingerabdruck(kG, v); }
IndexEintrag ie(std::optional<Json> v, std::int64_t t) { return {fp(v), t, std::nullopt}; }

// The file holds the shared map only; `alt` adds the bookkeeping an older
// version wrote beside it (this device and another listed, a record of
// tombstones).
Karte datei(Karte daten, bool alt = false) {
  if (alt) {
    daten["geraet:hier"] = {1, Json{{"version", 3}}};
    daten["geraet:dort"] = {1, Json{{"version", 2}}};
    daten["abgleich:stand"] = {1, Json{{"version", 3}, {"graeber", Json::object()}, {"bereinigt", Json::object()}}};
  }
  return daten;
}

struct Lauf {
  Karte entfernt;
  Schnappschuss lokal;
  Index index;
  std::int64_t jetzt = 1000;
  Eingang ein() const { return Eingang{entfernt, lokal, index, jetzt, kG}; }
};

// The stamping of this installation's state and what the merge takes over,
// key by key.
TEST(AbgleichPlan, StempelUndUebernahme) {
  struct Fall {
    const char* name;
    std::optional<Json> lokal;            // value here (nothing: absent)
    std::optional<IndexEintrag> index;    // what the last run agreed on
    std::optional<Eintrag> entfernt;      // the file's entry
    std::optional<std::int64_t> stempel;  // this installation's entry's t (nothing: none)
    std::optional<Eintrag> ergebnis;      // merged entry (nothing: absent)
    bool uebernehmen;
  };
  const Json a("a"), b("b");
  const std::vector<Fall> faelle = {
      {"unverändert", a, ie(a, 50), Eintrag{50, a}, 50, Eintrag{50, a}, false},
      {"hier geändert", b, ie(a, 50), Eintrag{50, a}, 1000, Eintrag{1000, b}, false},
      {"hier geändert, Uhr zurück", b, ie(a, 5000), Eintrag{5000, a}, 5001, Eintrag{5001, b}, false},
      {"hier geändert, Datei schon später", b, ie(a, 50), Eintrag{3000, Json("c")}, 3001, Eintrag{3001, b}, false},
      {"dort geändert", a, ie(a, 50), Eintrag{60, b}, 50, Eintrag{60, b}, true},
      {"hier gelöscht", std::nullopt, ie(a, 50), Eintrag{50, a}, 1000, Eintrag{1000, std::nullopt}, false},
      {"dort gelöscht", a, ie(a, 50), Eintrag{70, std::nullopt}, 50, Eintrag{70, std::nullopt}, true},
      {"Grab unverändert", std::nullopt, ie(std::nullopt, 40), Eintrag{40, std::nullopt}, 40, Eintrag{40, std::nullopt},
       false},
      {"neu hier", a, std::nullopt, std::nullopt, 1000, Eintrag{1000, a}, false},
      {"neu dort", std::nullopt, std::nullopt, Eintrag{80, a}, std::nullopt, Eintrag{80, a}, true},
      // First run after pairing: the file's value wins over what is here …
      {"erste Begegnung: Datei gewinnt", b, std::nullopt, Eintrag{80, a}, std::nullopt, Eintrag{80, a}, true},
      // … but a deletion in the file does not take what is here.
      {"erste Begegnung: Grab nimmt nichts", b, std::nullopt, Eintrag{80, std::nullopt}, 1000, Eintrag{1000, b}, false},
      // … unless it names the very value held here: a device paired again
      // learns of what was deleted meanwhile; a value changed here stays.
      {"erste Begegnung: Grab dieses Werts", b, std::nullopt, Eintrag{80, std::nullopt, fp(b)}, std::nullopt,
       Eintrag{80, std::nullopt}, true},
      {"erste Begegnung: Grab eines anderen Werts", b, std::nullopt, Eintrag{80, std::nullopt, fp(a)}, 1000,
       Eintrag{1000, b}, false},
      {"schon gleich", b, ie(a, 50), Eintrag{90, b}, 90, Eintrag{90, b}, false},
      {"gleich ohne Index", a, std::nullopt, Eintrag{90, a}, 90, Eintrag{90, a}, false},
      {"Index ohne Datei: erneut senden", a, ie(a, 50), std::nullopt, 50, Eintrag{50, a}, false},
      // Two changes with one stamp: the file's stays and is taken over.
      {"gleiche Zeit, anderer Wert", b, ie(b, 50), Eintrag{50, a}, 50, Eintrag{50, a}, true},
  };
  for (const auto& f : faelle) {
    Lauf l;
    const std::string k = "einstellung:language";
    Karte e;
    if (f.entfernt) e[k] = *f.entfernt;
    l.entfernt = datei(e);
    if (f.lokal) l.lokal[k] = *f.lokal;
    if (f.index) l.index[k] = *f.index;
    auto p = planen(l.ein());
    auto h = p.lokal.find(k);
    EXPECT_EQ(h != p.lokal.end() ? std::optional(h->second.t) : std::nullopt, f.stempel) << f.name;
    auto m = p.zusammen.find(k);
    ASSERT_EQ(m != p.zusammen.end(), f.ergebnis.has_value()) << f.name;
    if (f.ergebnis) {
      EXPECT_EQ(m->second.t, f.ergebnis->t) << f.name;
      EXPECT_TRUE(gleich(m->second.v, f.ergebnis->v)) << f.name;
    }
    EXPECT_EQ(std::count(p.uebernehmen.begin(), p.uebernehmen.end(), k), f.uebernehmen ? 1 : 0) << f.name;
  }
}

TEST(AbgleichPlan, ReihenfolgeUndGesendet) {
  Lauf l;
  l.entfernt = datei({{"merker:https://x|LONG", {5, Json("ja")}},
                      {"bot:https://x", {5, Json::object()}},
                      {"geheimnis:fmp_key", {5, Json("k")}},
                      {"konto:a", {5, Json::object()}},
                      {"analyse:1", {5, Json::object()}}},
                     true);
  l.lokal["einstellung:language"] = "de";
  auto p = planen(l.ein());
  EXPECT_EQ(p.uebernehmen, (std::vector<std::string>{"konto:a", "geheimnis:fmp_key", "bot:https://x", "analyse:1",
                                                     "merker:https://x|LONG"}));
  EXPECT_EQ(p.gesendet, 1u);
}

// A file an older version wrote: its bookkeeping is neither taken over,
// nor sent as data, nor dropped.
TEST(AbgleichPlan, BuchfuehrungAelterenStandesBleibtUnberuehrt) {
  Lauf l;
  l.entfernt = datei({{"konto:a", {5, Json::object()}}}, true);
  l.lokal["einstellung:language"] = "de";
  auto p = planen(l.ein());
  EXPECT_EQ(p.uebernehmen, std::vector<std::string>{"konto:a"});
  EXPECT_FALSE(p.zusammen.contains("geraet:hier"));
  EXPECT_EQ(p.gesendet, 1u);
  auto k = zu_schreiben(l.ein(), p);
  ASSERT_TRUE(k);
  for (const auto& key : {"geraet:hier", "geraet:dort", "abgleich:stand"}) {
    ASSERT_TRUE(k->contains(key)) << key;
    EXPECT_EQ(k->at(key).t, 1) << key;
    EXPECT_TRUE(gleich(k->at(key).v, l.entfernt.at(key).v)) << key;
  }
  EXPECT_FALSE(neuer_index(l.ein(), p, {}, k).contains("geraet:hier"));
}

// The index keeps what was really stored; an entry that was not applied
// keeps what was agreed before.
TEST(AbgleichPlan, IndexNachDemAnwenden) {
  Lauf l;
  l.entfernt = datei({{"konto:a", {60, Json{{"id", "a"}, {"testnet", true}}}},
                      {"konto:b", {60, Json{{"id", "b"}}}},
                      {"konto:c", {60, Json{{"id", "c"}}}}});
  l.lokal["konto:b"] = Json{{"id", "b"}, {"alt", 1}};
  l.index["konto:b"] = ie(Json{{"id", "b"}, {"alt", 1}}, 10);
  auto p = planen(l.ein());
  ASSERT_EQ(p.uebernehmen.size(), 3u);
  // a: stored with the flag as 1; b: failed; c: refused (not in the map).
  Json gespeichert_a{{"id", "a"}, {"testnet", 1}};
  auto n = neuer_index(l.ein(), p, {{"konto:a", gespeichert_a}}, std::nullopt);
  EXPECT_EQ(n.at("konto:a").h, fp(gespeichert_a));
  EXPECT_EQ(n.at("konto:a").q, fp(Json{{"id", "a"}, {"testnet", true}}));
  EXPECT_EQ(n.at("konto:a").t, 60);
  EXPECT_EQ(n.at("konto:b").t, 10);
  EXPECT_FALSE(n.contains("konto:c"));

  // The next run: the stored form counts as agreed, nothing ping-pongs; the
  // failed and the refused entry are tried again and never become tombstones.
  Lauf weiter = l;
  weiter.index = n;
  weiter.lokal["konto:a"] = gespeichert_a;
  auto p2 = planen(weiter.ein());
  EXPECT_EQ(p2.uebernehmen, (std::vector<std::string>{"konto:b", "konto:c"}));
  EXPECT_EQ(p2.gesendet, 0u);
  EXPECT_FALSE(zu_schreiben(weiter.ein(), p2));
}

TEST(AbgleichPlan, SchreibenNurWennNoetig) {
  Lauf l;
  l.entfernt = datei({{"einstellung:language", {5, Json("de")}}}, true);
  l.lokal["einstellung:language"] = "de";
  l.index["einstellung:language"] = ie(Json("de"), 5);
  auto p = planen(l.ein());
  EXPECT_FALSE(zu_schreiben(l.ein(), p));

  l.lokal["einstellung:language"] = "fr";
  p = planen(l.ein());
  auto k = zu_schreiben(l.ein(), p);
  ASSERT_TRUE(k);
  EXPECT_EQ(k->at("einstellung:language").v, Json("fr"));
  EXPECT_EQ(k->at("einstellung:language").t, 1000);
}

// A deletion stays in the file for ever, whichever devices an older version
// listed there: a device that has not run since still holds the value and
// must learn of the deletion instead of writing the value back.
TEST(AbgleichPlan, GraeberBleiben) {
  const std::string k = "geheimnis:claude_api_key";
  const Json wert("sk-alt");
  for (bool alt : {false, true}) {
    // Deleted here; the other device holds the value, agreed at t = 50.
    Lauf hier;
    hier.entfernt = datei({{k, {50, wert}}}, alt);
    hier.index[k] = ie(wert, 50);
    auto ph = planen(hier.ein());
    auto k1 = zu_schreiben(hier.ein(), ph);
    ASSERT_TRUE(k1) << alt;
    ASSERT_TRUE(k1->contains(k)) << alt;
    EXPECT_FALSE(k1->at(k).v) << alt;
    EXPECT_EQ(k1->at(k).t, 1000) << alt;
    auto ih = neuer_index(hier.ein(), ph, {}, k1);
    EXPECT_EQ(ih.at(k).h, fp(std::nullopt));

    // The other device runs later: it takes the deletion over and sends nothing.
    Lauf dort;
    dort.entfernt = *k1;
    dort.lokal[k] = wert;
    dort.index[k] = ie(wert, 50);
    dort.jetzt = 2000;
    auto pd = planen(dort.ein());
    EXPECT_EQ(pd.uebernehmen, std::vector<std::string>{k}) << alt;
    EXPECT_FALSE(pd.zusammen.at(k).v) << alt;
    EXPECT_EQ(pd.gesendet, 0u) << alt;
    EXPECT_FALSE(zu_schreiben(dort.ein(), pd)) << alt;

    // Quiet runs afterwards keep the tombstone and write nothing.
    Lauf ruhe;
    ruhe.entfernt = *k1;
    ruhe.index = ih;
    ruhe.jetzt = 3000;
    auto pr = planen(ruhe.ein());
    EXPECT_TRUE(pr.uebernehmen.empty()) << alt;
    EXPECT_FALSE(zu_schreiben(ruhe.ein(), pr)) << alt;
  }

  // A tombstone an older version cleaned up from the file is sent again
  // rather than forgotten.
  Lauf leer;
  leer.entfernt = datei({}, true);
  leer.index[k] = ie(std::nullopt, 50);
  auto pl = planen(leer.ein());
  EXPECT_EQ(pl.zusammen.at(k).t, 50);
  EXPECT_FALSE(pl.zusammen.at(k).v);
  auto kl = zu_schreiben(leer.ein(), pl);
  ASSERT_TRUE(kl);
  EXPECT_TRUE(kl->contains(k));
}

// A device that left the set and pairs again has no index: a deletion made
// meanwhile must still reach it instead of its old value coming back.
TEST(AbgleichPlan, GrabNenntDenGeloeschtenWert) {
  const std::string k = "geheimnis:telegram_token";
  const Json wert("123:alt");

  // Deleted here after all agreed at t = 50: the tombstone names the value.
  Lauf hier;
  hier.entfernt = datei({{k, {50, wert}}});
  hier.index[k] = ie(wert, 50);
  auto ph = planen(hier.ein());
  auto geschrieben = zu_schreiben(hier.ein(), ph);
  ASSERT_TRUE(geschrieben);
  EXPECT_FALSE(geschrieben->at(k).v);
  EXPECT_EQ(geschrieben->at(k).w, fp(wert));
  // Through the file and back.
  auto datei_text = karte_text(*geschrieben);
  auto gelesen = karte_lesen(datei_text);
  ASSERT_TRUE(gelesen) << gelesen.error();
  EXPECT_EQ(gelesen->at(k).w, fp(wert)) << datei_text;

  // Paired again, empty index. Still holding the deleted value: the deletion
  // is taken over and nothing goes back. Holding a value set since: it stays
  // and is sent.
  for (const auto& [lokal, geloescht] : {std::pair{wert, true}, std::pair{Json("456:neu"), false}}) {
    Lauf wieder;
    wieder.entfernt = *gelesen;
    wieder.lokal[k] = lokal;
    wieder.jetzt = 2000;
    auto pw = planen(wieder.ein());
    EXPECT_EQ(pw.uebernehmen.size(), geloescht ? 1u : 0u) << lokal;
    EXPECT_EQ(pw.zusammen.at(k).v.has_value(), !geloescht) << lokal;
    EXPECT_EQ(pw.gesendet, geloescht ? 0u : 1u) << lokal;
    EXPECT_EQ(zu_schreiben(wieder.ein(), pw).has_value(), !geloescht) << lokal;
    // Once taken over, quiet runs leave the tombstone and its name alone.
    if (geloescht) {
      Lauf ruhe;
      ruhe.entfernt = *gelesen;
      ruhe.index = neuer_index(wieder.ein(), pw, {{k, std::nullopt}}, std::nullopt);
      ruhe.jetzt = 3000;
      auto pr = planen(ruhe.ein());
      EXPECT_TRUE(pr.uebernehmen.empty());
      EXPECT_FALSE(zu_schreiben(ruhe.ein(), pr));
    }
  }

  // Deleted here while the file already held a later value from elsewhere:
  // the deletion removes that one, and names it.
  Lauf spaeter;
  spaeter.entfernt = datei({{k, {70, Json("789:dort")}}});
  spaeter.index[k] = ie(wert, 50);
  auto ps = planen(spaeter.ein());
  EXPECT_FALSE(ps.zusammen.at(k).v);
  EXPECT_EQ(ps.zusammen.at(k).w, fp(Json("789:dort")));
}

}  // namespace

#include "modules/journal/bot_handel.hpp"

#include "hilfen.hpp"
#include "platform/leerraum.hpp"

namespace {

using ojson = nlohmann::ordered_json;
using bot_handel::Tabelle;

TEST(Leser, Betrag) {
  struct Fall {
    const char* json;
    std::optional<std::string> erwartet;
  } faelle[] = {
      {R"(" 2500.50 ")", "2500.50"},  // digits unchanged, blanks gone
      {"0.1", "0.1"},
      {"100", "100"},
      {"-3", "-3"},
      {"1e-05", "1e-05"},
      {R"("1.5e3")", "1.5e3"},
      {R"("+7")", "+7"},
      {R"(".5")", ".5"},
      {R"("5.")", "5."},
      {R"("\u00a012\u3000")", "12"},  // no-break and ideographic spaces
      {R"("abc")", std::nullopt},
      {R"("")", std::nullopt},
      {R"("  ")", std::nullopt},
      {R"("1,5")", std::nullopt},
      {R"("1e")", std::nullopt},
      {R"("nan")", std::nullopt},  // not finite: never an amount
      {R"("Infinity")", std::nullopt},
      {R"("-inf")", std::nullopt},
      {R"("1e999")", std::nullopt},
      {R"("1e-999")", "1e-999"},  // as good as zero, still a number
      {"null", std::nullopt},
      {"true", std::nullopt},
      {"[1]", std::nullopt},
      {R"({"a":1})", std::nullopt},
  };
  for (const auto& f : faelle) {
    EXPECT_EQ(bot_handel::betrag(ojson::parse(f.json)), f.erwartet) << f.json;
    EXPECT_EQ(bot_handel::betrag(nlohmann::json::parse(f.json)), f.erwartet) << f.json;
  }
}

TEST(Leser, Ganzzahl) {
  struct Fall {
    const char* json;
    std::optional<std::int64_t> erwartet;
  } faelle[] = {
      {"42", 42},
      {"-7", -7},
      {R"(" +5 ")", 5},
      {R"("-12")", -12},
      {R"("9223372036854775807")", INT64_MAX},
      {R"("9223372036854775808")", std::nullopt},
      {"9223372036854775808", std::nullopt},
      {R"("-9223372036854775808")", INT64_MIN},
      {R"("+")", std::nullopt},
      {R"("-")", std::nullopt},
      {R"("+-5")", std::nullopt},
      {R"("--5")", std::nullopt},
      {R"("5.0")", std::nullopt},
      {"5.0", std::nullopt},
      {"5.5", std::nullopt},
      {R"("0x10")", std::nullopt},
      {R"("")", std::nullopt},
      {"null", std::nullopt},
      {"false", std::nullopt},
  };
  for (const auto& f : faelle) EXPECT_EQ(bot_handel::ganzzahl(ojson::parse(f.json)), f.erwartet) << f.json;
}

TEST(Leser, ZahlUndStablecoin) {
  EXPECT_DOUBLE_EQ(bot_handel::zahl(" 1.25 "), 1.25);
  EXPECT_DOUBLE_EQ(bot_handel::zahl("-0.5"), -0.5);
  for (const char* null : {"", "x", "nan", "inf", "1e999", "1,5"}) EXPECT_EQ(bot_handel::zahl(null), 0.0) << null;

  for (const char* ja : {" usdc ", "USDT", "usd", "", "  ", "UsDc"}) EXPECT_TRUE(bot_handel::stablecoin(ja)) << ja;
  for (const char* nein : {"BTC", "usdx", "usdcoin", "BNB", "us"}) EXPECT_FALSE(bot_handel::stablecoin(nein)) << nein;
}

ojson fuellung(std::int64_t tid, std::int64_t zeit = 1'700'000'000'000, std::int64_t oid = 7) {
  return ojson{{"coin", "ETH"},        {"px", "2500.0"},     {"sz", "0.5"},        {"side", "B"},       {"time", zeit},
               {"startPosition", "0"}, {"dir", "Open Long"}, {"closedPnl", "0.0"}, {"hash", "0xabc"},   {"oid", oid},
               {"crossed", true},      {"fee", "0.3"},       {"tid", tid},         {"feeToken", "USDC"}};
}

ojson zahlung(std::int64_t zeit, const char* coin = "ETH", const char* typ = "funding") {
  return ojson{
      {"time", zeit},
      {"hash", "0x00"},
      {"delta", {{"type", typ}, {"coin", coin}, {"usdc", "-0.012"}, {"szi", "0.5"}, {"fundingRate", "0.0000125"}}}};
}

struct Ablage : testing::Test {
  test::TestApp t;
  db::Verbindung& v = t.ohne_sperre();
  std::string zeile(const std::string& spalten, std::int64_t tid) {
    return test::wert(v, "SELECT " + spalten + " FROM bot_handel WHERE tid = " + std::to_string(tid));
  }
};

TEST_F(Ablage, SeiteEinmalGespeichertZweimalGeliefert) {
  ojson seite = ojson::array({fuellung(1), fuellung(2), fuellung(3)});
  auto r = bot_handel::ausfuehrungen_ablegen(v, "main", "0xabcd…1234", seite);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->neu, 3u);
  EXPECT_EQ(r->unlesbar, 0u);
  r = bot_handel::ausfuehrungen_ablegen(v, "main", "0xabcd…1234", seite);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->neu, 0u) << "a known fill is never stored again";
  EXPECT_EQ(test::wert(v, "SELECT COUNT(*) FROM bot_handel"), "3");

  // The raw entry keeps its members in the order they came.
  EXPECT_EQ(zeile("roh", 1), fuellung(1).dump());
  EXPECT_EQ(zeile("konto || '|' || adresse || '|' || zeit || '|' || coin || '|' || seite || '|' || richtung || '|' || "
                  "preis || '|' || menge || '|' || gebuehr || '|' || gebuehr_waehrung || '|' || gewinn || '|' || "
                  "start_position || '|' || hash || '|' || oid || '|' || tid",
                  1),
            "main|0xabcd…1234|1700000000000|ETH|B|Open Long|2500.0|0.5|0.3|USDC|0.0|0|0xabc|7|1");
}

TEST_F(Ablage, SchluesselAusKontoAdresseTradeUndOrder) {
  ojson eins = ojson::array({fuellung(5)});
  ASSERT_TRUE(bot_handel::ausfuehrungen_ablegen(v, "a", "x", eins));
  EXPECT_EQ(bot_handel::ausfuehrungen_ablegen(v, "a", "x", eins)->neu, 0u);
  EXPECT_EQ(bot_handel::ausfuehrungen_ablegen(v, "a", "y", eins)->neu, 1u) << "another address: another row";
  EXPECT_EQ(bot_handel::ausfuehrungen_ablegen(v, "b", "x", eins)->neu, 1u) << "another account";
  EXPECT_EQ(bot_handel::ausfuehrungen_ablegen(v, "a", "x", ojson::array({fuellung(5, 1, 8)}))->neu, 1u)
      << "same trade id, another order";
}

TEST_F(Ablage, FehlendeUndUnlesbareFelder) {
  struct Fall {
    const char* name;
    std::function<void(ojson&)> aendern;
    const char* spalten;  // stored values; nullptr: unreadable
    const char* erwartet;
  } faelle[] = {
      {"px mit Leerraum und Nullen", [](ojson& e) { e["px"] = "  2500.1000 "; }, "preis", "2500.1000"},
      {"px als Zahl", [](ojson& e) { e["px"] = 0.1; }, "preis", "0.1"},
      {"px als Wort", [](ojson& e) { e["px"] = "viel"; }, nullptr, nullptr},
      {"px nan", [](ojson& e) { e["px"] = "NaN"; }, nullptr, nullptr},
      {"sz unendlich", [](ojson& e) { e["sz"] = "inf"; }, nullptr, nullptr},
      {"ohne feeToken", [](ojson& e) { e.erase("feeToken"); }, "gebuehr_waehrung", "USDC"},
      {"leerer feeToken", [](ojson& e) { e["feeToken"] = " "; }, "gebuehr_waehrung", "USDC"},
      {"ohne startPosition", [](ojson& e) { e.erase("startPosition"); }, "start_position", ""},
      {"ohne oid", [](ojson& e) { e.erase("oid"); }, "oid", "0"},
      {"ohne fee und closedPnl", [](ojson& e) { e.erase("fee"), e.erase("closedPnl"); }, "gebuehr || gewinn", "00"},
      {"fee nan", [](ojson& e) { e["fee"] = "nan"; }, "gebuehr", "0"},
      {"ohne side, dir, hash", [](ojson& e) { e.erase("side"), e.erase("dir"), e.erase("hash"); },
       "seite || '|' || richtung || '|' || hash", "||"},
      {"tid als Ziffern", [](ojson& e) { e["tid"] = " 77 "; }, "tid", "77"},
      {"ohne tid", [](ojson& e) { e.erase("tid"); }, nullptr, nullptr},
      {"tid mit Bruch", [](ojson& e) { e["tid"] = 1.5; }, nullptr, nullptr},
      {"tid Bruchtext", [](ojson& e) { e["tid"] = "1.5"; }, nullptr, nullptr},
      {"ohne time", [](ojson& e) { e.erase("time"); }, nullptr, nullptr},
      {"leere coin", [](ojson& e) { e["coin"] = " "; }, nullptr, nullptr},
      {"coin keine Zeichenkette", [](ojson& e) { e["coin"] = 5; }, nullptr, nullptr},
  };
  std::int64_t tid = 100;
  for (const auto& f : faelle) {
    test::LogMitschnitt log;
    auto e = fuellung(++tid);
    f.aendern(e);
    auto r = bot_handel::ausfuehrungen_ablegen(v, "main", "x", ojson::array({e}));
    ASSERT_TRUE(r) << f.name << ": " << r.error();
    if (!f.spalten) {
      EXPECT_EQ(r->neu, 0u) << f.name;
      EXPECT_EQ(r->unlesbar, 1u) << f.name;
      EXPECT_EQ(log.zaehle("Ausführung von Hyperliquid unlesbar: {"), 1) << f.name;
    } else {
      EXPECT_EQ(r->neu, 1u) << f.name;
      std::int64_t gespeichert = e["tid"].is_string() ? 77 : tid;
      EXPECT_EQ(zeile(f.spalten, gespeichert), f.erwartet) << f.name;
    }
  }
}

TEST_F(Ablage, UnlesbarImLogKurzUndDieSeiteGehtWeiter) {
  test::LogMitschnitt log;
  auto kaputt = fuellung(1);
  kaputt.erase("tid");
  kaputt["hash"] = std::string(400, 'z');
  auto r = bot_handel::ausfuehrungen_ablegen(v, "main", "x", ojson::array({kaputt, fuellung(2)}));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->neu, 1u);
  EXPECT_EQ(r->unlesbar, 1u);
  for (const auto& z : log.zeilen())
    if (z.find("unlesbar") != std::string::npos) {
      EXPECT_EQ(leerraum::trimmen_ascii(z).size(),
                std::string("warning Ausführung von Hyperliquid unlesbar: ").size() + 160)
          << z;
    }
}

TEST_F(Ablage, SqlFehlerAmLetztenEintragLaesstDieSeiteGanzWeg) {
  ASSERT_TRUE(
      v.batch("CREATE TRIGGER kaputt BEFORE INSERT ON bot_handel WHEN NEW.tid = 3 "
              "BEGIN SELECT RAISE(ABORT, 'Platte voll'); END;"));
  auto r = bot_handel::ausfuehrungen_ablegen(v, "main", "x", ojson::array({fuellung(1), fuellung(2), fuellung(3)}));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Platte voll");
  EXPECT_EQ(test::wert(v, "SELECT COUNT(*) FROM bot_handel"), "0");
  // The cached statement works again afterwards.
  ASSERT_TRUE(v.batch("DROP TRIGGER kaputt"));
  EXPECT_EQ(bot_handel::ausfuehrungen_ablegen(v, "main", "x", ojson::array({fuellung(1)}))->neu, 1u);
}

TEST_F(Ablage, Finanzierungen) {
  auto anders = zahlung(3);
  anders["delta"].erase("szi");
  anders["delta"].erase("fundingRate");
  anders.erase("hash");
  ojson seite =
      ojson::array({zahlung(1), zahlung(2, "BTC"), anders, zahlung(4, "ETH", "Funding"),  // only the exact type counts
                    zahlung(5, "ETH", "deposit"), zahlung(6, " "), ojson{{"time", 7}}, ojson("x")});
  auto bad = zahlung(8);
  bad["delta"]["usdc"] = "nan";
  seite.push_back(bad);
  auto ohne_zeit = zahlung(9);
  ohne_zeit["time"] = "neun";
  seite.push_back(ohne_zeit);

  test::LogMitschnitt log;
  auto r = bot_handel::finanzierungen_ablegen(v, "main", "x", seite);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, 3u);
  EXPECT_EQ(log.zeilen().size(), 0u) << "skipped silently";
  EXPECT_EQ(test::wert(v,
                       "SELECT group_concat(zeit || ':' || coin || ':' || betrag || ':' || position || ':' || rate "
                       "|| ':' || hash, ' ') FROM (SELECT * FROM bot_finanzierung ORDER BY zeit)"),
            "1:ETH:-0.012:0.5:0.0000125:0x00 2:BTC:-0.012:0.5:0.0000125:0x00 3:ETH:-0.012:::");
  EXPECT_EQ(*bot_handel::finanzierungen_ablegen(v, "main", "x", seite), 0u);
  EXPECT_EQ(*bot_handel::finanzierungen_ablegen(v, "main", "y", seite), 3u);
}

TEST_F(Ablage, ErsteUndLetzteZeit) {
  EXPECT_EQ(*bot_handel::letzte_zeit(v, Tabelle::handel, "main", "x"), std::nullopt);
  EXPECT_EQ(*bot_handel::erste_zeit(v, Tabelle::finanzierung, "main", "x"), std::nullopt);
  ASSERT_TRUE(bot_handel::ausfuehrungen_ablegen(v, "main", "x",
                                                ojson::array({fuellung(1, 500), fuellung(2, 900), fuellung(3, 100)})));
  ASSERT_TRUE(bot_handel::ausfuehrungen_ablegen(v, "main", "y", ojson::array({fuellung(4, 5000)})));
  ASSERT_TRUE(bot_handel::finanzierungen_ablegen(v, "main", "x", ojson::array({zahlung(50), zahlung(70)})));
  EXPECT_EQ(*bot_handel::erste_zeit(v, Tabelle::handel, "main", "x"), 100);
  EXPECT_EQ(*bot_handel::letzte_zeit(v, Tabelle::handel, "main", "x"), 900);
  EXPECT_EQ(*bot_handel::letzte_zeit(v, Tabelle::handel, "main", "y"), 5000);
  EXPECT_EQ(*bot_handel::erste_zeit(v, Tabelle::finanzierung, "main", "x"), 50);
  EXPECT_EQ(*bot_handel::letzte_zeit(v, Tabelle::finanzierung, "main", "x"), 70);
  EXPECT_EQ(*bot_handel::letzte_zeit(v, Tabelle::finanzierung, "other", "x"), std::nullopt);
}

TEST_F(Ablage, GeschlosseneDatenbankIstEinFehler) {
  v.schliessen();
  auto r = bot_handel::ausfuehrungen_ablegen(v, "main", "x", ojson::array({fuellung(1)}));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Die Datenbank ist geschlossen");
  EXPECT_FALSE(bot_handel::letzte_zeit(v, Tabelle::handel, "main", "x"));
}

}  // namespace

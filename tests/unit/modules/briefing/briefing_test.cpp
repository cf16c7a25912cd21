#include "modules/briefing/briefing.hpp"

#include <gtest/gtest.h>

#include "db/speicherdatei.hpp"
#include "hilfen.hpp"
#include "modules/briefing/maerkte.hpp"
#include "modules/konten/credential_store.hpp"
#include "platform/json_hilfe.hpp"
#include "schluesselbund_hilfe.hpp"

namespace {

using json = nlohmann::json;
using briefing::Ergebnis;
using test::rufe;

Ergebnis antwort(long status, std::string koerper) { return tls_pin::Antwort{status, std::move(koerper), false, {}}; }

briefing::Quote quote(std::string label, double preis, std::optional<double> aenderung = std::nullopt) {
  return {"X", std::move(label), preis, aenderung, std::nullopt};
}

TEST(Briefing, EncodeSymbol) {
  struct Fall {
    const char* symbol;
    const char* erwartet;
  } faelle[] = {{"SPY", "SPY"},     {"^DJI", "%5EDJI"},     {"GC=F", "GC=F"}, {"DX-Y.NYB", "DX-Y.NYB"}, {"spy", "spy"},
                {"a_b~c", "a_b~c"}, {"A B/C", "A%20B%2FC"}, {"Ö", "%C3%96"},  {"&x?y#", "%26x%3Fy%23"}, {"", ""}};
  for (const auto& f : faelle) EXPECT_EQ(briefing::encode_symbol(f.symbol), f.erwartet) << f.symbol;
}

TEST(Briefing, LabelOf) {
  EXPECT_EQ(briefing::label_of("SPY"), "S&P 500 · SPY");
  EXPECT_EQ(briefing::label_of("CL=F"), "Öl (WTI)");
  EXPECT_EQ(briefing::label_of("spy"), "spy") << "exact, case-sensitive";
  EXPECT_EQ(briefing::label_of("MSFT"), "MSFT");
}

TEST(Briefing, BotMuenzeAusSymbol) {
  struct Fall {
    const char* symbol;
    std::optional<std::string> muenze;
  } faelle[] = {
      {"BINANCE:BTCUSDT.P", "BTC"}, {"ethusd", "ETH"},        {"SOLPERP", "SOL"},   {"btc", "BTC"},
      {"SOL-PERP", std::nullopt},   {"USDT", std::nullopt},   {"  doge  ", "DOGE"}, {"X:Y:ARBUSDC", std::nullopt},
      {"ETH.P.P", "ETH"},           {"BTCUSDUSDT", "BTCUSD"}, {"", std::nullopt},   {"kPEPE", "KPEPE"}};
  for (const auto& f : faelle) EXPECT_EQ(briefing::muenze_aus(f.symbol), f.muenze) << f.symbol;
}

TEST(Briefing, BotMuenzenAusDerDatenbank) {
  test::TestApp t;
  auto& v = t.ohne_sperre();
  int n = 0;
  for (auto [symbol, konto] : std::initializer_list<std::pair<const char*, const char*>>{{"BINANCE:BTCUSDT.P", "main"},
                                                                                         {"ethusd", "main"},
                                                                                         {"btc", "b"},
                                                                                         {"SOLPERP", ""},
                                                                                         {"DOGEUSDT", nullptr},
                                                                                         {"SOL-PERP", "main"},
                                                                                         {nullptr, "main"}}) {
    auto st = v.bereite("INSERT INTO bot_instances (name, base_url, symbol, account_id) VALUES ('b', ?1, ?2, ?3)");
    ASSERT_TRUE(st);
    st->binde(1, "https://bot" + std::to_string(n++));
    symbol ? st->binde(2, symbol) : st->binde_null(2);
    konto ? st->binde(3, konto) : st->binde_null(3);
    ASSERT_TRUE(st->ausfuehren());
  }
  EXPECT_EQ(briefing::bot_muenzen(t.app.zustand()), (std::vector<std::string>{"BTC", "ETH"}));
  t.app.zustand().db.vergiften();
  EXPECT_TRUE(briefing::bot_muenzen(t.app.zustand()).empty());
}

TEST(Briefing, RundenHalbeVonNullWeg) {
  struct Fall {
    double wert;
    int stellen;
    double erwartet;
  } faelle[] = {{5873.123456, 4, 5873.1235}, {0.5, 0, 1},      {-0.5, 0, -1}, {2.5, 0, 3}, {-2.5, 0, -3},
                {1.00005, 4, 1.0001},        {-0.00004, 4, 0}, {150, 4, 150}};
  for (const auto& f : faelle) EXPECT_DOUBLE_EQ(briefing::runden(f.wert, f.stellen), f.erwartet) << f.wert;
  EXPECT_FALSE(std::signbit(briefing::runden(-0.00004, 4))) << "no negative zero";
  EXPECT_EQ(briefing::aenderung(5873.123456, 5847.0), 0.45);
  EXPECT_EQ(briefing::aenderung(64000.5, 62000), 3.23);
  EXPECT_EQ(briefing::aenderung(1, 0), std::nullopt);
  EXPECT_FALSE(std::signbit(*briefing::aenderung(99.99999, 100)));
}

TEST(Briefing, KurzeZahl) {
  struct Fall {
    double wert;
    const char* text;
  } faelle[] = {
      {150, "150"},     {1.5, "1.5"}, {5873.1235, "5873.1235"}, {1e21, "1000000000000000000000"}, {0.0001, "0.0001"},
      {-2.25, "-2.25"}, {-0.0, "0"}};
  for (const auto& f : faelle) EXPECT_EQ(briefing::kurz(f.wert), f.text) << f.wert;
}

TEST(Briefing, AlsText) {
  using namespace briefing;
  BriefingData leer{Section<Quote>::error("x"), Section<EarningsItem>::not_configured(), Section<NewsItem>::ok({}),
                    Section<MacroItem>::not_configured(), Section<MacroItem>{"pending", "key_ok_data_pending", {}}};
  EXPECT_EQ(as_text(leer), "Es liegen keine Daten vor.");

  BriefingData voll = leer;
  voll.quotes = Section<Quote>::ok({quote("S&P 500 · SPY", 5873.1235, 0.45), quote("Gold", 150, -1.5),
                                    quote("VIX", 12.5, 0.0), quote("BTC", 64000.5)});
  voll.macro_data = Section<MacroItem>::ok({{"DFF", "Fed Funds Rate", "4.33", "2026-12-15"}});
  voll.earnings = Section<EarningsItem>::ok({{"AAPL", "amc", 1.5}, {"TSLA", std::nullopt, std::nullopt}});
  voll.news = Section<NewsItem>::ok({{"Fed hält still", "Reuters", "2026-12-16 08:00:00"}, {"Ohne Quelle", {}, {}}});
  EXPECT_EQ(as_text(voll),
            "Kurse:\n"
            "- S&P 500 · SPY: 5873.1235 (+0.45 %)\n"
            "- Gold: 150 (-1.50 %)\n"
            "- VIX: 12.5 (+0.00 %)\n"
            "- BTC: 64000.5\n"
            "\nMakro:\n"
            "- Fed Funds Rate: 4.33 (Stand 2026-12-15)\n"
            "\nZahlen heute:\n"
            "- AAPL (amc), EPS-Schätzung 1.5\n"
            "- TSLA\n"
            "\nSchlagzeilen:\n"
            "- Fed hält still (Reuters)\n"
            "- Ohne Quelle");

  BriefingData nur_makro = leer;
  nur_makro.macro_data = voll.macro_data;
  EXPECT_EQ(as_text(nur_makro), "\nMakro:\n- Fed Funds Rate: 4.33 (Stand 2026-12-15)");
}

TEST(Briefing, SpracheUndAnweisung) {
  struct Fall {
    const char* code;
    const char* name;
  } faelle[] = {{"en-US", "Englisch"},
                {"EN", "Deutsch"},
                {"e", "Deutsch"},
                {"", "Deutsch"},
                {"zh-CN", "Chinesisch (vereinfacht)"},
                {"tr", "Türkisch"},
                {"de", "Deutsch"},
                {"pt-BR", "Portugiesisch"}};
  for (const auto& f : faelle) EXPECT_EQ(briefing::sprachname(f.code), f.name) << f.code;
  auto p = briefing::system_prompt("fr", "Krypto: BTC/USD  · Seine Bots auf Hyperliquid: BTC, ETH");
  EXPECT_TRUE(p.starts_with("Du bist ein Trading-Assistent. Fasse"));
  EXPECT_NE(p.find("folgende Märkte: Krypto: BTC/USD  · Seine Bots auf Hyperliquid: BTC, ETH. Gehe nur"),
            std::string::npos);
  EXPECT_TRUE(p.ends_with("Antworte auf Französisch und ohne Überschriften oder Aufzählungszeichen."));
}

TEST(Briefing, Zeitstempel) {
  using namespace std::chrono;
  auto t = sys_days{2026y / 3 / 7} + hours(9) + minutes(5) + seconds(59);
  EXPECT_EQ(briefing::today_iso(t), "2026-03-07");
  EXPECT_EQ(briefing::now_iso(t), "2026-03-07 09:05");
  EXPECT_EQ(briefing::now_iso(system_clock::time_point{} - hours(30)), "1970-01-01 00:00");
}

// --- Market selection ------------------------------------------------------------------

TEST(Maerkte, LesenAllesOderNichts) {
  struct Fall {
    const char* text;
    bool lesbar;
  } faelle[] = {
      {R"({"markets":{}})", true},
      {R"({"markets":{"stocks":{"enabled":true,"symbols":["MSFT"]},"x":{"enabled":false,"symbols":[]}},"y":1})", true},
      {R"({"markets":{"stocks":{"symbols":["MSFT"],"enabled":true,"extra":1}}})", true},
      {R"({})", false},
      {R"({"markets":[]})", false},
      {R"({"markets":{"stocks":{"symbols":["MSFT"]}}})", false},
      {R"({"markets":{"stocks":{"enabled":true}}})", false},
      {R"({"markets":{"stocks":{"enabled":1,"symbols":[]}}})", false},
      {R"({"markets":{"stocks":{"enabled":true,"symbols":["A",2]}}})", false},
      {R"({"markets":{"stocks":{"enabled":true,"symbols":"A"}}})", false},
      {R"({"markets":{"ok":{"enabled":true,"symbols":[]},"bad":{"enabled":null,"symbols":[]}}})", false},
      {R"([])", false},
  };
  for (const auto& f : faelle) EXPECT_EQ(briefing::lies_markets(json::parse(f.text)).has_value(), f.lesbar) << f.text;
  auto c = briefing::lies_markets(json::parse(R"({"markets":{"s":{"enabled":true,"symbols":[" a ","a","a"]}}})"));
  ASSERT_TRUE(c);
  EXPECT_EQ(c->markets.at("s").symbols, (std::vector<std::string>{" a ", "a", "a"})) << "kept as received";
}

TEST(Maerkte, SymboleUndBeschreibung) {
  auto d = briefing::default_markets();
  EXPECT_EQ(
      d.describe(),
      "Indizes: S&P 500 · SPY, Nasdaq 100 · QQQ, Dow Jones, VIX, Dollar-Index · Forex: EUR/USD, GBP/USD, USD/JPY, "
      "USD/CHF · Krypto: BTC/USD, ETH/USD · Rohstoffe: Gold, Öl (WTI)");
  EXPECT_EQ(d.active_symbols().size(), 13u);
  EXPECT_EQ(json_hilfe::kompakt(briefing::als_json(d)).substr(0, 59),
            R"({"markets":{"commodities":{"enabled":true,"symbols":["GC=F")");

  auto c = *briefing::lies_markets(json::parse(R"({"markets":{
      "stocks":{"enabled":true,"symbols":["SPY","MSFT"]},
      "indices":{"enabled":true,"symbols":["SPY"]},
      "forex":{"enabled":true,"symbols":[]},
      "crypto":{"enabled":false,"symbols":["BTC-USD"]},
      "andere":{"enabled":true,"symbols":["X"]}}})"));
  EXPECT_EQ(c.active_symbols(), (std::vector<std::string>{"SPY", "SPY", "MSFT"}));
  EXPECT_EQ(c.describe(), "Indizes: S&P 500 · SPY · Aktien: S&P 500 · SPY, MSFT");
  briefing::MarketConfig aus;
  aus.markets["stocks"] = {false, {"MSFT"}};
  EXPECT_TRUE(aus.active_symbols().empty());
  EXPECT_EQ(aus.describe(), "");
}

TEST(Maerkte, BefehleMitDateiUndSchluesselbund) {
  test::TestApp t;
  test::ImSchluesselbund sb;
  EXPECT_EQ(json_hilfe::kompakt(rufe(t.app, "get_briefing_config").wert),
            R"({"fmp_configured":false,"fred_configured":false,"databento_configured":false,"markets_chosen":false})");
  EXPECT_EQ(rufe(t.app, "get_market_config").wert, briefing::als_json(briefing::default_markets()));

  json nur_msft = {{"markets", {{"stocks", {{"enabled", true}, {"symbols", {"MSFT"}}}}}}};
  ASSERT_TRUE(rufe(t.app, "save_market_config", {{"markets", nur_msft}}).ok);
  EXPECT_EQ(rufe(t.app, "get_market_config").wert, nur_msft);
  EXPECT_EQ(briefing::load_markets(t.app).active_symbols(), (std::vector<std::string>{"MSFT"}));
  auto falsch = rufe(t.app, "save_market_config", {{"markets", {{"markets", {{"stocks", {{"enabled", true}}}}}}}});
  EXPECT_FALSE(falsch.ok);
  EXPECT_NE(falsch.wert.get<std::string>().find("missing field `symbols`"), std::string::npos) << falsch.wert;
  EXPECT_EQ(rufe(t.app, "get_market_config").wert, nur_msft) << "refused before the body: nothing stored";

  struct Fall {
    const char* source;
    const char* key;
    json antwort;
  } faelle[] = {{"fmp", "  fmp-1 \n", nullptr},
                {"FMP", "x", "unbekannte Quelle"},
                {" fred", "x", "unbekannte Quelle"},
                {"fred", "f/2&", nullptr},
                {"databento", "db-3", nullptr}};
  for (const auto& f : faelle)
    EXPECT_EQ(rufe(t.app, "save_briefing_key", {{"source", f.source}, {"key", f.key}}).wert, f.antwort) << f.source;
  EXPECT_EQ(sb.eintraege(), (std::map<std::string, std::string>{
                                {"databento_key", "db-3"}, {"fmp_key", "fmp-1"}, {"fred_key", "f/2&"}}));
  EXPECT_EQ(json_hilfe::kompakt(rufe(t.app, "get_briefing_config").wert),
            R"({"fmp_configured":true,"fred_configured":true,"databento_configured":true,"markets_chosen":true})");

  EXPECT_EQ(rufe(t.app, "save_briefing_key", {{"source", "fred"}, {"key", "   "}}).wert, nullptr);
  EXPECT_EQ(rufe(t.app, "save_briefing_key", {{"source", "fred"}, {"key", ""}}).wert, nullptr) << "missing: still ok";
  EXPECT_FALSE(sb.eintraege().contains("fred_key"));
  ASSERT_TRUE(credential_store::set_credential("fmp_key", "  blank umrahmt "));
  EXPECT_EQ(briefing::load_key("fmp"), "  blank umrahmt ") << "handed over untrimmed";
  ASSERT_TRUE(credential_store::set_credential("fmp_key", " \t"));
  EXPECT_EQ(briefing::load_key("fmp"), std::nullopt);
  sb->lesefehler = "gesperrt";
  EXPECT_EQ(briefing::load_key("databento"), std::nullopt) << "a read error counts as no key";
  sb->lesefehler.reset();
  sb->schreibfehler = "Schlüsselbund verweigert";
  EXPECT_EQ(rufe(t.app, "save_briefing_key", {{"source", "fmp"}, {"key", "neu"}}).wert, "Schlüsselbund verweigert");

  // A stored value that no longer reads: defaults, but still chosen.
  std::filesystem::create_directories(t.daten);
  auto speicher = speicherdatei::oeffnen(t.daten, "briefing.json");
  ASSERT_TRUE(speicher);
  (*speicher)->setzen("markets", {{"markets", {{"stocks", {{"symbols", {"MSFT"}}}}}}});
  EXPECT_EQ(briefing::load_markets(t.app), briefing::default_markets());
  EXPECT_TRUE(rufe(t.app, "get_briefing_config").wert["markets_chosen"]);
}

// --- The record -------------------------------------------------------------------------

constexpr const char* kDokument =
    R"({"quotes":{"status":"ok","message":null,"items":[{"symbol":"SPY","label":"S&P 500 · SPY","price":5873.1235,"change_pct":0.45,"currency":"USD"}]},)"
    R"("earnings":{"status":"ok","message":null,"items":[{"symbol":"AAPL","time":"amc","eps_estimate":1.5}]},)"
    R"("news":{"status":"error","message":"kaputt","items":[]},)"
    R"("macro_data":{"status":"ok","message":null,"items":[{"series":"DFF","label":"Fed Funds Rate","value":"4.33","date":"2026-12-15"}]},)"
    R"("futures":{"status":"pending","message":"key_ok_data_pending","items":[]}})";

TEST(Datensatz, SchreibenUndLesen) {
  auto d = briefing::lies_daten(kDokument);
  ASSERT_TRUE(d) << d.error();
  EXPECT_EQ(briefing::als_json(*d), kDokument) << "members in order, compact, round trip";
}

TEST(Datensatz, StrengesLesen) {
  auto ersetzt = [](std::string_view alt, std::string_view neu) {
    std::string s = kDokument;
    auto p = s.find(alt);
    EXPECT_NE(p, std::string::npos) << alt;
    return s.replace(p, alt.size(), neu);
  };
  struct Fall {
    std::string text;
    bool lesbar;
  } faelle[] = {
      {ersetzt(R"(,"futures":{"status":"pending","message":"key_ok_data_pending","items":[]})", ""), false},
      {ersetzt(R"("price":5873.1235)", R"("price":null)"), false},
      {ersetzt(R"("price":5873.1235)", R"("price":"5873")"), false},
      {ersetzt(R"("price":5873.1235)", R"("price":5873)"), true},
      {ersetzt(R"(,"change_pct":0.45,"currency":"USD")", ""), true},
      {ersetzt(R"("change_pct":0.45)", R"("change_pct":"0.45")"), false},
      {ersetzt(R"("symbol":"SPY",)", R"("symbol":"SPY","symbol":"QQQ",)"), false},
      {ersetzt(R"("status":"error",)", R"("status":"error","status":"ok",)"), false},
      {ersetzt(R"("symbol":"SPY",)", R"("symbol":"SPY","mehr":{"a":1,"b":[1]},)"), true},
      {ersetzt(R"("news":{"status":"error","message":"kaputt",)", R"("news":{"status":"error",)"), true},
      {ersetzt(R"("items":[]},"macro_data")", R"("items":null},"macro_data")"), false},
      {ersetzt(R"("label":"Fed Funds Rate",)", ""), false},
      {std::string(kDokument) + " \n\t", true},
      {std::string(kDokument) + " x", false},
      {std::string(kDokument) + "{}", false},
      {"", false},
  };
  for (const auto& f : faelle) EXPECT_EQ(briefing::lies_daten(f.text).has_value(), f.lesbar) << f.text;
  auto ohne = briefing::lies_daten(faelle[4].text);
  ASSERT_TRUE(ohne);
  EXPECT_EQ(ohne->quotes.items[0].change_pct, std::nullopt);
  EXPECT_EQ(ohne->quotes.items[0].currency, std::nullopt);
  EXPECT_EQ(briefing::als_json(*briefing::lies_daten(faelle[8].text)), kDokument) << "extra member dropped";
}

void zeile(db::Verbindung& v, const std::string& zeit, const std::string& roh, const std::string& summary) {
  auto st = v.bereite("INSERT INTO briefings (created_at, raw_data, summary) VALUES (?1, ?2, ?3)");
  ASSERT_TRUE(st);
  st->binde(1, zeit).binde(2, roh).binde(3, summary);
  ASSERT_TRUE(st->ausfuehren());
}

TEST(Datensatz, Verlauf) {
  test::TestApp t;
  EXPECT_EQ(rufe(t.app, "get_briefings").wert, json::array());
  for (int i = 1; i <= 7; ++i)
    zeile(t.ohne_sperre(), "2026-12-1" + std::to_string(i) + " 07:00", i == 6 ? R"({"quotes":1})" : kDokument,
          "S" + std::to_string(i));
  auto liste = rufe(t.app, "get_briefings").wert;
  ASSERT_EQ(liste.size(), 5u);
  EXPECT_EQ(liste[0]["id"], 7);
  EXPECT_EQ(liste[4]["id"], 3);
  EXPECT_EQ(liste[0]["generated_at"], "2026-12-17 07:00");
  EXPECT_EQ(json_hilfe::kompakt(liste[0]["raw_data"]), kDokument);
  EXPECT_EQ(liste[1]["summary"], "S6");
  EXPECT_EQ(json_hilfe::kompakt(liste[1]["raw_data"]),
            R"({"quotes":{"status":"error","message":"Rohdaten unlesbar","items":[]},)"
            R"("earnings":{"status":"not_configured","message":null,"items":[]},)"
            R"("news":{"status":"not_configured","message":null,"items":[]},)"
            R"("macro_data":{"status":"not_configured","message":null,"items":[]},)"
            R"("futures":{"status":"not_configured","message":null,"items":[]}})");
  t.app.zustand().db.vergiften();
  EXPECT_EQ(rufe(t.app, "get_briefings").wert, "poisoned lock: another task failed inside");
}

// --- Reading the sources' answers -----------------------------------------------------------------

TEST(Quellen, ChartAntwort) {
  struct Fall {
    const char* meta;
    std::optional<double> preis, aenderung;
    std::optional<std::string> waehrung;
  } faelle[] = {
      {R"({"regularMarketPrice":5873.123456,"chartPreviousClose":5847.0,"currency":"USD"})", 5873.1235, 0.45, "USD"},
      {R"({"regularMarketPrice":100,"previousClose":80})", 100, 25, std::nullopt},
      {R"({"regularMarketPrice":100,"chartPreviousClose":null,"previousClose":80})", 100, std::nullopt, std::nullopt},
      {R"({"regularMarketPrice":100,"chartPreviousClose":0})", 100, std::nullopt, std::nullopt},
      {R"({"regularMarketPrice":100,"currency":7})", 100, std::nullopt, std::nullopt},
      {R"({"regularMarketPrice":"100"})", std::nullopt, std::nullopt, std::nullopt},
      {R"({})", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& f : faelle) {
    auto q = briefing::quote_aus_chart("^DJI",
                                       json::parse(std::string(R"({"chart":{"result":[{"meta":)") + f.meta + "}]}}"));
    ASSERT_EQ(q.has_value(), f.preis.has_value()) << f.meta;
    if (!q) continue;
    EXPECT_EQ(q->price, *f.preis) << f.meta;
    EXPECT_EQ(q->change_pct, f.aenderung) << f.meta;
    EXPECT_EQ(q->currency, f.waehrung) << f.meta;
    EXPECT_EQ(q->label, "Dow Jones");
  }
  EXPECT_FALSE(
      briefing::quote_aus_chart("X", json::parse(R"({"chart":{"result":null,"error":{"code":"Not Found"}}})")));
  EXPECT_FALSE(briefing::quote_aus_chart("X", json::parse(R"([1])")));
}

TEST(Quellen, KurseInAnfragereihenfolge) {
  auto q = briefing::fetch_quotes({"SPY", "^DJI", "SPY"});
  ASSERT_EQ(q.anfragen.size(), 3u);
  EXPECT_EQ(q.anfragen[1].url, "http://127.0.0.1:9/v8/finance/chart/%5EDJI?interval=1d&range=5d");
  EXPECT_EQ(q.anfragen[0].koepfe, (decltype(q.anfragen[0].koepfe){{"User-Agent", briefing::kUserAgent}}));
  std::string gut = R"({"chart":{"result":[{"meta":{"regularMarketPrice":5}}]}})";
  auto s = q.lesen({std::unexpected(std::string("Zeitlimit")), antwort(200, gut), antwort(500, "kein json")});
  EXPECT_EQ(s.status, "ok");
  EXPECT_EQ(s.message, std::nullopt);
  ASSERT_EQ(s.items.size(), 1u);
  EXPECT_EQ(s.items[0].symbol, "^DJI");
  auto fehler =
      q.lesen({antwort(200, gut.substr(0, 5)), std::unexpected(std::string("Zeitlimit")), antwort(404, "{}")});
  EXPECT_EQ(fehler, briefing::Section<briefing::Quote>::error("Zeitlimit")) << "the last failure";
  auto leer = q.lesen({antwort(404, "{}"), antwort(404, "{}"), antwort(200, "[]")});
  EXPECT_EQ(leer, briefing::Section<briefing::Quote>::error("keine Kursdaten erhalten"));
}

TEST(Quellen, BotKurse) {
  auto antwort =
      json::parse(R"([{"universe":[{"name":"kBTC"},{"name":"ETH"},{"name":"BTC"},{"name":"SOL"},{"name":"ARB"}]},
      [{"markPx":"1"},{"markPx":"2500","prevDayPx":"x"},{"markPx":"64000.5","prevDayPx":"62000"},{"markPx":7}]])");
  auto q = briefing::bot_quotes_aus({"ARB", "BTC", "ETH", "KBTC", "SOL", "XRP"}, antwort);
  ASSERT_EQ(q.size(), 2u);
  EXPECT_EQ(q[0], (briefing::Quote{"BTC-HL", "BTC · Hyperliquid", 64000.5, 3.23, "USDC"}));
  EXPECT_EQ(q[1], (briefing::Quote{"ETH-HL", "ETH · Hyperliquid", 2500, std::nullopt, "USDC"}));
  for (const char* falsch :
       {R"({})", R"([{"universe":[]}])", R"([{"universe":{}},[]])", R"([{},[]])", R"([{"universe":[]},{}])"})
    EXPECT_TRUE(briefing::bot_quotes_aus({"BTC"}, json::parse(falsch)).empty()) << falsch;
}

TEST(Quellen, NachrichtenUndTermine) {
  EXPECT_TRUE(briefing::fetch_news(std::nullopt).anfragen.empty());
  EXPECT_EQ(briefing::fetch_news(std::nullopt).lesen({}).status, "not_configured");
  auto n = briefing::fetch_news("k y/&");
  ASSERT_EQ(n.anfragen.size(), 1u);
  EXPECT_EQ(n.anfragen[0].url, "http://127.0.0.1:9/api/v3/stock_news?limit=6&apikey=k%20y%2F%26");
  json zehn = json::array();
  for (int i = 0; i < 10; ++i)
    zehn.push_back(i == 1 ? json{{"site", "x"}}
                          : json{{"title", "T" + std::to_string(i)}, {"site", i == 0 ? json(1) : json("S")}});
  auto s = n.lesen({antwort(200, zehn.dump())});
  ASSERT_EQ(s.items.size(), 6u);
  EXPECT_EQ(s.items[0], (briefing::NewsItem{"T0", std::nullopt, std::nullopt}));
  EXPECT_EQ(s.items[5].title, "T6");
  EXPECT_EQ(n.lesen({antwort(401, R"({"Error Message":"Invalid API KEY k y/& or k%20y%2F%26"})")}),
            briefing::Section<briefing::NewsItem>::error("Invalid API KEY *** or ***"));
  EXPECT_EQ(n.lesen({antwort(200, R"({"anders":1})")}), briefing::Section<briefing::NewsItem>::ok({}));
  EXPECT_EQ(n.lesen({std::unexpected(std::string("Verbindung zu /api?apikey=k%20y%2F%26 abgelehnt"))}).message,
            "Verbindung zu /api?apikey=*** abgelehnt");

  auto e = briefing::fetch_earnings("k", "2026-12-16");
  EXPECT_EQ(e.anfragen[0].url, "http://127.0.0.1:9/api/v3/earning_calendar?from=2026-12-16&to=2026-12-16&apikey=k");
  auto t = e.lesen({antwort(
      200, R"([{"symbol":"A","epsEstimated":null,"time":"bmo"},{"symbol":"B","epsEstimated":1.5},{"time":"x"}])")});
  EXPECT_EQ(t, briefing::Section<briefing::EarningsItem>::ok({{"A", "bmo", std::nullopt}, {"B", std::nullopt, 1.5}}));
  EXPECT_EQ(e.lesen({antwort(200, "[]")}), briefing::Section<briefing::EarningsItem>::ok({}));
  EXPECT_EQ(e.lesen({antwort(200, R"({"Error Message":"Limit"})")}).message, "Limit");
  EXPECT_EQ(e.lesen({antwort(502, "<html>")}).status, "error");
}

TEST(Quellen, Makro) {
  using S = briefing::Section<briefing::MacroItem>;
  auto m = briefing::fetch_macro("fk");
  ASSERT_EQ(m.anfragen.size(), 2u);
  EXPECT_EQ(
      m.anfragen[1].url,
      "http://127.0.0.1:9/fred/series/observations?series_id=DFF&api_key=fk&file_type=json&sort_order=desc&limit=1");
  std::string beob = R"({"observations":[{"date":"2026-12-15","value":"4.33"}]})";
  struct Fall {
    std::vector<briefing::Ergebnis> r;
    S erwartet;
  } faelle[] = {
      {{std::unexpected(std::string("tot")), antwort(200, beob)},
       S::ok({{"DFF", "Fed Funds Rate", "4.33", "2026-12-15"}})},
      {{antwort(200, R"({"observations":[{"value":4.3}]})"), antwort(200, "{}")},
       S::ok({{"CPIAUCSL", "CPI (Index, USA)", "—", "—"}})},
      {{antwort(200, R"({"observations":[]})"), antwort(200, "{}")}, S::error("keine Makrodaten erhalten")},
      {{antwort(400, R"({"error_message":"Bad api_key fk"})"), antwort(200, "{}")}, S::error("Bad api_key ***")},
      {{antwort(400, R"({"error_message":"a"})"), std::unexpected(std::string("b"))}, S::error("b")},
  };
  for (const auto& f : faelle) EXPECT_EQ(m.lesen(f.r), f.erwartet);
}

TEST(Quellen, FuturesSchluesselpruefung) {
  auto f = briefing::fetch_futures("db-key");
  ASSERT_EQ(f.anfragen.size(), 1u);
  EXPECT_EQ(f.anfragen[0].url, "http://127.0.0.1:9/v0/metadata.list_datasets");
  EXPECT_EQ(f.anfragen[0].koepfe.back(), (std::pair<std::string, std::string>{"Authorization", "Basic ZGIta2V5Og=="}));
  EXPECT_EQ(f.lesen({antwort(200, "kein json")}),
            (briefing::Section<briefing::MacroItem>{"pending", "key_ok_data_pending", {}}));
  EXPECT_EQ(f.lesen({antwort(401, "{}")}).message, "Databento antwortet mit 401 Unauthorized");
  EXPECT_EQ(f.lesen({std::unexpected(std::string("db-key kaputt"))}).message, "*** kaputt");
  EXPECT_EQ(briefing::fetch_futures(std::nullopt).lesen({}).status, "not_configured");
}

// --- Generation against closed ports ------------------------------------------------------------

TEST(Erzeugung, OhneMaerkteOhneSchluesselOhneAssistent) {
  test::TestApp t;
  test::ImSchluesselbund sb;
  auto auswahl = [](bool an) {
    json gruppe = {{"enabled", an}, {"symbols", {"MSFT"}}};
    json a = json::object();
    a["markets"]["markets"]["stocks"] = gruppe;
    return a;
  };
  ASSERT_TRUE(rufe(t.app, "save_market_config", auswahl(false)).ok);
  EXPECT_EQ(rufe(t.app, "generate_morning_briefing", {{"language", "de"}}).wert, "no_markets_selected");
  EXPECT_EQ(rufe(t.app, "get_briefings").wert, json::array());

  ASSERT_TRUE(rufe(t.app, "save_market_config", auswahl(true)).ok);
  auto a = rufe(t.app, "generate_morning_briefing");
  ASSERT_TRUE(a.ok) << a.wert;
  EXPECT_EQ(a.wert["summary"], "");
  auto& d = a.wert["raw_data"];
  EXPECT_EQ(d["quotes"]["status"], "error");
  for (const char* s : {"earnings", "news", "macro_data", "futures"}) EXPECT_EQ(d[s]["status"], "not_configured") << s;
  auto liste = rufe(t.app, "get_briefings").wert;
  ASSERT_EQ(liste.size(), 1u);
  EXPECT_EQ(liste[0], a.wert);
  EXPECT_EQ(test::wert(t.ohne_sperre(), "SELECT message FROM activity_log ORDER BY id DESC LIMIT 1"),
            R"(t:{"k":"briefing_created","p":{}})");
}

}  // namespace

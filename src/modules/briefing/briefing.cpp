#include "modules/briefing/briefing.hpp"

#include <array>
#include <charconv>
#include <tuple>

#include <fmt/format.h>
#include <asio/experimental/awaitable_operators.hpp>

#include "db/db.hpp"
#include "kern/app.hpp"
#include "modules/assistent/claude.hpp"
#include "modules/briefing/maerkte.hpp"

namespace briefing {

std::string kurz(double wert) {
  std::array<char, 400> puffer{};
  auto [ende, ec] = std::to_chars(puffer.data(), puffer.data() + puffer.size(), wert + 0.0, std::chars_format::fixed);
  if (ec != std::errc()) return fmt::format("{}", wert);
  return std::string(puffer.data(), ende);
}

std::string as_text(const BriefingData& d) {
  std::vector<std::string> zeilen;
  if (!d.quotes.items.empty()) {
    zeilen.emplace_back("Kurse:");
    for (const auto& q : d.quotes.items) {
      std::string z = "- " + q.label + ": " + kurz(q.price);
      if (q.change_pct) z += fmt::format(" ({:+.2f} %)", *q.change_pct + 0.0);
      zeilen.push_back(std::move(z));
    }
  }
  if (!d.macro_data.items.empty()) {
    zeilen.emplace_back("\nMakro:");
    for (const auto& m : d.macro_data.items)
      zeilen.push_back("- " + m.label + ": " + m.value + " (Stand " + m.date + ")");
  }
  if (!d.earnings.items.empty()) {
    zeilen.emplace_back("\nZahlen heute:");
    for (const auto& e : d.earnings.items) {
      std::string z = "- " + e.symbol;
      if (e.time) z += " (" + *e.time + ")";
      if (e.eps_estimate) z += ", EPS-Schätzung " + kurz(*e.eps_estimate);
      zeilen.push_back(std::move(z));
    }
  }
  if (!d.news.items.empty()) {
    zeilen.emplace_back("\nSchlagzeilen:");
    for (const auto& n : d.news.items) zeilen.push_back("- " + n.title + (n.site ? " (" + *n.site + ")" : ""));
  }
  if (zeilen.empty()) return "Es liegen keine Daten vor.";
  return fmt::format("{}", fmt::join(zeilen, "\n"));
}

std::string sprachname(std::string_view sprache) {
  static constexpr std::pair<std::string_view, std::string_view> kNamen[] = {
      {"en", "Englisch"},      {"es", "Spanisch"}, {"fr", "Französisch"}, {"it", "Italienisch"},
      {"pt", "Portugiesisch"}, {"ru", "Russisch"}, {"tr", "Türkisch"},    {"zh", "Chinesisch (vereinfacht)"}};
  if (sprache.size() >= 2)
    for (auto [k, n] : kNamen)
      if (sprache.substr(0, 2) == k) return std::string(n);
  return "Deutsch";
}

std::string system_prompt(std::string_view sprache, std::string_view maerkte) {
  return "Du bist ein Trading-Assistent. Fasse die folgenden Marktdaten in 5 bis 8 klaren Sätzen zusammen. Fokus: Was "
         "ist heute wichtig? Was sollte ein Trader beachten? Nur Fakten und Einordnung, keine Kauf- oder "
         "Verkaufsempfehlung. Schreibe keinen Hinweis- oder Haftungssatz (etwa „keine Anlageberatung“) — das regeln "
         "die Rechtstexte der App. Nenne Märkte mit ihrem Namen (S&P 500, Nasdaq 100, Dow Jones), nicht mit Kürzeln "
         "wie SPY, QQQ oder ^DJI. Der Nutzer handelt folgende Märkte: " +
         std::string(maerkte) + ". Gehe nur auf diese Märkte ein und lass nicht relevante Märkte weg. Antworte auf " +
         sprachname(sprache) + " und ohne Überschriften oder Aufzählungszeichen.";
}

namespace {

std::chrono::sys_seconds ab_1970(std::chrono::system_clock::time_point t) {
  auto s = std::chrono::floor<std::chrono::seconds>(t);
  return s < std::chrono::sys_seconds{} ? std::chrono::sys_seconds{} : s;
}

}  // namespace

std::string today_iso(std::chrono::system_clock::time_point jetzt) {
  std::chrono::year_month_day tag{std::chrono::floor<std::chrono::days>(ab_1970(jetzt))};
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(tag.year()), static_cast<unsigned>(tag.month()),
                     static_cast<unsigned>(tag.day()));
}

std::string now_iso(std::chrono::system_clock::time_point jetzt) {
  auto s = ab_1970(jetzt);
  auto tag = std::chrono::floor<std::chrono::days>(s);
  std::chrono::hh_mm_ss zeit{s - tag};
  return fmt::format("{} {:02}:{:02}", today_iso(jetzt), zeit.hours().count(), zeit.minutes().count());
}

namespace {

struct Vorbereitung {
  MarketConfig markets;
  std::vector<std::string> symbole;
  std::optional<std::string> fmp, fred, databento;
  std::vector<std::string> muenzen;
};

struct Abschnitte {
  Section<Quote> quotes;
  Section<EarningsItem> earnings;
  Section<NewsItem> news;
  Section<MacroItem> macro;
  Section<MacroItem> futures;
};

// Every request of the five HTTP sources at once; the slowest one, not their
// sum, sets how long the briefing waits (blocking).
Abschnitte alle_abrufen(const Vorbereitung& v, const std::string& heute) {
  auto q = fetch_quotes(v.symbole);
  auto e = fetch_earnings(v.fmp, heute);
  auto n = fetch_news(v.fmp);
  auto m = fetch_macro(v.fred);
  auto f = fetch_futures(v.databento);
  std::vector<tls_pin::Anfrage> alle;
  for (const auto* liste : {&q.anfragen, &e.anfragen, &n.anfragen, &m.anfragen, &f.anfragen})
    alle.insert(alle.end(), liste->begin(), liste->end());
  std::vector<Ergebnis> r;
  if (auto c = client())
    r = c->alle_senden(alle);
  else
    r.assign(alle.size(), std::unexpected(c.error()));
  std::size_t ab = 0;
  auto teil = [&](std::size_t n) {
    std::vector<Ergebnis> stueck(std::make_move_iterator(r.begin() + static_cast<std::ptrdiff_t>(ab)),
                                 std::make_move_iterator(r.begin() + static_cast<std::ptrdiff_t>(ab + n)));
    ab += n;
    return stueck;
  };
  Abschnitte a;
  a.quotes = q.lesen(teil(q.anfragen.size()));
  a.earnings = e.lesen(teil(e.anfragen.size()));
  a.news = n.lesen(teil(n.anfragen.size()));
  a.macro = m.lesen(teil(m.anfragen.size()));
  a.futures = f.lesen(teil(f.anfragen.size()));
  return a;
}

std::expected<BriefingResult, std::string> speichern(AppState& zustand, BriefingData daten, std::string summary) {
  std::string roh = als_json(daten);
  std::string zeit = now_iso();
  auto db = zustand.db.sperren();
  if (!db) return std::unexpected(db.error());
  auto st = (*db)->bereite("INSERT INTO briefings (created_at, raw_data, summary) VALUES (?1, ?2, ?3)");
  if (!st) return std::unexpected(st.error());
  st->binde(1, zeit).binde(2, roh).binde(3, summary);
  if (auto r = st->ausfuehren(); !r) return std::unexpected(r.error());
  std::int64_t id = (*db)->letzte_id();
  db::log_aktivitaet(**db, "briefing", "briefing_created", ojson::object());
  return BriefingResult{id, std::move(summary), std::move(daten), std::move(zeit)};
}

}  // namespace

asio::awaitable<std::expected<BriefingResult, std::string>> generate_morning_briefing(
    App& app, std::optional<std::string> language) {
  using namespace asio::experimental::awaitable_operators;
  const std::string sprache = language.value_or("de");
  const std::string heute = today_iso();

  auto vorbereiten = [&app] {
    Vorbereitung v;
    v.markets = load_markets(app);
    v.symbole = v.markets.active_symbols();
    if (v.symbole.empty()) return v;
    v.fmp = load_key("fmp");
    v.fred = load_key("fred");
    v.databento = load_key("databento");
    v.muenzen = bot_muenzen(app.zustand());
    return v;
  };
  Vorbereitung v = co_await auf_blockierend(app, std::move(vorbereiten));
  if (v.symbole.empty()) co_return std::unexpected(std::string("no_markets_selected"));

  auto abrufen = [&v, heute] { return alle_abrufen(v, heute); };
  auto [a, bot_quotes] = co_await (auf_blockierend(app, std::move(abrufen)) && fetch_bot_quotes(v.muenzen));

  if (!bot_quotes.empty()) {
    if (a.quotes.status == "ok")
      a.quotes.items.insert(a.quotes.items.end(), bot_quotes.begin(), bot_quotes.end());
    else
      a.quotes = Section<Quote>::ok(std::move(bot_quotes));
  }
  BriefingData daten{std::move(a.quotes), std::move(a.earnings), std::move(a.news), std::move(a.macro),
                     std::move(a.futures)};

  auto zugang_lesen = [&app] { return api::claude::load_auth(app); };
  auto zugang = co_await auf_blockierend(app, std::move(zugang_lesen));
  if (!zugang) co_return std::unexpected(zugang.error());

  std::string summary;
  if (*zugang) {
    std::string maerkte = v.markets.describe();
    if (!v.muenzen.empty()) maerkte += fmt::format("  · Seine Bots auf Hyperliquid: {}", fmt::join(v.muenzen, ", "));
    std::vector<api::claude::ChatTurn> nachricht;
    nachricht.push_back({"user", as_text(daten)});
    std::vector<api::claude::Bild> keine_bilder;
    std::string anweisung = system_prompt(sprache, maerkte);
    auto antwort = co_await api::claude::send_prompt(**zugang, app, std::move(anweisung), std::move(nachricht),
                                                     std::move(keine_bilder));
    summary = antwort ? *antwort : "[" + antwort.error() + "]";
  }

  auto ablegen = [&app, daten = std::move(daten), summary = std::move(summary)]() mutable {
    return speichern(app.zustand(), std::move(daten), std::move(summary));
  };
  co_return co_await auf_blockierend(app, std::move(ablegen));
}

std::expected<std::vector<BriefingResult>, std::string> get_briefings(AppState& zustand) {
  auto db = zustand.db.sperren();
  if (!db) return std::unexpected(db.error());
  auto st = (*db)->bereite("SELECT id, created_at, raw_data, summary FROM briefings ORDER BY id DESC LIMIT ?1");
  if (!st) return std::unexpected(st.error());
  st->binde(1, std::int64_t{5});
  std::vector<BriefingResult> liste;
  while (true) {
    auto zeile = st->schritt();
    if (!zeile) return std::unexpected(zeile.error());
    if (!*zeile) break;
    using Art = db::Anweisung::Art;
    if (st->art(0) != Art::ganz || st->art(1) != Art::text || st->art(2) != Art::text ||
        (st->art(3) != Art::text && st->art(3) != Art::null))
      return std::unexpected(std::string("Eine Zeile der Briefings hat einen Wert der falschen Art."));
    auto daten = lies_daten(st->text(2));
    liste.push_back({st->ganzzahl(0), st->text(3), daten ? std::move(*daten) : rueckfall(), st->text(1)});
  }
  return liste;
}

}  // namespace briefing

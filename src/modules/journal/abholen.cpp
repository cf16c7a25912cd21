/*
 * Fetches the trades and funding payments of all accounts that have a bot and stores them in the
 * journal. bot_handel_abholen walks through the accounts one after another: Hyperliquid accounts
 * are read page by page from the exchange itself, accounts on other exchanges through their bot
 * with a single request. Both ways ask the journal for the newest stored time first and continue
 * from there, so an interrupted fetch is picked up by the next one. Counts, errors and the hint
 * that more is waiting gather in one Abholung per account, and an error in one account does not
 * stop the others.
 */
#include "modules/journal/abholen.hpp"

#include <fmt/format.h>

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <chrono>
#include <functional>

#include "db/db.hpp"
#include "modules/bots/vps_client.hpp"
#include "modules/journal/bot_handel.hpp"
#include "modules/journal/hyperliquid.hpp"
#include "modules/journal/lesezugang.hpp"
#include "modules/konten/credential_store.hpp"
#include "platform/ascii.hpp"
#include "platform/http_status.hpp"
#include "platform/leerraum.hpp"
#include "platform/logbuch.hpp"
#include "platform/testnaht.hpp"
#include "platform/tls_pin.hpp"
#include "platform/uhr.hpp"

namespace bot_handel {

namespace {

using ojson = nlohmann::ordered_json;
using Fehler = std::unexpected<std::string>;

// The page sizes decide when paging ends: weiter_ab takes a page with fewer entries than this as
// the last one. A value above what the exchange delivers per page would end every fetch after the
// first page.
constexpr std::size_t kSeiteFuellungen = 2000;
constexpr std::size_t kSeiteFinanzierung = 500;
// Bounds one fetch to 40 pages of each kind, that is up to 80,000 fills and 20,000 funding
// payments at full pages.
constexpr int kAnfragenJeArt = 40;
// Counts the repeats, not the requests: one first attempt and six more, with up to 6 × 10 = 60
// seconds of waiting in between.
constexpr int kWiederholungen = 6;
constexpr std::chrono::seconds kBremse{10};

auto log() { return logbuch::modul("zelkor_core::bot_handel"); }

// One Info request; the exchange's rate limit (HTTP 429) is waited out.
asio::awaitable<std::expected<ojson, std::string>> frage(ojson body) {
  for (int versuch = 0;; ++versuch) {
    // Each attempt gives its copy away by move, so the original has to survive for the next one.
    ojson kopie = body;
    auto r = co_await hyperliquid::ask_info_geordnet(std::move(kopie));
    if (r) co_return std::move(*r);
    // Only the rate limit is worth waiting for. Any other error goes back at once, as does the
    // rate limit after the last repeat.
    if (r.error().art != fehler::Art::gebremst || versuch >= kWiederholungen) co_return std::unexpected(r.error().text);
    log()->info("Hyperliquid bremst (429) — Versuch {} in {} s", versuch + 1, kBremse.count());
    asio::steady_timer uhr(co_await asio::this_coro::executor, testnaht::gerafft(kBremse));
    co_await uhr.async_wait(asio::use_awaitable);
  }
}

using Zeit = std::expected<std::optional<std::int64_t>, std::string>;

// Runs one of the time queries, letzte_zeit or erste_zeit, on the journal. The result has three
// states: an error, no stored row, or a time in milliseconds.
Zeit zeit_von(App& app, Zeit (*wie)(db::Verbindung&, Tabelle, std::string_view, std::string_view), Tabelle t,
              const std::string& konto, const std::string& adresse) {
  return mit_journal(app, [&](db::Verbindung& v) { return wie(v, t, konto, adresse); });
}

// Pages of one kind from the exchange into the journal: `koerper` builds a
// page's request from its start, `ablegen` stores the page.
using Koerper = std::function<ojson(std::int64_t)>;
using Ablegen = std::function<std::optional<std::string>(const ojson&)>;

// `mehr` is set when the request limit ends the paging before a last page.
asio::awaitable<std::optional<std::string>> seiten(Koerper koerper, std::int64_t start, std::size_t groesse,
                                                   Ablegen ablegen, bool& mehr) {
  for (int i = 0; i < kAnfragenJeArt; ++i) {
    auto antwort = co_await frage(koerper(start));
    if (!antwort) co_return antwort.error();
    // An answer that is not an array becomes an empty page. Nothing is stored from it, and
    // weiter_ab ends the paging.
    ojson seite = antwort->is_array() ? std::move(*antwort) : ojson::array();
    // Each page is stored before the next is requested. If a later page fails, the earlier ones
    // remain and the next fetch starts behind them.
    if (auto fehler = ablegen(seite)) co_return fehler;
    auto weiter = weiter_ab(seite, start, groesse);
    if (!weiter) co_return std::nullopt;
    start = *weiter;
  }
  // Only ever set, not cleared: fills and funding share the flag, and the second run must not wipe
  // out what the first one reported.
  mehr = true;
  co_return std::nullopt;
}

// Fills come before funding, because on a first fetch the oldest stored fill determines where
// funding starts. The lambdas refer to locals of this coroutine, which stay alive since it awaits
// both runs of `seiten`.
asio::awaitable<std::optional<std::string>> direkt(App& app, Abholung& a, const std::string& adresse) {
  const std::string kurz = hyperliquid::shorten(adresse);
  // Taken once, so that all pages cover the same period and new fills do not keep extending the
  // paging.
  const std::int64_t ende = uhr::jetzt_ms();
  Uebertrag uebertrag(app);

  auto neueste = zeit_von(app, &letzte_zeit, Tabelle::handel, a.konto, kurz);
  if (!neueste) co_return neueste.error();
  // Named before the co_await: g++ 12 destroys lambdas made inside one twice.
  Koerper fuellungen = [&](std::int64_t start) {
    return ojson{{"type", "userFillsByTime"},
                 {"user", adresse},
                 {"startTime", start},
                 {"endTime", ende},
                 {"aggregateByTime", false}};
  };
  Ablegen fuellungen_ablegen = [&](const ojson& seite) -> std::optional<std::string> {
    // The JSON is read first; only the inserts hold the journal's connection.
    const auto gelesen = ausfuehrungen_lesen(seite);
    auto r = mit_journal(app, [&](db::Verbindung& v) { return ausfuehrungen_ablegen(v, a.konto, kurz, gelesen); });
    uebertrag.nach_seite();
    if (!r) return r.error();
    a.neue_trades += r->neu;
    a.unlesbar += r->unlesbar;
    return std::nullopt;
  };
  auto fehler = co_await seiten(std::move(fuellungen), neueste->value_or(0), kSeiteFuellungen,
                                std::move(fuellungen_ablegen), a.mehr);
  if (fehler) co_return fehler;

  auto start = zeit_von(app, &letzte_zeit, Tabelle::finanzierung, a.konto, kurz);
  if (!start) co_return start.error();
  // No funding stored yet: start at the first stored trade. If the oldest fill is at 5000, funding
  // is asked for from 5000 on.
  if (!*start) {
    start = zeit_von(app, &erste_zeit, Tabelle::handel, a.konto, kurz);
    if (!start) co_return start.error();
  }
  if (!*start) co_return std::nullopt;  // nothing stored: no funding to look for
  Koerper zahlungen = [&](std::int64_t von) {
    return ojson{{"type", "userFunding"}, {"user", adresse}, {"startTime", von}, {"endTime", ende}};
  };
  Ablegen zahlungen_ablegen = [&](const ojson& seite) -> std::optional<std::string> {
    auto r = mit_journal(app, [&](db::Verbindung& v) { return finanzierungen_ablegen(v, a.konto, kurz, seite); });
    uebertrag.nach_seite();
    if (!r) return r.error();
    a.neue_finanzierungen += *r;
    return std::nullopt;
  };
  co_return co_await seiten(std::move(zahlungen), **start, kSeiteFinanzierung, std::move(zahlungen_ablegen), a.mehr);
}

// The first of the two keys that is present decides. If "fehler" is there but is not a string,
// "status" is not tried and the text for the HTTP status is used; the same goes for a body that is
// not an object.
std::string bot_meldung(long status, const ojson& body) {
  for (const char* glied : {"fehler", "status"}) {
    if (!body.is_object() || !body.contains(glied)) continue;
    const auto& w = body[glied];
    if (w.is_string()) return w.get<std::string>();
    break;
  }
  return http_status::text(status);
}

// Here the journal rows are kept under the name of the exchange, where `direkt` uses the shortened
// address.
asio::awaitable<std::optional<std::string>> ueber_bot(App& app, Abholung& a, const std::string& boerse) {
  auto basis = mit_db(app, [&](db::Verbindung& v) { return bot_adresse(v, a.konto); });
  if (!basis) co_return basis.error();
  if (!*basis) co_return std::string("Auf diesem Konto ist kein Bot eingerichtet.");

  auto neueste = zeit_von(app, &letzte_zeit, Tabelle::handel, a.konto, boerse);
  if (!neueste) co_return neueste.error();
  // The first fetch starts a year back instead of at 1970; later ones at the
  // newest stored fill (its millisecond again: duplicates fall away).
  const std::int64_t ab = neueste->value_or(std::max<std::int64_t>(0, uhr::jetzt_ms() - kErsterAbrufZurueckMs));
  auto ab_finanzierung = zeit_von(app, &letzte_zeit, Tabelle::finanzierung, a.konto, boerse);
  if (!ab_finanzierung) co_return ab_finanzierung.error();
  if (!*ab_finanzierung) {
    ab_finanzierung = zeit_von(app, &erste_zeit, Tabelle::handel, a.konto, boerse);
    if (!ab_finanzierung) co_return ab_finanzierung.error();
  }

  // Funding starts at its newest stored entry, else at the first stored trade, else at the same
  // point as the fills. The bot gets both starting times in one request.
  const std::string adresse = fmt::format("{}?ab={}&ab_finanzierung={}", vps_client::endpoint(**basis, "handel"), ab,
                                          ab_finanzierung->value_or(ab));
  auto frist = app.umgebung().gerafft_frist(std::chrono::seconds(120));
  // The work holds its own copies of address and time limit and leaves `a` and the journal alone.
  // Storing takes place after the co_await.
  auto arbeit = [adresse, frist]() -> std::expected<tls_pin::Antwort, std::string> {
    auto client = tls_pin::client(adresse, frist);
    if (!client) return Fehler(client.error());
    tls_pin::Anfrage anfrage{"GET", adresse, {}, std::nullopt};
    vps_client::mit_status_passwort(anfrage);
    auto r = client->anfragen(anfrage);
    if (!r) return Fehler(fmt::format("Bot nicht erreichbar ({}): {}", adresse, r.error()));
    return r;
  };
  auto antwort = co_await auf_blockierend(app, std::move(arbeit));
  if (!antwort) co_return antwort.error();

  // Parsing without exceptions yields a discarded value for invalid JSON. Turned into null, it
  // fails the object checks below and ends in the message for the HTTP status.
  ojson body = ojson::parse(antwort->koerper, nullptr, false);
  if (body.is_discarded()) body = nullptr;
  // A 2xx status is not enough; the body must also say "ok". A bot that answers 200 with another
  // status text is reported as an error with that text.
  const bool ok = antwort->status >= 200 && antwort->status <= 299 && body.is_object() && body.contains("status") &&
                  body["status"] == "ok";
  if (!ok) co_return "Bot meldet beim Abholen des Handels: " + bot_meldung(antwort->status, body);

  // Stands in for a missing or malformed list, which then counts as "nothing new". It needs a
  // name, because `fills` and `funding` are references and may point to it until the end.
  const ojson leer = ojson::array();
  const ojson& fills = body.contains("fills") && body["fills"].is_array() ? body["fills"] : leer;
  const ojson& funding = body.contains("funding") && body["funding"].is_array() ? body["funding"] : leer;
  const auto gelesen = ausfuehrungen_lesen(fills);
  auto r = mit_journal(app, [&](db::Verbindung& v) { return ausfuehrungen_ablegen(v, a.konto, boerse, gelesen); });
  if (!r) co_return r.error();
  a.neue_trades += r->neu;
  a.unlesbar += r->unlesbar;
  auto f = mit_journal(app, [&](db::Verbindung& v) { return finanzierungen_ablegen(v, a.konto, boerse, funding); });
  // Called before the funding result is checked: the fills are already in the journal even if
  // storing the funding failed.
  Lesezugang::nebenbei_uebertragen(app);
  if (!f) co_return f.error();
  a.neue_finanzierungen += *f;
  co_return std::nullopt;
}

}  // namespace

// nlohmann::json finds this function by the type of its argument. An account without an error gets
// "fehler": null, so the key is present in each entry.
void to_json(ojson& j, const Abholung& a) {
  j = ojson{{"konto", a.konto},
            {"name", a.name},
            {"neue_trades", a.neue_trades},
            {"neue_finanzierungen", a.neue_finanzierungen},
            {"unlesbar", a.unlesbar},
            {"fehler", a.fehler ? ojson(*a.fehler) : ojson(nullptr)},
            {"mehr", a.mehr}};
}

// Chooses the way for an account: a value leads through the bot, nullopt directly to Hyperliquid.
// A missing, unreadable or blank entry counts as Hyperliquid.
std::optional<std::string> andere_boerse(const std::string& konto) {
  auto w = credential_store::get_credential(credential_store::account_key("bx_boerse", konto));
  if (!w || !*w) return std::nullopt;
  auto id = ascii::klein(leerraum::trimmen(**w));
  if (id.empty() || id == "hyperliquid") return std::nullopt;
  return id;
}

std::expected<std::string, std::string> adresse_des_kontos(const std::string& konto) {
  auto w = credential_store::get_credential(credential_store::account_key("hl_account_address", konto));
  if (!w || !*w || leerraum::ist_leer(**w)) return Fehler("Keine Account Address hinterlegt (Setup → „API-Zugänge“).");
  auto n = credential_store::normalisiere_adresse(**w);
  if (!n) return Fehler("Account Address: " + n.error());
  // Lower case, so that the same address entered in different spellings leads to the same key in
  // the journal.
  return ascii::klein(*n);
}

// Returns the start of the next page, or nullopt when the page was the last. The largest time is
// searched for, so the order within the page does not matter, and entries without a readable time
// are passed over.
std::optional<std::int64_t> weiter_ab(const ojson& seite, std::int64_t vorher, std::size_t groesse) {
  if (!seite.is_array() || seite.size() < groesse) return std::nullopt;
  std::optional<std::int64_t> groesste;
  for (const auto& e : seite) {
    if (!e.is_object() || !e.contains("time")) continue;
    if (auto t = ganzzahl(e["time"]); t && (!groesste || *t > *groesste)) groesste = t;
  }
  if (!groesste) return std::nullopt;
  // With `vorher` 1000 and a largest time of 1500 the next page starts at 1500, not 1501, so that
  // further entries of that millisecond are not lost. If a full page lies entirely at 1000, it
  // moves on to 1001; otherwise the same page would come back until the request limit.
  return *groesste > vorher ? *groesste : vorher + 1;
}

asio::awaitable<std::expected<std::vector<Abholung>, std::string>> bot_handel_abholen(App& app) {
  auto konten = mit_db(app, [](db::Verbindung& v) { return bot_konten(v); });
  if (!konten) co_return Fehler(konten.error());

  std::vector<Abholung> ergebnis;
  for (auto& [konto, name] : *konten) {
    // Test network accounts are skipped entirely and have no entry in the result.
    if (hyperliquid::konto_im_testnetz(app, konto)) continue;
    Abholung a{konto, name};
    auto boerse_lesen = [k = konto] { return andere_boerse(k); };
    auto boerse = co_await auf_blockierend(app, std::move(boerse_lesen));
    if (boerse) {
      if (auto fehler = co_await ueber_bot(app, a, *boerse)) {
        log()->warn("Handel von „{}“ ({}) nicht vollständig abgeholt: {}", konto, *boerse, *fehler);
        a.fehler = std::move(fehler);
      }
    } else {
      auto adresse_lesen = [k = konto] { return adresse_des_kontos(k); };
      auto adresse = co_await auf_blockierend(app, std::move(adresse_lesen));
      if (!adresse) {
        a.fehler = adresse.error();
      } else if (auto fehler = co_await direkt(app, a, *adresse)) {
        log()->warn("Handel von „{}“ nicht vollständig abgeholt: {}", konto, *fehler);
        a.fehler = std::move(fehler);
      }
    }
    // Added after a failure as well, with the counts reached up to then, so the caller sees both
    // the error and what was stored.
    ergebnis.push_back(std::move(a));
  }

  std::uint64_t trades = 0, finanzierungen = 0;
  for (const auto& a : ergebnis) {
    trades += a.neue_trades;
    finanzierungen += a.neue_finanzierungen;
  }
  // One entry for all accounts together, and none when nothing new came in, which keeps repeated
  // fetches from filling the activity log.
  if (trades + finanzierungen > 0)
    if (auto db = app.zustand().db.sperren())
      db::log_aktivitaet(**db, "bot", "history_fetched", ojson{{"trades", trades}, {"funding", finanzierungen}});
  co_return ergebnis;
}

}  // namespace bot_handel

// Keeping bots on the server: update, removal, renewed account keys and new
// strategy values.
#include <cctype>

#include <fmt/format.h>

#include "config/merker.hpp"
#include "db/db.hpp"
#include "kern/app.hpp"
#include "modules/bots/bot_monitor.hpp"
#include "modules/einrichtung/bot_einrichtung.hpp"
#include "modules/konten/credential_store.hpp"
#include "modules/programme/skripte.hpp"
#include "modules/server/server_zugang.hpp"
#include "platform/ascii.hpp"
#include "platform/leerraum.hpp"
#include "platform/logbuch.hpp"

namespace bot_einrichtung {
namespace {

using leerraum::trimmen;
using leerraum::trimmen_ascii;

auto log() { return logbuch::modul("zelkor_core::bot_einrichtung"); }

// A copy of the two columns, so a caller can go on using them after the database handle taken in
// bot_zeile is gone, in particular across a co_await.
struct BotZeile {
  std::string name;
  std::string base_url;
};

// name and base_url of the bot, or "Bot nicht gefunden".
std::expected<BotZeile, std::string> bot_zeile(AppState& zustand, std::int64_t id) {
  // The handle lives only until this function returns. The coroutines below call it first and
  // therefore hold no database handle while they wait for the server.
  auto db = zustand.db.sperren();
  if (!db) return std::unexpected(db.error());
  auto st = (*db)->bereite("SELECT name, base_url FROM bot_instances WHERE id = ?1");
  // A statement that cannot be prepared, a step that fails and an id without a row all end in the
  // same text. Only a database that cannot be obtained reports its own error.
  if (!st) return std::unexpected(std::string("Bot nicht gefunden"));
  st->binde(1, id);
  auto z = st->schritt();
  if (!z || !*z) return std::unexpected(std::string("Bot nicht gefunden"));
  return BotZeile{st->text(0), st->text(1)};
}

// Writes to the activity log under the area "bot". When the database cannot be obtained the entry
// is dropped silently, so logging never changes the result of the operation that is being logged.
void eintragen(AppState& zustand, std::string_view code, const nlohmann::ordered_json& p) {
  if (auto db = zustand.db.sperren()) db::log_aktivitaet(**db, "bot", code, p);
}

// Failed operations share one payload shape, name plus error, and differ only in the code. Keep
// the two keys the same for every failure code passed in here.
void fehler_eintragen(AppState& zustand, std::string_view code, const std::string& name, const std::string& fehler) {
  nlohmann::ordered_json p;
  p["name"] = name;
  p["error"] = fehler;
  eintragen(zustand, code, p);
}

// Reads one stored credential of an account. A failed read, a missing entry and a blank value all
// come back as an empty string, so callers need to test for emptiness only and cannot tell the
// three apart.
std::string wert(const std::string& base, const std::string& id) {
  auto w = credential_store::get_credential(credential_store::account_key(base, id));
  return w && *w ? std::string(trimmen(**w)) : std::string();
}

}  // namespace

std::optional<std::string> kennung_auf_server(std::string_view basis, std::string_view host) {
  std::string_view s = trimmen(basis);
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  auto schema = s.find("://");
  if (schema == std::string_view::npos) return std::nullopt;
  std::string_view rest = s.substr(schema + 3);
  if (auto zweites = rest.find("://"); zweites != std::string_view::npos) rest = rest.substr(0, zweites);
  // The first slash separates host and path. Everything after it counts as the path, further
  // slashes included, and has to pass the check at the end as a whole.
  auto schnitt = rest.find('/');
  if (schnitt == std::string_view::npos) return std::nullopt;
  std::string_view autoritaet = rest.substr(0, schnitt), pfad = rest.substr(schnitt + 1);
  std::string_view rechner = autoritaet;
  // The last colon starts a port only when nothing but digits follow it. A bracketed IPv6 literal
  // without a port has its closing bracket in that tail, so it is not cut in the middle; with a
  // port, the port goes first and the brackets after it.
  if (auto d = autoritaet.rfind(':');
      d != std::string_view::npos && autoritaet.substr(d + 1).find_first_not_of("0123456789") == std::string_view::npos)
    rechner = autoritaet.substr(0, d);
  // An IPv6 literal in brackets names the same server as the bare address.
  if (rechner.size() > 2 && rechner.front() == '[' && rechner.back() == ']')
    rechner = rechner.substr(1, rechner.size() - 2);
  // Comparing the lengths first avoids building two lower-case copies for hosts that cannot match
  // anyway.
  if (rechner.size() != host.size() || ascii::klein(rechner) != ascii::klein(host)) return std::nullopt;
  // Only a kennung the scripts may carry.
  if (!bot_vorlage::pruefe_bestehende_kennung(pfad)) return std::nullopt;
  return std::string(pfad);
}

// ---------------------------------------------------------------- update

asio::awaitable<std::expected<std::vector<std::string>, fehler::Fehler>> bot_aktualisieren(std::int64_t id, App& app,
                                                                                           AppState& zustand) {
  // Each of these lookups can end the update before anything is sent to the server. Such early
  // failures go back to the caller only; the activity log records an update from the moment the
  // script has been run.
  auto bot = bot_zeile(zustand, id);
  if (!bot) co_return std::unexpected(bot.error());
  auto host = server_zugang::server_host();
  if (!host) co_return std::unexpected(host.error());
  auto kennung = kennung_auf_server(bot->base_url, *host);
  if (!kennung)
    co_return std::unexpected(
        fmt::format("„{}“ liegt nicht auf dem Server dieser App — er lässt sich hier nicht aktualisieren.", bot->name));
  auto programme = programme::Programme::eingebaut();
  if (!programme) co_return std::unexpected(programme.error());
  auto skript = programme::aktualisierungs_skript(*kennung, *programme);
  if (!skript) co_return std::unexpected(skript.error());

  auto lauf = co_await server_zugang::ausfuehren(std::move(*skript), 180, app);
  // Keeps the kind of a failed run for the error returned at the end. When the script ran and
  // itself reported a problem, the kind stays `keine` and only the text tells what happened.
  const auto art = lauf ? fehler::Art::keine : lauf.error().art;
  // Empty means success. Exit code 0 alone is not enough for that: the script must also have
  // printed FERTIG. Code 0 with neither known marker falls through to the general message with the
  // code.
  std::optional<std::string> fehler;
  if (!lauf)
    fehler = nach_lauf(lauf.error());
  else if (lauf->code == 0 && programme::hat_zeile(lauf->stdout, "FERTIG"))
    fehler = std::nullopt;
  else if (lauf->code == 0 && programme::hat_zeile(lauf->stdout, "NICHT_VON_DER_APP"))
    fehler = fmt::format("„{}“ wurde nicht von dieser App eingerichtet — er bleibt, wie er ist.", bot->name);
  else if (lauf->code == 7)
    fehler = fmt::format("„{}“ startete mit der neuen Fassung nicht — die bisherige läuft wieder.", bot->name);
  else
    fehler = fmt::format("Aktualisieren gescheitert (Code {}).", lauf->code);

  // One outcome, one entry: either bot_update_failed with the text or bot_updated with the name
  // alone.
  if (fehler) {
    fehler_eintragen(zustand, "bot_update_failed", bot->name, *fehler);
  } else {
    nlohmann::ordered_json p;
    p["name"] = bot->name;
    eintragen(zustand, "bot_updated", p);
  }
  // Taken from the output whenever the script ran, so a failed update also refreshes the stored
  // value. Without a run there is no output to read, and the old value stays.
  if (lauf)
    if (auto w = programme::waechter_aus(lauf->stdout)) claude_stand::merke_app(app, "waechter_aktiv", *w);
  if (fehler) co_return std::unexpected(::fehler::Fehler(art, *fehler));
  // `lauf` holds a value here, because a missing one has set `fehler` and left on the line before.
  co_return warnungen_aus(lauf->stdout, bot->name);
}

// ---------------------------------------------------------------- removal

asio::awaitable<std::expected<bool, fehler::Fehler>> bot_entfernen(std::int64_t id, App& app, AppState& zustand) {
  // Removal works from the outside in: the server first, the row in the list last. If the server
  // part fails, the row stays and the user can try again with the same id.
  auto bot = bot_zeile(zustand, id);
  if (!bot) co_return std::unexpected(bot.error());

  // Becomes the return value: true only when the script confirmed the removal with FERTIG. A bot
  // that was merely dropped from the list yields false, which is still a success.
  bool vom_server = false;
  auto host = server_zugang::server_host();
  // A stored address that cannot be read may well be the bot's server, with
  // the bot still running there: such a bot is not removed at all. Only
  // without any address is the bot one of the list alone.
  if (!host && host.error().art != fehler::Art::keine_adresse) {
    auto text = fmt::format("{} Der Bot ist noch nicht entfernt.", host.error());
    fehler_eintragen(zustand, "bot_remove_failed", bot->name, text);
    co_return std::unexpected(text);
  }
  // Without a host the only case left is "no address stored". That and an address on some other
  // host both give nullopt, skip the server part and leave only the list entry to be removed.
  auto kennung = host ? kennung_auf_server(bot->base_url, *host) : std::nullopt;
  if (kennung) {
    auto skript = programme::entfernungs_skript(*kennung);
    // Stays `keine` when the script could not be built or ended with an error code of its own.
    // Only a run that failed as such replaces it.
    auto art = fehler::Art::keine;
    std::optional<std::string> fehler;
    if (!skript) {
      fehler = skript.error();
    } else {
      auto lauf = co_await server_zugang::ausfuehren(std::move(*skript), 120, app);
      // Of the outcomes told apart below, NICHT_VON_DER_APP is no error here, unlike in the
      // update: the bot stays on the server and only its row goes. Codes 10 and 11 stop the
      // removal because a position is open or its state cannot be read.
      if (!lauf) art = lauf.error().art;
      if (!lauf)
        fehler = fmt::format("{} Der Bot ist noch nicht entfernt.", nach_lauf(lauf.error()));
      else if (lauf->code == 0 && programme::hat_zeile(lauf->stdout, "FERTIG"))
        vom_server = true;
      else if (lauf->code == 0 && programme::hat_zeile(lauf->stdout, "NICHT_VON_DER_APP"))
        vom_server = false;
      else if (lauf->code == 10)
        fehler = fmt::format(
            "„{}“ hat noch eine offene Position. Bitte zuerst im Tab „Bots“ mit „⏹ Stop“ schließen, dann entfernen. "
            "Auf dem Server hat sich nichts geändert.",
            bot->name);
      else if (lauf->code == 11)
        fehler = fmt::format(
            "Von „{}“ ist nicht zu lesen, ob eine Position offen ist (status.json auf dem Server unlesbar). Die App "
            "entfernt ihn deshalb nicht. Bitte im Tab „Bots“ nachsehen und eine offene Position mit „⏹ Stop“ "
            "schließen. Auf dem Server hat sich nichts geändert.",
            bot->name);
      else
        fehler = fmt::format("Entfernen auf dem Server gescheitert (Code {}).", lauf->code);
    }
    // Returning here keeps remove_bot from running, so a bot that may still be trading on the
    // server does not vanish from the list.
    if (fehler) {
      fehler_eintragen(zustand, "bot_remove_failed", bot->name, *fehler);
      co_return std::unexpected(::fehler::Fehler(art, *fehler));
    }
  }
  // Reached after a confirmed removal, for a bot the app did not set up, and for a bot that is not
  // on this server.
  if (auto r = bot_monitor::remove_bot(zustand, id); !r) co_return std::unexpected(r.error());
  log()->info("Bot {} entfernt (vom Server: {})", bot->name, vom_server ? "true" : "false");
  co_return vom_server;
}

// ---------------------------------------------------------------- account keys

std::expected<KontoFelder, std::string> konto_felder(App& app, const std::string& id) {
  // Collects what a bot's configuration needs to trade with the account. The set of fields depends
  // on the exchange: Hyperliquid has a wallet key and addresses, the others a key, a secret and a
  // passphrase. An account without an exchange entry counts as Hyperliquid.
  KontoFelder k;
  k.boerse = ascii::klein(wert("bx_boerse", id));
  if (k.boerse.empty()) k.boerse = "hyperliquid";
  k.felder = nlohmann::ordered_json::object();
  if (k.boerse == "hyperliquid") {
    auto privat = wert("hl_private_key", id);
    if (privat.empty()) return std::unexpected(std::string("Für dieses Konto fehlt der Private Key des API-Wallets."));
    // The prefix is removed as often as it occurs, so "HL:HL:0xab" becomes "0xab". It must not
    // reach the bot as part of the address.
    std::string konto = wert("hl_account_address", id);
    while (konto.starts_with("HL:")) konto.erase(0, 3);
    auto bis = std::string(trimmen(gueltig_bis(app, id)));
    k.felder["private_key"] = privat;
    k.felder["master_address"] = wert("hl_master_address", id);
    k.felder["account_address"] = konto;
    // A blank expiry is sent as JSON null, not as an empty string, so the field is present in
    // either case.
    k.felder["api_gueltig_bis"] = bis.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(bis);
  } else {
    // Key and secret are required. The passphrase is not checked and goes out as an empty string
    // when none is stored.
    auto schl = wert("bx_api_key", id), geheim = wert("bx_api_secret", id);
    if (schl.empty() || geheim.empty())
      return std::unexpected(std::string("Für dieses Konto fehlen API-Schlüssel oder Secret."));
    k.felder["api_key"] = schl;
    k.felder["api_secret"] = geheim;
    k.felder["api_passphrase"] = wert("bx_api_passphrase", id);
  }
  return k;
}

// Sends the account's current key to all its bots on this server with one script, then sorts the
// bots by the line each has in the output. It succeeds only if no bot kept the old key, failed to
// answer or trades elsewhere; the returned names are the bots that confirmed the new key.
asio::awaitable<std::expected<std::vector<std::string>, fehler::Fehler>> konto_an_bots(std::string account_id, App& app,
                                                                                       AppState& zustand) {
  auto host = server_zugang::server_host();
  if (!host) co_return std::unexpected(host.error());
  // Filled in a block of its own, so that the database handle is released before the long wait for
  // the server.
  std::vector<std::pair<std::string, std::string>> bots;  // (name, kennung)
  {
    auto db = zustand.db.sperren();
    if (!db) co_return std::unexpected(db.error());
    auto st = (*db)->bereite("SELECT name, base_url FROM bot_instances WHERE account_id = ?1 ORDER BY sort_order, id");
    if (!st) co_return std::unexpected(st.error());
    st->binde(1, account_id);
    for (;;) {
      auto z = st->schritt();
      if (!z) co_return std::unexpected(z.error());
      if (!*z) break;
      // Bots of this account with an address elsewhere are left out without a message. If none
      // remains, the call ends with an error below instead of running an empty script.
      if (auto k = kennung_auf_server(st->text(1), *host)) bots.emplace_back(st->text(0), *k);
    }
  }
  if (bots.empty()) co_return std::unexpected(std::string("Mit diesem Konto handelt noch kein Bot auf deinem Server."));
  auto felder = konto_felder(app, account_id);
  if (!felder) co_return std::unexpected(felder.error());
  std::vector<std::string> kennungen;
  for (auto& [name, k] : bots) kennungen.push_back(k);
  auto skript = programme::konto_skript(kennungen, felder->boerse, felder->felder);
  if (!skript) co_return std::unexpected(skript.error());

  // Each restarted bot may take half a minute to answer again.
  auto lauf = co_await server_zugang::ausfuehren(std::move(*skript), 90 + 70 * bots.size(), app);
  if (!lauf)
    co_return std::unexpected(fehler::Fehler(
        lauf.error().art, fmt::format("{} Ob die Bots den neuen Schlüssel haben, ist unbekannt — bitte noch einmal "
                                      "übertragen.",
                                      nach_lauf(lauf.error()))));
  // Every bot asked is named: done, on another exchange, no longer on the
  // server (its configuration is gone: no key to keep, no failure), or still
  // on the old key (its line failed, is missing, or its restart failed).
  std::vector<std::string> namen, fremde, alte, stumm, weg;
  // The first matching line decides, and each bot lands in exactly one list. The final else is the
  // cautious choice: a bot the output does not mention counts as still on the old key.
  for (auto& [name, k] : bots) {
    if (programme::hat_zeile(lauf->stdout, "OK " + k))
      namen.push_back(name);
    else if (programme::hat_zeile(lauf->stdout, "ANDERE_BOERSE " + k))
      fremde.push_back(name);
    else if (programme::hat_zeile(lauf->stdout, "KEINE_ANTWORT " + k))
      stumm.push_back(name);
    else if (programme::hat_zeile(lauf->stdout, "FEHLT " + k))
      weg.push_back(name);
    else
      alte.push_back(name);
  }
  // Written before the failures are examined, because these bots have the new key even when the
  // call as a whole returns an error.
  if (!namen.empty()) {
    nlohmann::ordered_json p;
    p["bots"] = namen;
    eintragen(zustand, "key_sent_to_bots", p);
  }
  // Joins names with commas. An empty list becomes a dash, so that the messages below have no gap
  // in them.
  auto liste = [](const std::vector<std::string>& v) {
    std::string s;
    for (auto& n : v) s += (s.empty() ? "" : ", ") + n;
    return s.empty() ? std::string("—") : s;
  };
  std::string nicht_mehr_da;
  if (!weg.empty()) {
    nicht_mehr_da = fmt::format(". Nicht mehr auf dem Server: {}", liste(weg));
    log()->info("Nicht mehr auf dem Server, ohne neuen Schlüssel: {}", liste(weg));
  }
  // The script has to finish as a whole too. If every bot printed OK but FERTIG is missing or the
  // code is not 0, the result is still an error.
  const bool fertig = lauf->code == 0 && programme::hat_zeile(lauf->stdout, "FERTIG");
  // Bots that are gone from the server do not lead in here by themselves. If they are all there
  // is, the call succeeds with an empty list of names, and only the log mentions them.
  if (!alte.empty() || !stumm.empty() || !fertig) {
    auto text = fmt::format(
        "Übertragen gescheitert (Code {}). Mit dem bisherigen Schlüssel laufen weiter: {}. "
        "Übertragen an: {}",
        lauf->code, liste(alte), liste(namen));
    if (!stumm.empty())
      text += fmt::format(
          ". Neuer Schlüssel eingetragen, aber nach dem Neustart ohne Antwort: {} — bitte im Tab "
          "„Bots“ nachsehen",
          liste(stumm));
    text += nicht_mehr_da;
    if (!fremde.empty())
      text += fmt::format(". Nicht übertragen an {}: Diese Bots handeln an einer anderen Börse als das Konto ({}).",
                          liste(fremde), felder->boerse);
    co_return std::unexpected(text);
  }
  // Only bots on another exchange are left as a problem at this point. That is reported as an
  // error as well, although the bots named at the end have received the key.
  if (!fremde.empty()) {
    co_return std::unexpected(fmt::format(
        "Nicht übertragen an {}: Diese Bots handeln an einer anderen Börse als das Konto ({}). Übertragen an: {}{}",
        liste(fremde), felder->boerse, liste(namen), nicht_mehr_da));
  }
  co_return namen;
}

// ---------------------------------------------------------------- strategy

asio::awaitable<std::expected<void, fehler::Fehler>> bot_strategie_uebertragen(std::int64_t bot_id,
                                                                               std::vector<double> eingaben,
                                                                               std::string zeitrahmen, App& app,
                                                                               AppState& zustand) {
  // Built first, so that unusable input is refused before the database or the server is touched.
  auto strategie = programme::strategie_json(eingaben, zeitrahmen);
  if (!strategie) co_return std::unexpected(strategie.error());
  std::string basis, gespeichert;
  {
    auto db = zustand.db.sperren();
    if (!db) co_return std::unexpected(db.error());
    // COALESCE turns a timeframe that was never set into an empty string, which the comparison
    // further down treats as "not bound to any timeframe".
    auto st = (*db)->bereite("SELECT base_url, COALESCE(signal_timeframe, '') FROM bot_instances WHERE id = ?1");
    bool da = false;
    if (st) {
      st->binde(1, bot_id);
      auto z = st->schritt();
      // Stays false for a failed statement, a failed step and a missing row alike. All three end
      // in the message that there is no such bot.
      da = z && *z;
      if (da) {
        basis = st->text(0);
        gespeichert = st->text(1);
      }
    }
    if (!da) co_return std::unexpected(fmt::format("Den Bot mit der Nummer {} gibt es nicht.", bot_id));
  }
  // Both sides are trimmed, so "60 " and "60" are equal, but letter case counts. A bot without a
  // stored timeframe accepts any that passes the check below.
  const std::string alt(trimmen(gespeichert)), neu(trimmen(zeitrahmen));
  if (!alt.empty() && alt != neu)
    co_return std::unexpected(fmt::format(
        "Der Bot ist für den Zeitrahmen {} eingerichtet, die neuen Werte gelten für {}. Bitte für diesen Zeitrahmen "
        "einen neuen Bot einrichten.",
        alt, neu));
  // Only a timeframe the signal service can name reaches the server.
  bool zeitrahmen_gut = !neu.empty() && neu.size() <= 6;
  // Only ASCII letters and digits pass, at most six of them. "60" is accepted, "1 h" fails on the
  // space, and "1234567" fails on its length.
  for (char c : neu)
    zeitrahmen_gut = zeitrahmen_gut && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'));
  if (!zeitrahmen_gut)
    co_return std::unexpected(fmt::format("„{}“ ist kein Zeitrahmen, wie Zelkor·Signal ihn schickt (z. B. 60).", neu));

  auto host = server_zugang::server_host();
  if (!host) co_return std::unexpected(host.error());
  auto kennung = kennung_auf_server(basis, *host);
  if (!kennung) co_return std::unexpected(std::string("Dieser Bot liegt nicht auf dem eingerichteten Server."));
  auto skript = programme::uebertragungs_skript(*kennung, *strategie);
  if (!skript) co_return std::unexpected(skript.error());
  auto lauf = co_await server_zugang::ausfuehren(std::move(*skript), 60, app);
  if (!lauf) co_return std::unexpected(lauf.error());
  // The outcome is read from the markers alone, the exit code is not consulted. FEHLT comes first
  // because it has a more precise message than the general failure at the end.
  if (programme::hat_zeile(lauf->stdout, "FEHLT"))
    co_return std::unexpected(fmt::format("Auf dem Server gibt es den Bot {} nicht mehr.", *kennung));
  if (programme::hat_zeile(lauf->stdout, "FERTIG")) co_return std::expected<void, std::string>{};
  co_return std::unexpected(std::string("Die neuen Werte kamen nicht auf den Server."));
}

// ---------------------------------------------------------------- bots the list lacks

namespace {
// The listed bot whose address lies on this server under the kennung.
std::expected<std::optional<std::string>, std::string> gelistet(AppState& zustand, std::string_view kennung,
                                                                std::string_view host) {
  // Keeps two answers apart: an error means that the list could not be read, an empty optional
  // that no listed bot matches. Callers stop on the error, so that an unreadable list is not
  // mistaken for "not listed".
  auto bots = bot_monitor::get_bot_configs(zustand);
  if (!bots) return std::unexpected(bots.error());
  for (auto& b : *bots)
    if (kennung_auf_server(b.base_url, host) == kennung) return std::optional<std::string>(b.name);
  return std::optional<std::string>();
}

// The words after `marke` on the first output line that begins with it.
std::vector<std::string> worte_nach(std::string_view ausgabe, std::string_view marke) {
  for (auto zeile : leerraum::zeilen(ausgabe)) {
    std::vector<std::string> w;
    for (std::string_view rest = trimmen_ascii(zeile); !rest.empty();) {
      // Without a further space `ende` is npos, and substr takes the whole rest as the last word.
      // Trimming after each word swallows repeated spaces, so "SIGNAL  BTC 60" yields "BTC" and
      // "60" for the mark SIGNAL.
      auto ende = rest.find(' ');
      w.emplace_back(rest.substr(0, ende));
      rest = ende == std::string_view::npos ? std::string_view() : trimmen_ascii(rest.substr(ende + 1));
    }
    // The mark must equal the entire first word; "KONTOX" does not match "KONTO".
    if (!w.empty() && w[0] == marke) return {w.begin() + 1, w.end()};
  }
  // A missing line and a line with the mark alone look the same to the caller, which therefore
  // checks the number of words.
  return {};
}

// The account a bot on the server trades with, found as the setup bound it:
// the Hyperliquid account whose sub-account address the bot's configuration
// names (letter case aside), on the test network or not as the bot is. None
// when no account fits, or more than one.
std::optional<std::string> konto_des_bots(AppState& zustand, const std::vector<std::string>& konto) {
  // Expects exactly three words: exchange, address and test network flag. A "-" for the exchange
  // is let through like "hyperliquid"; any other exchange gives no account, since the search goes
  // by Hyperliquid address.
  if (konto.size() != 3 || (konto[0] != "hyperliquid" && konto[0] != "-")) return std::nullopt;
  auto adresse = credential_store::normalisiere_adresse(konto[1]);
  if (!adresse) return std::nullopt;
  std::vector<std::pair<std::string, bool>> konten;  // (id, testnet)
  {
    auto db = zustand.db.sperren();
    if (!db) return std::nullopt;
    auto st = (*db)->bereite("SELECT id FROM hl_accounts ORDER BY sort_order, created_at, id");
    if (!st) return std::nullopt;
    while (auto z = st->schritt()) {
      if (!*z) break;
      konten.emplace_back(st->text(0), false);
    }
    // The flags are filled in after the rows have been read, while the database handle is still
    // held. The credentials are looked up after this block, without it.
    for (auto& [id, testnet] : konten) testnet = credential_store::ist_testnetz(**db, id);
  }
  std::vector<std::pair<std::string, bool>> passend;
  for (auto& [id, testnet] : konten) {
    // A blank exchange means Hyperliquid here as in konto_felder. The two must agree, or an
    // account could be bound here and get the wrong fields later.
    auto boerse = ascii::klein(wert("bx_boerse", id));
    if (!boerse.empty() && boerse != "hyperliquid") continue;
    auto a = credential_store::normalisiere_adresse(wert("hl_account_address", id));
    if (a && ascii::klein(*a) == ascii::klein(*adresse)) passend.emplace_back(id, testnet);
  }
  // The same address entered twice, once as a test network account: the
  // bot's own flag tells them apart (a bot may also run on the test network
  // by its own choice, so the flag alone decides nothing).
  if (passend.size() > 1 && (konto[2] == "ja" || konto[2] == "nein"))
    std::erase_if(passend, [&](const auto& k) { return k.second != (konto[2] == "ja"); });
  // Better no account than a guessed one: a wrong binding would later send this bot the keys of
  // another account. Two matches with a flag other than "ja" or "nein" therefore end here too.
  if (passend.size() != 1) return std::nullopt;
  return passend.front().first;
}
}  // namespace

asio::awaitable<std::expected<std::int64_t, fehler::Fehler>> bot_uebernehmen(std::string kennung, std::string name,
                                                                             App& app, AppState& zustand) {
  // Lower case from here on, so that the comparison with the list, the script and the new address
  // all use the same spelling. A blank name falls back to this kennung.
  kennung = ascii::klein(trimmen(kennung));
  name = std::string(trimmen(name));
  if (name.empty()) name = kennung;
  if (auto ok = bot_vorlage::pruefe_bestehende_kennung(kennung); !ok) co_return std::unexpected(ok.error());
  auto host = server_zugang::server_host();
  if (!host) co_return std::unexpected(host.error());
  // Checked before the server is asked, which spares the script run for a bot that is already
  // listed.
  auto schon = gelistet(zustand, kennung, *host);
  if (!schon) co_return std::unexpected(schon.error());
  if (*schon) co_return std::unexpected(fmt::format("„{}“ steht schon als „{}“ in der Liste.", kennung, **schon));
  auto skript = programme::nachschau_skript(kennung);
  if (!skript) co_return std::unexpected(skript.error());
  auto blick = co_await server_zugang::ausfuehren(std::move(*skript), 90, app);
  if (!blick) co_return std::unexpected(blick.error());
  auto da = [&](std::string_view z) { return programme::hat_zeile(blick->stdout, z); };
  // GESCHAUT has to come first. Only when the look was completed does a missing marker below mean
  // that the thing itself is missing.
  if (!da("GESCHAUT"))
    co_return std::unexpected(fmt::format("Der Blick auf den Server scheiterte (Code {}).", blick->code));
  // All three parts must be there. A half set up bot is not taken into the list, where update and
  // key transfer would expect a complete one.
  if (!da("CONFIG") || !da("EINHEIT") || !da("ORT"))
    co_return std::unexpected(fmt::format(
        "Einen vollständig eingerichteten Bot „{}“ gibt es auf dem Server nicht; die App nimmt ihn nicht in die Liste.",
        kennung));
  if (!da("ANTWORTET"))
    co_return std::unexpected(fmt::format(
        "Der Bot „{}“ ist auf dem Server eingerichtet, läuft aber nicht oder antwortet nicht{}. Die App nimmt ihn "
        "nicht in die Liste; vom Server entfernen lässt er sich trotzdem.",
        kennung, da("EINGESCHALTET") ? "" : " (abgeschaltet)"));
  auto konto = konto_des_bots(zustand, worte_nach(blick->stdout, "KONTO"));
  auto signal = worte_nach(blick->stdout, "SIGNAL");
  // The address is put together from host and kennung in the form that kennung_auf_server takes
  // apart again, so later operations recognise the bot as being on this server.
  auto neu = co_await bot_monitor::add_bot(zustand, name, fmt::format("https://{}/{}", *host, kennung));
  if (!neu) co_return std::unexpected(neu.error());
  // Bound as the setup binds it: its account receives renewed keys, its
  // signal profile guards the strategy values.
  {
    auto db = zustand.db.sperren();
    if (!db) co_return std::unexpected(db.error());
    auto st = (*db)->bereite(
        "UPDATE bot_instances SET signal_symbol = ?2, signal_timeframe = ?3, account_id = ?4 WHERE id = ?1");
    if (!st) co_return std::unexpected(st.error());
    st->binde(1, neu->id);
    // Index 0 goes to ?2, the symbol, and index 1 to ?3, the timeframe. The words "BTC -" store
    // "BTC" and NULL; a line with any other number of words stores NULL twice. With a NULL
    // timeframe, bot_strategie_uebertragen has nothing to compare the new values with.
    for (int i = 0; i < 2; ++i) {
      if (signal.size() == 2 && signal[i] != "-")
        st->binde(2 + i, signal[i]);
      else
        st->binde_null(2 + i);
    }
    // Without an account the column is NULL, and the query in konto_an_bots, which selects by
    // account_id, does not find this bot.
    if (konto)
      st->binde(4, *konto);
    else
      st->binde_null(4);
    if (auto r = st->ausfuehren(); !r) co_return std::unexpected(r.error());
  }
  log()->info("Bot {} vom Server in die Liste übernommen (Konto: {})", kennung, konto.value_or("keines"));
  co_return neu->id;
}

asio::awaitable<std::expected<void, fehler::Fehler>> bot_vom_server_entfernen(std::string kennung, App& app,
                                                                              AppState& zustand) {
  // Removes a bot that has no row in the list. The same normalisation as in bot_uebernehmen makes
  // the check against the list reliable for input in mixed case.
  kennung = ascii::klein(trimmen(kennung));
  if (auto ok = bot_vorlage::pruefe_bestehende_kennung(kennung); !ok) co_return std::unexpected(ok.error());
  auto host = server_zugang::server_host();
  if (!host) co_return std::unexpected(host.error());
  auto schon = gelistet(zustand, kennung, *host);
  if (!schon) co_return std::unexpected(schon.error());
  // A listed bot goes through the list's own removal, which also drops its row.
  if (*schon)
    co_return std::unexpected(fmt::format("„{}“ steht als „{}“ in der Liste; bitte dort entfernen.", kennung, **schon));
  auto skript = programme::entfernungs_skript(kennung, true);
  if (!skript) co_return std::unexpected(skript.error());
  auto lauf = co_await server_zugang::ausfuehren(std::move(*skript), 120, app);
  // Empty means success. There is no branch of its own for NICHT_VON_DER_APP: an output without
  // FERTIG counts as failed here, whatever else it says.
  std::optional<fehler::Fehler> fehlschlag;
  if (!lauf)
    fehlschlag =
        fehler::Fehler(lauf.error().art, fmt::format("{} Der Bot ist noch nicht entfernt.", nach_lauf(lauf.error())));
  else if (lauf->code == 10)
    fehlschlag = fmt::format(
        "„{}“ hat noch eine offene Position und läuft weiter. Bitte zuerst in die Liste holen und die Position mit "
        "„⏹ Stop“ schließen, dann entfernen. Auf dem Server hat sich nichts geändert.",
        kennung);
  else if (lauf->code == 11)
    fehlschlag = fmt::format(
        "Von „{}“ ist nicht zu lesen, ob eine Position offen ist (status.json auf dem Server unlesbar). Die App "
        "entfernt ihn deshalb nicht. Auf dem Server hat sich nichts geändert.",
        kennung);
  else if (lauf->code != 0 || !programme::hat_zeile(lauf->stdout, "FERTIG"))
    fehlschlag = fmt::format("Entfernen auf dem Server gescheitert (Code {}).", lauf->code);
  // The activity log tells of this removal as of the list's own; the bot has
  // no name here but its kennung.
  if (fehlschlag) {
    // Must stay ahead of the return, which moves the error out of `fehlschlag`.
    fehler_eintragen(zustand, "bot_remove_failed", kennung, *fehlschlag);
    co_return std::unexpected(std::move(*fehlschlag));
  }
  nlohmann::ordered_json p;
  p["name"] = kennung;
  eintragen(zustand, "bot_removed", p);
  log()->info("Bot {} ohne Eintrag in der Liste vom Server entfernt", kennung);
  co_return std::expected<void, std::string>{};
}

}  // namespace bot_einrichtung

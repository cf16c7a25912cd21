#include "modules/bots/vps_client.hpp"
#include "platform/ascii.hpp"

#include <fmt/format.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cctype>

#include "config/merker.hpp"
#include "db/db.hpp"
#include "kern/app_state.hpp"
#include "modules/bots/vps_client_intern.hpp"
#include "modules/konten/credential_store.hpp"
#include "platform/blockierend.hpp"
#include "platform/http_status.hpp"
#include "platform/json_hilfe.hpp"
#include "platform/leerraum.hpp"
#include "platform/logbuch.hpp"
#include "platform/testnaht.hpp"
#include "platform/weburl.hpp"

namespace vps_client {

using json = nlohmann::json;

namespace intern {

auto log() { return logbuch::modul("zelkor_core::vps_client"); }

json als_json(const std::string& body) {
  json j = json::parse(body, nullptr, false);
  return j.is_discarded() ? json(nullptr) : j;
}

std::expected<tls_pin::Antwort, std::string> an_bot(const std::string& adresse, tls_pin::Anfrage a,
                                                    tls_pin::Dauer frist, const char* was) {
  a.url = adresse;
  auto r = tls_pin::bot_anfragen_blockierend({tls_pin::BotAuftrag{adresse, std::move(a)}}, frist);
  auto& e = r.front();
  if (!e.antwort && e.gesendet && e.unklar && was)
    return std::unexpected(fmt::format(
        "Keine Antwort von {} innerhalb von {} s – unbekannt, ob {} angekommen ist. Bitte erst im Log des Bots "
        "nachsehen, dann gegebenenfalls wiederholen.",
        adresse, (frist.count() + 999) / 1000, was));
  if (!e.antwort && e.gesendet)
    return std::unexpected(fmt::format("Bot nicht erreichbar ({}): {}", adresse, e.antwort.error()));
  return std::move(e.antwort);
}

std::expected<Antwort, std::string> posten(const std::string& adresse, const nlohmann::ordered_json& body,
                                           tls_pin::Dauer frist, const char* was) {
  tls_pin::Anfrage a{"POST", adresse, {{"Content-Type", "application/json"}}, json_hilfe::kompakt(body)};
  auto r = an_bot(adresse, std::move(a), frist, was);
  if (!r) return std::unexpected(r.error());
  return Antwort{r->status, als_json(r->koerper)};
}

std::string detail(const json& body, const char* member) {
  if (body.is_object()) {
    auto it = body.find(member);
    if (it != body.end() && it->is_string()) return " (" + it->get<std::string>() + ")";
  }
  return "";
}

// A refusal the bot sends with HTTP 200: a wrong password, or a value or
// action it does not take.
std::optional<std::string> ablehnung(const json& body) {
  if (!body.is_object()) return std::nullopt;
  auto it = body.find("status");
  if (it == body.end() || !it->is_string()) return std::nullopt;
  const auto& status = it->get_ref<const std::string&>();
  if (status == "unauthorized") return explain(403, json::object(), "");
  if (status == "fehler") {
    std::string d = detail(body, "detail");
    if (d.empty()) d = detail(body, "fehler");
    return "Der Bot lehnt ab" + d + ".";
  }
  return std::nullopt;
}

}  // namespace intern

using namespace intern;

tls_pin::Dauer zeitlimit() { return testnaht::gerafft_frist(std::chrono::seconds(10)); }
tls_pin::Dauer handelsfrist() { return testnaht::gerafft_frist(std::chrono::seconds(60)); }

std::string endpoint(std::string_view basis, std::string_view route) {
  std::string_view b = leerraum::trimmen(basis);
  while (!b.empty() && b.back() == '/') b.remove_suffix(1);
  return std::string(b) + "/" + std::string(route);
}

std::expected<std::string, std::string> secret() {
  auto w = credential_store::get_credential("vps_control_secret");
  if (!w || !*w) return std::unexpected(std::string(kKeinPasswort));
  auto t = leerraum::trimmen(**w);
  if (t.empty()) return std::unexpected(std::string(kKeinPasswort));
  return std::string(t);
}

namespace {

// The host of an address as the pinning client reads it; an address stored
// without a scheme counts as https, a bare IPv6 address as one in brackets.
std::optional<std::string> host_von(std::string_view adresse) {
  std::string a(leerraum::trimmen(adresse));
  if (a.find("://") == std::string::npos)
    a = std::count(a.begin(), a.end(), ':') > 1 ? "https://[" + a + "]" : "https://" + a;
  auto u = weburl::parse(a);
  if (!u || !u->hat_host()) return std::nullopt;
  return u->host;
}

}  // namespace

Passwortregel Passwortregel::lesen() {
  Passwortregel r{secret(), {}};
  for (const char* schluessel : {"vps_base_url", "server_host"})
    if (auto w = credential_store::get_credential(schluessel); w && *w)
      if (auto h = host_von(**w)) r.server.push_back(std::move(*h));
  return r;
}

std::expected<std::string, std::string> Passwortregel::fuer(std::string_view basis) const {
  if (!passwort) return passwort;
  if (server.empty())
    return std::unexpected(std::string(
        "Das Steuer-Passwort geht nur an Bots auf deinem eigenen Server – bitte zuerst die VPS-Verbindung speichern "
        "(Bots → VPS-Verbindung)."));
  auto host = host_von(basis);
  if (!host || std::find(server.begin(), server.end(), *host) == server.end())
    return std::unexpected(fmt::format(
        "„{}“ liegt nicht auf deinem Server ({}) – das Steuer-Passwort geht nur dorthin. Bots → VPS-Verbindung.",
        host.value_or(std::string(leerraum::trimmen(basis))), server.front()));
  return passwort;
}

std::expected<std::string, std::string> secret_fuer(std::string_view basis) {
  return Passwortregel::lesen().fuer(basis);
}

void mit_status_passwort(tls_pin::Anfrage& anfrage, const std::optional<std::string>& passwort) {
  if (!passwort) return;
  anfrage.koepfe.emplace_back("X-Control-Secret", *passwort);
  anfrage.koepfe.emplace_back("Authorization", tls_pin::basis_anmeldung("app", *passwort));
}

void mit_status_passwort(tls_pin::Anfrage& anfrage) {
  auto pw = secret_fuer(anfrage.url);
  mit_status_passwort(anfrage, pw ? std::optional<std::string>(*pw) : std::nullopt);
}

std::expected<BotRow, std::string> read_bot(AppState& zustand, std::int64_t id) {
  auto db = zustand.db.sperren();
  if (!db) return std::unexpected(db.error());
  auto fehlt = fmt::format("Den Bot mit der Nummer {} gibt es nicht.", id);
  auto st = (*db)->bereite("SELECT name, base_url FROM bot_instances WHERE id = ?1");
  if (!st) return std::unexpected(fehlt);
  st->binde(1, id);
  auto r = st->schritt();
  if (!r || !*r) return std::unexpected(fehlt);
  return BotRow{st->text(0), st->text(1)};
}

std::string explain(long status, const json& body, std::string_view name) {
  std::string d = detail(body, "detail");
  if (status == 403)
    return "Der Bot weist das Steuer-Passwort zurück" + d +
           ". Stimmt der Eintrag unter Bots → VPS-Verbindung mit dem CONTROL_SECRET des Bots überein?";
  if (status == 404)
    return fmt::format(
        "„{}“ kennt diesen Befehl nicht{}. Meist stimmt die Adresse des Bots nicht — ein Bot, den die App "
        "eingerichtet hat, kennt alle Befehle der App.",
        name, d);
  return "Der Bot antwortet mit " + http_status::text(status) + d + ".";
}

namespace {

constexpr const char* kAktionen[] = {"start", "stop", "pause", "reverse", "marge_nachlegen", "haelfte_schliessen"};

// Actions on which the bot trades and waits for the exchange.
constexpr const char* kHandel[] = {"stop", "reverse", "marge_nachlegen", "haelfte_schliessen", "long", "short"};

// What the bot's signal handling reports when it traded, or did not need to.
constexpr const char* kGehandelt[] = {"eroeffnet", "bereits offen", "ok"};

template <std::size_t N>
bool einer_von(const char* const (&liste)[N], std::string_view wort) {
  return std::find(std::begin(liste), std::end(liste), wort) != std::end(liste);
}

asio::awaitable<std::expected<std::string, std::string>> passwort_lesen(std::string basis) {
  auto lesen = [basis = std::move(basis)] { return secret_fuer(basis); };
  co_return co_await auf_blockierend(std::move(lesen));
}

asio::awaitable<std::expected<Antwort, std::string>> steuern(std::string adresse, std::string pw, std::string aktion,
                                                             const char* was) {
  auto senden = [adresse = std::move(adresse), pw = std::move(pw), aktion = std::move(aktion), was] {
    nlohmann::ordered_json body;
    body["secret"] = pw;
    body["action"] = aktion;
    return posten(adresse, body, einer_von(kHandel, aktion) ? handelsfrist() : zeitlimit(), was);
  };
  co_return co_await auf_blockierend(std::move(senden));
}

// A manual signal the bot took but did not trade on: the bot stopped or
// paused ("ignored"), or its `ergebnis` names a failure ("kein Guthaben",
// "zu wenig Kapital", "Fehler beim Oeffnen", …), in the bot's own words.
std::optional<std::string> nicht_gehandelt(const json& body, std::string_view name) {
  if (!body.is_object()) return std::nullopt;
  auto status = body.find("status");
  if (status != body.end() && status->is_string() && status->get_ref<const std::string&>() == "ignored")
    return fmt::format(
        "„{}“ hat das Signal nicht ausgeführt: Der Bot ist gestoppt oder pausiert (ignored). Kein Trade ausgelöst.",
        name);
  auto ergebnis = body.find("ergebnis");
  if (ergebnis == body.end() || !ergebnis->is_object()) return std::nullopt;
  auto wort = ergebnis->find("status");
  if (wort == ergebnis->end() || !wort->is_string() || einer_von(kGehandelt, wort->get_ref<const std::string&>()))
    return std::nullopt;
  return fmt::format("„{}“ meldet „{}“ – das Signal wurde nicht ausgeführt. Einzelheiten stehen im Log des Bots.", name,
                     wort->get_ref<const std::string&>());
}

}  // namespace

asio::awaitable<std::expected<std::string, std::string>> send_bot_control(AppState& zustand, std::int64_t bot_id,
                                                                          std::string action) {
  auto bot = read_bot(zustand, bot_id);
  if (!bot) co_return std::unexpected(bot.error());
  auto pw = co_await passwort_lesen(bot->base_url);
  if (!pw) co_return std::unexpected(pw.error());
  std::string aktion = ascii::klein(leerraum::trimmen(action));
  if (std::find(std::begin(kAktionen), std::end(kAktionen), aktion) == std::end(kAktionen))
    co_return std::unexpected(fmt::format(
        "Unbekannter Befehl „{}“. Möglich sind: start, stop, pause, reverse, marge_nachlegen, haelfte_schliessen.",
        aktion));

  std::string adresse = endpoint(bot->base_url, "control");
  auto antwort = co_await steuern(std::move(adresse), std::move(*pw), aktion, "der Befehl");
  if (!antwort) co_return std::unexpected(antwort.error());
  if (antwort->status < 200 || antwort->status > 299)
    co_return std::unexpected(explain(antwort->status, antwort->body, bot->name));
  if (auto nein = ablehnung(antwort->body)) co_return std::unexpected(*nein);

  std::string ergebnis = fmt::format("{} an {} geschickt", aktion, bot->name);
  if (antwort->body.is_object()) {
    auto it = antwort->body.find("message");
    if (it == antwort->body.end()) it = antwort->body.find("status");
    if (it != antwort->body.end() && it->is_string()) ergebnis = it->get<std::string>();
  }
  log()->info("VPS {}: {} — {}", bot->name, action, ergebnis);

  if (ascii::klein(leerraum::trimmen(action)) == "start" &&
      ascii::klein(ergebnis).find("unauthor") == std::string::npos) {
    if (auto db = zustand.db.sperren()) {
      claude_stand::setze(**db, "bot_gestartet", true);
      claude_stand::setze(**db, fmt::format("bot_{}_gestartet", bot_id), true);
    }
  }
  co_return ergebnis;
}

asio::awaitable<std::expected<std::string, std::string>> send_bot_signal(AppState& zustand, std::int64_t bot_id,
                                                                         std::string direction) {
  std::string richtung = ascii::gross(leerraum::trimmen(direction));
  if (richtung != "LONG" && richtung != "SHORT")
    co_return std::unexpected(fmt::format("Ungültige Richtung „{}“ (erlaubt: LONG, SHORT).", direction));
  auto bot = read_bot(zustand, bot_id);
  if (!bot) co_return std::unexpected(bot.error());
  std::string adresse = endpoint(bot->base_url, "control");
  auto pw = co_await passwort_lesen(bot->base_url);
  if (!pw) co_return std::unexpected(pw.error());

  std::string aktion = ascii::klein(richtung);
  auto antwort = co_await steuern(std::move(adresse), std::move(*pw), std::move(aktion), "das Signal");
  if (!antwort) co_return std::unexpected(antwort.error());
  const json& body = antwort->body;
  auto status = body.is_object() ? body.find("status") : body.end();
  bool hat_status = body.is_object() && status != body.end() && status->is_string();
  if (hat_status && status->get<std::string>() == "unauthorized")
    co_return std::unexpected(
        std::string("Abgelehnt: Das Steuer-Passwort stimmt nicht (Bots → VPS-Verbindung). Kein Trade ausgelöst."));
  if (antwort->status < 200 || antwort->status > 299)
    co_return std::unexpected(explain(antwort->status, body, bot->name));
  if (auto nein = nicht_gehandelt(body, bot->name)) co_return std::unexpected(*nein);
  std::string ergebnis = hat_status ? status->get<std::string>() : "ok";
  log()->info("VPS {}: manuelles Signal {} — {}", bot->name, richtung, ergebnis);
  co_return ergebnis;
}

}  // namespace vps_client

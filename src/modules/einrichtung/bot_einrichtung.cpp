// Setting up a new bot: its record, the checks before anything is written,
// the port choice, the install, the strategy, the registration.
#include "modules/einrichtung/bot_einrichtung.hpp"

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <charconv>

#include <fmt/format.h>

#include "config/merker.hpp"
#include "config/settings.hpp"
#include "db/db.hpp"
#include "kern/app.hpp"
#include "modules/bots/bot_monitor.hpp"
#include "modules/konten/credential_store.hpp"
#include "modules/programme/skripte.hpp"
#include "modules/server/server_zugang.hpp"
#include "platform/ascii.hpp"
#include "platform/json_hilfe.hpp"
#include "platform/leerraum.hpp"
#include "platform/logbuch.hpp"
#include "platform/testnaht.hpp"
#include "platform/utf8.hpp"

namespace bot_einrichtung {
namespace {

using leerraum::trimmen;
using leerraum::trimmen_ascii;
using json = nlohmann::json;

auto log() { return logbuch::modul("zelkor_core::bot_einrichtung"); }

// A secret or setting from the keychain; missing or unreadable reads as "".
std::string schluessel(const std::string& key) {
  auto w = credential_store::get_credential(key);
  return w && *w ? **w : std::string();
}
std::string konto_schluessel(const std::string& base, const std::string& id) {
  return schluessel(credential_store::account_key(base, id));
}

std::size_t zeichen(std::string_view text) {
  std::size_t n = 0;
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

asio::awaitable<void> warte(std::chrono::milliseconds dauer) {
  asio::steady_timer t(co_await asio::this_coro::executor, testnaht::gerafft(dauer));
  co_await t.async_wait(asio::use_awaitable);
}

}  // namespace

void to_json(nlohmann::ordered_json& j, const EingerichteterBot& b) {
  j = nlohmann::ordered_json::object();
  j["bot_id"] = b.bot_id;
  j["name"] = b.name;
  j["base_url"] = b.base_url;
  j["port"] = b.port;
  j["warnungen"] = b.warnungen;
}

// ---------------------------------------------------------------- readers

std::expected<Belegung, std::string> Belegung::lesen(App& app) {
  auto db = app.zustand().db.sperren();
  if (!db) return std::unexpected(db.error());
  Belegung b;
  auto st = (*db)->bereite(
      "SELECT account_id, name FROM bot_instances\n"
      "WHERE account_id IS NOT NULL AND account_id <> '' ORDER BY sort_order, id");
  if (!st) return std::unexpected(st.error());
  for (;;) {
    auto z = st->schritt();
    if (!z) return std::unexpected(z.error());
    if (!*z) break;
    b.bots.emplace_back(st->text(0), st->text(1));
  }
  auto konten = (*db)->bereite("SELECT id, name FROM hl_accounts");
  if (!konten) return std::unexpected(konten.error());
  for (;;) {
    auto z = konten->schritt();
    if (!z) return std::unexpected(z.error());
    if (!*z) break;
    b.namen[konten->text(0)] = konten->text(1);
  }
  return b;
}

std::string Belegung::name(const std::string& account_id) const {
  auto it = namen.find(account_id);
  return it == namen.end() ? account_id : it->second;
}

std::optional<std::uint16_t> freier_port(std::string_view ausgabe) {
  std::vector<bool> belegt(100, false);
  for (auto zeile : leerraum::zeilen(ausgabe)) {
    auto t = trimmen_ascii(zeile);
    if (t.starts_with('+')) t.remove_prefix(1);
    std::uint16_t port = 0;
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), port);
    if (t.empty() || ec != std::errc() || p != t.data() + t.size()) continue;
    if (port >= 8100 && port <= 8199) belegt[port - 8100] = true;
  }
  for (std::uint16_t i = 0; i < 100; ++i)
    if (!belegt[i]) return static_cast<std::uint16_t>(8100 + i);
  return std::nullopt;
}

std::vector<ServerBot> server_bots(std::string_view ausgabe) {
  std::vector<ServerBot> bots;
  for (auto zeile : leerraum::zeilen(ausgabe)) {
    std::vector<std::string> w;
    std::string_view rest = trimmen_ascii(zeile);
    while (!rest.empty()) {
      auto ende = rest.find(' ');
      w.emplace_back(rest.substr(0, ende));
      rest = ende == std::string_view::npos ? std::string_view() : trimmen_ascii(rest.substr(ende + 1));
    }
    if (w.size() != 5 || w[0] != "BOT" || !bot_vorlage::pruefe_bestehende_kennung(w[1])) continue;
    bots.push_back(ServerBot{w[1], w[2], w[3], w[4]});
  }
  return bots;
}

std::string gueltig_bis(App& app, const std::string& account_id) {
  auto db = app.zustand().db.sperren();
  if (!db) return "";
  auto st = (*db)->bereite("SELECT api_valid_until FROM hl_accounts WHERE id = ?1");
  if (!st) return "";
  st->binde(1, account_id);
  auto z = st->schritt();
  if (!z || !*z || st->ist_null(0)) return "";
  return st->text(0);
}

// ---------------------------------------------------------------- account checks

asio::awaitable<std::expected<KontoWerte, std::string>> konto_pruefen(const NeuerBot& e, App& app) {
  auto belegung = Belegung::lesen(app);
  if (!belegung) co_return std::unexpected(belegung.error());
  KontoWerte k;
  k.kontoname = belegung->name(e.account_id);
  {
    auto db = app.zustand().db.sperren();
    if (!db) co_return std::unexpected(db.error());
    k.testnet = credential_store::ist_testnetz(**db, e.account_id);
  }
  for (auto& [konto, bot] : belegung->bots)
    if (konto == e.account_id) co_return std::unexpected(konto_belegt_fehler(k.kontoname, bot));

  k.boerse = ascii::klein(trimmen(konto_schluessel("bx_boerse", e.account_id)));
  k.andere_boerse = !k.boerse.empty() && k.boerse != "hyperliquid";

  if (k.andere_boerse) {
    k.api_key = konto_schluessel("bx_api_key", e.account_id);
    k.api_secret = konto_schluessel("bx_api_secret", e.account_id);
    k.api_passphrase = konto_schluessel("bx_api_passphrase", e.account_id);
    bool passphrase = k.boerse == "okx" || k.boerse == "bitget" || k.boerse == "kucoin";
    if (!e.dry_run && (trimmen(k.api_key).empty() || trimmen(k.api_secret).empty() ||
                       (passphrase && trimmen(k.api_passphrase).empty())))
      co_return std::unexpected(
          fmt::format("Für das gewählte Konto ({}) fehlen API-Schlüssel, Secret{} (Setup → "
                      "„API-Zugänge“).",
                      k.boerse, passphrase ? " oder Passphrase" : ""));
    k.ohne_schluessel = true;
    co_return k;
  }

  auto privat = konto_schluessel("hl_private_key", e.account_id);
  k.ohne_schluessel = e.dry_run && trimmen(privat).empty();
  if (!k.ohne_schluessel) {
    if (trimmen(privat).empty())
      co_return std::unexpected(std::string("Für das gewählte Konto fehlt der API-Schlüssel (Setup → „API-Zugänge“)."));
    auto feld = [](const char* name,
                   std::expected<std::string, std::string> r) -> std::expected<std::string, std::string> {
      if (!r)
        return std::unexpected(fmt::format("„{}“ im gewählten Konto (Setup → „API-Zugänge“): {}", name, r.error()));
      return r;
    };
    auto schl = feld("Private Key", credential_store::normalisiere_schluessel(privat));
    if (!schl) co_return std::unexpected(schl.error());
    auto master = feld("Master Address",
                       credential_store::normalisiere_adresse(konto_schluessel("hl_master_address", e.account_id)));
    if (!master) co_return std::unexpected(master.error());
    auto konto = feld("Account Address",
                      credential_store::normalisiere_adresse(konto_schluessel("hl_account_address", e.account_id)));
    if (!konto) co_return std::unexpected(konto.error());
    k.private_key = *schl;
    k.master_address = *master;
    k.account_address = *konto;

    if (auto m = adresse_fehler(k.master_address, k.account_address)) co_return std::unexpected(*m);
    for (auto& [anderes, bot] : belegung->bots) {
      auto a = credential_store::normalisiere_adresse(konto_schluessel("hl_account_address", anderes));
      if (a && *a == k.account_address)
        co_return std::unexpected(gleiche_adresse_fehler(k.kontoname, belegung->name(anderes), bot));
    }
  }

  if (k.testnet) co_return k;
  const std::string coin = bot_vorlage::markt_name(e.symbol);
  auto markt = co_await hyperliquid::muenze(coin);
  if (!markt) {
    log()->warn("Münze bei Hyperliquid nicht lesbar ({}) — weiter ohne Prüfung", markt.error());
  } else if (auto m = muenze_fehler(coin, *markt, e.leverage, e.cross)) {
    co_return std::unexpected(*m);
  }
  if (k.ohne_schluessel) co_return k;

  json frage{{"type", "userAbstraction"}, {"user", k.account_address}};
  auto art = co_await hyperliquid::ask_info(std::move(frage));
  if (!art) {
    log()->warn("Kontoart bei Hyperliquid nicht lesbar ({}) — weiter ohne Prüfung", art.error());
  } else if (!art->is_string()) {
    auto text = utf8::ersetzen(json_hilfe::kompakt(*art));
    std::size_t schnitt = 0, n = 0;
    while (schnitt < text.size() && n < 80) {
      ++schnitt;
      while (schnitt < text.size() && (static_cast<unsigned char>(text[schnitt]) & 0xC0) == 0x80) ++schnitt;
      ++n;
    }
    log()->warn("Kontoart bei Hyperliquid nicht lesbar ({}) — weiter ohne Prüfung",
                fmt::format("Kontoart unlesbar: {}", text.substr(0, schnitt)));
  } else if (*art != "unifiedAccount" && *art != "portfolioMargin") {
    co_return std::unexpected(unified_fehler(art->get<std::string>()));
  }

  auto offen = co_await hyperliquid::offene_positionen(k.account_address);
  if (!offen) {
    log()->warn("Positionen bei Hyperliquid nicht lesbar ({}) — weiter ohne Prüfung", offen.error());
  } else if (auto m = fremde_positionen_fehler(coin, *offen)) {
    co_return std::unexpected(*m);
  }
  co_return k;
}

// ---------------------------------------------------------------- setup

namespace {
// The creation form follows a setup by its steps (konto, port, installation,
// strategie, anmelden): each is announced as it begins, with the kennung,
// so that the form can tell its own setup from another.
void schritt(App& app, std::string_view kennung, std::string_view id) {
  app.ereignisse().senden("einrichtung-fortschritt", nlohmann::ordered_json{{"kennung", kennung}, {"schritt", id}});
}
}  // namespace

namespace {

std::string abriss(std::string_view host) {
  return fmt::format("Die Verbindung zu {} riss während der Einrichtung ab.", host);
}

// Takes back what a broken-off setup left; the message says what the look
// found (`befund`) and what became of the bot.
asio::awaitable<std::string> zuruecknehmen(App& app, std::string kennung, std::string host, std::string befund) {
  auto skript = programme::entfernungs_skript(kennung, true);
  std::expected<server_zugang::SshErgebnis, fehler::Fehler> lauf = std::unexpected(fehler::Fehler());
  if (skript)
    lauf = co_await server_zugang::ausfuehren(std::move(*skript), 180, app);
  else
    lauf = std::unexpected(skript.error());
  const std::string basis = fmt::format("https://{}/{}", host, kennung);
  if (lauf && lauf->code == 0 && programme::hat_zeile(lauf->stdout, "FERTIG")) {
    log()->info("Bot {} nach abgebrochener Einrichtung wieder entfernt", kennung);
    co_return fmt::format(
        "{} Ein Blick danach {}; die App hat ihn wieder vom Server entfernt. Bitte noch einmal "
        "einrichten.",
        abriss(host), befund);
  }
  if (lauf && (lauf->code == 10 || lauf->code == 11))
    co_return fmt::format(
        "{} Ein Blick danach {}. Entfernen ließ er sich nicht: {} Er läuft weiter, ohne in der Liste zu stehen — "
        "bitte über „Bot Monitor“ → hinzufügen mit der Adresse {} in die Liste holen.",
        abriss(host), befund,
        lauf->code == 10 ? "er hat schon eine offene Position." : "ob er eine Position hält, ist nicht zu lesen.",
        basis);
  const std::string grund = lauf ? fmt::format("Code {}", lauf->code) : lauf.error().text;
  co_return fmt::format(
      "{} Ein Blick danach {}; ihn wieder zu entfernen gelang nicht ({}). Ob er auf dem Server noch läuft, ist "
      "unbekannt. Bitte „Verbindung prüfen“ und dann mit derselben Kennung noch einmal einrichten: Gibt es ihn noch, "
      "sagt die App das.",
      abriss(host), befund, grund);
}

// The look after a broken-off install: nothing when the bot is fully set up
// and answers (the caller registers it), else the message for the user, the
// bot taken back where a part of it is there.
asio::awaitable<std::expected<void, std::string>> nachschauen(App& app, const std::string& kennung,
                                                              const std::string& host) {
  auto skript = programme::nachschau_skript(kennung);
  if (!skript) co_return std::unexpected(skript.error());
  auto blick = co_await server_zugang::ausfuehren(std::move(*skript), 90, app);
  if (!blick || !programme::hat_zeile(blick->stdout, "GESCHAUT"))
    co_return std::unexpected(fmt::format(
        "{} Auch ein Blick danach auf den Server gelang nicht ({}). Ob der Bot „{}“ dort angelegt ist und womöglich "
        "schon handelt, ist unbekannt. Bitte „Verbindung prüfen“ und dann mit derselben Kennung noch einmal "
        "einrichten: Gibt es ihn schon, sagt die App das.",
        abriss(host), blick ? fmt::format("Code {}", blick->code) : blick.error().text, kennung));
  auto da = [&](std::string_view z) { return programme::hat_zeile(blick->stdout, z); };
  if (!da("ORDNER") && !da("EINHEIT") && !da("ORT") && !da("EINGESCHALTET") && !da("AKTIV"))
    co_return std::unexpected(fmt::format(
        "{} Ein Blick danach fand nichts vom Bot „{}“ auf dem Server — er war noch nicht angelegt. Bitte noch einmal "
        "einrichten.",
        abriss(host), kennung));
  if (da("CONFIG") && da("EINHEIT") && da("ORT") && da("EINGESCHALTET") && da("AKTIV") && da("ANTWORTET"))
    co_return std::expected<void, std::string>{};
  co_return std::unexpected(
      co_await zuruecknehmen(app, kennung, host, fmt::format("fand den Bot „{}“ nur zum Teil eingerichtet", kennung)));
}

}  // namespace

namespace {

// Bots reach the exchanges, the alarm clock and the control center over the
// server's IPv4 address.
std::optional<std::string> ipv4_fehler(App& app, const std::string& host) {
  std::optional<bool> ipv4;
  if (auto db = app.zustand().db.sperren()) ipv4 = claude_stand::merker(**db, "server_ipv4");
  if (host.find(':') != std::string::npos)
    return fmt::format(
        "Die Server-Adresse {} ist eine IPv6-Adresse. Bitte unter Bots, „Server-Zugang“ die IPv4-Adresse des Servers "
        "eintragen und „Verbindung prüfen“: Über sie laufen Börse, Wecker und Control Center. {}",
        host, kNichtsAngelegt);
  if (ipv4 == false)
    return fmt::format(
        "Der Server hat keine öffentliche IPv4-Adresse (letzte „Verbindung prüfen“). Ohne sie erreicht der Bot die "
        "meisten Börsen und den Wecker nicht. Beim Anbieter eine IPv4-Adresse dazubuchen, dann „Verbindung prüfen“. {}",
        kNichtsAngelegt);
  return std::nullopt;
}

std::expected<std::string, std::string> steuer_passwort() {
  std::string passwort(trimmen(schluessel("vps_control_secret")));
  if (passwort.empty()) return std::unexpected(std::string("Das Steuer-Passwort fehlt (Bots → VPS-Verbindung)."));
  if (zeichen(passwort) < 12)
    return std::unexpected(fmt::format(
        "Das Steuer-Passwort braucht mindestens {} Zeichen. Unter Bots → VPS-Verbindung ein längeres eintragen (am "
        "einfachsten über „Erzeugen“).",
        12));
  return passwort;
}

// One look for the free ports and the bots the server already holds: a bot
// missing from the app's list (an interrupted setup) may trade on the account.
asio::awaitable<std::expected<std::uint16_t, fehler::Fehler>> port_waehlen(App& app, const KontoWerte& konto,
                                                                           const std::string& host) {
  auto umfrage = co_await server_zugang::ausfuehren(
      std::string(programme::kPortUmfrage) + std::string(programme::kBotUmfrage), 30, app);
  if (!umfrage) co_return std::unexpected(umfrage.error());
  if (auto m = server_bot_fehler(server_bots(umfrage->stdout), konto.account_address, konto.kontoname, host))
    co_return std::unexpected(*m);
  auto port = freier_port(umfrage->stdout);
  if (!port) co_return std::unexpected(std::string("Auf dem Server ist kein Port zwischen 8100 und 8199 frei."));
  co_return *port;
}

bot_vorlage::BotEinstellung einstellung(App& app, const NeuerBot& e, const std::string& kennung,
                                        const KontoWerte& konto, std::uint16_t port) {
  bot_vorlage::BotEinstellung einst;
  einst.slug = kennung;
  einst.symbol = bot_vorlage::markt_name(e.symbol);
  einst.signal_symbol = ascii::gross(trimmen(e.signal_symbol));
  einst.expected_timeframe = std::string(trimmen(e.timeframe));
  einst.leverage = e.leverage;
  einst.reserve_pct = e.reserve_pct;
  einst.max_usdt = e.max_usdt;
  einst.sl_pct = e.sl_pct;
  einst.cross = e.cross;
  einst.port = port;
  einst.dry_run = e.dry_run;
  einst.testnet = konto.testnet || e.testnet;
  if (auto db = app.zustand().db.sperren()) einst.sprache = config::settings::lesen(**db, "language").value_or("");
  return einst;
}

struct Installiert {
  server_zugang::SshErgebnis lauf;
  // The run broke off, and a look found the bot fully set up.
  bool abgebrochen = false;
};

// A run whose outcome is unknown (the connection lost after the login, the
// time limit, ssh killed) may have left the bot running: a look at the
// server finds out, and the bot is registered by the caller or taken back
// here.
asio::awaitable<std::expected<Installiert, fehler::Fehler>> installieren(App& app, std::string skript,
                                                                         const std::string& kennung,
                                                                         const std::string& host) {
  auto lauf = co_await server_zugang::ausfuehren(std::move(skript), 180, app);
  const bool abgebrochen = !lauf && fehler::ausgang_unbekannt(lauf.error().art);
  if (abgebrochen) {
    log()->warn("Einrichten von {} brach ab ({}) — Blick auf den Server", kennung, lauf.error());
    if (auto befund = co_await nachschauen(app, kennung, host); !befund) co_return std::unexpected(befund.error());
    lauf = server_zugang::SshErgebnis{};
  } else if (!lauf) {
    co_return std::unexpected(nach_lauf(lauf.error()));
  } else if (lauf->code != 0 || !programme::hat_zeile(lauf->stdout, "FERTIG")) {
    // A bot of that kennung already there: the page offers to take it over.
    co_return std::unexpected(fehler::Fehler(lauf->code == 3 ? fehler::Art::schon_vorhanden : fehler::Art::keine,
                                             erklaere_einrichten(lauf->code, lauf->stdout, kennung, host)));
  }
  co_return Installiert{std::move(*lauf), abgebrochen};
}

// Answers the reason when the strategy values did not reach the server
// ("" when the server gave none).
asio::awaitable<std::optional<std::string>> strategie_senden(App& app, const std::string& kennung,
                                                             const std::string& strategie) {
  auto s = programme::strategie_skript(kennung, strategie);
  if (!s) co_return s.error();
  auto r = co_await server_zugang::ausfuehren(std::move(*s), 60, app);
  if (!r || !programme::hat_zeile(r->stdout, "FERTIG")) co_return r ? "" : r.error().text;
  co_return std::nullopt;
}

// The fresh bot may take a moment to answer: three tries.
asio::awaitable<std::expected<bot_monitor::BotConfig, std::string>> anmelden(App& app, const std::string& name,
                                                                             const std::string& basis,
                                                                             const std::string& kennung) {
  std::expected<bot_monitor::BotConfig, std::string> neu = std::unexpected(std::string());
  for (int versuch = 1; versuch <= 3; ++versuch) {
    neu = co_await bot_monitor::add_bot(app.zustand(), name, basis);
    if (neu) break;
    if (versuch < 3) {
      log()->warn("Bot {} noch nicht erreichbar ({}), neuer Versuch", kennung, neu.error());
      co_await warte(std::chrono::seconds(2));
    }
  }
  co_return neu;
}

// The list's entry learns the signal profile and the account.
std::expected<void, std::string> zuordnen(App& app, std::int64_t bot_id, const bot_vorlage::BotEinstellung& einst,
                                          const std::string& account_id) {
  auto db = app.zustand().db.sperren();
  if (!db) return std::unexpected(db.error());
  auto st = (*db)->bereite(
      "UPDATE bot_instances SET signal_symbol = ?2, signal_timeframe = ?3, account_id = ?4 WHERE id = ?1");
  if (!st) return std::unexpected(st.error());
  st->binde(1, bot_id).binde(2, einst.signal_symbol).binde(3, einst.expected_timeframe).binde(4, account_id);
  if (auto r = st->ausfuehren(); !r) return std::unexpected(r.error());
  return {};
}

}  // namespace

asio::awaitable<std::expected<EingerichteterBot, fehler::Fehler>> einrichten(App& app, NeuerBot e) {
  const std::string kennung = ascii::klein(trimmen(e.slug));
  auto host = server_zugang::server_host();
  if (!host) co_return std::unexpected(host.error());
  const std::string name(trimmen(e.name));
  if (name.empty()) co_return std::unexpected(std::string("Der Bot braucht einen Namen."));
  if (auto m = ipv4_fehler(app, *host)) co_return std::unexpected(*m);

  schritt(app, kennung, "konto");
  auto konto = co_await konto_pruefen(e, app);
  if (!konto) co_return std::unexpected(konto.error());
  auto passwort = steuer_passwort();
  if (!passwort) co_return std::unexpected(passwort.error());
  const std::string tg_token(trimmen(schluessel("telegram_token")));
  const std::string tg_chat(trimmen(schluessel("telegram_chat_id")));
  const std::string bis = konto->andere_boerse ? "" : gueltig_bis(app, e.account_id);

  schritt(app, kennung, "port");
  auto port = co_await port_waehlen(app, *konto, *host);
  if (!port) co_return std::unexpected(port.error());

  const bot_vorlage::BotEinstellung einst = einstellung(app, e, kennung, *konto, *port);
  const std::string boerse = konto->andere_boerse ? konto->boerse : "hyperliquid";
  const std::string pk(trimmen(konto->private_key)), ma(trimmen(konto->master_address)),
      aa(trimmen(konto->account_address)), ak(trimmen(konto->api_key)), as(trimmen(konto->api_secret)),
      ap(trimmen(konto->api_passphrase));
  // BotZugang only views these strings: they must outlive it.
  bot_vorlage::BotZugang zugang{"", *passwort, pk, ma, aa, boerse, ak, as, ap, tg_token, tg_chat, bis};
  auto config = bot_vorlage::config_json(einst, zugang);
  if (!config) co_return std::unexpected(config.error());
  std::optional<std::string> strategie;
  if (e.eingaben) {
    auto s = programme::strategie_json(*e.eingaben, einst.expected_timeframe);
    if (!s) co_return std::unexpected(s.error());
    strategie = std::move(*s);
  }
  auto programme = programme::Programme::eingebaut();
  if (!programme) co_return std::unexpected(programme.error());
  auto skript = programme::einrichtungs_skript(einst, *config, *host, *programme);
  if (!skript) co_return std::unexpected(skript.error());

  schritt(app, kennung, "installation");
  auto lauf = co_await installieren(app, std::move(*skript), einst.slug, *host);
  if (!lauf) co_return std::unexpected(lauf.error());
  const bool abgebrochen = lauf->abgebrochen;
  log()->info("Bot {} auf {} eingerichtet (Port {})", einst.slug, *host, *port);

  // From here on the bot stays on the server whatever happens.
  std::optional<std::string> strategie_fehler;
  if (strategie) {
    schritt(app, kennung, "strategie");
    strategie_fehler = co_await strategie_senden(app, einst.slug, *strategie);
  }
  if (auto w = programme::waechter_aus(lauf->lauf.stdout)) claude_stand::merke_app(app, "waechter_aktiv", *w);

  const std::string basis = fmt::format("https://{}/{}", *host, einst.slug);
  schritt(app, kennung, "anmelden");
  auto neu = co_await anmelden(app, name, basis, einst.slug);
  if (!neu && abgebrochen)
    co_return std::unexpected(co_await zuruecknehmen(
        app, einst.slug, *host,
        fmt::format("fand den Bot „{}“ laufend, aber die App erreichte ihn nicht ({})", einst.slug, neu.error())));
  if (!neu)
    co_return std::unexpected(fmt::format(
        "Der Bot läuft auf dem Server, aber die App erreicht ihn unter {} nicht ({}). In die Liste kommt er über „Bot "
        "Monitor“ → hinzufügen, mit dieser Adresse.",
        basis, neu.error()));

  if (auto r = zuordnen(app, neu->id, einst, e.account_id); !r) co_return std::unexpected(r.error());
  if (strategie_fehler)
    co_return std::unexpected(fmt::format(
        "Bot {} ist eingerichtet und steht in der Liste, aber seine Strategie-Werte kamen nicht auf den Server{}. "
        "Bitte im Bericht „Auf Bot übertragen“ wählen.",
        einst.slug, strategie_fehler->empty() ? "" : fmt::format(" ({})", *strategie_fehler)));
  EingerichteterBot fertig{neu->id, name, basis, *port, warnungen_aus(lauf->lauf.stdout, name)};
  if (abgebrochen)
    fertig.warnungen.insert(fertig.warnungen.begin(),
                            fmt::format("Die Verbindung zu {} riss während der Einrichtung ab. Ein Blick danach fand "
                                        "den Bot vollständig eingerichtet und laufend; er steht jetzt in der Liste.",
                                        *host));
  co_return fertig;
}

asio::awaitable<std::expected<EingerichteterBot, fehler::Fehler>> bot_einrichten(NeuerBot eingabe, App& app,
                                                                                 AppState& zustand) {
  const std::string kennung = ascii::klein(trimmen(eingabe.slug));
  auto r = co_await einrichten(app, std::move(eingabe));
  if (auto db = zustand.db.sperren()) {
    nlohmann::ordered_json p;
    if (r) {
      p["name"] = r->name;
      p["url"] = r->base_url;
      db::log_aktivitaet(**db, "bot", "bot_setup_ok", p);
    } else {
      p["slug"] = kennung;
      p["error"] = r.error().text;
      db::log_aktivitaet(**db, "bot", "bot_setup_failed", p);
    }
  }
  co_return r;
}

}  // namespace bot_einrichtung

// ---------------------------------------------------------------- the record

std::expected<bot_einrichtung::NeuerBot, std::string> argumente::Leser<bot_einrichtung::NeuerBot>::lies(const json& w) {
  static constexpr std::string_view felder[] = {"name",     "slug",       "symbol",  "signalSymbol", "timeframe",
                                                "leverage", "reservePct", "maxUsdt", "slPct",        "accountId",
                                                "cross",    "dryRun",     "testnet", "eingaben"};
  // An array stands for the members in this order; "eingaben" may be left off.
  json objekt = json::object();
  if (w.is_array()) {
    if (w.size() != 13 && w.size() != 14)
      return std::unexpected(fmt::format("invalid length {}, expected struct NeuerBot with 14 elements", w.size()));
    for (std::size_t i = 0; i < w.size(); ++i) objekt[std::string(felder[i])] = w[i];
  } else if (w.is_object()) {
    objekt = w;
  } else {
    return std::unexpected(falscher_typ(w, "struct NeuerBot"));
  }
  std::optional<std::string> fehler;
  auto pflicht = [&]<class T>(std::string_view key, T& ziel) {
    if (fehler) return;
    auto it = objekt.find(key);
    if (it == objekt.end()) {
      fehler = fmt::format("missing field `{}`", key);
      return;
    }
    auto r = Leser<T>::lies(*it);
    if (!r)
      fehler = r.error();
    else
      ziel = std::move(*r);
  };
  auto frei = [&]<class T>(std::string_view key, std::optional<T>& ziel) {
    if (fehler) return;
    auto it = objekt.find(key);
    if (it == objekt.end() || it->is_null()) return;
    auto r = Leser<T>::lies(*it);
    if (!r)
      fehler = r.error();
    else
      ziel = std::move(*r);
  };
  bot_einrichtung::NeuerBot n;
  pflicht("name", n.name);
  pflicht("slug", n.slug);
  pflicht("symbol", n.symbol);
  pflicht("signalSymbol", n.signal_symbol);
  pflicht("timeframe", n.timeframe);
  pflicht("leverage", n.leverage);
  pflicht("reservePct", n.reserve_pct);
  frei("maxUsdt", n.max_usdt);
  frei("slPct", n.sl_pct);
  pflicht("accountId", n.account_id);
  std::optional<bool> cross;
  frei("cross", cross);
  n.cross = cross.value_or(false);
  pflicht("dryRun", n.dry_run);
  pflicht("testnet", n.testnet);
  frei("eingaben", n.eingaben);
  if (fehler) return std::unexpected(*fehler);
  return n;
}

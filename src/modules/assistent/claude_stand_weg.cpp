// The twelve steps of the setup path, the assistant's digest of the snapshot
// and the overview's bot cards.
#include <fmt/format.h>

#include <array>

#include "kern/app.hpp"
#include "modules/assistent/claude_stand.hpp"
#include "platform/blockierend.hpp"
#include "platform/json_hilfe.hpp"
#include "platform/leerraum.hpp"

namespace claude_stand {
namespace {

using ojson = nlohmann::ordered_json;

constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kTitel = {{
    {"claude", "Claude verbinden"},
    {"suche", "Zelkor·Scan startklar"},
    {"server", "Server anlegen und verbinden"},
    {"geheimnisse", "Steuer-Passwort festlegen"},
    {"telegram", "Telegram einrichten"},
    {"panel", "Zelkor·Core Control für Handy und Tablet"},
    {"strategie", "Strategie finden"},
    {"konto", "Unterkonto für diesen Bot"},
    {"bot", "Bot einrichten"},
    {"start", "Bot starten"},
    {"waechter", "Überwachung"},
    {"alarm", "Bei Zelkor·Signal angemeldet"},
}};

using Code = std::optional<std::string>;

Code server_fehlt(const Stand& s) {
  if (!s.server_adresse) return "adresse";
  if (s.server_verbunden != true) return "verbindung";
  if (!s.server_ipv4) return "verbindung";
  if (*s.server_ipv4 == false) return "ipv4";
  if (s.server_vorbereitet != true) return "vorbereiten";
  return std::nullopt;
}

Code waechter_fehlt(const Stand& s) {
  if (!s.naechster.bot) return "bot";
  if (!s.waechter_aktiv) return "ungeprueft";
  if (*s.waechter_aktiv == false) return "fehlt";
  return std::nullopt;
}

Code wenn(bool fehlt, const char* code) { return fehlt ? Code(code) : std::nullopt; }

Schritt schritt(std::uint8_t nr, const char* id, Code fehlt, bool empfohlen, const char* teil) {
  return Schritt{nr, id, !fehlt.has_value(), std::move(fehlt), empfohlen, teil, false};
}

const char* jn(bool b) { return b ? "ja" : "nein"; }
const char* merker_text(const Merker& m) { return !m ? "noch nie geprüft" : *m ? "ja" : "nein"; }

const char* bot_label(const std::string& lage) {
  if (lage == "weiterer") return "weiterer Bot";
  if (lage == "in_arbeit") return "Bot in Arbeit";
  if (lage == "fertig") return "alle Bots fertig";
  return "erster Bot";
}

std::string naechster_schritt_text(const std::vector<Schritt>& alle) {
  const Schritt* gefunden = nullptr;
  for (const auto& s : alle)
    if (!s.erledigt && !s.empfohlen) {
      gefunden = &s;
      break;
    }
  if (!gefunden)
    for (const auto& s : alle)
      if (!s.erledigt) {
        gefunden = &s;
        break;
      }
  if (!gefunden) return "keiner, alles erledigt";
  return fmt::format("{} — {}", gefunden->nr, schritt_name(gefunden->id));
}

ojson weg_json(const Stand& s, const std::vector<Schritt>& alle) {
  ojson w;
  w["schritte"] = alle;
  w["lage"] = s.naechster.lage;
  w["asset"] = json_hilfe::opt(s.naechster.asset);
  w["quelle"] = s.naechster.quelle;
  return w;
}

std::vector<Schritt> neuer_bot_schritte(const KontoLage& k) {
  return {schritt(7, "strategie", "bericht", false, "bot"), schritt(8, "konto", konto_code(k), false, "bot"),
          schritt(9, "bot", "bot", false, "bot"),           schritt(10, "start", "start", false, "bot"),
          schritt(11, "waechter", "bot", false, "bot"),     schritt(12, "alarm", "alarm", false, "bot")};
}

std::optional<std::string> nicht_leer(const std::optional<std::string>& t) {
  if (!t) return std::nullopt;
  std::string g(leerraum::trimmen(*t));
  if (g.empty()) return std::nullopt;
  return g;
}

}  // namespace

void to_json(nlohmann::ordered_json& j, const Schritt& s) {
  j = ojson::object();
  j["nr"] = s.nr;
  j["id"] = s.id;
  j["erledigt"] = s.erledigt;
  j["fehlt"] = json_hilfe::opt(s.fehlt);
  j["empfohlen"] = s.empfohlen;
  j["teil"] = s.teil;
  j["ruhend"] = s.ruhend;
}

void to_json(nlohmann::ordered_json& j, const BotKarte& k) {
  j = ojson::object();
  j["id"] = k.id;
  j["name"] = k.name;
  j["coin"] = k.coin;
  j["signal"] = json_hilfe::opt(k.signal);
  j["gestartet"] = k.gestartet;
  j["alarme"] = k.alarme;
  j["ueberwacht"] = k.ueberwacht;
}

std::vector<Schritt> schritte(const Stand& s) {
  const auto& n = s.naechster;
  return {
      schritt(1, "claude", wenn(!s.claude, "claude"), false, "einmal"),
      schritt(2, "suche", !s.engine_bereit ? Code("ungeprueft") : wenn(!*s.engine_bereit, "python"), false, "einmal"),
      schritt(3, "server", server_fehlt(s), false, "einmal"),
      schritt(4, "geheimnisse", !s.bot_adresse ? Code("adresse") : wenn(!s.steuer_passwort, "control"), false,
              "einmal"),
      schritt(5, "telegram", wenn(!s.telegram, "telegram"), false, "einmal"),
      schritt(6, "panel", wenn(!s.panel, "panel"), true, "einmal"),
      schritt(7, "strategie", wenn(!n.strategie, "bericht"), false, "bot"),
      schritt(8, "konto", n.konto_fehlt, false, "bot"),
      schritt(9, "bot", wenn(!n.bot, "bot"), false, "bot"),
      schritt(10, "start", wenn(!n.gestartet, "start"), false, "bot"),
      schritt(11, "waechter", waechter_fehlt(s), false, "bot"),
      schritt(12, "alarm", wenn(!n.alarm, "alarm"), false, "bot"),
  };
}

std::string schritt_name(std::string_view id) {
  for (auto [schluessel, titel] : kTitel)
    if (schluessel == id) return std::string(titel);
  return {};
}

std::string text(const Stand& s) {
  const auto alle = schritte(s);
  int einmal = 0, bot = 0;
  for (const auto& x : alle) (x.teil == "einmal" ? einmal : bot) += x.erledigt;
  const std::array<std::string, 19> zeilen = {
      "- Betriebssystem: Linux",
      fmt::format("- App-Sprache: {}", s.sprache),
      fmt::format("- Telegram eingerichtet: {}", jn(s.telegram)),
      fmt::format("- Hyperliquid-Konten im Setup: {} (davon vollständig 3/3: {})", s.konten, s.konten_vollstaendig),
      fmt::format("- Konten mit eingetragenem Ablaufdatum des API-Wallets: {}", s.konten_mit_datum),
      fmt::format("- API-Wallets mit 30 Tagen oder weniger (oder abgelaufen): {}", s.konten_ablaufend),
      fmt::format("- Server-Adresse hinterlegt: {}", jn(s.server_adresse)),
      fmt::format("- Server zuletzt erreichbar: {}", merker_text(s.server_verbunden)),
      fmt::format("- Server vorbereitet: {}", merker_text(s.server_vorbereitet)),
      fmt::format("- Wächter auf dem Server eingeschaltet (startet stehende Bots neu, meldet über Telegram): {}",
                  merker_text(s.waechter_aktiv)),
      fmt::format("- Steuer-Passwort hinterlegt: {}", jn(s.steuer_passwort)),
      fmt::format("- Bots in der Liste: {} (davon mit Signal-Symbol und Zeitrahmen: {})", s.bots_aktiv,
                  s.bots_mit_signal),
      fmt::format("- Abgelegte Analysen (Abschlussberichte): {}", s.analysen),
      fmt::format("- Server hat eine öffentliche IPv4-Adresse: {}", merker_text(s.server_ipv4)),
      fmt::format("- Zelkor·Scan startklar (Python): {}", merker_text(s.engine_bereit)),
      fmt::format("- Bots, die die App eingerichtet hat: {}", s.bots_mit_konto),
      fmt::format("- Einmal einrichten (Schritte 1–6), erledigt: {} von 6", einmal),
      fmt::format("- Nächster Bot (Schritte 7–12): {}; erledigt {} von 6", bot_label(s.naechster.lage), bot),
      fmt::format("- Nächster offener Schritt in der Übersicht: {}", naechster_schritt_text(alle)),
  };
  std::string aus;
  for (const auto& z : zeilen) {
    if (!aus.empty()) aus += '\n';
    aus += z;
  }
  return aus;
}

std::vector<BotKarte> bot_karten(db::Verbindung& v) {
  std::vector<BotKarte> karten;
  std::vector<std::array<std::optional<std::string>, 3>> symbole;
  auto st = v.bereite(
      "SELECT id, name, symbol, signal_symbol, signal_timeframe FROM bot_instances\n"
      "          WHERE active = 1 AND account_id IS NOT NULL AND account_id <> '' ORDER BY id");
  if (!st) return karten;
  for (;;) {
    auto r = st->schritt();
    if (!r || !*r) break;
    BotKarte k;
    k.id = st->ganzzahl(0);
    k.name = st->text(1);
    std::array<std::optional<std::string>, 3> s;
    for (int i = 0; i < 3; ++i)
      if (!st->ist_null(2 + i)) s[i] = st->text(2 + i);
    karten.push_back(std::move(k));
    symbole.push_back(std::move(s));
  }
  const bool ueberwacht = merker(v, "waechter_aktiv") == true;
  for (std::size_t i = 0; i < karten.size(); ++i) {
    auto& k = karten[i];
    const auto symbol = nicht_leer(symbole[i][0]);
    const auto signal = nicht_leer(symbole[i][1]);
    k.coin = symbol ? coin_aus(*symbol) : signal ? coin_aus(*signal) : k.name;
    if (signal) k.signal = asset_text(*signal, symbole[i][2].value_or(""));
    k.gestartet = merker(v, fmt::format("bot_{}_gestartet", k.id)) == true;
    k.alarme = merker(v, alarm_merker(k.id, "LONG")) == true && merker(v, alarm_merker(k.id, "SHORT")) == true;
    k.ueberwacht = ueberwacht;
  }
  return karten;
}

asio::awaitable<nlohmann::ordered_json> einrichtung_stand(App& app) {
  co_await alarme_nachsehen(app);
  auto arbeit = [&app] { return lesen(app); };
  const Stand s = co_await auf_blockierend(app, std::move(arbeit));
  co_return weg_json(s, schritte(s));
}

asio::awaitable<nlohmann::ordered_json> uebersicht_stand(App& app) {
  co_await alarme_nachsehen(app);
  auto arbeit = [&app] {
    Stand s = lesen(app);
    std::vector<BotKarte> karten;
    std::optional<std::pair<std::string, std::string>> bericht;
    if (auto db = app.zustand().db.sperren()) {
      karten = bot_karten(**db);
      bericht = bericht_asset(**db);
    }
    return std::tuple{std::move(s), std::move(karten), std::move(bericht)};
  };
  auto [s, karten, bericht] = co_await auf_blockierend(app, std::move(arbeit));
  const auto alle = schritte(s);

  ojson naechster;
  const auto& n = s.naechster;
  if (n.lage == "erster" || n.lage == "weiterer") {
    std::vector<Schritt> bot_teil;
    for (const auto& x : alle)
      if (x.teil == "bot") bot_teil.push_back(x);
    naechster["schritte"] = bot_teil;
    naechster["coin"] = bericht ? ojson(coin_aus(bericht->first)) : ojson(nullptr);
    naechster["asset"] = json_hilfe::opt(n.asset);
    naechster["quelle"] = n.quelle;
    naechster["begonnen"] = n.asset.has_value();
  } else {
    naechster["schritte"] = neuer_bot_schritte(s.konto_lage);
    naechster["coin"] = nullptr;
    naechster["asset"] = nullptr;
    naechster["quelle"] = "";
    naechster["begonnen"] = false;
  }
  ojson u;
  u["weg"] = weg_json(s, alle);
  u["bots"] = karten;
  u["naechster"] = std::move(naechster);
  co_return u;
}

}  // namespace claude_stand

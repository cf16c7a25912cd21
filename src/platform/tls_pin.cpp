// The bot clients and their pins in the keychain, and the clients of the
// maker's services and of the platform's trust.
#include "platform/tls_pin.hpp"
#include "platform/tls_pin_intern.hpp"

#include <map>
#include <memory>

#include "platform/blockierend.hpp"
#include "platform/leerraum.hpp"
#include "platform/schluesselbund.hpp"
#include "platform/weburl.hpp"

namespace tls_pin {

// Stores the fingerprint seen on a first contact. With a pin already stored, neu is false and
// nothing is overwritten. The result of the write is dropped: the request has its answer, and a
// later client that finds no pin tries again.
void Merker::merken() const {
  if (!neu || !pin_schluessel || !gesehen) return;
  std::lock_guard l(gesehen->m);
  if (gesehen->fingerabdruck) (void)schluesselbund::aktiv().schreiben(*pin_schluessel, *gesehen->fingerabdruck);
}

std::expected<Antwort, fehler::Fehler> BotClient::anfragen(const Anfrage& a) const {
  auto r = client.senden(a);
  // Only after an answer, so a failed request leaves no pin behind.
  if (r) merker.merken();
  return r;
}

// The key depends on host and port alone, so addresses that differ in their path share a pin. Host
// "bot" with port 8443 gives "tls_pin_bot_8443"; without a port the scheme's default counts, or
// else 443.
std::optional<std::string> schluessel(std::string_view basis) {
  auto u = weburl::parse(leerraum::trimmen(basis));
  if (!u || !u->hat_host()) return std::nullopt;
  std::uint16_t port = u->port ? *u->port : weburl::standardport(u->schema).value_or(443);
  return "tls_pin_" + *u->host + "_" + std::to_string(port);
}

std::expected<BotClient, std::string> client(std::string_view basis, Dauer zeitlimit) {
  auto key = schluessel(basis);
  std::optional<std::string> pin;
  if (key) {
    auto gespeichert = schluesselbund::aktiv().lesen(*key);
    // A failed read must not pass for "no pin": the server would then count as new, and whatever
    // certificate it shows would be stored.
    if (!gespeichert) return std::unexpected(gespeichert.error());
    if (*gespeichert && !leerraum::ist_leer(**gespeichert)) pin = std::move(**gespeichert);
  }
  auto gesehen = std::make_shared<Gesehen>();
  auto wurzeln = eigene_wurzeln();
  if (!wurzeln) return std::unexpected(wurzeln.error());
  auto innen = std::make_shared<Client::Innen>();
  innen->zeitlimit = zeitlimit;
  innen->pruefer = Pruefer{*wurzeln, pin, gesehen};
  // Pruefer and Merker share one Gesehen, which is how the fingerprint of the connection reaches
  // merken(). Without a key no pin was looked up, and merken() stores nothing.
  return BotClient{Client(std::move(innen)), Merker{key, gesehen, !pin.has_value()}};
}

// Uses the system's roots without a Pruefer, so neither a pin nor the keychain is involved.
std::expected<Client, std::string> standard(Dauer zeitlimit) {
  auto wurzeln = intern::system_wurzeln();
  if (!wurzeln) return std::unexpected(wurzeln.error());
  auto innen = std::make_shared<Client::Innen>();
  innen->zeitlimit = zeitlimit;
  innen->wurzeln = *wurzeln;
  return Client(std::move(innen));
}

// Like standard(), but with the roots of eigene_wurzeln(), the same ones the bot clients get; no
// pin is read or stored.
std::expected<Client, std::string> eigene_server(Dauer zeitlimit) {
  auto wurzeln = eigene_wurzeln();
  if (!wurzeln) return std::unexpected(wurzeln.error());
  auto innen = std::make_shared<Client::Innen>();
  innen->zeitlimit = zeitlimit;
  innen->wurzeln = *wurzeln;
  return Client(std::move(innen));
}

asio::awaitable<std::expected<Antwort, fehler::Fehler>> bot_anfrage(asio::thread_pool& blockierend, std::string basis,
                                                                    Anfrage a, Dauer zeitlimit) {
  // Keychain and network both block, so the whole sequence runs off the coroutine's thread. The
  // closure owns address and request. The pin is read anew for each call.
  auto arbeit = [basis = std::move(basis), a = std::move(a), zeitlimit]() -> std::expected<Antwort, fehler::Fehler> {
    auto c = client(basis, zeitlimit);
    if (!c) return std::unexpected(c.error());
    return c->anfragen(a);
  };
  co_return co_await auf_blockierend(blockierend, std::move(arbeit));
}

asio::awaitable<std::expected<Antwort, fehler::Fehler>> bot_anfrage(std::string basis, Anfrage a, Dauer zeitlimit) {
  auto arbeit = [basis = std::move(basis), a = std::move(a), zeitlimit]() -> std::expected<Antwort, fehler::Fehler> {
    auto c = client(basis, zeitlimit);
    if (!c) return std::unexpected(c.error());
    return c->anfragen(a);
  };
  co_return co_await auf_blockierend(std::move(arbeit));
}

// Results keep the order of the jobs. A job that fails before sending gets its error in its own
// place and does not stop the others.
std::vector<BotErgebnis> bot_anfragen_blockierend(const std::vector<BotAuftrag>& auftraege, Dauer zeitlimit) {
  std::vector<BotErgebnis> ergebnisse(auftraege.size(), BotErgebnis{std::unexpected(std::string("nicht gesendet"))});
  // Bots of one server share host and port: their pin is read once.
  std::map<std::string, std::expected<std::optional<std::string>, std::string>> pins;
  auto wurzeln = eigene_wurzeln();
  std::vector<std::optional<BotClient>> clients(auftraege.size());
  std::vector<std::pair<const Client::Innen*, const Anfrage*>> senden;
  // Maps the position in senden back to the job. If the second of three jobs fails early, platz is
  // {0, 2} and the answer at 1 belongs to job 2.
  std::vector<std::size_t> platz;
  for (std::size_t i = 0; i < auftraege.size(); ++i) {
    if (!wurzeln) {
      ergebnisse[i].antwort = std::unexpected(wurzeln.error());
      continue;
    }
    auto key = schluessel(auftraege[i].basis);
    std::optional<std::string> pin;
    if (key) {
      auto it = pins.find(*key);
      // A failed read is kept as well, so further jobs for that server get the same error without
      // asking the keychain again.
      if (it == pins.end()) it = pins.emplace(*key, schluesselbund::aktiv().lesen(*key)).first;
      if (!it->second) {
        ergebnisse[i].antwort = std::unexpected(it->second.error());
        continue;
      }
      // Copied, not moved as in client(): the map entry also serves later jobs for this server.
      if (*it->second && !leerraum::ist_leer(**it->second)) pin = **it->second;
    }
    auto gesehen = std::make_shared<Gesehen>();
    auto innen = std::make_shared<Client::Innen>();
    innen->zeitlimit = zeitlimit;
    innen->pruefer = Pruefer{*wurzeln, pin, gesehen};
    clients[i].emplace(BotClient{Client(innen), Merker{key, gesehen, !pin.has_value()}});
    // Raw pointers: clients keeps each Innen alive, and auftraege must stay unchanged until
    // alle_ausfuehren returns.
    senden.emplace_back(innen.get(), &auftraege[i].anfrage);
    platz.push_back(i);
  }
  auto antworten = intern::alle_ausfuehren(senden);
  for (std::size_t k = 0; k < platz.size(); ++k) {
    std::size_t i = platz[k];
    // Jobs for the same new server each have their own Gesehen, so each successful one stores its
    // fingerprint.
    if (antworten[k].antwort) clients[i]->merker.merken();
    ergebnisse[i] = BotErgebnis{std::move(antworten[k].antwort), true, antworten[k].unklar};
  }
  return ergebnisse;
}

asio::awaitable<std::vector<BotErgebnis>> bot_anfragen(std::vector<BotAuftrag> auftraege, Dauer zeitlimit) {
  // The closure owns the jobs, because the blocking function works with pointers into them.
  auto arbeit = [auftraege = std::move(auftraege), zeitlimit] {
    return bot_anfragen_blockierend(auftraege, zeitlimit);
  };
  co_return co_await auf_blockierend(std::move(arbeit));
}

// Replaces a stored pin without comparing, unlike merken(). Clients built earlier keep the pin
// they were given.
std::expected<void, std::string> festlegen(std::string_view basis, std::string_view fp) {
  auto key = schluessel(basis);
  if (!key) return std::unexpected(std::string("Adresse unlesbar."));
  return schluesselbund::aktiv().schreiben(*key, std::string(fp));
}

std::expected<void, std::string> vergessen(std::string_view basis) {
  auto key = schluessel(basis);
  // An unreadable address has no key and so no entry; that counts as success, as does an entry
  // that did not exist. Afterwards client() treats the server as new, and its next answer stores a
  // pin again.
  if (!key) return {};
  auto r = schluesselbund::aktiv().loeschen(*key);
  if (!r) return std::unexpected(r.error());
  return {};
}

}  // namespace tls_pin

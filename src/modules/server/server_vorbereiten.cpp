// Preparing the server for bots, and forgetting a server's recorded host key.
#include <fmt/format.h>

#include "config/merker.hpp"
#include "kern/app.hpp"
#include "modules/programme/skripte.hpp"
#include "modules/server/server_zugang.hpp"
#include "platform/leerraum.hpp"
#include "platform/tls_pin.hpp"
#include "platform/utf8.hpp"

namespace server_zugang {

std::string pin_basis(std::string_view host) {
  // An IPv6 literal only makes an address in brackets.
  if (host.find(':') != std::string_view::npos) return fmt::format("https://[{}]", host);
  return fmt::format("https://{}", host);
}

asio::awaitable<std::expected<std::vector<std::string>, fehler::Fehler>> server_vorbereiten(App& app) {
  // The stored server address and the built-in programs.
  auto programme = programme::Programme::eingebaut();
  if (!programme) co_return std::unexpected(programme.error());
  auto adresse = server_host();
  auto skript =
      programme::vorbereitungs_skript(adresse ? std::optional<std::string_view>(*adresse) : std::nullopt, *programme);
  if (!skript) co_return std::unexpected(skript.error());
  auto lauf = co_await ausfuehren(std::move(*skript), 900, app);
  if (!lauf) co_return std::unexpected(nach_lauf(lauf.error()));

  auto liste = programme::schritt_zeilen(lauf->stdout);
  bool fertig = false;
  for (auto& z : liste) fertig = fertig || z == "FERTIG";
  if (lauf->code != 0 || !fertig) {
    std::string schritte, fehler;
    for (auto& z : liste) schritte += (schritte.empty() ? "" : "\n") + z;
    auto zeilen = leerraum::zeilen(lauf->stderr);
    for (std::size_t i = zeilen.size() > 6 ? zeilen.size() - 6 : 0; i < zeilen.size(); ++i)
      fehler += (fehler.empty() ? "" : "\n") + std::string(zeilen[i]);
    co_return std::unexpected(fmt::format("Vorbereiten gescheitert (Code {}).\n{}\n{}", lauf->code, schritte, fehler));
  }

  // The pin follows the certificate the server reports on every run.
  auto abdruck = programme::tls_abdruck_aus(lauf->stdout);
  auto host = server_host();
  if (abdruck && host) {
    auto basis = pin_basis(*host);
    auto arbeit = [basis, fp = *abdruck] { return tls_pin::festlegen(basis, fp); };
    auto r = co_await auf_blockierend(app, std::move(arbeit));
    if (!r) co_return std::unexpected(r.error());
  }
  claude_stand::merke_server(app, true, true);
  if (auto w = programme::waechter_aus(lauf->stdout)) claude_stand::merke_app(app, "waechter_aktiv", *w);
  co_return liste;
}

asio::awaitable<std::expected<void, fehler::Fehler>> server_hostschluessel_vergessen(App& app) {
  auto host = server_host();
  if (!host) co_return std::unexpected(host.error());
  auto ordner = ssh_ordner(app);
  if (!ordner) co_return std::unexpected(ordner.error());
  auto bekannte = *ordner / "known_hosts";
  std::error_code ec;
  if (!std::filesystem::exists(bekannte, ec)) co_return std::expected<void, std::string>{};
  prozess::Aufruf a = befehl("ssh-keygen");
  a.argumente = {"-R", *host, "-f", bekannte.string()};
  auto r = co_await prozess::ausfuehren(std::move(a));
  if (!r) co_return std::unexpected(fmt::format("ssh-keygen ließ sich nicht starten: {}", r.error().text));
  if (r->code != 0)
    co_return std::unexpected(fmt::format("Der Server-Schlüssel ließ sich nicht vergessen: {}",
                                          leerraum::trimmen_ascii(utf8::ersetzen(r->err))));
  // ssh-keygen keeps the old file as known_hosts.old: the key is gone for good.
  std::filesystem::remove(*ordner / "known_hosts.old", ec);
  // A new key is a new server as far as the guide knows.
  claude_stand::merke_server(app, std::nullopt, std::nullopt);
  co_return std::expected<void, std::string>{};
}

}  // namespace server_zugang

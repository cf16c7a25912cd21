// Pairing a further device through the user's own server.
#include "modules/abgleich/kopplung.hpp"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <fmt/format.h>

#include "kern/app.hpp"
#include "modules/abgleich/abgleich_intern.hpp"
#include "modules/konten/credential_store.hpp"
#include "modules/programme/skripte.hpp"
#include "modules/server/server_zugang.hpp"
#include "platform/base64.hpp"
#include "platform/json_hilfe.hpp"
#include "platform/leerraum.hpp"
#include "platform/tls_pin.hpp"

namespace kopplung {
namespace {

using abgleich::Schluessel;
using leerraum::trimmen_ascii;

// The same in every installation that is to pair with another.
constexpr std::string_view kSalz = "zelkor-kopplung-v1";
// A different salt yields a different key and so a different package name, and devices could no
// longer pair with each other; the length check makes the build fail when an edit adds or drops a
// character.
static_assert(kSalz.size() == 18);
// PBKDF2 rounds. Like the salt, the number must be equal on both devices, or the same code leads
// to different keys. The cost is why both callers run the derivation through auf_blockierend.
constexpr int kRunden = 200'000;

constexpr const char* kFremderAbgleich =
    "Auf dem Server liegt schon der Abgleich anderer Geräte (/opt/zelkor-bots/abgleich/stand.bin). Dieses Gerät "
    "mit einem Code von einem dieser Geräte verbinden – oder die Datei auf dem Server löschen, wenn sie zu keinem "
    "Gerät mehr gehört.";
constexpr const char* kSchonGekoppelt =
    "Dieses Gerät gehört schon zu einem anderen Abgleich. Unter Setup › Geräte und Abgleich zuerst „Vom Abgleich "
    "lösen“ wählen und dann den Code noch einmal eingeben.";

std::string kurz(std::string_view aus, std::string_view err) {
  return std::string(trimmen_ascii(aus)) + std::string(trimmen_ascii(err));
}

}  // namespace

// Returns 12 random characters as three groups of four. Bytes 248 to 255 would map to remainders 0
// to 7 and favour the first eight characters; 247 is the last one accepted and gives 247 % 31 =
// 30.
std::expected<std::string, std::string> code_neu() {
  // Bytes of 248 and above are drawn again: 248 = 8 × 31, so every
  // character is equally likely.
  std::string normal;
  // One round draws 16 bytes for 12 characters, so up to four rejected bytes cost nothing; with
  // more, the loop draws again and keeps what it has.
  while (normal.size() < 12) {
    unsigned char b[16];
    if (RAND_bytes(b, sizeof b) != 1) return std::unexpected(std::string("Kein Zufall verfügbar."));
    for (unsigned char x : b)
      if (x < 248 && normal.size() < 12) normal += kZeichen[x % kZeichen.size()];
  }
  return fmt::format("{}-{}-{}", normal.substr(0, 4), normal.substr(4, 4), normal.substr(8, 4));
}

// Brings typed text into the form the key is derived from: "ht3w 6pzb-n8kc" becomes
// "HT3W6PZBN8KC". Everything except ASCII letters and digits is dropped, so hyphens and spaces do
// not matter.
std::optional<std::string> code_normal(std::string_view text) {
  std::string n;
  for (char c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) n += c;
  }
  if (n.size() != 12) return std::nullopt;
  // A letter or digit outside the alphabet rejects the whole code; dropping it silently would hide
  // a typing mistake.
  for (char c : n)
    if (kZeichen.find(c) == std::string_view::npos) return std::nullopt;
  return n;
}

// Expects the output of code_normal. Hyphens or lower case would give another key, and the other
// device would look for a package that does not exist. The key has two uses: it seals the package,
// and kennung derives the package's name from it.
Schluessel code_schluessel(std::string_view normal) {
  Schluessel s{};
  PKCS5_PBKDF2_HMAC(normal.data(), static_cast<int>(normal.size()),
                    reinterpret_cast<const unsigned char*>(kSalz.data()), static_cast<int>(kSalz.size()), kRunden,
                    EVP_sha256(), static_cast<int>(s.size()), s.data());
  return s;
}

// The name under which the package lies on the server. Both devices can compute it from the code
// alone, and because it is an HMAC over a fixed label, the name in the URL does not disclose the
// key. Cut to 16 bytes it has 32 hex digits, the length ablage_skript insists on.
std::string kennung(const Schluessel& code_schluessel) {
  static constexpr std::string_view kZweck = "zelkor-kopplung-id";
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  HMAC(EVP_sha256(), code_schluessel.data(), static_cast<int>(code_schluessel.size()),
       reinterpret_cast<const unsigned char*>(kZweck.data()), kZweck.size(), mac, &n);
  return abgleich::kurz_hash(std::string_view(reinterpret_cast<const char*>(mac), n), 16);
}

std::string host_aus_eingabe(std::string_view text) {
  std::string_view s = leerraum::trimmen(text);
  // The scheme has to go before the cut at the first slash, which would otherwise hit the "//" and
  // leave "https:".
  if (auto i = s.rfind("://"); i != std::string_view::npos) s = s.substr(i + 3);
  if (auto i = s.find('/'); i != std::string_view::npos) s = s.substr(0, i);
  // "[2001:db8::1]:8443": the address between the brackets.
  if (s.starts_with('[')) {
    // Without a closing bracket the text is returned as it is, for the host check to judge.
    auto zu = s.find(']');
    return std::string(zu == std::string_view::npos ? s : s.substr(1, zu - 1));
  }
  // A port is cut off when there is exactly one colon and nothing but digits after it. A bare IPv6
  // address such as 2001:db8::1 has several colons and stays whole.
  auto doppelpunkt = s.rfind(':');
  if (doppelpunkt != std::string_view::npos && s.find(':') == doppelpunkt &&
      s.substr(doppelpunkt + 1).find_first_not_of("0123456789") == std::string_view::npos)
    s = s.substr(0, doppelpunkt);
  return std::string(s);
}

// The result holds the private SSH key and the sync secret in plain text, so it has to pass
// through verschluesseln before it leaves the device. The field names must match those in
// paket_lesen.
std::string paket_text(const Paket& p) {
  nlohmann::ordered_json j;
  j["host"] = p.host;
  j["user"] = p.user;
  j["ssh_privat"] = p.ssh_privat;
  j["ssh_oeffentlich"] = p.ssh_oeffentlich;
  j["host_schluessel"] = p.host_schluessel;
  j["geheimnis"] = p.geheimnis;
  return json_hilfe::kompakt(j);
}

// Broken JSON, a missing field and a field that is not a string all throw and come back as an
// error, so a returned package has all six fields. Their contents are not judged here;
// kopplung_einloesen does that before storing them.
std::expected<Paket, std::string> paket_lesen(std::string_view text) {
  try {
    auto j = nlohmann::json::parse(text);
    Paket p;
    p.host = j.at("host").get<std::string>();
    p.user = j.at("user").get<std::string>();
    p.ssh_privat = j.at("ssh_privat").get<std::string>();
    p.ssh_oeffentlich = j.at("ssh_oeffentlich").get<std::string>();
    p.host_schluessel = j.at("host_schluessel").get<std::string>();
    p.geheimnis = j.at("geheimnis").get<std::string>();
    return p;
  } catch (const std::exception& e) {
    return std::unexpected(json_hilfe::ohne_vorsilbe(e.what()));
  }
}

// The id is placed into a shell script, so anything but 32 lowercase hex digits is refused. The
// sealed bytes are binary and travel as base64 lines for the same reason.
std::expected<std::string, std::string> ablage_skript(std::string_view id, std::string_view versiegelt) {
  if (id.size() != 32 || id.find_first_not_of("0123456789abcdef") != std::string_view::npos)
    return std::unexpected(std::string("Kopplung: Code ungültig"));
  // The script takes whole seconds: 600000 ms would become 600.
  std::string frist = std::to_string(kGueltigMs / 1000);
  std::string zeilen = base64::zeilen(versiegelt);
  return programme::vorlage("kopplung_ablegen.sh", {{"__KENNUNG__", id}, {"__FRIST__", frist}, {"__PAKET__", zeilen}});
}

void to_json(nlohmann::ordered_json& j, const KopplungCode& c) {
  j = nlohmann::ordered_json::object();
  j["code"] = c.code;
  j["gueltig_bis_ms"] = c.gueltig_bis_ms;
}

void to_json(nlohmann::ordered_json& j, const KopplungErgebnis& e) {
  j = nlohmann::ordered_json::object();
  j["uebernommen"] = e.uebernommen;
}

// Makes this device ready to share and deposits a package for the next one. The order matters:
// first a secret exists, then a sync has succeeded, then the SSH keys and the server's host key
// are collected, and last the package is sealed under a fresh code and stored. The code is
// returned once the server has confirmed the package, so a failure at any step shows the user no
// code.
asio::awaitable<std::expected<KopplungCode, fehler::Fehler>> kopplung_starten(App& app) {
  auto ziel_arbeit = [] { return server_zugang::ziel_lesen(); };
  auto ziel = co_await auf_blockierend(app, std::move(ziel_arbeit));
  if (!ziel) co_return std::unexpected(ziel.error());

  auto lesen = [] { return abgleich::geheimnis(); };
  auto geheimnis = co_await auf_blockierend(app, std::move(lesen));
  if (!geheimnis) {
    // A new set: only where no other set keeps its file. A fresh secret
    // cannot open any existing file, so an existing one belongs to others.
    auto neu = abgleich::zufall_schluessel();
    if (!neu) co_return std::unexpected(neu.error());
    auto roh = co_await abgleich::server_roh(app, abgleich::kDatei);
    if (!roh) co_return std::unexpected(roh.error());
    if (roh->bytes) co_return std::unexpected(std::string(kFremderAbgleich));
    // Stored after the check above, so a refusal leaves this device unpaired.
    auto setzen = [s = *neu] { return abgleich::geheimnis_setzen(s); };
    if (auto r = co_await auf_blockierend(app, std::move(setzen)); !r) co_return std::unexpected(r.error());
    geheimnis = *neu;
  }

  // The existing data has to reach the server before a second device is invited. If this fails, a
  // secret stored just above stays, and the next call goes on from here without the check for a
  // foreign file.
  auto lauf = co_await abgleich::abgleichen(app);
  if (!lauf) co_return std::unexpected(lauf.error());

  auto oeffentlich = co_await server_zugang::oeffentlicher_schluessel(app);
  if (!oeffentlich) co_return std::unexpected(oeffentlich.error());
  auto privat = server_zugang::privat_lesen(app);
  if (!privat) co_return std::unexpected(privat.error());
  // Two levels: the outer value tells whether reading worked, the inner one whether there is a key
  // at all. The missing key gets its own error kind.
  if (!*privat)
    co_return std::unexpected(fehler::Fehler(fehler::Art::kein_schluessel, "Die App hat noch keinen Schlüssel."));

  // Fields one and two are the key type and the key; the trailing comment is dropped. The key goes
  // into the sealed package, so the new device knows the server's key without having to ask for it
  // first.
  auto hs = co_await server_zugang::ausfuehren("cut -d' ' -f1,2 /etc/ssh/ssh_host_ed25519_key.pub\n", 30, app);
  if (!hs) co_return std::unexpected(hs.error());
  std::string host_schluessel(trimmen_ascii(hs->stdout));
  if (host_schluessel.size() < 12 || !host_schluessel.starts_with("ssh-ed25519 ") ||
      !server_zugang::host_schluessel_pruefen(host_schluessel))
    co_return std::unexpected(std::string("Kopplung: Der Schlüssel des Servers ließ sich nicht lesen."));

  Paket paket{ziel->host, ziel->user, **privat, *oeffentlich, host_schluessel, abgleich::geheimnis_text(*geheimnis)};
  auto code = code_neu();
  if (!code) co_return std::unexpected(code.error());
  // Derivation starts from the normalised form, through the same function that the redeeming
  // device applies to the typed code.
  auto normal = code_normal(*code);
  if (!normal) co_return std::unexpected(std::string("Kopplung: Code ungültig"));
  auto ableiten = [n = *normal] { return code_schluessel(n); };
  Schluessel schluessel = co_await auf_blockierend(app, std::move(ableiten));
  auto versiegelt = abgleich::verschluesseln(schluessel, paket_text(paket));
  if (!versiegelt) co_return std::unexpected(versiegelt.error());
  auto skript = ablage_skript(kennung(schluessel), *versiegelt);
  if (!skript) co_return std::unexpected(skript.error());

  auto ablage = co_await server_zugang::ausfuehren(std::move(*skript), 60, app);
  if (!ablage) co_return std::unexpected(ablage.error());
  // A script that ran is not yet a stored package: success is the line KOPPLUNG_OK, and without it
  // the server's output goes into the error.
  if (!programme::hat_zeile(ablage->stdout, "KOPPLUNG_OK"))
    co_return std::unexpected("Kopplung: Paket ließ sich nicht ablegen. " + kurz(ablage->stdout, ablage->stderr));
  // A point in time by this device's clock, not a duration.
  co_return KopplungCode{*code, abgleich::jetzt_ms() + kGueltigMs};
}

// Redeems a code: derives key and package name from it, fetches the package over HTTPS, opens and
// checks it, stores its contents and runs the first sync. Nothing from the package is stored until
// all checks have passed.
asio::awaitable<std::expected<KopplungErgebnis, fehler::Fehler>> kopplung_einloesen(std::string adresse,
                                                                                    std::string code, App& app) {
  // A mistyped code ends here, before the slow derivation and before any network access.
  auto normal = code_normal(code);
  if (!normal) co_return std::unexpected(std::string("Der Code hat 12 Zeichen, z. B. HT3W-6PZB-N8KC."));
  std::string host = host_aus_eingabe(adresse);
  if (auto r = server_zugang::pruefe_host(host); !r) co_return std::unexpected(r.error());

  auto ableiten = [n = *normal] { return code_schluessel(n); };
  Schluessel schluessel = co_await auf_blockierend(app, std::move(ableiten));
  std::string basis = server_zugang::pin_basis(host);
  std::string url = fmt::format("{}/kopplung/{}.bin", basis, kennung(schluessel));

  auto client_arbeit = [basis] { return tls_pin::client(basis, std::chrono::seconds(20)); };
  auto client = co_await auf_blockierend(app, std::move(client_arbeit));
  if (!client) co_return std::unexpected(client.error());
  tls_pin::Anfrage anfrage;
  anfrage.url = url;
  auto antwort = co_await client->client.senden(app.blockierend(), std::move(anfrage));
  if (!antwort)
    co_return std::unexpected(fehler::Fehler(fehler::Art::kopplung_unerreichbar,
                                             fmt::format("{} ist nicht erreichbar: {}", host, antwort.error())));
  // The file name comes from the code, so a wrong code and an expired package look alike; the
  // message names both.
  if (antwort->status == 404)
    co_return std::unexpected(
        std::string("Code unbekannt oder abgelaufen. Auf dem anderen Gerät einen neuen Code holen."));
  if (antwort->status < 200 || antwort->status > 299)
    co_return std::unexpected(fmt::format("Server antwortet mit {}.", antwort->status));

  auto klar = abgleich::entschluesseln(schluessel, antwort->koerper);
  if (!klar) co_return std::unexpected(std::string("Code passt nicht zu diesem Server."));
  auto paket = paket_lesen(*klar);
  if (!paket) co_return std::unexpected(paket.error());

  // Everything is checked before anything is written.
  auto geheimnis = abgleich::geheimnis_aus_text(paket->geheimnis);
  if (!geheimnis) co_return std::unexpected(std::string("Kopplung: Paket unvollständig."));
  // The package's own host is checked as well, since this one gets stored and it may differ from
  // the address typed.
  if (auto r = server_zugang::pruefe_host(paket->host); !r) co_return std::unexpected(r.error());
  if (auto r = server_zugang::pruefe_user(paket->user); !r) co_return std::unexpected(r.error());
  if (paket->ssh_privat.find("PRIVATE KEY") == std::string::npos || !paket->ssh_oeffentlich.starts_with("ssh-"))
    co_return std::unexpected(std::string("Kopplung: Der übernommene Schlüssel ist unvollständig."));
  if (auto r = server_zugang::host_schluessel_pruefen(paket->host_schluessel); !r) co_return std::unexpected(r.error());
  auto bisher_arbeit = [] { return abgleich::geheimnis(); };
  auto bisher = co_await auf_blockierend(app, std::move(bisher_arbeit));
  // The same secret may be redeemed again, which refreshes the access data. A different one stops
  // here, before the existing pairing is touched.
  if (bisher && *bisher != *geheimnis) co_return std::unexpected(std::string(kSchonGekoppelt));

  // The values are copied into the lambda, app is held by reference. The first failing step
  // returns at once and the earlier ones are not undone; since the secret comes last, a device
  // that had none still has none then.
  auto speichern = [&app, p = *paket, g = *geheimnis, merker = client->merker]() -> std::expected<void, std::string> {
    merker.merken();
    if (auto r = credential_store::set_credential("server_host", p.host); !r) return r;
    if (auto r = credential_store::set_credential("server_user", p.user); !r) return r;
    if (auto r = server_zugang::schluessel_setzen(app, p.ssh_privat, p.ssh_oeffentlich); !r) return r;
    if (auto r = server_zugang::host_schluessel_merken(app, p.host, p.host_schluessel); !r) return r;
    // Last: with the secret stored this device counts as paired.
    return abgleich::geheimnis_setzen(g);
  };
  if (auto r = co_await auf_blockierend(app, std::move(speichern)); !r) co_return std::unexpected(r.error());

  // Redeemed: the package goes at once. Its outcome does not matter, the
  // server removes it after ten minutes anyway.
  auto weg = programme::vorlage("kopplung_entfernen.sh", {{"__KENNUNG__", kennung(schluessel)}});
  if (weg) (void)co_await server_zugang::ausfuehren(std::move(*weg), 30, app);

  // Pairing is already stored at this point, so an error here reports a failed first sync and
  // undoes nothing.
  auto lauf = co_await abgleich::abgleichen(app);
  if (!lauf) co_return std::unexpected(lauf.error());
  co_return KopplungErgebnis{lauf->uebernommen};
}

}  // namespace kopplung

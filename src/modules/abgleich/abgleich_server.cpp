// The two scripts that read and write the sync file on the server, through
// the remote-script runner only.
#include <fmt/format.h>

#include "kern/app.hpp"
#include "modules/abgleich/abgleich.hpp"
#include "modules/abgleich/abgleich_intern.hpp"
#include "modules/programme/skripte.hpp"
#include "modules/server/server_zugang.hpp"
#include "platform/base64.hpp"
#include "platform/leerraum.hpp"

namespace abgleich {

namespace intern {

bool ist_sha256_hex(std::string_view text) {
  return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

}  // namespace intern

namespace {

constexpr std::uint64_t kLeseFrist = 60;
constexpr std::uint64_t kSchreibFrist = 90;

std::string unerwartet(std::string_view err) {
  return fmt::format("Abgleich: unerwartete Antwort vom Server. {}", leerraum::trimmen_ascii(err));
}

std::expected<Karte, std::string> oeffnen(const Schluessel& g, std::string_view bytes) {
  auto klar = entschluesseln(g, bytes);
  if (!klar) return std::unexpected(klar.error());
  return karte_lesen(*klar);
}

}  // namespace

asio::awaitable<std::expected<Rohstand, fehler::Fehler>> server_roh(App& app, std::string_view pfad) {
  auto lauf = co_await server_zugang::ausfuehren(lese_skript(pfad), kLeseFrist, app);
  if (!lauf) co_return std::unexpected(lauf.error());
  co_return lese_antwort(lauf->stdout, lauf->stderr);
}

std::string lese_skript(std::string_view pfad) {
  // The paths are the two constants of this module.
  auto s = programme::vorlage("abgleich_lesen.sh", {{"__DATEI__", pfad}});
  return s ? *s : std::string();
}

std::expected<Rohstand, std::string> lese_antwort(std::string_view aus, std::string_view err) {
  auto zeilen = leerraum::zeilen(aus);
  if (zeilen.empty() || zeilen[0].size() < 5 || !zeilen[0].starts_with("HASH "))
    return std::unexpected(unerwartet(err));
  std::string hash(leerraum::trimmen_ascii(zeilen[0].substr(5)));
  if (hash == "leer") return Rohstand{hash, std::nullopt};
  // The hash goes back into the write script: nothing but a SHA-256 may.
  if (!intern::ist_sha256_hex(hash)) return std::unexpected(unerwartet(err));
  auto b64 = zeilen.size() > 1 ? leerraum::trimmen_ascii(zeilen[1]) : std::string_view();
  auto bytes = base64::dekodieren(b64);
  if (!bytes) return std::unexpected(std::string("Abgleich: Der Stand vom Server ist kein gültiges base64."));
  // A connection cut mid-answer must not look like a damaged file.
  if (kurz_hash(sha256(*bytes), 32) != hash)
    return std::unexpected(std::string("Abgleich: Die Antwort des Servers kam unvollständig an."));
  return Rohstand{hash, std::move(*bytes)};
}

std::expected<std::string, std::string> schreib_skript(std::string_view erwartet, std::string_view neue_bytes,
                                                       bool defekt_aufheben) {
  if (erwartet != "leer" && !intern::ist_sha256_hex(erwartet)) return std::unexpected(unerwartet(""));
  std::string neu = kurz_hash(sha256(neue_bytes), 32);
  std::string zeilen = base64::zeilen(neue_bytes);
  return programme::vorlage("abgleich_schreiben.sh", {{"__ORDNER__", kOrdner},
                                                      {"__ERWARTET__", erwartet},
                                                      {"__NEU__", neu},
                                                      {"__AUFHEBEN__", defekt_aufheben ? "ja" : "nein"},
                                                      {"__INHALT__", zeilen}});
}

asio::awaitable<std::expected<Gelesen, fehler::Fehler>> server_lesen(App& app, const Schluessel& geheimnis,
                                                                     bool ersatz_erlaubt) {
  auto roh = co_await server_roh(app, kDatei);
  if (!roh) co_return std::unexpected(roh.error());
  if (!roh->bytes) co_return Gelesen{roh->hash, {}, std::nullopt};
  auto karte = oeffnen(geheimnis, *roh->bytes);
  if (karte) co_return Gelesen{roh->hash, std::move(*karte), std::nullopt};
  if (!ersatz_erlaubt) co_return std::unexpected(karte.error());

  // The file arrived whole but does not open: when the copy of the last file
  // a writer sealed opens, the set goes on from there and the damaged file is
  // kept aside at the next write. When neither opens this installation may
  // be the stranger, so it changes nothing.
  auto gut = co_await server_roh(app, kGuteDatei);
  if (!gut) co_return std::unexpected(gut.error());
  if (!gut->bytes || gut->hash == roh->hash) co_return std::unexpected(karte.error());
  auto ersatz = oeffnen(geheimnis, *gut->bytes);
  if (!ersatz) co_return std::unexpected(karte.error());
  co_return Gelesen{roh->hash, std::move(*ersatz), karte.error()};
}

asio::awaitable<std::expected<Geschrieben, fehler::Fehler>> server_schreiben(App& app, const Schluessel& geheimnis,
                                                                             const std::string& hash,
                                                                             const Karte& karte, bool defekt_aufheben) {
  auto versiegelt = verschluesseln(geheimnis, karte_text(karte));
  if (!versiegelt) co_return std::unexpected(versiegelt.error());
  auto skript = schreib_skript(hash, *versiegelt, defekt_aufheben);
  if (!skript) co_return std::unexpected(skript.error());
  auto lauf = co_await server_zugang::ausfuehren(std::move(*skript), kSchreibFrist, app);
  if (!lauf) co_return std::unexpected(lauf.error());
  if (programme::hat_zeile(lauf->stdout, "GESCHRIEBEN")) co_return Geschrieben::geschrieben;
  if (programme::hat_zeile(lauf->stdout, "GEAENDERT")) co_return Geschrieben::geaendert;
  co_return std::unexpected(
      fmt::format("Abgleich: Stand ließ sich nicht schreiben. {}", leerraum::trimmen_ascii(lauf->stderr)));
}

}  // namespace abgleich

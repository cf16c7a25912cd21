// The setup's sentences for the user: why a setup was refused or failed,
// and what a finished install or update warns of.
#include "modules/einrichtung/bot_einrichtung.hpp"

#include <fmt/format.h>

#include "modules/programme/skripte.hpp"
#include "platform/ascii.hpp"
#include "platform/leerraum.hpp"

namespace bot_einrichtung {
namespace {

using leerraum::trimmen_ascii;

// Addresses and coin names may differ in letter case and still mean the same thing, so both sides
// are folded before comparing. The length check comes first and spares the folding when the sizes
// differ. Two empty strings compare equal, so a caller for whom "empty" means "unknown" has to
// sort that out beforehand.
bool gleich_ohne_gross(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ascii::klein(a) == ascii::klein(b);
}

}  // namespace

// Searches the run's output for two fixed markers and turns each one found into a sentence. The
// checks are independent, so the result holds zero, one or two entries, with the Control Center
// warning first. The marker texts must match what the server-side script prints; a changed marker
// would silently drop its warning.
std::vector<std::string> warnungen_aus(std::string_view ausgabe, std::string_view name) {
  std::vector<std::string> w;
  if (programme::hat_zeile(ausgabe, "FEHLER Control Center nicht erneuert"))
    w.push_back(
        "Zelkor·Core Control auf dem Server wurde nicht erneuert — seine Seite oder Bot-Liste ist nicht auf dem "
        "neuesten Stand. Bitte in der Karte „Zelkor·Core Control“ noch einmal einrichten.");
  if (programme::hat_zeile(ausgabe, "BREMSE_UEBERSPRUNGEN"))
    w.push_back(fmt::format(
        "Die Anfragebremse für „{}“ ließ sich nicht einbauen (Nginx nahm sie nicht an). Der Bot läuft ohne sie weiter "
        "wie bisher.",
        name));
  return w;
}

// ---------------------------------------------------------------- messages

std::string erklaere_einrichten(std::int32_t code, std::string_view ausgabe, std::string_view k,
                                std::string_view host) {
  // Maps the exit code of the remote setup to a sentence, so the case numbers must stay in step
  // with the script that returns them. Only codes 7 and 9 also read the output. Code 0 has no case
  // and would be reported as a failure by the default branch, so call this for failed runs only.
  switch (code) {
    case 3:
      return fmt::format(
          "Einen Bot „{0}“ gibt es auf dem Server schon — vielleicht aus einer Einrichtung, die abbrach; dann handelt "
          "er "
          "womöglich schon mit dem Konto. Die App überschreibt nichts. Bitte keinen zweiten Bot für dasselbe Konto "
          "einrichten, sondern den vorhandenen in die Liste holen: „Bot Monitor“ → hinzufügen mit der Adresse "
          "https://{1}/{0}. Dort lässt er sich behalten oder entfernen.",
          k, host);
    case 4:
      return "Der Server ist noch nicht vorbereitet (Bots → Server-Zugang → Server vorbereiten).";
    case 5:
      return "Nginx hat den neuen Eintrag abgelehnt; er ist wieder entfernt. Auf dem Server hat sich sonst nichts "
             "geändert.";
    case 6:
      return "Der gewählte Port ist inzwischen belegt. Bitte noch einmal einrichten.";
    case 7: {
      std::string journal;
      bool danach = false, erste = true;
      // Collects everything after the marker line, without the marker itself: "x",
      // "DIENST_STARTET_NICHT", "a", "b" gives "a\nb". If the marker is absent, the journal stays
      // empty and the message ends after its heading.
      for (auto z : leerraum::zeilen(ausgabe)) {
        if (danach) {
          // The separator depends on a flag instead of on journal being empty, so an empty first
          // line is still followed by its line break.
          journal += (erste ? "" : "\n") + std::string(z);
          erste = false;
        } else if (z == "DIENST_STARTET_NICHT") {
          danach = true;
        }
      }
      return "Der Dienst des Bots startet nicht; er ist wieder entfernt. Letzte Meldungen:\n" + journal;
    }
    case 8:
      return fmt::format(
          "Unter /{} antwortet auf dem Server schon etwas anderes — ein anderer Bot oder Dienst. Die App nimmt diesen "
          "Weg nicht weg. Bitte eine andere Kennung wählen.",
          k);
    case 9: {
      std::string antwort = "keine Antwort";
      for (auto z : leerraum::zeilen(ausgabe)) {
        // A prefix test, unlike the exact comparison for code 7, because this marker can carry a
        // value on the same line.
        if (!z.starts_with("WEG_ANTWORTET_NICHT")) continue;
        // 19 is the length of the marker, and the prefix test above guarantees that substr stays
        // in range. "WEG_ANTWORTET_NICHT 502" becomes "Antwort 502"; with nothing after the
        // marker, "keine Antwort" remains. The first marker line decides.
        auto rest = trimmen_ascii(z.substr(19));
        if (!rest.empty()) antwort = fmt::format("Antwort {}", rest);
        break;
      }
      return fmt::format(
          "Der Bot lief, aber über den Webserver war /{} nicht zu erreichen ({}). Er ist wieder entfernt, auf dem "
          "Server hat sich sonst nichts geändert — bitte noch einmal einrichten.",
          k, antwort);
    }
    default:
      return fmt::format("Einrichten gescheitert (Code {}).", code);
  }
}

// Returns the first objection found, or nullopt if the coin can be traded as entered. The missing
// entry must be tested first, since the later checks dereference it. Each message ends by saying
// nothing was created, so this belongs before any change on the server.
std::optional<std::string> muenze_fehler(std::string_view coin, const std::optional<hyperliquid::Muenze>& m,
                                         std::uint32_t hebel, bool cross) {
  if (!m)
    return fmt::format(
        "„{}“ gibt es bei Hyperliquid nicht. Bei „Münze bei Hyperliquid“ den Namen so eintragen, wie er bei "
        "Hyperliquid über dem Chart steht, etwa „ETH“. {}",
        coin, kNichtsAngelegt);
  if (m->delistet) return fmt::format("{} wird bei Hyperliquid nicht mehr gehandelt. {}", m->name, kNichtsAngelegt);
  // A maximum of 0 switches this check off. With a maximum of 25, a leverage of 25 passes and 40
  // is refused.
  if (m->hoechster_hebel != 0 && m->hoechster_hebel < hebel)
    return fmt::format(
        "Hyperliquid erlaubt bei {0} höchstens {1}× Hebel, eingetragen sind {2}×. Bitte bei „Hebel“ höchstens {1} "
        "eintragen. {3}",
        m->name, m->hoechster_hebel, hebel, kNichtsAngelegt);
  if (cross && m->nur_isoliert)
    return fmt::format("{} lässt Hyperliquid nur mit „Isolated“ handeln. Bitte bei „Margin-Art“ „Isolated“ wählen. {}",
                       m->name, kNichtsAngelegt);
  return std::nullopt;
}

// A message means both addresses are the same regardless of letter case; nullopt means they
// differ.
std::optional<std::string> adresse_fehler(std::string_view master, std::string_view konto) {
  if (!gleich_ohne_gross(master, konto)) return std::nullopt;
  return fmt::format(
      "Im gewählten Konto steht bei „Account Address“ dieselbe Adresse wie bei „Master Address“ — das ist das "
      "Hauptkonto. Dorthin gehört die Adresse des Unterkontos, auf dem der Bot handeln soll (Setup → „API-Zugänge“). "
      "{}",
      kNichtsAngelegt);
}

std::string konto_belegt_fehler(std::string_view konto, std::string_view bot) {
  return fmt::format(
      "Mit dem Konto „{}“ handelt schon der Bot „{}“. Jeder Bot braucht sein eigenes Unterkonto — zwei Bots würden "
      "sich das Guthaben teilen. Bei Hyperliquid ein neues Unterkonto anlegen, Geld überweisen, danach auf „Unified“ "
      "stellen, es in Setup → „API-Zugänge“ als eigenes Konto eintragen und hier auswählen. {}",
      konto, bot, kNichtsAngelegt);
}

// All three parameters have the same type, so swapped arguments would compile and merely garble
// the sentence: chosen account, then the account already in use, then its bot.
std::string gleiche_adresse_fehler(std::string_view konto, std::string_view anderes, std::string_view bot) {
  return fmt::format(
      "Das Konto „{}“ hat dieselbe „Account Address“ wie „{}“, mit dem schon der Bot „{}“ handelt — es ist dasselbe "
      "Unterkonto unter zweitem Namen. Bei „Account Address“ die Adresse des neuen Unterkontos eintragen (Setup → "
      "„API-Zugänge“). {}",
      konto, anderes, bot, kNichtsAngelegt);
}

std::optional<std::string> fremde_positionen_fehler(std::string_view coin, const std::vector<std::string>& offen) {
  std::string fremde;
  // Positions in the bot's own coin are no objection: coin "ETH" with open "eth", "BTC", "SOL"
  // yields "BTC, SOL". An empty list passes.
  for (auto& c : offen)
    if (!gleich_ohne_gross(c, coin)) fremde += (fremde.empty() ? "" : ", ") + c;
  if (fremde.empty()) return std::nullopt;
  return fmt::format(
      "Auf dem gewählten Unterkonto ist schon eine Position offen ({}) — dort handelt also schon etwas anderes. Jeder "
      "Bot braucht sein eigenes Unterkonto: das richtige Konto wählen oder bei „Account Address“ die Adresse des neuen "
      "Unterkontos eintragen. {}",
      fremde, kNichtsAngelegt);
}

// The closing sentence repeats the wording of kNichtsAngelegt literally, so a change there has to
// be made here too.
std::string unified_fehler(std::string_view art) {
  return fmt::format(
      "Das gewählte Hyperliquid-Konto ist noch kein „Unified Account“ (Hyperliquid meldet „{}“) — der Bot fände sein "
      "Guthaben nicht, jede Order endete mit „Insufficient margin“. Umstellen geht erst, wenn Geld auf dem "
      "Unterkonto liegt — also zuerst überweisen. Dann bei Hyperliquid oben rechts auf dieses Unterkonto wechseln, "
      "„Trade“ öffnen und im Order-Feld neben „Isolated“/„Cross“ und dem Hebel den dritten Knopf auf „Unified“ "
      "stellen. Danach hier noch einmal „Bot einrichten“. Auf dem Server ist nichts angelegt worden.",
      art);
}

std::optional<std::string> server_bot_fehler(const std::vector<ServerBot>& bots, std::string_view adresse,
                                             std::string_view kontoname, std::string_view host) {
  // Without an address there is nothing to match bots against, so no conflict is reported.
  if (adresse.empty()) return std::nullopt;
  for (auto& b : bots) {
    // A bot whose configuration names no exchange ("-") still counts as a conflict when the
    // address matches; only one that names a different exchange is passed over.
    if (!gleich_ohne_gross(b.konto, adresse) || (b.boerse != "-" && b.boerse != "hyperliquid")) continue;
    // Only the first matching bot is reported. Its kennung serves both as the name shown and as
    // the path of the address, hence the numbered placeholders.
    return fmt::format(
        "Auf dem Server handelt schon der Bot „{0}“ ({1}) mit dem Unterkonto des Kontos „{2}“ — vielleicht aus einer "
        "Einrichtung, die abbrach, und dann nicht in der Liste. Jeder Bot braucht sein eigenes Unterkonto. Den "
        "vorhandenen Bot in die Liste holen, um ihn zu behalten oder zu entfernen („Bot Monitor“ → hinzufügen mit der "
        "Adresse https://{3}/{0}), oder für den neuen ein anderes Konto wählen. {4}",
        b.kennung, b.muenze == "-" ? "Münze unbekannt" : b.muenze, kontoname, host, kNichtsAngelegt);
  }
  return std::nullopt;
}

}  // namespace bot_einrichtung

#include "platform/fehler.hpp"

#include <ostream>

namespace fehler {

std::string_view name(Art art) {
  switch (art) {
    case Art::keine:
      return "";
    case Art::keine_adresse:
      return "keine_adresse";
    case Art::kein_schluessel:
      return "kein_schluessel";
    case Art::ssh_start:
      return "ssh_start";
    case Art::ssh_senden:
      return "ssh_senden";
    case Art::ssh_nicht_erreichbar:
      return "ssh_nicht_erreichbar";
    case Art::ssh_adresse_unbekannt:
      return "ssh_adresse_unbekannt";
    case Art::ssh_schluessel_abgelehnt:
      return "ssh_schluessel_abgelehnt";
    case Art::ssh_hostschluessel:
      return "ssh_hostschluessel";
    case Art::ssh_anmeldung:
      return "ssh_anmeldung";
    case Art::verbindung_abgerissen:
      return "verbindung_abgerissen";
    case Art::signal:
      return "signal";
    case Art::zeitueberschreitung:
      return "zeitueberschreitung";
    case Art::abgebrochen:
      return "abgebrochen";
    case Art::system:
      return "system";
    case Art::keine_antwort:
      return "keine_antwort";
    case Art::zertifikat:
      return "zertifikat";
    case Art::ungueltig:
      return "ungueltig";
    case Art::fehlerstatus:
      return "fehlerstatus";
    case Art::unlesbar:
      return "unlesbar";
    case Art::gebremst:
      return "gebremst";
    case Art::kopplung_unerreichbar:
      return "kopplung_unerreichbar";
    case Art::schon_vorhanden:
      return "schon_vorhanden";
    case Art::unbekannter_lauf:
      return "unbekannter_lauf";
    case Art::eindeutig:
      return "eindeutig";
    case Art::datenbank:
      return "datenbank";
    case Art::doppeltes_feld:
      return "doppeltes_feld";
  }
  return "";
}

std::ostream& operator<<(std::ostream& aus, const Fehler& f) {
  if (f.art != Art::keine) aus << '[' << name(f.art) << "] ";
  return aus << f.text;
}

}  // namespace fehler

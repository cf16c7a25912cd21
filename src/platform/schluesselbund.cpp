#include "platform/schluesselbund.hpp"

namespace schluesselbund {
namespace {

std::mutex installiert_m;
std::unique_ptr<Speicher> installiert;

}  // namespace

std::unique_ptr<Speicher> standard_speicher();

Speicher& aktiv() {
  std::lock_guard l(installiert_m);
  if (!installiert) installiert = standard_speicher();
  return *installiert;
}

void installieren(std::unique_ptr<Speicher> s) {
  std::lock_guard l(installiert_m);
  installiert = std::move(s);
}

std::expected<std::optional<std::string>, std::string> ImSpeicher::lesen(const std::string& konto) {
  std::lock_guard l(m_);
  if (lesefehler) return std::unexpected(*lesefehler);
  auto it = daten_.find(konto);
  if (it == daten_.end()) return std::optional<std::string>{};
  return std::optional<std::string>{it->second};
}

std::expected<void, std::string> ImSpeicher::schreiben(const std::string& konto, const std::string& wert) {
  std::lock_guard l(m_);
  if (schreibfehler) return std::unexpected(*schreibfehler);
  daten_[konto] = wert;
  return {};
}

std::expected<bool, std::string> ImSpeicher::loeschen(const std::string& konto) {
  std::lock_guard l(m_);
  if (loeschfehler) return std::unexpected(*loeschfehler);
  return daten_.erase(konto) > 0;
}

std::map<std::string, std::string> ImSpeicher::eintraege() const {
  std::lock_guard l(m_);
  return daten_;
}

}  // namespace schluesselbund

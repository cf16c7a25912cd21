/*
 * Picks the process's store and holds two of its kinds: a caching layer over another store and a
 * purely in-memory one. Callers go through aktiv(), which creates the standard store on first need
 * unless installieren() came first. The cache fills itself with one alle() on the first read and
 * answers later reads from that map, while writes and deletes reach the inner store before the map
 * changes.
 */
#include "platform/schluesselbund.hpp"

#include <openssl/crypto.h>

namespace schluesselbund {
namespace {

std::mutex installiert_m;
std::unique_ptr<Speicher> installiert;

void wischen(std::string& s) {
  // OPENSSL_cleanse is not optimised away, as a plain memset before clear() could be; clear()
  // alone would leave the bytes in the buffer.
  if (!s.empty()) OPENSSL_cleanse(s.data(), s.size());
  s.clear();
}

}  // namespace

std::unique_ptr<Speicher> standard_speicher();

Speicher& aktiv() {
  std::lock_guard l(installiert_m);
  if (!installiert) installiert = standard_speicher();
  return *installiert;
}

void installieren(std::unique_ptr<Speicher> s) {
  // Destroys the store installed before, so references from aktiv() must no longer be in use. A
  // null pointer makes the next aktiv() create the standard store.
  std::lock_guard l(installiert_m);
  installiert = std::move(s);
}

Zwischenspeicher::Zwischenspeicher(std::unique_ptr<Speicher> innen) : innen_(std::move(innen)) {}

Zwischenspeicher::~Zwischenspeicher() { verwerfen(); }

void Zwischenspeicher::verwerfen() {
  // Needs m_ held, except in the destructor. The next read loads everything again.
  if (!werte_) return;
  for (auto& [_, w] : *werte_) wischen(w);
  werte_.reset();
}

std::expected<void, std::string> Zwischenspeicher::geladen() {
  // Runs under the caller's m_ and must not lock it again. An empty map counts as loaded; a failed
  // load leaves werte_ unset, so the next read retries.
  if (werte_) return {};
  auto a = innen_->alle();
  if (!a) return std::unexpected(a.error());
  werte_ = std::move(*a);
  return {};
}

// The lock is held across the store's request: a read that loads must not
// overwrite what a write beside it has just put in.
std::expected<std::optional<std::string>, std::string> Zwischenspeicher::lesen(const std::string& konto) {
  std::lock_guard l(m_);
  if (auto g = geladen(); !g) return std::unexpected(g.error());
  auto it = werte_->find(konto);
  if (it == werte_->end()) return std::optional<std::string>{};
  return std::optional<std::string>{it->second};
}

std::expected<void, std::string> Zwischenspeicher::schreiben(const std::string& konto, const std::string& wert) {
  std::lock_guard l(m_);
  auto r = innen_->schreiben(konto, wert);
  if (!r) {
    verwerfen();
    return r;
  }
  // With nothing loaded, the value is not held: a map with this one entry would pass for the
  // complete set.
  if (werte_) {
    auto& w = (*werte_)[konto];
    // Wiped before the assignment, which may free the old buffer when the new value is longer.
    wischen(w);
    w = wert;
  }
  return r;
}

std::expected<bool, std::string> Zwischenspeicher::loeschen(const std::string& konto) {
  std::lock_guard l(m_);
  auto r = innen_->loeschen(konto);
  if (!r) {
    verwerfen();
    return r;
  }
  if (werte_)
    if (auto it = werte_->find(konto); it != werte_->end()) {
      wischen(it->second);
      werte_->erase(it);
    }
  return r;
}

std::expected<std::map<std::string, std::string>, std::string> Zwischenspeicher::alle() {
  std::lock_guard l(m_);
  if (auto g = geladen(); !g) return std::unexpected(g.error());
  return *werte_;
}

std::expected<std::optional<std::string>, std::string> ImSpeicher::lesen(const std::string& konto) {
  std::lock_guard l(m_);
  // Counted before the fault check, so failed reads count as well.
  ++anfragen_;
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

std::expected<std::map<std::string, std::string>, std::string> ImSpeicher::alle() {
  std::lock_guard l(m_);
  ++anfragen_;
  if (lesefehler) return std::unexpected(*lesefehler);
  return daten_;
}

std::size_t ImSpeicher::anfragen() const {
  std::lock_guard l(m_);
  return anfragen_;
}

std::map<std::string, std::string> ImSpeicher::eintraege() const {
  std::lock_guard l(m_);
  return daten_;
}

}  // namespace schluesselbund

#pragma once
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

// The system's secret store: generic passwords under one service, addressed
// by an account name. Production uses the Secret Service; tests may install
// the in-memory store below.
namespace schluesselbund {

inline constexpr const char* kDienst = "zelkor-core-b";

class Speicher {
 public:
  virtual ~Speicher() = default;
  // Nothing when no entry exists; an error text for any other failure.
  virtual std::expected<std::optional<std::string>, std::string> lesen(const std::string& konto) = 0;
  // Creates or replaces.
  virtual std::expected<void, std::string> schreiben(const std::string& konto, const std::string& wert) = 0;
  // false when no entry existed.
  virtual std::expected<bool, std::string> loeschen(const std::string& konto) = 0;
};

// The store every caller uses. Installing another one (tests) replaces it for
// the whole process.
Speicher& aktiv();
void installieren(std::unique_ptr<Speicher> s);

// In memory, with injectable faults; for tests only.
class ImSpeicher : public Speicher {
 public:
  std::expected<std::optional<std::string>, std::string> lesen(const std::string& konto) override;
  std::expected<void, std::string> schreiben(const std::string& konto, const std::string& wert) override;
  std::expected<bool, std::string> loeschen(const std::string& konto) override;

  // The next operations of that kind fail with this text until cleared.
  std::optional<std::string> lesefehler, schreibfehler, loeschfehler;
  std::map<std::string, std::string> eintraege() const;

 private:
  mutable std::mutex m_;
  std::map<std::string, std::string> daten_;
};

}  // namespace schluesselbund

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
  // Every entry of the service, in one request.
  virtual std::expected<std::map<std::string, std::string>, std::string> alle() = 0;
};

// The store every caller uses. Installing another one (tests) replaces it for
// the whole process.
Speicher& aktiv();
void installieren(std::unique_ptr<Speicher> s);

// Holds what the store behind it answered, so that the status polls and
// checks that read the same few entries again and again ask the store once
// (every entry in one request) instead of at each read. Writes and deletes
// go through to the store and replace or remove what is held; a failed one
// drops everything held, since the store's state is then unknown. The values
// never leave this layer other than as read results, and are wiped when
// replaced or dropped.
class Zwischenspeicher : public Speicher {
 public:
  explicit Zwischenspeicher(std::unique_ptr<Speicher> innen);
  ~Zwischenspeicher() override;
  std::expected<std::optional<std::string>, std::string> lesen(const std::string& konto) override;
  std::expected<void, std::string> schreiben(const std::string& konto, const std::string& wert) override;
  std::expected<bool, std::string> loeschen(const std::string& konto) override;
  std::expected<std::map<std::string, std::string>, std::string> alle() override;

 private:
  std::expected<void, std::string> geladen();
  void verwerfen();

  std::mutex m_;
  std::unique_ptr<Speicher> innen_;
  std::optional<std::map<std::string, std::string>> werte_;
};

// In memory, with injectable faults; for tests only.
class ImSpeicher : public Speicher {
 public:
  std::expected<std::optional<std::string>, std::string> lesen(const std::string& konto) override;
  std::expected<void, std::string> schreiben(const std::string& konto, const std::string& wert) override;
  std::expected<bool, std::string> loeschen(const std::string& konto) override;
  std::expected<std::map<std::string, std::string>, std::string> alle() override;

  // The next operations of that kind fail with this text until cleared
  // (lesefehler also fails alle()).
  std::optional<std::string> lesefehler, schreibfehler, loeschfehler;
  std::map<std::string, std::string> eintraege() const;
  // Read requests so far (lesen and alle, failed ones too).
  std::size_t anfragen() const;

 private:
  mutable std::mutex m_;
  std::map<std::string, std::string> daten_;
  std::size_t anfragen_ = 0;
};

}  // namespace schluesselbund

#pragma once
#include "platform/schluesselbund.hpp"

namespace schluesselbund {

// The Secret Service of the desktop session (GNOME Keyring, KWallet, …),
// reached through libsecret. Entries carry the attributes `service` (always
// kDienst) and `account` (the key name), so `secret-tool lookup service
// zelkor-core-b account <key>` finds them too.
class SecretSpeicher : public Speicher {
 public:
  std::expected<std::optional<std::string>, std::string> lesen(const std::string& konto) override;
  std::expected<void, std::string> schreiben(const std::string& konto, const std::string& wert) override;
  std::expected<bool, std::string> loeschen(const std::string& konto) override;
  // One search of the service's entries with their secrets: one SearchItems
  // and one GetSecrets, where every lookup costs both again.
  std::expected<std::map<std::string, std::string>, std::string> alle() override;

 private:
  // libsecret's synchronous calls each spin a main loop of their own; one
  // at a time keeps them out of each other's way.
  std::mutex m_;
};

}  // namespace schluesselbund

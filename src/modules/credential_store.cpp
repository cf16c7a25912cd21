#include "modules/credential_store.hpp"

#include "platform/schluesselbund.hpp"

namespace credential_store {

std::expected<std::optional<std::string>, std::string> get_credential(const std::string& key) {
  return schluesselbund::aktiv().lesen(key);
}

std::expected<void, std::string> set_credential(const std::string& key, const std::string& value) {
  return schluesselbund::aktiv().schreiben(key, value);
}

std::expected<void, std::string> delete_credential(const std::string& key) {
  auto r = schluesselbund::aktiv().loeschen(key);
  if (!r) return std::unexpected(r.error());
  return {};
}

std::string account_key(std::string_view base, std::string_view account_id) {
  return std::string(base) + "__" + std::string(account_id);
}

}  // namespace credential_store

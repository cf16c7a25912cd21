#pragma once
#include <expected>
#include <optional>
#include <string>
#include <string_view>

// The only way any part reads or writes a secret.
namespace credential_store {

// The value, nothing when no entry exists, or the keychain's error text.
std::expected<std::optional<std::string>, std::string> get_credential(const std::string& key);
// Creates or replaces.
std::expected<void, std::string> set_credential(const std::string& key, const std::string& value);
// A missing entry counts as deleted.
std::expected<void, std::string> delete_credential(const std::string& key);

// "{base}__{account id}".
std::string account_key(std::string_view base, std::string_view account_id);

}  // namespace credential_store

#pragma once
#include <string_view>

// Helpers the sync and the pairing share inside this folder.
namespace abgleich::intern {

// 64 lower-case hexadecimal digits.
bool ist_sha256_hex(std::string_view text);

}  // namespace abgleich::intern

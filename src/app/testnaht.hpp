#pragma once
#include <cstdlib>
#include <filesystem>
#include <optional>

// Test seams: environment variables with the prefix ZELKOR_TEST_, read only
// here. The page and set_setting cannot reach them; a production start has
// none set.
namespace testnaht {

// ZELKOR_TEST_TLS_WURZEL: a PEM file whose certificates are trusted as roots
// beside the built-in ones, for stand-ins of the maker's services and of bot
// servers with a certificate from a test authority.
inline std::optional<std::filesystem::path> tls_wurzel() {
  const char* p = std::getenv("ZELKOR_TEST_TLS_WURZEL");
  if (!p || !*p) return std::nullopt;
  return std::filesystem::path(p);
}

}  // namespace testnaht

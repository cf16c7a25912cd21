#pragma once
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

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

// Base addresses of outside services in place of the production ones:
//   ZELKOR_TEST_HL_URL       the exchange's public API (also the bots' seam)
//   ZELKOR_TEST_BOERSEN_URL  the public APIs of the nine other exchanges the
//                            reachability probes ask (one stand-in answers
//                            every probe path)
inline std::optional<std::string> adresse(const char* variable) {
  const char* p = std::getenv(variable);
  if (!p || !*p) return std::nullopt;
  return std::string(p);
}

}  // namespace testnaht

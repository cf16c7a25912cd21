#include "platform/leerraum.hpp"

#include <cstdint>

namespace leerraum {
namespace {

bool ist_weiss(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Length in bytes of the white-space character at the start of s, or 0.
std::size_t vorne(std::string_view s) {
  if (s.empty()) return 0;
  auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char c = b(0);
  if (c < 0x80) return ist_weiss(c) ? 1 : 0;
  std::size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
  if (n == 0 || n > s.size()) return 0;
  char32_t cp = c & (0x7F >> n);
  for (std::size_t i = 1; i < n; ++i) {
    if ((b(i) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(i) & 0x3F);
  }
  return ist_weiss(cp) ? n : 0;
}

// Length in bytes of the white-space character at the end of s, or 0.
std::size_t hinten(std::string_view s) {
  std::size_t start = s.size();
  for (std::size_t k = 0; k < 4 && start > 0; ++k) {
    --start;
    if ((static_cast<unsigned char>(s[start]) & 0xC0) != 0x80) break;
  }
  std::size_t n = vorne(s.substr(start));
  return start + n == s.size() ? n : 0;
}

}  // namespace

std::string_view trimmen(std::string_view text) {
  while (std::size_t n = vorne(text)) text.remove_prefix(n);
  while (std::size_t n = hinten(text)) text.remove_suffix(n);
  return text;
}

bool ist_leer(std::string_view text) { return trimmen(text).empty(); }

std::string_view trimmen_ascii(std::string_view s) {
  constexpr std::string_view leer = " \t\r\n\v\f";
  auto a = s.find_first_not_of(leer);
  if (a == std::string_view::npos) return {};
  auto b = s.find_last_not_of(leer);
  return s.substr(a, b - a + 1);
}

std::vector<std::string_view> zeilen(std::string_view text) {
  std::vector<std::string_view> r;
  std::size_t anfang = 0;
  while (anfang < text.size()) {
    std::size_t ende = text.find('\n', anfang);
    if (ende == std::string_view::npos) ende = text.size();
    std::string_view zeile = text.substr(anfang, ende - anfang);
    anfang = ende + 1;
    if (!zeile.empty() && zeile.back() == '\r') zeile.remove_suffix(1);
    r.push_back(zeile);
  }
  return r;
}

}  // namespace leerraum

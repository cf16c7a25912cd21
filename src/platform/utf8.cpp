/*
 * Checks and repairs UTF-8, converts between bytes and code points, and asks GLib for case
 * mappings and character classes. A single decoder step judges the sequence at one index; the
 * repair and the search for the first bad byte both advance by its result, so they agree on what
 * is well-formed. Text is repaired before it reaches GLib's string readers, which presume valid
 * UTF-8. No state is kept between calls.
 */
#include "platform/utf8.hpp"

#include <glib.h>

#include <cstdint>
#include <memory>

namespace utf8 {

namespace {

// The sequence at p[i] (i < n): its length when well-formed, else 0 with
// `teil` the bytes of its longest well-formed beginning (at least one). No
// overlong forms, surrogates or code points above U+10FFFF.
std::size_t folge(const std::uint8_t* p, std::size_t n, std::size_t i, std::size_t& teil) {
  const std::uint8_t b = p[i];
  teil = 1;
  if (b < 0x80) return 1;
  // Length and the allowed range of the second byte.
  std::size_t laenge = 0;
  // Only the second byte can have a narrower range than 0x80 to 0xBF. The raised lower bounds
  // after E0 and F0 shut out overlong forms, the lowered upper bounds after ED and F4 shut out
  // surrogates and values above U+10FFFF.
  std::uint8_t lo = 0x80, hi = 0xBF;
  if (b >= 0xC2 && b <= 0xDF) {
    laenge = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    laenge = 3;
    if (b == 0xE0) lo = 0xA0;
    if (b == 0xED) hi = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    laenge = 4;
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  std::size_t j = 1;
  for (; j < laenge; ++j) {
    if (i + j >= n) break;
    std::uint8_t c = p[i + j];
    std::uint8_t u = j == 1 ? lo : 0x80, o = j == 1 ? hi : 0xBF;
    if (c < u || c > o) break;
  }
  // E2 82 41 stops at j = 2, so the caller replaces two bytes by one U+FFFD and reads 41 afresh.
  // ED A0 80 stops at j = 1 and gives three replacements.
  teil = j;
  return j == laenge ? laenge : 0;
}

}  // namespace

std::string ersetzen(std::string_view s) {
  static constexpr char kErsatz[] = "\xEF\xBF\xBD";
  std::string aus;
  aus.reserve(s.size());
  const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
  for (std::size_t i = 0, teil = 0; i < s.size();) {
    if (auto l = folge(p, s.size(), i, teil)) {
      aus.append(s.data() + i, l);
      i += l;
    } else {
      aus += kErsatz;
      i += teil;
    }
  }
  return aus;
}

std::size_t gueltig_bis(std::string_view s) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
  std::size_t i = 0, teil = 0;
  while (i < s.size())
    if (auto l = folge(p, s.size(), i, teil))
      i += l;
    else
      break;
  return i;
}

namespace {

template <gchar* (*Abbildung)(const gchar*, gssize)>
std::string abbilden(std::string_view text) {
  const std::string gueltig = ersetzen(text);
  std::unique_ptr<gchar, decltype(&g_free)> r(Abbildung(gueltig.data(), static_cast<gssize>(gueltig.size())), &g_free);
  return r ? std::string(r.get()) : gueltig;
}

}  // namespace

std::string gross(std::string_view text) { return abbilden<g_utf8_strup>(text); }
std::string klein(std::string_view text) { return abbilden<g_utf8_strdown>(text); }

std::u32string zeichen(std::string_view roh) {
  std::string s = ersetzen(roh);
  std::u32string r;
  r.reserve(s.size());
  // Stepping trusts the length told by the lead byte, so it stays inside s only because the text
  // was repaired above.
  for (const char* p = s.data(); p < s.data() + s.size(); p = g_utf8_next_char(p)) r.push_back(g_utf8_get_char(p));
  return r;
}

void anhaengen(std::string& z, char32_t c) {
  char puffer[6];
  // GLib writes up to six bytes without a terminator and returns how many, so the count must be
  // passed on.
  z.append(puffer, static_cast<std::size_t>(g_unichar_to_utf8(static_cast<gunichar>(c), puffer)));
}

std::string text(std::u32string_view z) {
  std::string r;
  r.reserve(z.size());
  for (char32_t c : z) anhaengen(r, c);
  return r;
}

bool buchstabe_oder_ziffer(char32_t c) {
  switch (g_unichar_type(static_cast<gunichar>(c))) {
    case G_UNICODE_LOWERCASE_LETTER:
    case G_UNICODE_MODIFIER_LETTER:
    case G_UNICODE_OTHER_LETTER:
    case G_UNICODE_TITLECASE_LETTER:
    case G_UNICODE_UPPERCASE_LETTER:
    case G_UNICODE_DECIMAL_NUMBER:
    case G_UNICODE_LETTER_NUMBER:
    case G_UNICODE_OTHER_NUMBER:
      return true;
    default:
      return false;
  }
}

bool leerraum(char32_t c) {
  // Unicode's White_Space: the separators, and the controls among them.
  if (c == 0x09 || c == 0x0A || c == 0x0B || c == 0x0C || c == 0x0D || c == 0x85) return true;
  switch (g_unichar_type(static_cast<gunichar>(c))) {
    case G_UNICODE_SPACE_SEPARATOR:
    case G_UNICODE_LINE_SEPARATOR:
    case G_UNICODE_PARAGRAPH_SEPARATOR:
      return true;
    default:
      return false;
  }
}

// Counts a character at its first byte and then skips the continuation bytes (10xxxxxx). With "aß"
// and n = 2, i goes to 1, then to 3. A shorter text comes back whole.
std::string anfang(std::string_view text, std::size_t n) {
  std::size_t i = 0, zeichen = 0;
  while (i < text.size() && zeichen < n) {
    ++i;
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xc0) == 0x80) ++i;
    ++zeichen;
  }
  return std::string(text.substr(0, i));
}

}  // namespace utf8

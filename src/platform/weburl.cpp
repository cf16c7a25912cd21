/*
 * Turns the text of an absolute address into its normalised parts and writes those parts back as
 * text. The parser strips blanks, reads the scheme, cuts off fragment and query, then splits the
 * authority into user info, host and port, and finally resolves the path. The scheme is settled
 * first because it decides which separators, host rules and encoding sets apply. A host goes
 * through one of three readers (IPv6 in brackets, opaque, or domain with a possible IPv4 reading),
 * and a failure in any of them rejects the whole address. The percent-encoder for single values
 * and the strict IPv4 reader at the end stand apart from this path.
 */
#include "platform/weburl.hpp"
#include "platform/ascii.hpp"

#include <idn2.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <vector>

namespace weburl {
namespace {

bool alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool ziffer(char c) { return c >= '0' && c <= '9'; }
bool hex(char c) { return ziffer(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Valid only after hex(c) has said yes. The bit 0x20 folds upper case to lower, so 'F' becomes 'f'
// and gives 15.
int hexwert(char c) { return ziffer(c) ? c - '0' : (c | 0x20) - 'a' + 10; }

// Percent-encode sets: which bytes are written as %XX.
enum class Menge { c0, fragment, abfrage, speziell_abfrage, pfad, benutzer };

// Control bytes, 0x7F and everything beyond ASCII are encoded in every set. The sets build on each
// other: the path set contains the query set, and the user set contains the path set. '%' is in
// none of them, so an escape already written, such as "%20", passes through unchanged instead of
// turning into "%2520".
bool kodieren(unsigned char c, Menge m) {
  if (c < 0x20 || c > 0x7E) return true;
  switch (m) {
    case Menge::c0:
      return false;
    case Menge::fragment:
      return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case Menge::abfrage:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    case Menge::speziell_abfrage:
      return kodieren(c, Menge::abfrage) || c == '\'';
    case Menge::pfad:
      return kodieren(c, Menge::abfrage) || c == '?' || c == '`' || c == '{' || c == '}';
    case Menge::benutzer:
      return kodieren(c, Menge::pfad) || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' || c == '[' ||
             c == '\\' || c == ']' || c == '^' || c == '|';
  }
  return true;
}

void anhaengen(std::string& aus, std::string_view ein, Menge m) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (unsigned char c : ein) {
    if (kodieren(c, m)) {
      aus += '%';
      aus += kHex[c >> 4];
      aus += kHex[c & 15];
    } else {
      aus += static_cast<char>(c);
    }
  }
}

// Decodes once only: "%2541" becomes "%41", not "A". A '%' without two hexadecimal digits after it
// stays as it is.
std::string dekodieren(std::string_view s) {
  std::string r;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && hex(s[i + 1]) && hex(s[i + 2])) {
      r += static_cast<char>(hexwert(s[i + 1]) * 16 + hexwert(s[i + 2]));
      i += 2;
    } else {
      r += s[i];
    }
  }
  return r;
}

bool verbotener_host(unsigned char c) {
  switch (c) {
    case 0x00:
    case 0x09:
    case 0x0A:
    case 0x0D:
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

// Applied after decoding, so a '%' still present here was either a broken escape or an encoded
// percent sign; both make the name invalid.
bool verbotene_domain(unsigned char c) { return verbotener_host(c) || c <= 0x1F || c == '%' || c == 0x7F; }

// --- IPv4 --------------------------------------------------------------

std::optional<std::uint64_t> ipv4_zahl(std::string_view s) {
  if (s.empty()) return std::nullopt;
  int basis = 10;
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    s.remove_prefix(2);
    basis = 16;
  } else if (s.size() >= 2 && s[0] == '0') {
    s.remove_prefix(1);
    basis = 8;
  }
  if (s.empty()) return 0;
  std::uint64_t w = 0;
  for (char c : s) {
    int d;
    if (basis == 16 && hex(c))
      d = hexwert(c);
    else if (ziffer(c) && c - '0' < basis)
      d = c - '0';
    else
      return std::nullopt;
    w = w * basis + d;
    // The cap lies above 256^4, the largest limit ipv4 compares with, so a capped value is still
    // refused there. It is also small enough that the next multiplication by 16 fits in 64 bits.
    if (w > 0xFFFFFFFFull * 256) w = 0xFFFFFFFFull * 256;  // stays "too large" without overflowing
  }
  return w;
}

// The result has at least one element, even for an empty text, which is why callers may use back()
// unchecked. A trailing separator yields an empty last part.
std::vector<std::string_view> teile(std::string_view s, char t) {
  std::vector<std::string_view> r;
  std::size_t a = 0;
  for (;;) {
    auto e = s.find(t, a);
    r.push_back(s.substr(a, e == std::string_view::npos ? std::string_view::npos : e - a));
    if (e == std::string_view::npos) break;
    a = e + 1;
  }
  return r;
}

// Decides whether a domain has to be an IPv4 address, from its last part alone and ignoring one
// trailing dot. The digits test comes in addition to ipv4_zahl because "09" is no valid octal
// number but still looks numeric: "a.09" answers true here, then fails in ipv4 and is rejected
// rather than taken as a name.
bool endet_mit_zahl(std::string_view s) {
  auto t = teile(s, '.');
  if (t.back().empty()) {
    if (t.size() == 1) return false;
    t.pop_back();
  }
  auto letzt = t.back();
  if (!letzt.empty() && std::all_of(letzt.begin(), letzt.end(), ziffer)) return true;
  return ipv4_zahl(letzt).has_value();
}

std::optional<std::string> ipv4(std::string_view s) {
  auto t = teile(s, '.');
  if (t.back().empty() && t.size() > 1) t.pop_back();
  // This limit also keeps 5 - z.size() below from wrapping around.
  if (t.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> z;
  for (auto teil : t) {
    auto w = ipv4_zahl(teil);
    if (!w) return std::nullopt;
    z.push_back(*w);
  }
  for (std::size_t i = 0; i + 1 < z.size(); ++i)
    if (z[i] > 255) return std::nullopt;
  // The last number fills all bytes the earlier ones leave open. For "127.1" the limit is 256^3,
  // and the sum is 1 + 127 * 256^3, which is written as 127.0.0.1.
  std::uint64_t grenze = 1;
  for (std::size_t i = 0; i < 5 - z.size(); ++i) grenze *= 256;
  if (z.back() >= grenze) return std::nullopt;
  std::uint64_t a = z.back();
  for (std::size_t i = 0; i + 1 < z.size(); ++i) {
    std::uint64_t f = 1;
    for (std::size_t k = 0; k < 3 - i; ++k) f *= 256;
    a += z[i] * f;
  }
  return std::to_string((a >> 24) & 255) + "." + std::to_string((a >> 16) & 255) + "." +
         std::to_string((a >> 8) & 255) + "." + std::to_string(a & 255);
}

// --- IPv6 --------------------------------------------------------------

std::optional<std::string> ipv6(std::string_view s) {
  std::array<std::uint16_t, 8> adr{};
  int stueck = 0;
  int kompr = -1;
  std::size_t p = 0;
  // Reading past the end gives a zero character, which matches no digit, dot or colon, so the
  // look-aheads need no bounds checks of their own.
  auto c = [&](std::size_t i) -> char { return i < s.size() ? s[i] : '\0'; };
  if (c(p) == ':') {
    if (c(p + 1) != ':') return std::nullopt;
    p += 2;
    kompr = ++stueck;
  }
  while (p < s.size()) {
    if (stueck == 8) return std::nullopt;
    if (c(p) == ':') {
      // A second "::" would leave open how many zero groups each one stands for.
      if (kompr != -1) return std::nullopt;
      ++p;
      kompr = ++stueck;
      continue;
    }
    unsigned wert = 0;
    int laenge = 0;
    while (laenge < 4 && hex(c(p))) {
      wert = wert * 16 + hexwert(c(p));
      ++p;
      ++laenge;
    }
    if (c(p) == '.') {
      if (laenge == 0) return std::nullopt;
      // The digits just read as hexadecimal were the first decimal number of an embedded IPv4
      // address, so they are read again. Such a tail fills two groups, hence stueck may be 6 at
      // most.
      p -= laenge;
      if (stueck > 6) return std::nullopt;
      int zahlen = 0;
      while (p < s.size()) {
        int v4 = -1;
        if (zahlen > 0) {
          if (c(p) == '.' && zahlen < 4)
            ++p;
          else
            return std::nullopt;
        }
        if (!ziffer(c(p))) return std::nullopt;
        while (ziffer(c(p))) {
          int n = c(p) - '0';
          if (v4 == -1)
            v4 = n;
          else if (v4 == 0)
            return std::nullopt;
          else
            v4 = v4 * 10 + n;
          if (v4 > 255) return std::nullopt;
          ++p;
        }
        adr[stueck] = static_cast<std::uint16_t>(adr[stueck] * 0x100 + v4);
        ++zahlen;
        if (zahlen == 2 || zahlen == 4) ++stueck;
      }
      if (zahlen != 4) return std::nullopt;
      break;
    } else if (c(p) == ':') {
      ++p;
      // A single colon at the end promises a group that never comes.
      if (p >= s.size()) return std::nullopt;
    } else if (p < s.size()) {
      return std::nullopt;
    }
    adr[stueck++] = static_cast<std::uint16_t>(wert);
  }
  if (kompr != -1) {
    // Moves the groups written after "::" to the end, and the zeros there into the gap. For "::1",
    // kompr is 1 and stueck is 2, so one swap takes the 1 from adr[1] to adr[7].
    int tausch = stueck - kompr;
    stueck = 7;
    while (stueck != 0 && tausch > 0) {
      std::swap(adr[stueck], adr[kompr + tausch - 1]);
      --stueck;
      --tausch;
    }
  } else if (stueck != 8) {
    return std::nullopt;
  }

  // Serialise: the first longest run of two or more zero groups becomes "::".
  int beste = -1, beste_laenge = 1;
  for (int i = 0; i < 8;) {
    int j = i;
    while (j < 8 && adr[j] == 0) ++j;
    if (j - i > beste_laenge) {
      beste = i;
      beste_laenge = j - i;
    }
    i = j == i ? i + 1 : j;
  }
  std::string r = "[";
  static constexpr char kHex[] = "0123456789abcdef";
  bool ignorieren = false;
  for (int i = 0; i < 8; ++i) {
    if (ignorieren && adr[i] == 0) continue;
    ignorieren = false;
    if (i == beste) {
      // Past the first group, the previous one has already written its own colon, so a single one
      // completes the "::".
      r += i == 0 ? "::" : ":";
      ignorieren = true;
      continue;
    }
    std::string h;
    unsigned v = adr[i];
    // The test comes last so that a zero group outside the shortened run still prints "0".
    do {
      h.insert(h.begin(), kHex[v & 15]);
      v >>= 4;
    } while (v);
    r += h;
    if (i != 7) r += ':';
  }
  return r + "]";
}

// --- Host --------------------------------------------------------------

// An ASCII label "xn--…" stands for a Unicode name: it must decode to one
// that IDNA allows, or the host is not a name at all.
bool mit_a_label(const std::string& klein) {
  std::size_t anfang = 0;
  for (;;) {
    if (klein.compare(anfang, 4, "xn--") == 0) return true;
    anfang = klein.find('.', anfang);
    if (anfang == std::string::npos) return false;
    ++anfang;
  }
}

// Plain ASCII names are only lower-cased and do not pass through IDNA; names with other characters
// or an "xn--" label do. The non-transitional mode keeps "ß" as a letter of its own, so "faß.de"
// becomes "xn--fa-hia.de" and not "fass.de".
std::optional<std::string> domain_ascii(const std::string& domain) {
  bool ascii = true;
  for (unsigned char c : domain) ascii &= c < 0x80;
  std::string r;
  if (ascii) {
    r.reserve(domain.size());
    for (char c : domain) r += ascii::klein(c);
  }
  if (!ascii || mit_a_label(r)) {
    char* aus = nullptr;
    if (idn2_to_ascii_8z(domain.c_str(), &aus, IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL) != IDN2_OK || !aus) {
      std::free(aus);
      return std::nullopt;
    }
    r = aus;
    std::free(aus);
    for (auto& c : r) c = ascii::klein(c);
  }
  if (r.empty()) return std::nullopt;
  // The check must see the final form: "a%2Fb" held no forbidden character until decoding made it
  // "a/b".
  for (unsigned char c : r)
    if (verbotene_domain(c)) return std::nullopt;
  return r;
}

// Brackets mean IPv6 under any scheme. Hosts of other schemes are otherwise opaque: they keep
// their case and escapes. For special schemes the order matters: decoding and lower-casing come
// before the number test, so "0x7F.1" and its escaped spellings all end as 127.0.0.1.
std::optional<std::string> host_lesen(std::string_view ein, bool speziell) {
  if (!ein.empty() && ein.front() == '[') {
    if (ein.size() < 2 || ein.back() != ']') return std::nullopt;
    return ipv6(ein.substr(1, ein.size() - 2));
  }
  if (!speziell) {
    for (unsigned char c : ein)
      if (verbotener_host(c)) return std::nullopt;
    std::string r;
    anhaengen(r, ein, Menge::c0);
    return r;
  }
  auto domain = domain_ascii(dekodieren(ein));
  if (!domain) return std::nullopt;
  if (endet_mit_zahl(*domain)) return ipv4(*domain);
  return domain;
}

// An escaped dot counts as a dot, in either case, so "%2E%2e" climbs a level just as ".." does.
bool doppelpunkt(std::string_view s) {
  std::string k;
  for (char c : s) k += ascii::klein(c);
  return k == ".." || k == ".%2e" || k == "%2e." || k == "%2e%2e";
}
bool einzelpunkt(std::string_view s) { return s == "." || s == "%2e" || s == "%2E"; }

}  // namespace

std::optional<std::uint16_t> standardport(std::string_view s) {
  if (s == "http" || s == "ws") return 80;
  if (s == "https" || s == "wss") return 443;
  if (s == "ftp") return 21;
  return std::nullopt;
}

// "file" is special too but has no default port, so it needs its own test.
bool Url::speziell() const { return standardport(schema).has_value() || schema == "file"; }

std::string Url::text() const {
  std::string r = schema + ":";
  if (host) {
    r += "//";
    if (!benutzer.empty() || !passwort.empty()) {
      r += benutzer;
      if (!passwort.empty()) r += ":" + passwort;
      r += "@";
    }
    r += *host;
    if (port) r += ":" + std::to_string(*port);
  } else if (pfad.size() > 1 && pfad[0] == '/' && pfad[1] == '/') {
    // Without a host, a path beginning with "//" would be read back as an authority. The "/." in
    // front prevents that, and parse drops the dot segment again.
    r += "/.";
  }
  r += pfad;
  if (abfrage) r += "?" + *abfrage;
  if (fragment) r += "#" + *fragment;
  return r;
}

std::optional<Url> parse(std::string_view eingabe) {
  // Leading and trailing C0 controls and spaces go; tabs and line breaks
  // anywhere are dropped.
  while (!eingabe.empty() && static_cast<unsigned char>(eingabe.front()) <= 0x20) eingabe.remove_prefix(1);
  while (!eingabe.empty() && static_cast<unsigned char>(eingabe.back()) <= 0x20) eingabe.remove_suffix(1);
  std::string s;
  for (char c : eingabe)
    if (c != '\t' && c != '\n' && c != '\r') s += c;

  Url u;
  std::size_t p = 0;
  if (s.empty() || !alpha(s[0])) return std::nullopt;
  while (p < s.size() && (alpha(s[p]) || ziffer(s[p]) || s[p] == '+' || s[p] == '-' || s[p] == '.'))
    u.schema += ascii::klein(s[p++]);
  if (p >= s.size() || s[p] != ':') return std::nullopt;
  ++p;
  std::string_view rest = std::string_view(s).substr(p);

  // Fragment and query are cut off first; neither may hold the other.
  if (auto f = rest.find('#'); f != std::string_view::npos) {
    // Set before anything is appended, so a bare "#" leaves an empty fragment, not an absent one,
    // and text() writes the '#' again. The query is treated likewise.
    u.fragment.emplace();
    anhaengen(*u.fragment, rest.substr(f + 1), Menge::fragment);
    rest = rest.substr(0, f);
  }
  std::optional<std::string_view> abfrage;
  if (auto q = rest.find('?'); q != std::string_view::npos) {
    abfrage = rest.substr(q + 1);
    rest = rest.substr(0, q);
  }

  const bool spez = u.speziell();
  auto trenner = [&](char c) { return c == '/' || (spez && c == '\\'); };
  bool mit_autoritaet = false;
  if (spez && u.schema != "file") {
    while (!rest.empty() && trenner(rest.front())) rest.remove_prefix(1);
    mit_autoritaet = true;
  } else if (rest.size() >= 2 && trenner(rest[0]) && trenner(rest[1])) {
    rest.remove_prefix(2);
    mit_autoritaet = true;
  }

  if (mit_autoritaet) {
    std::size_t ende = 0;
    while (ende < rest.size() && !trenner(rest[ende])) ++ende;
    std::string_view autoritaet = rest.substr(0, ende);
    rest = rest.substr(ende);
    // The last '@' ends the user info, so "a@b@c" has the user "a%40b" and the host "c". Within it
    // the first ':' starts the password.
    if (auto at = autoritaet.rfind('@'); at != std::string_view::npos) {
      auto info = autoritaet.substr(0, at);
      autoritaet = autoritaet.substr(at + 1);
      auto dp = info.find(':');
      anhaengen(u.benutzer, info.substr(0, dp), Menge::benutzer);
      if (dp != std::string_view::npos) anhaengen(u.passwort, info.substr(dp + 1), Menge::benutzer);
      if (autoritaet.empty()) return std::nullopt;
    }
    // The port follows the last ':' outside brackets.
    std::optional<std::string_view> port;
    // The scan stops at the first colon outside brackets. A further colon would fall into the port
    // text and make the address invalid, while those inside "[::1]" are passed over.
    bool klammer = false;
    for (std::size_t i = 0; i < autoritaet.size(); ++i) {
      if (autoritaet[i] == '[') klammer = true;
      if (autoritaet[i] == ']') klammer = false;
      if (autoritaet[i] == ':' && !klammer) {
        port = autoritaet.substr(i + 1);
        autoritaet = autoritaet.substr(0, i);
        break;
      }
    }
    if (u.schema == "file") {
      if (port || !u.benutzer.empty() || !u.passwort.empty()) return std::nullopt;
      if (autoritaet.empty()) {
        u.host = "";
      } else {
        auto h = host_lesen(autoritaet, true);
        if (!h) return std::nullopt;
        u.host = *h == "localhost" ? "" : *h;
      }
    } else {
      if (autoritaet.empty()) {
        // Only a scheme that is not special may have an empty host, and then neither port nor user
        // info.
        if (spez || port || !u.benutzer.empty() || !u.passwort.empty()) return std::nullopt;
        u.host = "";
      } else {
        auto h = host_lesen(autoritaet, spez);
        if (!h) return std::nullopt;
        u.host = std::move(*h);
      }
      if (port && !port->empty()) {
        std::uint32_t w = 0;
        for (char c : *port) {
          if (!ziffer(c)) return std::nullopt;
          w = w * 10 + (c - '0');
          if (w > 65535) return std::nullopt;
        }
        // For a scheme without a default port the comparison with the empty optional is unequal,
        // so the port is kept.
        if (w != standardport(u.schema)) u.port = static_cast<std::uint16_t>(w);
      }
    }
  } else if (u.schema == "file") {
    u.host = "";
  }

  if (!spez && !mit_autoritaet && (rest.empty() || rest.front() != '/')) {
    // An opaque path such as mailto:someone.
    anhaengen(u.pfad, rest, Menge::c0);
  } else {
    // Segments, with "." and ".." resolved as a browser does. Special
    // schemes always have a path; others only when one was written.
    const bool hat_pfad = spez || !rest.empty();
    // The leading separator goes because each segment gets its own "/" when joined. A special
    // scheme with nothing left still yields one empty segment, hence the path "/".
    if (!rest.empty() && trenner(rest.front())) rest.remove_prefix(1);
    std::vector<std::string> segmente;
    if (hat_pfad) {
      std::size_t a = 0;
      for (;;) {
        std::size_t e = a;
        while (e < rest.size() && !trenner(rest[e])) ++e;
        auto seg = rest.substr(a, e - a);
        bool letztes = e >= rest.size();
        if (doppelpunkt(seg)) {
          // At the root there is nothing to remove, so "/../x" stays "/x". A dot segment at the
          // end leaves an empty one behind to keep the trailing slash: "/a/b/.." becomes "/a/".
          if (!segmente.empty()) segmente.pop_back();
          if (letztes) segmente.emplace_back();
        } else if (einzelpunkt(seg)) {
          if (letztes) segmente.emplace_back();
        } else {
          std::string k;
          anhaengen(k, seg, Menge::pfad);
          segmente.push_back(std::move(k));
        }
        if (letztes) break;
        a = e + 1;
      }
    }
    for (auto& seg : segmente) u.pfad += "/" + seg;
  }

  if (abfrage) {
    u.abfrage.emplace();
    anhaengen(*u.abfrage, *abfrage, spez ? Menge::speziell_abfrage : Menge::abfrage);
  }
  return u;
}

// Unlike the encoder used by parse, this one also escapes '%', unless the caller frees it, so the
// input must be raw text: "50% ü" gives "50%25%20%C3%BC". A zero byte is escaped even if auch_frei
// contains one.
std::string prozent_kodiert(std::string_view text, std::string_view auch_frei) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string aus;
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~' || (c != 0 && auch_frei.find(static_cast<char>(c)) != std::string_view::npos)) {
      aus += static_cast<char>(c);
    } else {
      aus += '%';
      aus += kHex[c >> 4];
      aus += kHex[c & 15];
    }
  }
  return aus;
}

std::optional<std::array<std::uint8_t, 4>> ipv4_punktiert(std::string_view s) {
  std::array<std::uint8_t, 4> teile{};
  for (std::size_t i = 0; i < 4; ++i) {
    auto punkt = i < 3 ? s.find('.') : s.size();
    if (punkt == std::string_view::npos) return std::nullopt;
    // The fourth part takes all that remains, so in "1.2.3.4.5" it is "4.5" and fails at the dot.
    // The limit of three characters keeps w at 999 or less before the range check.
    auto teil = s.substr(0, punkt);
    if (teil.empty() || teil.size() > 3 || (teil.size() > 1 && teil[0] == '0')) return std::nullopt;
    unsigned w = 0;
    for (char c : teil) {
      if (c < '0' || c > '9') return std::nullopt;
      w = w * 10 + static_cast<unsigned>(c - '0');
    }
    if (w > 255) return std::nullopt;
    teile[i] = static_cast<std::uint8_t>(w);
    s = i < 3 ? s.substr(punkt + 1) : std::string_view{};
  }
  return teile;
}

}  // namespace weburl

#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Addresses read the way browsers read them (the WHATWG URL Standard), so
// that the host the application pins, admits or opens is the host a browser
// would contact. Only absolute addresses; there is no base address.
namespace weburl {

struct Url {
  std::string schema;                 // lower-case, without ':'
  std::string benutzer, passwort;     // percent-encoded
  std::optional<std::string> host;    // serialised: domain lower-case, IPv4 dotted, IPv6 in [ ]
  std::optional<std::uint16_t> port;  // absent when not given or equal to the scheme's default
  std::string pfad;                   // serialised path ("/" for special schemes at least)
  std::optional<std::string> abfrage, fragment;

  bool speziell() const;
  // A host that is present and not empty.
  bool hat_host() const { return host && !host->empty(); }
  // The serialised address.
  std::string text() const;
};

// Default port of the special schemes http, https, ws, wss, ftp.
std::optional<std::uint16_t> standardport(std::string_view schema);

// Nothing when the text is not an absolute address.
std::optional<Url> parse(std::string_view eingabe);

// A value for a query or a path segment: RFC 3986's unreserved characters
// and those in `auch_frei` as they are, every other byte as "%" and two
// upper-case hexadecimal digits.
std::string prozent_kodiert(std::string_view text, std::string_view auch_frei = {});

// An IPv4 address as people and programs write it: four decimal numbers
// 0 to 255 joined by dots, without leading zeros (which some readers take
// for octal), signs or blanks. Unlike parse(), no other spelling is taken.
std::optional<std::array<std::uint8_t, 4>> ipv4_punktiert(std::string_view text);

}  // namespace weburl

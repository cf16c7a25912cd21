#pragma once
#include <string>
#include <string_view>

namespace utf8 {

// The bytes as UTF-8 text; every ill-formed sequence (its longest valid
// prefix, as the Unicode standard recommends) becomes one U+FFFD.
std::string ersetzen(std::string_view bytes);
// The length of the well-formed beginning: the index of the first byte
// that is not UTF-8, or the size.
std::size_t gueltig_bis(std::string_view bytes);

// Full Unicode case mapping ("ß" upper-cases to "SS"); ill-formed input is
// repaired with ersetzen first.
std::string gross(std::string_view text);
std::string klein(std::string_view text);

// Code points, and Unicode's view of them (letters and numbers of every
// script, white space) independent of the process locale. Ill-formed sequences become U+FFFD.
std::u32string zeichen(std::string_view text);
std::string text(std::u32string_view zeichen);
void anhaengen(std::string& ziel, char32_t c);

bool buchstabe_oder_ziffer(char32_t c);
bool leerraum(char32_t c);

// The first `n` characters of a UTF-8 text, never cutting one in two.
std::string anfang(std::string_view text, std::size_t n);

}  // namespace utf8

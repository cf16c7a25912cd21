#pragma once
#include <string_view>
#include <vector>

// White space as Unicode defines it (the White_Space property), for values
// users paste from web pages and mails: no-break and ideographic spaces
// included. Invalid UTF-8 is never white space.
namespace leerraum {

std::string_view trimmen(std::string_view text);
bool ist_leer(std::string_view text);  // nothing left after trimmen

// Only the ASCII blanks " \t\r\n\v\f", for program output and protocol text.
std::string_view trimmen_ascii(std::string_view text);

// Lines of program output: split at line feeds, a carriage return before the
// line feed removed; no empty last line after a final line feed.
std::vector<std::string_view> zeilen(std::string_view text);

}  // namespace leerraum

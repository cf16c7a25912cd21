#pragma once
#include <string_view>

// White space as Unicode defines it (the White_Space property), for values
// users paste from web pages and mails: no-break and ideographic spaces
// included. Invalid UTF-8 is never white space.
namespace leerraum {

std::string_view trimmen(std::string_view text);
bool ist_leer(std::string_view text);  // nothing left after trimmen

}  // namespace leerraum

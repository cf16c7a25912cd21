#pragma once
#include <string>

namespace json_fehler {

// nlohmann's messages begin with "[json.exception.…] "; the user sees the rest.
inline std::string ohne_vorsilbe(std::string text) {
  if (!text.empty() && text.front() == '[') {
    auto ende = text.find("] ");
    if (ende != std::string::npos) text.erase(0, ende + 2);
  }
  return text;
}

}  // namespace json_fehler

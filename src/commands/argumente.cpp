#include "commands/argumente.hpp"
#include "platform/json_hilfe.hpp"
#include "platform/utf8.hpp"

#include <fmt/format.h>

namespace argumente {

namespace {
constexpr std::size_t kZitatZeichen = 40;
}

std::string beschreibe(const json& w) {
  auto kompakt = [&] { return json_hilfe::kompakt(w); };
  switch (w.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return fmt::format("boolean `{}`", w.get<bool>());
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
      return fmt::format("integer `{}`", kompakt());
    case json::value_t::number_float:
      return fmt::format("floating point `{}`", kompakt());
    case json::value_t::string: {
      // A long text is quoted by its beginning: the error goes back to the
      // page, and a body of megabytes would come back whole.
      const auto& text = w.get_ref<const std::string&>();
      auto anfang = utf8::anfang(text, kZitatZeichen);
      if (anfang.size() == text.size()) return fmt::format("string {}", kompakt());
      auto zitat = json_hilfe::kompakt(json(std::move(anfang)));
      zitat.insert(zitat.size() - 1, "…");
      return fmt::format("string {}", zitat);
    }
    case json::value_t::array:
      return "sequence";
    case json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

std::string falscher_typ(const json& w, std::string_view erwartet) {
  return fmt::format("invalid type: {}, expected {}", beschreibe(w), erwartet);
}

std::string falscher_wert(const json& w, std::string_view erwartet) {
  return fmt::format("invalid value: {}, expected {}", beschreibe(w), erwartet);
}

std::string fehler_text(std::string_view key, std::string_view befehl, std::string_view grund) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, befehl, grund);
}

std::string fehlt_text(std::string_view key, std::string_view befehl) {
  return fmt::format("command {} missing required key {}", befehl, key);
}

}  // namespace argumente

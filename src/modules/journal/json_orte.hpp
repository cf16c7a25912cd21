#pragma once
// A strict JSON reader that knows where each value stood, for the rule-set
// files: every value keeps its line and column, so that a missing or wrong
// field is reported where it stands. The values of json_hilfe::streng_lesen
// carry no place, so that reader cannot take this one's place.
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace propfirm {

struct Glied;
struct Wert {
  enum class Art { null, flag, zahl, text, liste, objekt } art = Art::null;
  bool flag = false;
  std::string text;  // a text's value, a number's token
  std::vector<Wert> liste;
  // A pair would need Wert complete here; a member of its own does not.
  std::vector<Glied> glieder;
  std::size_t zeile = 1, spalte = 1;
};
struct Glied {
  std::string name;
  Wert wert;
};

std::string ort(std::size_t zeile, std::size_t spalte);
std::string ort(const Wert& w);

class Leser {
 public:
  explicit Leser(std::string_view t) : t_(t) {}

  std::expected<Wert, std::string> dokument();

 private:
  std::string_view t_;
  std::size_t i_ = 0, zeile_ = 1, zeilenanfang_ = 0;

  std::size_t spalte() const { return i_ - zeilenanfang_ + 1; }
  std::unexpected<std::string> fehler(std::string_view was) const;
  void leer();
  // Takes c when it comes next.
  bool nimm(char c);
  bool wort(std::string_view w);
  std::expected<Wert, std::string> wert(int tiefe);
  std::expected<Wert, std::string> zahl(Wert w);
  std::expected<std::string, std::string> zeichenkette();
  std::optional<char32_t> vier_hex();
  std::expected<Wert, std::string> liste(Wert w, int tiefe);
  std::expected<Wert, std::string> objekt(Wert w, int tiefe);
};

}  // namespace propfirm

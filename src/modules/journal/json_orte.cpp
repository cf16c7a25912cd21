#include "modules/journal/json_orte.hpp"

#include <fmt/format.h>

#include <charconv>

#include "platform/utf8.hpp"

namespace propfirm {

std::string ort(std::size_t zeile, std::size_t spalte) { return fmt::format("Zeile {}, Spalte {}", zeile, spalte); }
std::string ort(const Wert& w) { return ort(w.zeile, w.spalte); }

std::expected<Wert, std::string> Leser::dokument() {
  auto w = wert(0);
  if (!w) return w;
  leer();
  if (i_ != t_.size()) return fehler("Zeichen nach dem Ende des Dokuments");
  return w;
}

std::unexpected<std::string> Leser::fehler(std::string_view was) const {
  return std::unexpected(fmt::format("{} ({})", was, ort(zeile_, spalte())));
}

void Leser::leer() {
  while (i_ < t_.size()) {
    char c = t_[i_];
    if (c == '\n') {
      ++zeile_;
      zeilenanfang_ = i_ + 1;
    } else if (c != ' ' && c != '\t' && c != '\r') {
      break;
    }
    ++i_;
  }
}

bool Leser::nimm(char c) {
  if (i_ >= t_.size() || t_[i_] != c) return false;
  ++i_;
  return true;
}

bool Leser::wort(std::string_view w) {
  if (t_.substr(i_, w.size()) != w) return false;
  i_ += w.size();
  return true;
}

std::expected<Wert, std::string> Leser::wert(int tiefe) {
  leer();
  if (tiefe > 64) return fehler("zu tief verschachtelt");
  Wert w;
  w.zeile = zeile_;
  w.spalte = spalte();
  if (i_ >= t_.size()) return fehler("unerwartetes Ende");
  char c = t_[i_];
  if (c == '{') return objekt(std::move(w), tiefe);
  if (c == '[') return liste(std::move(w), tiefe);
  if (c == '"') {
    auto s = zeichenkette();
    if (!s) return std::unexpected(s.error());
    w.art = Wert::Art::text;
    w.text = std::move(*s);
    return w;
  }
  if (wort("true") || wort("false")) {
    w.art = Wert::Art::flag;
    w.flag = c == 't';
    return w;
  }
  if (wort("null")) return w;
  if (c == '-' || (c >= '0' && c <= '9')) return zahl(std::move(w));
  return fehler(fmt::format("unerwartetes Zeichen „{}“", std::string(1, c)));
}

std::expected<Wert, std::string> Leser::zahl(Wert w) {
  const std::size_t anfang = i_;
  auto ziffern = [&] {
    std::size_t n = 0;
    while (i_ < t_.size() && t_[i_] >= '0' && t_[i_] <= '9') ++i_, ++n;
    return n;
  };
  if (t_[i_] == '-') ++i_;
  if (!nimm('0') && ziffern() == 0) return fehler("ungültige Zahl");
  if (nimm('.') && ziffern() == 0) return fehler("ungültige Zahl");
  if (i_ < t_.size() && (t_[i_] == 'e' || t_[i_] == 'E')) {
    ++i_;
    if (i_ < t_.size() && (t_[i_] == '+' || t_[i_] == '-')) ++i_;
    if (ziffern() == 0) return fehler("ungültige Zahl");
  }
  w.art = Wert::Art::zahl;
  w.text = std::string(t_.substr(anfang, i_ - anfang));
  return w;
}

std::expected<std::string, std::string> Leser::zeichenkette() {
  ++i_;
  std::string r;
  for (;;) {
    if (i_ >= t_.size()) return fehler("Text ohne Ende");
    char c = t_[i_];
    if (c == '"') {
      ++i_;
      return r;
    }
    if (static_cast<unsigned char>(c) < 0x20) return fehler("Steuerzeichen im Text");
    if (c != '\\') {
      r += c;
      ++i_;
      continue;
    }
    if (i_ + 1 >= t_.size()) return fehler("ungültige Escape-Folge");
    const char e = t_[i_ + 1];
    i_ += 2;
    switch (e) {
      case '"':
        r += '"';
        continue;
      case '\\':
        r += '\\';
        continue;
      case '/':
        r += '/';
        continue;
      case 'b':
        r += '\b';
        continue;
      case 'f':
        r += '\f';
        continue;
      case 'n':
        r += '\n';
        continue;
      case 'r':
        r += '\r';
        continue;
      case 't':
        r += '\t';
        continue;
      case 'u':
        break;
      default:
        return fehler("ungültige Escape-Folge");
    }
    auto cp = vier_hex();
    if (!cp) return fehler("ungültige Escape-Folge");
    char32_t z = *cp;
    if (z >= 0xD800 && z <= 0xDBFF) {
      if (!wort("\\u")) return fehler("ungültige Escape-Folge");
      auto tief = vier_hex();
      if (!tief || *tief < 0xDC00 || *tief > 0xDFFF) return fehler("ungültige Escape-Folge");
      z = 0x10000 + ((z - 0xD800) << 10) + (*tief - 0xDC00);
    } else if (z >= 0xDC00 && z <= 0xDFFF) {
      return fehler("ungültige Escape-Folge");
    }
    utf8::anhaengen(r, z);
  }
}

std::optional<char32_t> Leser::vier_hex() {
  if (i_ + 4 > t_.size()) return std::nullopt;
  unsigned wert = 0;
  auto [ende, f] = std::from_chars(t_.data() + i_, t_.data() + i_ + 4, wert, 16);
  if (f != std::errc() || ende != t_.data() + i_ + 4) return std::nullopt;
  i_ += 4;
  return static_cast<char32_t>(wert);
}

std::expected<Wert, std::string> Leser::liste(Wert w, int tiefe) {
  ++i_;
  w.art = Wert::Art::liste;
  leer();
  if (nimm(']')) return w;
  for (;;) {
    auto e = wert(tiefe + 1);
    if (!e) return e;
    w.liste.push_back(std::move(*e));
    leer();
    if (nimm(',')) continue;
    if (nimm(']')) return w;
    return fehler("„,“ oder „]“ erwartet");
  }
}

std::expected<Wert, std::string> Leser::objekt(Wert w, int tiefe) {
  ++i_;
  w.art = Wert::Art::objekt;
  leer();
  if (nimm('}')) return w;
  for (;;) {
    leer();
    if (i_ >= t_.size() || t_[i_] != '"') return fehler("Feldname erwartet");
    const std::size_t z = zeile_, s = spalte();
    auto name = zeichenkette();
    if (!name) return std::unexpected(name.error());
    for (const auto& [n, _] : w.glieder)
      if (n == *name) return std::unexpected(fmt::format("Feld „{}“ doppelt ({})", *name, ort(z, s)));
    leer();
    if (!nimm(':')) return fehler("„:“ erwartet");
    auto e = wert(tiefe + 1);
    if (!e) return e;
    w.glieder.push_back({std::move(*name), std::move(*e)});
    leer();
    if (nimm(',')) continue;
    if (nimm('}')) return w;
    return fehler("„,“ oder „}“ erwartet");
  }
}

}  // namespace propfirm

#pragma once
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

// Writes tar archives entry by entry, hostile ones included, and packs them
// with gzip: the update's unpacking is tested against exact bytes.
namespace test {

class Tar {
 public:
  Tar& eintrag(char art, std::string_view name, std::string_view inhalt = {}, std::string_view verweis = {},
               unsigned modus = 0644) {
    std::string k(512, '\0');
    // copy(), not memcpy: an empty view may hold a null pointer.
    name.substr(0, 100).copy(k.data(), 100);
    oktal(k, 100, 8, modus);
    oktal(k, 108, 8, 0);
    oktal(k, 116, 8, 0);
    oktal(k, 124, 12, inhalt.size());
    oktal(k, 136, 12, 0);
    k[156] = art;
    verweis.substr(0, 100).copy(k.data() + 157, 100);
    std::memcpy(k.data() + 257,
                "ustar\0"
                "00",
                8);
    std::memset(k.data() + 148, ' ', 8);
    unsigned summe = 0;
    for (unsigned char c : k) summe += c;
    std::snprintf(k.data() + 148, 8, "%06o", summe);
    daten_ += k;
    daten_ += inhalt;
    daten_.append((512 - inhalt.size() % 512) % 512, '\0');
    return *this;
  }
  Tar& datei(std::string_view name, std::string_view inhalt, unsigned modus = 0644) {
    return eintrag('0', name, inhalt, {}, modus);
  }
  Tar& ordner(std::string_view name) { return eintrag('5', name, {}, {}, 0755); }
  Tar& verweis(std::string_view name, std::string_view ziel) { return eintrag('2', name, {}, ziel); }
  // A name longer than the header holds, as GNU tar writes it.
  Tar& langer_name(std::string_view name, std::string_view inhalt) {
    std::string n(name);
    n.push_back('\0');
    eintrag('L', "././@LongLink", n);
    return datei(name.substr(0, 100), inhalt);
  }

  // A pax header ('x') with "<len> key=value\n" records for the next entry.
  Tar& pax(std::initializer_list<std::pair<std::string_view, std::string_view>> saetze, char art = 'x') {
    std::string d;
    for (auto [k, v] : saetze) {
      std::string rumpf = " " + std::string(k) + "=" + std::string(v) + "\n";
      std::size_t n = rumpf.size() + 1;
      while (std::to_string(n).size() + rumpf.size() != n) ++n;
      d += std::to_string(n) + rumpf;
    }
    return eintrag(art, "PaxHeaders/x", d);
  }

  std::string tar() const { return daten_ + std::string(1024, '\0'); }
  std::string gz() const { return packen(tar()); }

  static std::string packen(const std::string& roh) {
    z_stream z{};
    deflateInit2(&z, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::string aus(deflateBound(&z, roh.size()) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(roh.data()));
    z.avail_in = static_cast<uInt>(roh.size());
    z.next_out = reinterpret_cast<Bytef*>(aus.data());
    z.avail_out = static_cast<uInt>(aus.size());
    deflate(&z, Z_FINISH);
    aus.resize(z.total_out);
    deflateEnd(&z);
    return aus;
  }

 private:
  static void oktal(std::string& k, std::size_t an, std::size_t breite, unsigned long long w) {
    char zahl[32];
    std::snprintf(zahl, sizeof zahl, "%0*llo", static_cast<int>(breite - 1), w);
    std::memcpy(k.data() + an, zahl, breite);
  }
  std::string daten_;
};

// A bundle as scripts/bundle packs it: one folder with the program and its
// version file.
inline Tar paket(std::string_view version, std::string_view programm = "#!/bin/sh\n") {
  std::string w = "zelkor-core-b-" + std::string(version) + "-linux-x86_64/";
  Tar t;
  t.ordner(w).ordner(w + "bin").datei(w + "bin/zelkor-core-b", programm, 0755);
  t.ordner(w + "share")
      .ordner(w + "share/zelkor-core-b")
      .datei(w + "share/zelkor-core-b/version", std::string(version) + "\n");
  return t;
}

}  // namespace test

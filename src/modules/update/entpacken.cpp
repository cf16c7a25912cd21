#include "modules/update/entpacken.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

namespace entpacken {
namespace {

namespace fs = std::filesystem;
using Fehler = std::unexpected<std::string>;

constexpr std::size_t kBlock = 512;
constexpr std::size_t kNameHoechstens = 4096;
// Written as stored, a sparse file would be silently wrong.
constexpr std::string_view kLuecken = "Paket enthält eine Datei mit Lücken (sparse), die nicht unterstützt wird";

// The decompressed stream, read in exact amounts.
class Strom {
 public:
  explicit Strom(std::string_view gz) {
    z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.data()));
    z_.avail_in = static_cast<uInt>(gz.size());
    bereit_ = gz.size() <= UINT32_MAX && inflateInit2(&z_, 16 + MAX_WBITS) == Z_OK;
  }
  ~Strom() {
    if (bereit_) inflateEnd(&z_);
  }
  Strom(const Strom&) = delete;
  Strom& operator=(const Strom&) = delete;

  // Exactly n bytes into `aus`, or an error (damaged or cut-off archive).
  std::expected<void, std::string> lies(char* aus, std::size_t n) {
    if (!bereit_) return Fehler("Paket ist kein gzip-Archiv");
    z_.next_out = reinterpret_cast<Bytef*>(aus);
    z_.avail_out = static_cast<uInt>(n);
    while (z_.avail_out > 0) {
      if (ende_) return Fehler("Paket unvollständig");
      int r = inflate(&z_, Z_NO_FLUSH);
      if (r == Z_STREAM_END) {
        ende_ = true;
      } else if (r == Z_BUF_ERROR && z_.avail_in == 0) {
        return Fehler("Paket unvollständig");
      } else if (r != Z_OK) {
        return Fehler("Paket beschädigt (gzip)");
      }
    }
    return {};
  }

  // After the archive's end marker: the rest (padding) up to the end of the
  // gzip stream, whose checksum and length are then verified too.
  std::expected<void, std::string> bis_zum_ende() {
    char rest[kBlock];
    for (std::size_t bloecke = 0; !ende_; ++bloecke) {
      if (bloecke > 64) return Fehler("Paket beschädigt (Daten nach dem Ende)");
      z_.next_out = reinterpret_cast<Bytef*>(rest);
      z_.avail_out = sizeof rest;
      int r = inflate(&z_, Z_NO_FLUSH);
      if (r == Z_STREAM_END)
        ende_ = true;
      else if (r == Z_BUF_ERROR && z_.avail_in == 0)
        return Fehler("Paket unvollständig");
      else if (r != Z_OK)
        return Fehler("Paket beschädigt (gzip)");
    }
    return {};
  }

 private:
  z_stream z_{};
  bool bereit_ = false;
  bool ende_ = false;
};

std::optional<std::uint64_t> oktal(const char* feld, std::size_t n) {
  std::uint64_t w = 0;
  std::size_t i = 0;
  while (i < n && feld[i] == ' ') ++i;
  bool ziffer = false;
  for (; i < n && feld[i] >= '0' && feld[i] <= '7'; ++i) {
    if (w > (UINT64_MAX >> 3)) return std::nullopt;
    w = (w << 3) | static_cast<std::uint64_t>(feld[i] - '0');
    ziffer = true;
  }
  for (; i < n; ++i)
    if (feld[i] != ' ' && feld[i] != '\0') return std::nullopt;
  if (!ziffer) return std::nullopt;
  return w;
}

std::string feldtext(const char* feld, std::size_t n) { return std::string(feld, strnlen(feld, n)); }

bool pruefsumme_stimmt(const std::array<char, kBlock>& k) {
  auto soll = oktal(k.data() + 148, 8);
  if (!soll) return false;
  std::uint64_t summe = 0;
  for (std::size_t i = 0; i < kBlock; ++i) summe += (i >= 148 && i < 156) ? ' ' : static_cast<unsigned char>(k[i]);
  return summe == *soll;
}

// The entry's path as components, or nothing when it is absolute, climbs
// with "..", is empty or holds a NUL.
std::optional<std::vector<std::string>> teile(std::string_view pfad) {
  if (pfad.empty() || pfad.size() > kNameHoechstens || pfad.front() == '/' || pfad.find('\0') != std::string_view::npos)
    return std::nullopt;
  std::vector<std::string> t;
  while (!pfad.empty()) {
    auto e = pfad.find('/');
    auto teil = pfad.substr(0, e);
    if (teil == "..") return std::nullopt;
    if (!teil.empty() && teil != ".") t.emplace_back(teil);
    if (e == std::string_view::npos) break;
    pfad.remove_prefix(e + 1);
  }
  return t;
}

// Where a link in the folder `ort` (components below the root) pointing to
// `ziel` leads, resolved as the kernel will: through the links already
// unpacked. Nothing when it leaves the root, or passes through something that
// is not there yet (a later entry could make that a link) or is no folder.
// Only the last component may be missing.
std::optional<std::vector<std::string>> aufloesen(const fs::path& wurzel, std::vector<std::string> ort,
                                                  std::string_view ziel, int& spruenge) {
  if (ziel.empty() || ziel.front() == '/' || ziel.find('\0') != std::string_view::npos) return std::nullopt;
  std::vector<std::string_view> schritte;
  for (std::string_view rest = ziel; !rest.empty();) {
    auto e = rest.find('/');
    auto teil = rest.substr(0, e);
    if (!teil.empty() && teil != ".") schritte.push_back(teil);
    if (e == std::string_view::npos) break;
    rest.remove_prefix(e + 1);
  }
  auto pfad = [&] {
    fs::path p = wurzel;
    for (const auto& t : ort) p /= t;
    return p;
  };
  for (std::size_t i = 0; i < schritte.size(); ++i) {
    bool letzter = i + 1 == schritte.size();
    if (schritte[i] == "..") {
      if (ort.empty()) return std::nullopt;
      ort.pop_back();
      continue;
    }
    ort.emplace_back(schritte[i]);
    struct stat st {};
    if (::lstat(pfad().c_str(), &st) != 0) {
      if (errno == ENOENT && letzter) return ort;
      return std::nullopt;
    }
    if (S_ISLNK(st.st_mode)) {
      if (++spruenge > 40) return std::nullopt;
      std::string text(kNameHoechstens + 1, '\0');
      auto n = ::readlink(pfad().c_str(), text.data(), text.size());
      if (n <= 0 || static_cast<std::size_t>(n) > kNameHoechstens) return std::nullopt;
      text.resize(static_cast<std::size_t>(n));
      ort.pop_back();
      auto weiter = aufloesen(wurzel, std::move(ort), text, spruenge);
      if (!weiter) return std::nullopt;
      ort = std::move(*weiter);
      if (letzter) return ort;
      if (::lstat(pfad().c_str(), &st) != 0) return std::nullopt;
    }
    if (!letzter && !S_ISDIR(st.st_mode)) return std::nullopt;
  }
  return ort;
}

// A link is resolved against the archive's top folder that holds it, not
// against the target: the bundle's folder later takes the installation's
// place (and name), so a way out of it or back in through its own name
// would lead elsewhere after the swap. A link at the top level itself has
// no such folder; the target is then its root.
bool verweis_bleibt_innen(const fs::path& ziel_ordner, const std::vector<std::string>& t, std::string_view ziel) {
  int spruenge = 0;
  if (t.size() < 2) return aufloesen(ziel_ordner, {}, ziel, spruenge).has_value();
  return aufloesen(ziel_ordner / t.front(), std::vector<std::string>(t.begin() + 1, t.end() - 1), ziel, spruenge)
      .has_value();
}

std::string systemtext(const std::string& was, const fs::path& p) {
  return was + " " + p.filename().string() + ": " + std::strerror(errno);
}

// The folders above an entry must be real folders made by this archive
// (never a link), created as needed.
std::expected<void, std::string> ordner_anlegen(const fs::path& wurzel, const std::vector<std::string>& t,
                                                std::size_t anzahl) {
  fs::path p = wurzel;
  for (std::size_t i = 0; i < anzahl; ++i) {
    p /= t[i];
    struct stat st {};
    if (::lstat(p.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) return Fehler("Paket enthält einen Eintrag hinter einer Verknüpfung oder Datei");
      continue;
    }
    if (errno != ENOENT || ::mkdir(p.c_str(), 0755) != 0) return Fehler(systemtext("Ordner", p));
  }
  return {};
}

// pax records "<len> key=value\n": path, linkpath and size matter here, and
// whether the entry is a sparse file (its stored data is not its content).
void pax_lesen(std::string_view d, std::optional<std::string>& pfad, std::optional<std::string>& verweis,
               std::optional<std::uint64_t>& groesse, bool& luecken) {
  while (!d.empty()) {
    auto leer = d.find(' ');
    if (leer == std::string_view::npos) return;
    std::size_t laenge = 0;
    for (char c : d.substr(0, leer)) {
      if (c < '0' || c > '9' || laenge > d.size()) return;
      laenge = laenge * 10 + static_cast<std::size_t>(c - '0');
    }
    if (laenge <= leer + 1 || laenge > d.size()) return;
    auto satz = d.substr(leer + 1, laenge - leer - 2);  // without the line end
    auto gleich = satz.find('=');
    if (gleich != std::string_view::npos) {
      auto k = satz.substr(0, gleich);
      auto v = std::string(satz.substr(gleich + 1));
      if (k.starts_with("GNU.sparse.")) luecken = true;
      if (k == "path")
        pfad = v;
      else if (k == "linkpath")
        verweis = v;
      else if (k == "size") {
        std::uint64_t n = 0;
        bool gut = !v.empty();
        for (char c : v)
          gut = gut && c >= '0' && c <= '9' && (n = n * 10 + static_cast<std::uint64_t>(c - '0'), n < (1ull << 62));
        if (gut) groesse = n;
      }
    }
    d.remove_prefix(laenge);
  }
}

}  // namespace

std::expected<void, std::string> tar_gz(std::string_view archiv, const fs::path& ziel, Grenzen grenzen) {
  Strom strom(archiv);
  std::array<char, kBlock> k{};
  std::uint64_t bytes = 0, eintraege = 0;
  std::optional<std::string> langer_name, langer_verweis, pax_pfad, pax_verweis;
  std::optional<std::uint64_t> pax_groesse;
  // Global pax records are read for the sparse marker only.
  std::optional<std::string> verworfen;
  std::optional<std::uint64_t> verworfene_groesse;
  bool luecken = false;
  std::vector<char> puffer(1 << 16);

  // The data of the entry, for the metadata entries that carry texts.
  auto text_lesen = [&](std::uint64_t n) -> std::expected<std::string, std::string> {
    if (n > 1 << 20) return Fehler("Paket enthält zu lange Kopfdaten");
    std::string s((n + kBlock - 1) / kBlock * kBlock, '\0');
    if (auto r = strom.lies(s.data(), s.size()); !r) return Fehler(r.error());
    s.resize(n);
    return s;
  };

  for (;;) {
    if (auto r = strom.lies(k.data(), kBlock); !r) return r;
    if (std::all_of(k.begin(), k.end(), [](char c) { return c == '\0'; })) return strom.bis_zum_ende();
    if (!pruefsumme_stimmt(k)) return Fehler("Paket beschädigt (Kopfblock)");
    if (++eintraege > grenzen.eintraege) return Fehler("Paket enthält zu viele Einträge");

    char art = k[156];
    auto groesse_feld = oktal(k.data() + 124, 12);
    if (!groesse_feld) return Fehler("Paket beschädigt (Größe)");
    std::uint64_t groesse = *groesse_feld;

    if (art == 'L' || art == 'K' || art == 'x' || art == 'g') {
      auto t = text_lesen(groesse);
      if (!t) return Fehler(t.error());
      if (art == 'L')
        langer_name = std::string(t->c_str());
      else if (art == 'K')
        langer_verweis = std::string(t->c_str());
      else
        pax_lesen(*t, art == 'x' ? pax_pfad : verworfen, art == 'x' ? pax_verweis : verworfen,
                  art == 'x' ? pax_groesse : verworfene_groesse, luecken);
      if (luecken) return Fehler(std::string(kLuecken));
      continue;
    }

    std::string name = feldtext(k.data(), 100);
    if (std::memcmp(k.data() + 257, "ustar", 5) == 0) {
      std::string vorsatz = feldtext(k.data() + 345, 155);
      if (!vorsatz.empty()) name = vorsatz + "/" + name;
    }
    std::string verweis = feldtext(k.data() + 157, 100);
    if (langer_name) name = *langer_name;
    if (pax_pfad) name = *pax_pfad;
    if (langer_verweis) verweis = *langer_verweis;
    if (pax_verweis) verweis = *pax_verweis;
    if (pax_groesse) groesse = *pax_groesse;
    langer_name.reset(), langer_verweis.reset(), pax_pfad.reset(), pax_verweis.reset(), pax_groesse.reset();

    auto t = teile(name);
    if (!t) return Fehler("Paket enthält einen unzulässigen Pfad: " + name.substr(0, 200));
    auto modus = oktal(k.data() + 100, 8).value_or(0644);

    if (art == '5') {
      if (groesse != 0) return Fehler("Paket beschädigt (Ordner mit Inhalt)");
      if (auto r = ordner_anlegen(ziel, *t, t->size()); !r) return r;
      continue;
    }
    if (t->empty()) return Fehler("Paket enthält einen unzulässigen Pfad: " + name.substr(0, 200));
    if (auto r = ordner_anlegen(ziel, *t, t->size() - 1); !r) return r;
    fs::path p = ziel;
    for (const auto& s : *t) p /= s;

    if (art == '2') {
      if (groesse != 0 || !verweis_bleibt_innen(ziel, *t, verweis))
        return Fehler("Paket enthält eine Verknüpfung nach außerhalb: " + name.substr(0, 200));
      if (::symlink(verweis.c_str(), p.c_str()) != 0) return Fehler(systemtext("Verknüpfung", p));
      continue;
    }
    if (art == '1') return Fehler("Paket enthält eine feste Verknüpfung: " + name.substr(0, 200));
    if (art == 'S') return Fehler(std::string(kLuecken));
    if (art != '0' && art != '\0' && art != '7')
      return Fehler("Paket enthält einen unzulässigen Eintrag (Gerät, Pipe oder unbekannte Art): " +
                    name.substr(0, 200));

    if ((bytes += groesse) > grenzen.bytes) return Fehler("Paket ist ausgepackt zu groß");
    // Never through a link, never over an entry already there.
    int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, (modus & 0111) ? 0755 : 0644);
    if (fd < 0)
      return Fehler(errno == EEXIST ? "Paket enthält einen Eintrag doppelt: " + name.substr(0, 200)
                                    : systemtext("Datei", p));
    std::uint64_t rest = groesse;
    std::expected<void, std::string> ergebnis;
    while (rest > 0 && ergebnis) {
      std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(rest, puffer.size()));
      ergebnis = strom.lies(puffer.data(), n);
      if (ergebnis && ::write(fd, puffer.data(), n) != static_cast<ssize_t>(n))
        ergebnis = Fehler(systemtext("Schreiben", p));
      rest -= n;
    }
    if (ergebnis && ::fsync(fd) != 0) ergebnis = Fehler(systemtext("Schreiben", p));
    ::close(fd);
    if (!ergebnis) return ergebnis;
    // The rest of the last block.
    if (auto ueber = groesse % kBlock; ueber != 0)
      if (auto r = strom.lies(puffer.data(), kBlock - ueber); !r) return r;
  }
}

}  // namespace entpacken

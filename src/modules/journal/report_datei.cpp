#include "modules/journal/report_datei.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "kern/app.hpp"
#include "platform/ascii.hpp"
#include "platform/datei.hpp"
#include "platform/oeffner.hpp"
#include "platform/ordner.hpp"
#include "platform/utf8.hpp"

namespace report {

namespace {

constexpr std::string_view kVorsilbe = "Zelkor-Core-Abschlussbericht-";
constexpr std::size_t kTitelHoechstens = 150;  // bytes; file names end at 255

std::string html_text(std::string_view t) {
  std::string r;
  for (char c : t) {
    switch (c) {
      case '&':
        r += "&amp;";
        break;
      case '<':
        r += "&lt;";
        break;
      case '>':
        r += "&gt;";
        break;
      case '"':
        r += "&quot;";
        break;
      case '\'':
        r += "&#39;";
        break;
      default:
        r += c;
    }
  }
  return r;
}

// Whether `innen` lies below `ordner`, component by component.
bool liegt_in(const std::filesystem::path& innen, const std::filesystem::path& ordner) {
  auto a = ordner.begin(), b = innen.begin();
  for (; a != ordner.end(); ++a, ++b)
    if (b == innen.end() || *a != *b) return false;
  return b != innen.end();
}

// Whether the file holds exactly `inhalt`: the size first, then the bytes
// up to the first difference, so that earlier reports of the same title are
// not read in full for every save.
bool gleicher_inhalt(const std::filesystem::path& pfad, std::string_view inhalt) {
  const int fd = ::open(pfad.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  struct stat st {};
  bool gleich = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) == inhalt.size();
  char puffer[16 * 1024];
  for (std::size_t pos = 0; gleich && pos < inhalt.size();) {
    const ssize_t n = ::read(fd, puffer, std::min(sizeof puffer, inhalt.size() - pos));
    if (n < 0 && errno == EINTR) continue;
    gleich = n > 0 && inhalt.compare(pos, static_cast<std::size_t>(n), puffer, static_cast<std::size_t>(n)) == 0;
    pos += n > 0 ? static_cast<std::size_t>(n) : 0;
  }
  ::close(fd);
  return gleich;
}

}  // namespace

std::expected<std::filesystem::path, std::string> zielordner(App& app) {
  std::filesystem::path ordner;
  if (auto d = ordner::download())
    ordner = *d;
  else if (!app.datenordner().empty())
    ordner = app.datenordner();
  else
    return std::unexpected(std::string("kein Zielordner gefunden: weder Download- noch Datenordner"));
  std::error_code ec;
  std::filesystem::create_directories(ordner, ec);
  if (ec) return std::unexpected(ec.message());
  return ordner;
}

std::string dateiname(std::string_view titel) {
  std::string name(kVorsilbe);
  std::string sauber;
  for (char32_t z : utf8::zeichen(titel)) {
    std::string eins;
    if (utf8::buchstabe_oder_ziffer(z))
      utf8::anhaengen(eins, z);
    else
      eins = "-";
    if (sauber.size() + eins.size() > kTitelHoechstens) break;
    sauber += eins;
  }
  return name + sauber + ".html";
}

std::string seite(std::string_view titel, std::string_view css, std::string_view html) {
  std::string s;
  s += "<!doctype html>\n";
  s += "<html lang=\"de\">\n";
  s += "<head>\n";
  s += "<meta charset=\"utf-8\">\n";
  s += "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\">\n";
  // The title comes from the market the user typed: text, never markup.
  s += "<title>Zelkor·Core — Abschlussbericht " + html_text(titel) + "</title>\n";
  s += "<style>\n";
  s += "body { margin:0; background:#0d1520; color:#d6e2ef;\n";
  s += "font:14px/1.6 -apple-system,\"Segoe UI\",Roboto,sans-serif; }\n";
  s += ".blatt { max-width:960px; margin:0 auto; padding:26px 22px 60px; }\n";
  s += "@media screen and (max-width:560px) { .blatt { padding:16px 12px 40px; } }\n";
  s += std::string(css) + "\n";
  s += "@media print {\n";
  s += "@page { margin:12mm; }\n";
  s += "body { background:#fff; }\n";
  s += ".blatt { max-width:none; padding:0; }\n";
  s += "}\n";
  s += "</style>\n";
  s += "</head>\n";
  s += "<body>\n";
  s += "<div class=\"blatt\">\n";
  s += std::string(html) + "\n";
  s += "</div>\n";
  s += "</body>\n";
  s += "</html>\n";
  return s;
}

std::expected<std::string, std::string> bericht_als_datei(App& app, const std::string& html, const std::string& css,
                                                          const std::string& titel) {
  auto ordner = zielordner(app);
  if (!ordner) return std::unexpected(ordner.error());
  const std::string inhalt = seite(titel, css, html);
  // Another report under the same title keeps its file: this one takes the
  // next free number. The same page saved again replaces its own file.
  const std::string name = dateiname(titel);
  const std::string stamm = name.substr(0, name.size() - 5);
  std::filesystem::path pfad = *ordner / name;
  for (int n = 2;; ++n) {
    std::error_code ec;
    // Missing, or something this write will report as not writable.
    if (std::filesystem::symlink_status(pfad, ec).type() != std::filesystem::file_type::regular) break;
    if (gleicher_inhalt(pfad, inhalt)) break;
    if (n > 9999) return std::unexpected(std::string("Datei nicht schreibbar: zu viele Berichte dieses Namens"));
    pfad = *ordner / (stamm + "-" + std::to_string(n) + ".html");
  }
  if (auto r = datei::ersetzen(pfad, inhalt, 0644); !r) return std::unexpected("Datei nicht schreibbar: " + r.error());
  return utf8::ersetzen(pfad.string());
}

std::expected<void, std::string> bericht_oeffnen(App& app, const std::string& pfad) {
  auto ordner = zielordner(app);
  if (!ordner) return std::unexpected(ordner.error());
  std::error_code ec;
  const auto echt_ordner = std::filesystem::canonical(*ordner, ec);
  if (ec) return std::unexpected(ec.message());
  const auto echt = std::filesystem::canonical(pfad, ec);
  if (ec) return std::unexpected(std::string("Bericht nicht gefunden."));
  // Only pages this application writes: its file name, in its folder.
  const std::string name = echt.filename().string();
  if (!std::filesystem::is_regular_file(echt, ec) || ascii::klein(echt.extension().string()) != ".html" ||
      !name.starts_with(kVorsilbe) || !liegt_in(echt, echt_ordner))
    return std::unexpected(std::string("Nur gespeicherte Berichte lassen sich hier öffnen."));
  if (auto r = oeffner::starten("xdg-open", echt.string()); !r)
    return std::unexpected("Bericht ließ sich nicht öffnen: " + r.error());
  return {};
}

}  // namespace report

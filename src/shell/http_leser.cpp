/*
 * Turns bytes from a connection into requests by driving http_parser, whose callbacks land in
 * Leser::Innen and fill the Leser's head and body. lesen() feeds the parser, which pauses itself
 * once after the head and once after the whole request; the caller must then call weiter() and
 * pass the bytes not yet taken again. Limits on head, field count and body are checked in the
 * callbacks, and the first error sticks: every later lesen() reports it without reading.
 */
#include "shell/http_leser.hpp"

#include <http_parser.h>

#include <climits>

#include "platform/ascii.hpp"

namespace http_leser {

namespace {

int hexwert(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(c | 0x20);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::string prozent_dekodieren(std::string_view s) {
  std::string r;
  r.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Needs two characters after the '%': "%41" has i + 2 = 2 < 3 and becomes "A", while "%4"
    // stays. The result is not scanned again, so "%2541" becomes "%41".
    if (s[i] == '%' && i + 2 < s.size()) {
      int a = hexwert(s[i + 1]), b = hexwert(s[i + 2]);
      if (a >= 0 && b >= 0) {
        r += static_cast<char>(a * 16 + b);
        i += 2;
        continue;
      }
    }
    r += s[i];
  }
  return r;
}

void Kopf::leeren() {
  methode.clear();
  ziel.clear();
  pfad.clear();
  abfrage.clear();
  anzahl = 0;
  keep_alive = false;
  will_fortsetzung = false;
}

// The name must be given in lower case, as the stored ones are. On a second match the first value
// is still returned, so a caller that must refuse duplicates has to pass doppelt.
std::optional<std::string_view> Kopf::feld(std::string_view name, bool* doppelt) const {
  std::optional<std::string_view> r;
  if (doppelt) *doppelt = false;
  for (std::size_t i = 0; i < anzahl; ++i) {
    const auto& [n, w] = felder[i];
    if (n != name) continue;
    if (r) {
      if (doppelt) *doppelt = true;
      return r;
    }
    r = w;
  }
  return r;
}

std::optional<std::string> Kopf::parameter(std::string_view name) const {
  std::string_view rest = abfrage;
  while (!rest.empty()) {
    auto ende = rest.find('&');
    auto teil = rest.substr(0, ende);
    auto gleich = teil.find('=');
    // Decoding comes after splitting, so "%26" in a value does not end it. A parameter without '='
    // gives an empty string, not nothing.
    if (prozent_dekodieren(teil.substr(0, gleich)) == name)
      return gleich == std::string_view::npos ? std::string() : prozent_dekodieren(teil.substr(gleich + 1));
    if (ende == std::string_view::npos) break;
    rest.remove_prefix(ende + 1);
  }
  return std::nullopt;
}

struct Leser::Innen {
  Leser& l;
  http_parser p{};
  http_parser_settings s{};
  std::size_t max_kopf, max_koerper, max_felder;
  std::size_t kopf_bytes = 0;
  bool im_feld = false, im_wert = false;  // the field at kopf_.anzahl is being read
  Stand angehalten = Stand::mehr;

  Innen(Leser& leser, std::size_t k, std::size_t b, std::size_t f)
      : l(leser), max_kopf(k), max_koerper(b), max_felder(f) {
    http_parser_settings_init(&s);
    s.on_message_begin = [](http_parser* p) { return selbst(p).beginn(); };
    s.on_url = [](http_parser* p, const char* d, std::size_t n) { return selbst(p).ziel(d, n); };
    s.on_header_field = [](http_parser* p, const char* d, std::size_t n) { return selbst(p).name(d, n); };
    s.on_header_value = [](http_parser* p, const char* d, std::size_t n) { return selbst(p).inhalt(d, n); };
    s.on_headers_complete = [](http_parser* p) { return selbst(p).kopf_fertig(); };
    s.on_body = [](http_parser* p, const char* d, std::size_t n) { return selbst(p).koerper(d, n); };
    s.on_message_complete = [](http_parser* p) { return selbst(p).fertig(); };
    http_parser_init(&p, HTTP_REQUEST);
    p.data = this;
  }

  static Innen& selbst(http_parser* p) { return *static_cast<Innen*>(p->data); }

  int zu_gross(int status, const char* was) {
    l.fehler_ = was;
    l.fehler_status_ = status;
    return -1;  // from on_headers_complete, 1 would mean "no body"
  }
  bool kopf_zaehlen(std::size_t n) {
    // Counts the target, names and values only: "GET /a" with "Host: x" makes 2 + 4 + 1 = 7.
    kopf_bytes += n;
    return kopf_bytes <= max_kopf;
  }
  // The field being read, in the room an earlier request left.
  std::pair<std::string, std::string>& eintrag() { return l.kopf_.felder[l.kopf_.anzahl]; }
  void feld_ablegen() {
    if (!im_feld) return;
    for (char& c : eintrag().first) c = ascii::klein(c);
    ++l.kopf_.anzahl;
    im_feld = im_wert = false;
  }

  // Runs when the next request starts; until then the finished one can still be read through
  // kopf() and koerper().
  int beginn() {
    // Only a usual head keeps its room for the next request.
    if (kopf_bytes > 8 * 1024) l.kopf_ = Kopf{};
    l.kopf_.leeren();
    l.koerper_.clear();
    kopf_bytes = 0;
    im_feld = im_wert = false;
    return 0;
  }
  int ziel(const char* d, std::size_t n) {
    if (!kopf_zaehlen(n)) return zu_gross(431, "Anfragekopf zu groß");
    l.kopf_.ziel.append(d, n);
    return 0;
  }
  int name(const char* d, std::size_t n) {
    if (!kopf_zaehlen(n)) return zu_gross(431, "Anfragekopf zu groß");
    // A name after a value begins the next field; else it continues.
    if (im_wert) feld_ablegen();
    if (!im_feld) {
      auto& k = l.kopf_;
      if (k.anzahl >= max_felder) return zu_gross(431, "zu viele Kopfzeilen");
      if (k.anzahl == k.felder.size()) k.felder.emplace_back();
      eintrag().first.clear();
      eintrag().second.clear();
      im_feld = true;
    }
    eintrag().first.append(d, n);
    return 0;
  }
  int inhalt(const char* d, std::size_t n) {
    if (!kopf_zaehlen(n)) return zu_gross(431, "Anfragekopf zu groß");
    if (!im_feld) return -1;  // a value without a name
    // Set even when n is 0: otherwise the name after an empty value would be appended to the name
    // before it.
    im_wert = true;
    eintrag().second.append(d, n);
    return 0;
  }
  int kopf_fertig() {
    // No further name follows to close the last field, so it is closed here, before feld("expect")
    // searches the finished ones.
    feld_ablegen();
    Kopf& k = l.kopf_;
    k.methode = http_method_str(static_cast<http_method>(p.method));
    // Only the origin form ("/path?query") names something here.
    if (k.ziel.starts_with('/')) {
      auto frage = k.ziel.find('?');
      // Split before decoding, so "%3F" stays part of the path: "/a%3Fb?x=1" gives "/a?b" and
      // "x=1".
      k.pfad = prozent_dekodieren(std::string_view(k.ziel).substr(0, frage));
      if (frage != std::string::npos) k.abfrage = k.ziel.substr(frage + 1);
    }
    k.keep_alive = http_should_keep_alive(&p) != 0;
    if (auto e = k.feld("expect")) k.will_fortsetzung = ascii::klein(*e) == "100-continue";
    // ULLONG_MAX is http_parser's mark for a missing Content-Length; such a body is measured piece
    // by piece in koerper().
    if (p.content_length != ULLONG_MAX && p.content_length > max_koerper) return zu_gross(413, "Anfrage zu groß");
    angehalten = Stand::kopf;
    http_parser_pause(&p, 1);
    return 0;
  }
  int koerper(const char* d, std::size_t n) {
    if (l.koerper_.size() + n > max_koerper) return zu_gross(413, "Anfrage zu groß");
    l.koerper_.append(d, n);
    return 0;
  }
  int fertig() {
    angehalten = Stand::fertig;
    http_parser_pause(&p, 1);
    return 0;
  }
};

// innen_ is declared first, so Innen's constructor may keep the reference to this object but must
// not touch kopf_ or the strings, which do not exist yet.
Leser::Leser(std::size_t max_kopf, std::size_t max_koerper, std::size_t max_felder)
    : innen_(std::make_unique<Innen>(*this, max_kopf, max_koerper, max_felder)) {}
Leser::~Leser() = default;

Schritt Leser::lesen(std::string_view daten) {
  auto& in = *innen_;
  if (!fehler_.empty()) return {0, Stand::fehler};
  if (daten.empty()) return {0, Stand::mehr};  // an empty input would mean the end of the stream
  // While the parser is paused it takes nothing, so a call without weiter() returns 0 bytes and
  // the same state again.
  std::size_t n = http_parser_execute(&in.p, &in.s, daten.data(), daten.size());
  auto e = HTTP_PARSER_ERRNO(&in.p);
  if (e == HPE_PAUSED) return {n, in.angehalten};
  if (e != HPE_OK) {
    if (fehler_.empty()) fehler_ = http_errno_description(e);
    return {n, Stand::fehler};
  }
  return {n, Stand::mehr};
}

// Only for use after Stand::kopf or Stand::fertig; http_parser does not allow its pause to be
// changed in an error state.
void Leser::weiter() {
  innen_->angehalten = Stand::mehr;
  http_parser_pause(&innen_->p, 0);
}

}  // namespace http_leser

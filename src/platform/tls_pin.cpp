#include "platform/tls_pin.hpp"
#include "platform/ascii.hpp"

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/blockierend.hpp"
#include "platform/eingebettet.hpp"
#include "platform/leerraum.hpp"
#include "platform/logbuch.hpp"
#include "platform/nachladen.hpp"
#include "platform/schluesselbund.hpp"
#include "platform/testnaht.hpp"
#include "platform/weburl.hpp"

namespace tls_pin {

class Wurzeln {
 public:
  explicit Wurzeln(X509_STORE* s, std::size_t n) : store(s), anzahl(n) {}
  ~Wurzeln() { X509_STORE_free(store); }
  Wurzeln(const Wurzeln&) = delete;
  Wurzeln& operator=(const Wurzeln&) = delete;
  X509_STORE* store;
  std::size_t anzahl;
};

struct Client::Innen {
  Dauer zeitlimit;
  std::shared_ptr<const Wurzeln> wurzeln;  // eigene_server: the only trust
  std::optional<Pruefer> pruefer;          // bot servers
};

namespace {

auto log() { return logbuch::modul("zelkor_core::tls_pin"); }

std::string openssl_fehler(std::string_view was) {
  unsigned long e = ERR_get_error();
  ERR_clear_error();
  if (!e) return std::string(was);
  char puffer[256];
  ERR_error_string_n(e, puffer, sizeof puffer);
  return std::string(was) + ": " + puffer;
}

// Adds every certificate of a PEM text; answers how many.
std::expected<std::size_t, std::string> pem_hinzufuegen(X509_STORE* store, std::string_view pem, std::string_view name) {
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  if (!bio) return std::unexpected(openssl_fehler("Stammzertifikate"));
  std::size_t n = 0;
  while (X509* x = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
    int ok = X509_STORE_add_cert(store, x);
    X509_free(x);
    if (!ok) {
      BIO_free(bio);
      return std::unexpected(openssl_fehler("Stammzertifikat " + std::string(name) + " nicht aufnehmbar"));
    }
    ++n;
  }
  ERR_clear_error();  // the end of the PEM text reads as an error
  BIO_free(bio);
  if (n == 0) return std::unexpected("Stammzertifikat " + std::string(name) + " ist unlesbar");
  return n;
}

// Only subject and key of an anchor count: its own validity dates are
// ignored (the top of a chain is always the anchor once it is verified).
int anker_ohne_zeit(int ok, X509_STORE_CTX* c) {
  if (ok) return 1;
  int e = X509_STORE_CTX_get_error(c);
  if (e != X509_V_ERR_CERT_HAS_EXPIRED && e != X509_V_ERR_CERT_NOT_YET_VALID) return 0;
  STACK_OF(X509)* kette = X509_STORE_CTX_get0_chain(c);
  int tiefe = X509_STORE_CTX_get_error_depth(c);
  if (kette && sk_X509_num(kette) > 1 && tiefe == sk_X509_num(kette) - 1) {
    X509_STORE_CTX_set_error(c, X509_V_OK);
    return 1;
  }
  return 0;
}

// Path validation against the anchors, with server name and validity period,
// without revocation lists. Answers the OpenSSL error code (X509_V_OK).
int standard_pruefen(const Wurzeln& w, X509* blatt, STACK_OF(X509)* zwischen, const std::string& host, bool ip) {
  X509_STORE_CTX* v = X509_STORE_CTX_new();
  if (!v) return X509_V_ERR_OUT_OF_MEM;
  int fehler = X509_V_ERR_UNSPECIFIED;
  if (X509_STORE_CTX_init(v, w.store, blatt, zwischen) == 1) {
    X509_STORE_CTX_set_default(v, "ssl_server");
    X509_VERIFY_PARAM* p = X509_STORE_CTX_get0_param(v);
    X509_VERIFY_PARAM_set_flags(p, X509_V_FLAG_PARTIAL_CHAIN);
    if (ip) {
      X509_VERIFY_PARAM_set1_ip_asc(p, host.c_str());
    } else {
      X509_VERIFY_PARAM_set_hostflags(p, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
      X509_VERIFY_PARAM_set1_host(p, host.c_str(), host.size());
    }
    X509_STORE_CTX_set_verify_cb(v, anker_ohne_zeit);
    if (X509_verify_cert(v) == 1) {
      fehler = X509_V_OK;
    } else {
      fehler = X509_STORE_CTX_get_error(v);
      if (fehler == X509_V_OK) fehler = X509_V_ERR_UNSPECIFIED;
    }
  }
  X509_STORE_CTX_free(v);
  ERR_clear_error();
  return fehler;
}

std::optional<std::string> fingerabdruck_von(X509* x) {
  unsigned char* der = nullptr;
  int n = i2d_X509(x, &der);
  if (n <= 0) return std::nullopt;
  std::string r = fingerabdruck({der, static_cast<std::size_t>(n)});
  OPENSSL_free(der);
  return r;
}

// What the certificate check of one request needs.
struct Pruefung {
  const Client::Innen* innen;
  std::string host;  // IPv6 without brackets
  bool ip = false;
  std::optional<std::string> abgelehnt;
};

int zertifikat_pruefen(X509_STORE_CTX* sctx, void* arg) {
  auto* p = static_cast<Pruefung*>(arg);
  X509* blatt = X509_STORE_CTX_get0_cert(sctx);
  STACK_OF(X509)* zwischen = X509_STORE_CTX_get0_untrusted(sctx);
  if (!blatt) {
    X509_STORE_CTX_set_error(sctx, X509_V_ERR_UNSPECIFIED);
    return 0;
  }
  const Wurzeln* anker = p->innen->pruefer ? p->innen->pruefer->echt.get() : p->innen->wurzeln.get();
  int standard = anker ? standard_pruefen(*anker, blatt, zwischen, p->host, p->ip) : X509_V_ERR_UNSPECIFIED;
  if (standard == X509_V_OK) {
    // Valid under the anchors: accepted, the pin neither consulted nor written.
    X509_STORE_CTX_set_error(sctx, X509_V_OK);
    return 1;
  }
  if (!p->innen->pruefer) {
    X509_STORE_CTX_set_error(sctx, standard);
    return 0;
  }

  const Pruefer& pr = *p->innen->pruefer;
  auto fp = fingerabdruck_von(blatt);
  if (!fp) {
    X509_STORE_CTX_set_error(sctx, X509_V_ERR_UNSPECIFIED);
    return 0;
  }
  if (pr.erwartet && *pr.erwartet != *fp) {
    p->abgelehnt = std::string(kGeaendert);
    X509_STORE_CTX_set_error(sctx, X509_V_ERR_APPLICATION_VERIFICATION);
    return 0;
  }
  {
    std::lock_guard l(pr.gesehen->m);
    pr.gesehen->fingerabdruck = *fp;
  }
  X509_STORE_CTX_set_error(sctx, X509_V_OK);
  return 1;
}

CURLcode ssl_kontext(CURL*, void* ctx, void* arg) {
  SSL_CTX_set_cert_verify_callback(static_cast<SSL_CTX*>(ctx), zertifikat_pruefen, arg);
  return CURLE_OK;
}

struct Koerper {
  Antwort* antwort;
  std::size_t hoechstens;
};

std::size_t koerper_sammeln(char* daten, std::size_t groesse, std::size_t n, void* ziel) {
  auto* k = static_cast<Koerper*>(ziel);
  std::string& s = k->antwort->koerper;
  std::size_t laenge = groesse * n;
  if (k->hoechstens && s.size() + laenge > k->hoechstens) {
    // One byte over the limit is enough to tell; the rest is never read.
    s.append(daten, k->hoechstens + 1 - s.size());
    k->antwort->abgeschnitten = true;
    return 0;
  }
  s.append(daten, laenge);
  return laenge;
}

std::size_t kopf_sammeln(char* daten, std::size_t groesse, std::size_t n, void* ziel) {
  auto* a = static_cast<Antwort*>(ziel);
  std::string_view z(daten, groesse * n);
  while (!z.empty() && (z.back() == '\n' || z.back() == '\r')) z.remove_suffix(1);
  if (z.starts_with("HTTP/")) {
    a->koepfe.clear();  // a new response (after 100 Continue): only its headers count
  } else if (auto dp = z.find(':'); dp != std::string_view::npos) {
    a->koepfe.emplace_back(ascii::klein(z.substr(0, dp)), std::string(leerraum::trimmen(z.substr(dp + 1))));
  }
  return groesse * n;
}

bool kopf_gueltig(std::string_view s) {
  return std::none_of(s.begin(), s.end(), [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

std::expected<void, std::string> curl_vorbereiten() {
  if (auto l = nachladen::curl().laden(); !l) return std::unexpected("HTTPS-Client: " + l.error());
  static std::once_flag einmal;
  std::call_once(einmal, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  return {};
}

struct EasyLoeschen {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct ListeLoeschen {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// One request being made: everything libcurl points into lives here, at a
// fixed address, until the transfer is finished.
struct Uebertragung {
  Pruefung pruefung{};
  std::unique_ptr<CURL, EasyLoeschen> c;
  std::unique_ptr<curl_slist, ListeLoeschen> koepfe;
  std::string url;
  std::optional<std::string> koerper;
  Antwort antwort;
  Koerper ziel{&antwort, 0};
  char fehlerpuffer[CURL_ERROR_SIZE] = {};
};

std::expected<std::unique_ptr<Uebertragung>, fehler::Fehler> vorbereiten(const Client::Innen& innen, const Anfrage& a) {
  auto url = weburl::parse(leerraum::trimmen(a.url));
  using fehler::Art;
  using fehler::Fehler;
  if (!url || !url->hat_host()) return std::unexpected(Fehler(Art::ungueltig, "Ungültige Adresse"));
  auto u = std::make_unique<Uebertragung>();
  u->url = url->text();
  if (!adresse_erlaubt(u->url)) return std::unexpected(Fehler(Art::ungueltig, "Die Adresse muss mit https:// beginnen."));
  if (!kopf_gueltig(a.methode) || a.methode.empty()) return std::unexpected(Fehler(Art::ungueltig, "Ungültige Anfrage"));

  u->pruefung = Pruefung{&innen, *url->host, false, std::nullopt};
  Pruefung& pruefung = u->pruefung;
  if (pruefung.host.front() == '[') {
    pruefung.host = pruefung.host.substr(1, pruefung.host.size() - 2);
    pruefung.ip = true;
  } else {
    pruefung.ip = std::all_of(pruefung.host.begin(), pruefung.host.end(),
                              [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
  }

  if (auto l = curl_vorbereiten(); !l) return std::unexpected(Fehler(Art::system, l.error()));
  u->c.reset(curl_easy_init());
  if (!u->c) return std::unexpected(Fehler(Art::system, "HTTPS-Client ließ sich nicht anlegen"));
  auto kopf = [&](const std::string& zeile) { u->koepfe.reset(curl_slist_append(u->koepfe.release(), zeile.c_str())); };
  for (const auto& [name, wert] : a.koepfe) {
    if (name.empty() || !kopf_gueltig(name) || !kopf_gueltig(wert) || name.find(':') != std::string::npos)
      return std::unexpected(Fehler(Art::ungueltig, "Ungültiger Kopf in der Anfrage"));
    kopf(name + ": " + wert);
  }
  kopf("Expect:");
  u->koerper = a.koerper;

  CURL* h = u->c.get();
  curl_easy_setopt(h, CURLOPT_URL, u->url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<Dauer::rep>(innen.zeitlimit.count(), 1)));
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, u->fehlerpuffer);
  curl_easy_setopt(h, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  // Trust is decided in zertifikat_pruefen alone: no system roots, and the
  // name check is part of the standard path there (a pinned certificate
  // made for an IP address need not name it).
  curl_easy_setopt(h, CURLOPT_CAINFO, nullptr);
  curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 0L);
  curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, ssl_kontext);
  curl_easy_setopt(h, CURLOPT_SSL_CTX_DATA, &u->pruefung);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, koerper_sammeln);
  u->ziel.hoechstens = a.hoechstens;
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &u->ziel);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, kopf_sammeln);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &u->antwort);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, u->koepfe.get());
  if (a.methode == "GET" && !u->koerper) {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else if (a.methode == "HEAD") {
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  } else {
    if (u->koerper) {
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(u->koerper->size()));
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, u->koerper->data());
    }
    if (a.methode != "POST" || !u->koerper) curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, a.methode.c_str());
  }
  return u;
}

// Whether bytes of the request had been sent when it failed.
bool schon_gesendet(Uebertragung& u) {
  long bytes = 0;
  return curl_easy_getinfo(u.c.get(), CURLINFO_REQUEST_SIZE, &bytes) == CURLE_OK && bytes > 0;
}

std::expected<Antwort, fehler::Fehler> abschliessen(Uebertragung& u, CURLcode rc) {
  if (rc == CURLE_WRITE_ERROR && u.antwort.abgeschnitten) rc = CURLE_OK;  // stopped at the limit on purpose
  if (rc != CURLE_OK) {
    using fehler::Art;
    if (u.pruefung.abgelehnt) return std::unexpected(fehler::Fehler(Art::zertifikat, *u.pruefung.abgelehnt));
    std::string grund = u.fehlerpuffer[0] ? u.fehlerpuffer : curl_easy_strerror(rc);
    return std::unexpected(
        fehler::Fehler(rc == CURLE_OPERATION_TIMEDOUT ? Art::zeitueberschreitung : Art::keine_antwort, grund));
  }
  curl_easy_getinfo(u.c.get(), CURLINFO_RESPONSE_CODE, &u.antwort.status);
  return std::move(u.antwort);
}

std::expected<Antwort, fehler::Fehler> ausfuehren(const Client::Innen& innen, const Anfrage& a) {
  auto u = vorbereiten(innen, a);
  if (!u) return std::unexpected(u.error());
  return abschliessen(**u, curl_easy_perform((*u)->c.get()));
}

struct Strom {
  const Empfang* e;
  CURL* c;
  bool begonnen = false;
  bool angehalten = false;
  bool anfang(long status) {
    begonnen = true;
    curl_off_t laenge = -1;
    curl_easy_getinfo(c, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &laenge);
    std::optional<std::uint64_t> l;
    if (laenge > 0) l = static_cast<std::uint64_t>(laenge);
    return e->beginn(status, l);
  }
};

std::size_t stueck_weiter(char* daten, std::size_t groesse, std::size_t n, void* ziel) {
  auto* s = static_cast<Strom*>(ziel);
  long status = 0;
  curl_easy_getinfo(s->c, CURLINFO_RESPONSE_CODE, &status);
  // Bodies of interim answers (100 Continue) and of redirects are not the file.
  if (status < 200) return groesse * n;
  if ((!s->begonnen && !s->anfang(status)) || !s->e->teil({daten, groesse * n})) {
    s->angehalten = true;
    return 0;
  }
  return groesse * n;
}

struct MultiLoeschen {
  void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};

struct Ausgang {
  std::expected<Antwort, fehler::Fehler> antwort = std::unexpected(std::string("nicht gesendet"));
  bool unklar = false;
};

Ausgang ausgang(Uebertragung& u, CURLcode rc) {
  bool unklar = rc != CURLE_OK && schon_gesendet(u);
  return {abschliessen(u, rc), unklar};
}

// Every request at once on this thread. Each transfer gets a connection and
// a full handshake of its own (no reuse, no resumed sessions), so that every
// certificate passes its own client's check.
std::vector<Ausgang> alle_ausfuehren(const std::vector<std::pair<const Client::Innen*, const Anfrage*>>& auftraege) {
  std::vector<Ausgang> ergebnisse(auftraege.size());
  auto einzeln = [&](std::size_t i) {
    auto u = vorbereiten(*auftraege[i].first, *auftraege[i].second);
    if (!u) return Ausgang{std::unexpected(u.error()), false};
    return ausgang(**u, curl_easy_perform((*u)->c.get()));
  };
  // Without the library each request reports it on its own.
  std::unique_ptr<CURLM, MultiLoeschen> m(curl_vorbereiten() ? curl_multi_init() : nullptr);
  if (!m) {
    for (std::size_t i = 0; i < auftraege.size(); ++i) ergebnisse[i] = einzeln(i);
    return ergebnisse;
  }
  std::vector<std::unique_ptr<Uebertragung>> laufend(auftraege.size());
  for (std::size_t i = 0; i < auftraege.size(); ++i) {
    auto u = vorbereiten(*auftraege[i].first, *auftraege[i].second);
    if (!u) {
      ergebnisse[i].antwort = std::unexpected(u.error());
      continue;
    }
    CURL* h = (*u)->c.get();
    curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_SESSIONID_CACHE, 0L);
    curl_easy_setopt(h, CURLOPT_PRIVATE, reinterpret_cast<void*>(i));
    if (curl_multi_add_handle(m.get(), h) != CURLM_OK) {
      ergebnisse[i] = einzeln(i);
      continue;
    }
    laufend[i] = std::move(*u);
  }
  int aktiv = 0;
  do {
    if (curl_multi_perform(m.get(), &aktiv) != CURLM_OK) break;
    int rest = 0;
    while (CURLMsg* msg = curl_multi_info_read(m.get(), &rest)) {
      if (msg->msg != CURLMSG_DONE) continue;
      void* privat = nullptr;
      curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &privat);
      auto i = reinterpret_cast<std::size_t>(privat);
      CURLcode rc = msg->data.result;
      curl_multi_remove_handle(m.get(), msg->easy_handle);
      ergebnisse[i] = ausgang(*laufend[i], rc);
      laufend[i].reset();
    }
    if (aktiv) curl_multi_poll(m.get(), nullptr, 0, 1000, nullptr);
  } while (aktiv);
  for (std::size_t i = 0; i < laufend.size(); ++i)
    if (laufend[i]) {
      curl_multi_remove_handle(m.get(), laufend[i]->c.get());
      ergebnisse[i] = {std::unexpected(fehler::Fehler(fehler::Art::keine_antwort, "Übertragung abgebrochen")),
                       schon_gesendet(*laufend[i])};
    }
  return ergebnisse;
}

}  // namespace

std::optional<std::string> Antwort::kopf(std::string_view name) const {
  std::string n = ascii::klein(name);
  for (const auto& [k, v] : koepfe)
    if (k == n) return v;
  return std::nullopt;
}

std::expected<std::shared_ptr<const Wurzeln>, std::string> eigene_wurzeln() {
  X509_STORE* store = X509_STORE_new();
  if (!store) return std::unexpected(openssl_fehler("Stammzertifikate"));
  auto w = std::make_shared<Wurzeln>(store, 0);
  // In file-name order: ISRG Root X1, ISRG Root X2.
  std::vector<const eingebettet::Datei*> dateien;
  for (const auto* d = eingebettet::tls_wurzeln(); d->pfad; ++d) dateien.push_back(d);
  std::sort(dateien.begin(), dateien.end(), [](auto* a, auto* b) { return std::string_view(a->pfad) < b->pfad; });
  for (const auto* d : dateien) {
    auto n = pem_hinzufuegen(store, {reinterpret_cast<const char*>(d->daten), d->groesse}, d->pfad);
    if (!n) return std::unexpected(n.error());
    w->anzahl += *n;
  }
  if (const auto& pfad = testnaht::umgebung().tls_wurzel) {
    std::ifstream ein(*pfad, std::ios::binary);
    std::stringstream text;
    text << ein.rdbuf();
    if (!ein) return std::unexpected("Testwurzel " + pfad->string() + " ist unlesbar");
    auto n = pem_hinzufuegen(store, text.str(), pfad->string());
    if (!n) return std::unexpected(n.error());
    w->anzahl += *n;
    static std::once_flag gemeldet;
    std::call_once(gemeldet, [&] { log()->warn("Zusätzliche Testwurzel aus ZELKOR_TEST_TLS_WURZEL vertraut"); });
  }
  return std::shared_ptr<const Wurzeln>(std::move(w));
}

namespace {

// The system's roots (Debian's ca-certificates), plus the test root. Loaded
// once per test root: reading the system bundle takes milliseconds.
std::expected<std::shared_ptr<const Wurzeln>, std::string> system_wurzeln() {
  static std::mutex m;
  static std::shared_ptr<const Wurzeln> zuletzt;
  static std::string zuletzt_test;
  const auto& test = testnaht::umgebung().tls_wurzel;
  std::string test_pfad = test ? test->string() : "";
  std::lock_guard l(m);
  if (zuletzt && zuletzt_test == test_pfad) return zuletzt;
  X509_STORE* store = X509_STORE_new();
  if (!store) return std::unexpected(openssl_fehler("Stammzertifikate"));
  auto w = std::make_shared<Wurzeln>(store, 0);
  if (X509_STORE_set_default_paths(store) != 1) return std::unexpected(openssl_fehler("Stammzertifikate des Systems"));
  ERR_clear_error();
  if (test) {
    std::ifstream ein(*test, std::ios::binary);
    std::stringstream text;
    text << ein.rdbuf();
    if (!ein) return std::unexpected("Testwurzel " + test_pfad + " ist unlesbar");
    auto n = pem_hinzufuegen(store, text.str(), test_pfad);
    if (!n) return std::unexpected(n.error());
    w->anzahl += *n;
  }
  zuletzt = std::move(w);
  zuletzt_test = test_pfad;
  return zuletzt;
}

}  // namespace

std::string Pruefer::beschreibung() const {
  std::string g = "None";
  if (gesehen) {
    std::lock_guard l(gesehen->m);
    if (gesehen->fingerabdruck) g = "Some(\"" + *gesehen->fingerabdruck + "\")";
  }
  return "Pruefer { echt: " + std::string(echt ? "Some(" + std::to_string(echt->anzahl) + " Wurzeln)" : "None") +
         ", erwartet: " + (erwartet ? "Some(\"" + *erwartet + "\")" : "None") + ", gesehen: " + g +
         ", anbieter: \"" + anbieter + "\" }";
}

std::expected<Antwort, fehler::Fehler> Client::senden(const Anfrage& a) const { return ausfuehren(*innen_, a); }

asio::awaitable<std::expected<Antwort, fehler::Fehler>> Client::senden(asio::thread_pool& blockierend, Anfrage a) const {
  auto arbeit = [innen = innen_, a = std::move(a)] { return ausfuehren(*innen, a); };
  co_return co_await auf_blockierend(blockierend, std::move(arbeit));
}

std::vector<std::expected<Antwort, fehler::Fehler>> Client::alle_senden(const std::vector<Anfrage>& anfragen) const {
  std::vector<std::pair<const Innen*, const Anfrage*>> auftraege;
  for (const auto& a : anfragen) auftraege.emplace_back(innen_.get(), &a);
  std::vector<std::expected<Antwort, fehler::Fehler>> r;
  for (auto& e : alle_ausfuehren(auftraege)) r.push_back(std::move(e.antwort));
  return r;
}

std::expected<Empfangen, fehler::Fehler> Client::empfangen(const std::string& url, const Empfang& e,
                                                        Empfangsfristen f) const {
  auto u = vorbereiten(*innen_, Anfrage{"GET", url, {}, std::nullopt});
  if (!u) return std::unexpected(u.error());
  CURL* h = (*u)->c.get();
  Strom s{&e, h};
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, 0L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::max<Dauer::rep>(f.verbinden.count(), 1)));
  // Less than one byte per second for the whole stall period ends it.
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME,
                   static_cast<long>(std::max<long long>(1, std::chrono::ceil<std::chrono::seconds>(f.stille).count())));
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, stueck_weiter);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &s);
  CURLcode rc = curl_easy_perform(h);
  if (s.angehalten) {
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    return Empfangen{status, true};
  }
  auto a = abschliessen(**u, rc);
  if (!a) return std::unexpected(a.error());
  if (!s.begonnen && !s.anfang(a->status)) return Empfangen{a->status, true};
  return Empfangen{a->status, false};
}

void Merker::merken() const {
  if (!neu || !pin_schluessel || !gesehen) return;
  std::lock_guard l(gesehen->m);
  if (gesehen->fingerabdruck) (void)schluesselbund::aktiv().schreiben(*pin_schluessel, *gesehen->fingerabdruck);
}

std::expected<Antwort, fehler::Fehler> BotClient::anfragen(const Anfrage& a) const {
  auto r = client.senden(a);
  if (r) merker.merken();
  return r;
}

std::string basis_anmeldung(std::string_view benutzer, std::string_view passwort) {
  std::string roh = std::string(benutzer) + ":" + std::string(passwort);
  std::string b64(4 * ((roh.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()),
                          reinterpret_cast<const unsigned char*>(roh.data()), static_cast<int>(roh.size()));
  b64.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return "Basic " + b64;
}

std::optional<std::string> schluessel(std::string_view basis) {
  auto u = weburl::parse(leerraum::trimmen(basis));
  if (!u || !u->hat_host()) return std::nullopt;
  std::uint16_t port = u->port ? *u->port : weburl::standardport(u->schema).value_or(443);
  return "tls_pin_" + *u->host + "_" + std::to_string(port);
}

bool adresse_erlaubt(std::string_view adresse) {
  auto u = weburl::parse(leerraum::trimmen(adresse));
  if (!u || !u->hat_host()) return false;
  if (u->schema == "https") return true;
  if (u->schema == "http") return *u->host == "127.0.0.1" || *u->host == "localhost" || *u->host == "[::1]";
  return false;
}

std::string fingerabdruck(std::span<const unsigned char> der) {
  unsigned char d[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(der.data(), der.size(), d, &n, EVP_sha256(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string r;
  r.reserve(2 * n);
  for (unsigned int i = 0; i < n; ++i) {
    r += kHex[d[i] >> 4];
    r += kHex[d[i] & 15];
  }
  return r;
}

std::expected<BotClient, std::string> client(std::string_view basis, Dauer zeitlimit) {
  auto key = schluessel(basis);
  std::optional<std::string> pin;
  if (key) {
    auto gespeichert = schluesselbund::aktiv().lesen(*key);
    if (!gespeichert) return std::unexpected(gespeichert.error());
    if (*gespeichert && !leerraum::ist_leer(**gespeichert)) pin = std::move(**gespeichert);
  }
  auto gesehen = std::make_shared<Gesehen>();
  auto wurzeln = eigene_wurzeln();
  if (!wurzeln) return std::unexpected(wurzeln.error());
  auto innen = std::make_shared<Client::Innen>();
  innen->zeitlimit = zeitlimit;
  innen->pruefer = Pruefer{*wurzeln, pin, gesehen};
  return BotClient{Client(std::move(innen)), Merker{key, gesehen, !pin.has_value()}};
}

std::expected<Client, std::string> standard(Dauer zeitlimit) {
  auto wurzeln = system_wurzeln();
  if (!wurzeln) return std::unexpected(wurzeln.error());
  auto innen = std::make_shared<Client::Innen>();
  innen->zeitlimit = zeitlimit;
  innen->wurzeln = *wurzeln;
  return Client(std::move(innen));
}

std::expected<Client, std::string> eigene_server(Dauer zeitlimit) {
  auto wurzeln = eigene_wurzeln();
  if (!wurzeln) return std::unexpected(wurzeln.error());
  auto innen = std::make_shared<Client::Innen>();
  innen->zeitlimit = zeitlimit;
  innen->wurzeln = *wurzeln;
  return Client(std::move(innen));
}

asio::awaitable<std::expected<Antwort, fehler::Fehler>> bot_anfrage(asio::thread_pool& blockierend, std::string basis, Anfrage a,
                                                                  Dauer zeitlimit) {
  auto arbeit = [basis = std::move(basis), a = std::move(a), zeitlimit]() -> std::expected<Antwort, fehler::Fehler> {
    auto c = client(basis, zeitlimit);
    if (!c) return std::unexpected(c.error());
    return c->anfragen(a);
  };
  co_return co_await auf_blockierend(blockierend, std::move(arbeit));
}

asio::awaitable<std::expected<Antwort, fehler::Fehler>> bot_anfrage(std::string basis, Anfrage a, Dauer zeitlimit) {
  auto arbeit = [basis = std::move(basis), a = std::move(a), zeitlimit]() -> std::expected<Antwort, fehler::Fehler> {
    auto c = client(basis, zeitlimit);
    if (!c) return std::unexpected(c.error());
    return c->anfragen(a);
  };
  co_return co_await auf_blockierend(std::move(arbeit));
}

std::vector<BotErgebnis> bot_anfragen_blockierend(const std::vector<BotAuftrag>& auftraege, Dauer zeitlimit) {
  std::vector<BotErgebnis> ergebnisse(auftraege.size(), BotErgebnis{std::unexpected(std::string("nicht gesendet"))});
  // Bots of one server share host and port: their pin is read once.
  std::map<std::string, std::expected<std::optional<std::string>, std::string>> pins;
  auto wurzeln = eigene_wurzeln();
  std::vector<std::optional<BotClient>> clients(auftraege.size());
  std::vector<std::pair<const Client::Innen*, const Anfrage*>> senden;
  std::vector<std::size_t> platz;
  for (std::size_t i = 0; i < auftraege.size(); ++i) {
    if (!wurzeln) {
      ergebnisse[i].antwort = std::unexpected(wurzeln.error());
      continue;
    }
    auto key = schluessel(auftraege[i].basis);
    std::optional<std::string> pin;
    if (key) {
      auto it = pins.find(*key);
      if (it == pins.end()) it = pins.emplace(*key, schluesselbund::aktiv().lesen(*key)).first;
      if (!it->second) {
        ergebnisse[i].antwort = std::unexpected(it->second.error());
        continue;
      }
      if (*it->second && !leerraum::ist_leer(**it->second)) pin = **it->second;
    }
    auto gesehen = std::make_shared<Gesehen>();
    auto innen = std::make_shared<Client::Innen>();
    innen->zeitlimit = zeitlimit;
    innen->pruefer = Pruefer{*wurzeln, pin, gesehen};
    clients[i].emplace(BotClient{Client(innen), Merker{key, gesehen, !pin.has_value()}});
    senden.emplace_back(innen.get(), &auftraege[i].anfrage);
    platz.push_back(i);
  }
  auto antworten = alle_ausfuehren(senden);
  for (std::size_t k = 0; k < platz.size(); ++k) {
    std::size_t i = platz[k];
    if (antworten[k].antwort) clients[i]->merker.merken();
    ergebnisse[i] = BotErgebnis{std::move(antworten[k].antwort), true, antworten[k].unklar};
  }
  return ergebnisse;
}

asio::awaitable<std::vector<BotErgebnis>> bot_anfragen(std::vector<BotAuftrag> auftraege, Dauer zeitlimit) {
  auto arbeit = [auftraege = std::move(auftraege), zeitlimit] { return bot_anfragen_blockierend(auftraege, zeitlimit); };
  co_return co_await auf_blockierend(std::move(arbeit));
}

std::expected<void, std::string> festlegen(std::string_view basis, std::string_view fp) {
  auto key = schluessel(basis);
  if (!key) return std::unexpected(std::string("Adresse unlesbar."));
  return schluesselbund::aktiv().schreiben(*key, std::string(fp));
}

std::expected<void, std::string> vergessen(std::string_view basis) {
  auto key = schluessel(basis);
  if (!key) return {};
  auto r = schluesselbund::aktiv().loeschen(*key);
  if (!r) return std::unexpected(r.error());
  return {};
}

}  // namespace tls_pin

// Which certificates the clients trust: the built-in and the system's roots,
// the standard path check, and the pin of a bot server.
#include "platform/tls_pin.hpp"
#include "platform/tls_pin_intern.hpp"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <fstream>
#include <mutex>
#include <sstream>

#include "platform/eingebettet.hpp"
#include "platform/logbuch.hpp"
#include "platform/testnaht.hpp"

namespace tls_pin {

namespace {

auto log() { return logbuch::modul("zelkor_core::tls_pin"); }

// Takes the oldest entry of OpenSSL's error queue and empties the rest, so that a later failure
// does not report this one's remains. With an empty queue the given text stands alone.
std::string openssl_fehler(std::string_view was) {
  unsigned long e = ERR_get_error();
  ERR_clear_error();
  if (!e) return std::string(was);
  char puffer[256];
  ERR_error_string_n(e, puffer, sizeof puffer);
  return std::string(was) + ": " + puffer;
}

// Adds every certificate of a PEM text; answers how many.
std::expected<std::size_t, std::string> pem_hinzufuegen(X509_STORE* store, std::string_view pem,
                                                        std::string_view name) {
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  if (!bio) return std::unexpected(openssl_fehler("Stammzertifikate"));
  std::size_t n = 0;
  while (X509* x = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
    int ok = X509_STORE_add_cert(store, x);
    // The store holds its own reference to an added certificate, so the one from reading is
    // released whether or not adding worked.
    X509_free(x);
    if (!ok) {
      BIO_free(bio);
      return std::unexpected(openssl_fehler("Stammzertifikat " + std::string(name) + " nicht aufnehmbar"));
    }
    ++n;
  }
  ERR_clear_error();  // the end of the PEM text reads as an error
  BIO_free(bio);
  // A text without any certificate is an error, so an empty anchor file cannot pass unnoticed as a
  // store with fewer roots.
  if (n == 0) return std::unexpected("Stammzertifikat " + std::string(name) + " ist unlesbar");
  return n;
}

// Only subject and key of an anchor count: its own validity dates are
// ignored (the top of a chain is always the anchor once it is verified).
int anker_ohne_zeit(int ok, X509_STORE_CTX* c) {
  // OpenSSL calls this for each step of the check; answering 1 continues, 0 ends it with the error
  // found.
  if (ok) return 1;
  int e = X509_STORE_CTX_get_error(c);
  if (e != X509_V_ERR_CERT_HAS_EXPIRED && e != X509_V_ERR_CERT_NOT_YET_VALID) return 0;
  STACK_OF(X509)* kette = X509_STORE_CTX_get0_chain(c);
  int tiefe = X509_STORE_CTX_get_error_depth(c);
  // In a chain of 3 certificates only depth 2, the anchor, is excused. A chain of one is the
  // server's own certificate, whose dates do count.
  if (kette && sk_X509_num(kette) > 1 && tiefe == sk_X509_num(kette) - 1) {
    // The error would otherwise stay in the context although the check goes on.
    X509_STORE_CTX_set_error(c, X509_V_OK);
    return 1;
  }
  return 0;
}

// Path validation against the anchors, with server name and validity period,
// without revocation lists. Answers the OpenSSL error code (X509_V_OK).
int standard_pruefen(const Wurzeln& w, X509* blatt, STACK_OF(X509) * zwischen, const std::string& host, bool ip) {
  // Uses a context of its own, because the check runs against the given anchors and not against
  // the store of the TLS connection.
  X509_STORE_CTX* v = X509_STORE_CTX_new();
  if (!v) return X509_V_ERR_OUT_OF_MEM;
  // Stays in place if the initialisation fails, so that case counts as refused.
  int fehler = X509_V_ERR_UNSPECIFIED;
  if (X509_STORE_CTX_init(v, w.store, blatt, zwischen) == 1) {
    X509_STORE_CTX_set_default(v, "ssl_server");
    X509_VERIFY_PARAM* p = X509_STORE_CTX_get0_param(v);
    // Lets a chain end at any certificate in the store, even one that is not self-signed.
    X509_VERIFY_PARAM_set_flags(p, X509_V_FLAG_PARTIAL_CHAIN);
    if (ip) {
      X509_VERIFY_PARAM_set1_ip_asc(p, host.c_str());
    } else {
      // "*.example.com" may still match a name, "bot*.example.com" may not.
      X509_VERIFY_PARAM_set_hostflags(p, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
      X509_VERIFY_PARAM_set1_host(p, host.c_str(), host.size());
    }
    X509_STORE_CTX_set_verify_cb(v, anker_ohne_zeit);
    if (X509_verify_cert(v) == 1) {
      fehler = X509_V_OK;
    } else {
      fehler = X509_STORE_CTX_get_error(v);
      // A failed check must not answer X509_V_OK, which the caller takes as acceptance.
      if (fehler == X509_V_OK) fehler = X509_V_ERR_UNSPECIFIED;
    }
  }
  X509_STORE_CTX_free(v);
  // Runs in the middle of a handshake: entries left in the queue could be taken for errors of the
  // connection itself.
  ERR_clear_error();
  return fehler;
}

// With a null pointer i2d_X509 allocates the buffer itself, so it has to be freed with
// OPENSSL_free. Nothing is answered if the certificate cannot be encoded.
std::optional<std::string> fingerabdruck_von(X509* x) {
  unsigned char* der = nullptr;
  int n = i2d_X509(x, &der);
  if (n <= 0) return std::nullopt;
  std::string r = fingerabdruck({der, static_cast<std::size_t>(n)});
  OPENSSL_free(der);
  return r;
}

}  // namespace

namespace intern {

// Answers 1 to accept and 0 to refuse. The standard check comes first; only a client with a
// Pruefer goes on to the pin, whatever the reason the standard check failed.
int zertifikat_pruefen(X509_STORE_CTX* sctx, void* arg) {
  auto* p = static_cast<Pruefung*>(arg);
  X509* blatt = X509_STORE_CTX_get0_cert(sctx);
  STACK_OF(X509)* zwischen = X509_STORE_CTX_get0_untrusted(sctx);
  if (!blatt) {
    X509_STORE_CTX_set_error(sctx, X509_V_ERR_UNSPECIFIED);
    return 0;
  }
  // With a Pruefer only its own roots count, and if echt is absent the standard check counts as
  // failed, which leaves the decision to the pin.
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
  // Without a stored pin this is first use: the certificate is accepted and its fingerprint noted
  // below.
  if (pr.erwartet && *pr.erwartet != *fp) {
    // abschliessen finds this text and reports it as a certificate error.
    p->abgelehnt = std::string(kGeaendert);
    X509_STORE_CTX_set_error(sctx, X509_V_ERR_APPLICATION_VERIFICATION);
    return 0;
  }
  {
    // gesehen is shared with the Merker and possibly other threads, hence the lock. It must be set
    // wherever a Pruefer is, as it is not tested here.
    std::lock_guard l(pr.gesehen->m);
    pr.gesehen->fingerabdruck = *fp;
  }
  X509_STORE_CTX_set_error(sctx, X509_V_OK);
  return 1;
}

// The system's roots (Debian's ca-certificates), plus the test root. Loaded
// once per test root: reading the system bundle takes milliseconds.
std::expected<std::shared_ptr<const Wurzeln>, std::string> system_wurzeln() {
  static std::mutex m;
  static std::shared_ptr<const Wurzeln> zuletzt;
  static std::string zuletzt_test;
  const auto& test = testnaht::umgebung().tls_wurzel;
  std::string test_pfad = test ? test->string() : "";
  // Held while loading too, so threads arriving together wait for one load instead of each reading
  // the bundle.
  std::lock_guard l(m);
  if (zuletzt && zuletzt_test == test_pfad) return zuletzt;
  X509_STORE* store = X509_STORE_new();
  if (!store) return std::unexpected(openssl_fehler("Stammzertifikate"));
  // From here on the Wurzeln owns the store, and every early return frees it. The count covers
  // only certificates added by pem_hinzufuegen, not the system's.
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
  // Replaced only after everything was read, so a failed load is not remembered. Clients built
  // earlier keep their old roots through their own reference.
  zuletzt = std::move(w);
  zuletzt_test = test_pfad;
  return zuletzt;
}

}  // namespace intern

// Builds a new store on each call, unlike system_wurzeln. One unreadable anchor fails the whole
// call rather than leaving a smaller store.
std::expected<std::shared_ptr<const Wurzeln>, std::string> eigene_wurzeln() {
  X509_STORE* store = X509_STORE_new();
  if (!store) return std::unexpected(openssl_fehler("Stammzertifikate"));
  auto w = std::make_shared<Wurzeln>(store, 0);
  // In file-name order: ISRG Root X1, ISRG Root X2.
  std::vector<const eingebettet::Datei*> dateien;
  // The embedded list ends with an entry whose pfad is null.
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
    // Once per process, although the test root is added on each call.
    std::call_once(gemeldet, [&] { log()->warn("Zusätzliche Testwurzel aus ZELKOR_TEST_TLS_WURZEL vertraut"); });
  }
  return std::shared_ptr<const Wurzeln>(std::move(w));
}

// Locks gesehen->m, so it must not be called while holding that lock. With two roots and no pin it
// begins "Pruefer { echt: Some(2 Wurzeln), erwartet: None".
std::string Pruefer::beschreibung() const {
  std::string g = "None";
  if (gesehen) {
    std::lock_guard l(gesehen->m);
    if (gesehen->fingerabdruck) g = "Some(\"" + *gesehen->fingerabdruck + "\")";
  }
  return "Pruefer { echt: " + std::string(echt ? "Some(" + std::to_string(echt->anzahl) + " Wurzeln)" : "None") +
         ", erwartet: " + (erwartet ? "Some(\"" + *erwartet + "\")" : "None") + ", gesehen: " + g + ", anbieter: \"" +
         anbieter + "\" }";
}

std::string fingerabdruck(std::span<const unsigned char> der) {
  unsigned char d[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(der.data(), der.size(), d, &n, EVP_sha256(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string r;
  r.reserve(2 * n);
  // Each byte gives two digits, high half first: 0xaf becomes "a" (10) and "f" (15), and the 32
  // bytes of SHA-256 make 64. Pins are compared as text, so changing the case would make stored
  // ones differ.
  for (unsigned int i = 0; i < n; ++i) {
    r += kHex[d[i] >> 4];
    r += kHex[d[i] & 15];
  }
  return r;
}

}  // namespace tls_pin

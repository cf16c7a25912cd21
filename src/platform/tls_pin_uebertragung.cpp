// The transport of the HTTPS clients: one libcurl transfer per request,
// alone or several at once on one thread.
#include "platform/tls_pin.hpp"
#include "platform/tls_pin_intern.hpp"

#include <curl/curl.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <mutex>

#include "platform/ascii.hpp"
#include "platform/blockierend.hpp"
#include "platform/leerraum.hpp"
#include "platform/nachladen.hpp"
#include "platform/weburl.hpp"

namespace tls_pin {

namespace {

using intern::Ausgang;
using intern::Pruefung;

// Replaces OpenSSL's own chain check with zertifikat_pruefen. libcurl calls this while it sets up
// the TLS context of a transfer, and arg is the Pruefung registered in vorbereiten, so the verdict
// uses that request's client and host.
CURLcode ssl_kontext(CURL*, void* ctx, void* arg) {
  SSL_CTX_set_cert_verify_callback(static_cast<SSL_CTX*>(ctx), intern::zertifikat_pruefen, arg);
  return CURLE_OK;
}

struct Koerper {
  Antwort* antwort;
  std::size_t hoechstens;
};

// Stops at the limit by answering 0, which libcurl reports as CURLE_WRITE_ERROR; abschliessen
// turns that back into success when abgeschnitten is set. With hoechstens 10, 8 bytes held and a
// piece of 5, 3 more are taken, which makes 11. A body of exactly 10 bytes is complete and not
// marked.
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

// libcurl hands over one header line per call. "Content-Type: text/html" is stored as
// "content-type" and "text/html"; a line without a colon, such as the empty one that ends the
// headers, is dropped. The full size is answered in each case, since a smaller number would break
// off the transfer.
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

// A line break in a method, name or value would begin a new header line in the request, and a zero
// byte would cut the text short where it is passed on as a C string.
bool kopf_gueltig(std::string_view s) {
  return std::none_of(s.begin(), s.end(), [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

// Has to succeed before any other libcurl call. The load result is checked on each call, so each
// request can report a missing library, while the global initialisation runs once per process even
// with several threads arriving together.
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
  // Points into this same object, so an Uebertragung is handed around by unique_ptr and not moved
  // itself.
  Koerper ziel{&antwort, 0};
  char fehlerpuffer[CURL_ERROR_SIZE] = {};
};

// Checks the request and sets up the handle without sending anything; the caller then runs it with
// curl_easy_perform or adds it to a multi handle. The request is checked before the library is
// loaded, so a bad address is reported as ungueltig even where libcurl is absent.
std::expected<std::unique_ptr<Uebertragung>, fehler::Fehler> vorbereiten(const Client::Innen& innen, const Anfrage& a) {
  auto url = weburl::parse(leerraum::trimmen(a.url));
  using fehler::Art;
  using fehler::Fehler;
  if (!url || !url->hat_host()) return std::unexpected(Fehler(Art::ungueltig, "Ungültige Adresse"));
  auto u = std::make_unique<Uebertragung>();
  // The address check and libcurl both get the parser's text rather than the caller's, so what was
  // allowed is also what is contacted.
  u->url = url->text();
  if (!adresse_erlaubt(u->url))
    return std::unexpected(Fehler(Art::ungueltig, "Die Adresse muss mit https:// beginnen."));
  if (!kopf_gueltig(a.methode) || a.methode.empty())
    return std::unexpected(Fehler(Art::ungueltig, "Ungültige Anfrage"));

  u->pruefung = Pruefung{&innen, *url->host, false, std::nullopt};
  Pruefung& pruefung = u->pruefung;
  // The certificate check needs the bare address: "[::1]" has 5 characters, and the 3 from
  // position 1 give "::1".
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
  // curl_slist_append returns the head of the list. The pointer is released first so that reset
  // does not free the list it is about to take back.
  auto kopf = [&](const std::string& zeile) { u->koepfe.reset(curl_slist_append(u->koepfe.release(), zeile.c_str())); };
  for (const auto& [name, wert] : a.koepfe) {
    // A colon inside the name would move the border between name and value: "A:B" with value "c"
    // would go out as header A with the value "B: c".
    if (name.empty() || !kopf_gueltig(name) || !kopf_gueltig(wert) || name.find(':') != std::string::npos)
      return std::unexpected(Fehler(Art::ungueltig, "Ungültiger Kopf in der Anfrage"));
    kopf(name + ": " + wert);
  }
  // A name without a value removes the header libcurl would add by itself; otherwise larger bodies
  // could wait for a 100 Continue before being sent.
  kopf("Expect:");
  u->koerper = a.koerper;

  CURL* h = u->c.get();
  curl_easy_setopt(h, CURLOPT_URL, u->url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  // A redirect comes back as an ordinary answer with its 3xx status. Following it would lead to an
  // address that adresse_erlaubt has not seen.
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  // Transfers run on pool threads, where timeouts must not work through process-wide signals.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  // libcurl reads 0 as no limit at all, so a time limit of 0 or less becomes 1 ms.
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<Dauer::rep>(innen.zeitlimit.count(), 1)));
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, u->fehlerpuffer);
  curl_easy_setopt(h, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  // Trust is decided in zertifikat_pruefen alone: no system roots, and the
  // name check is part of the standard path there (a pinned certificate
  // made for an IP address need not name it).
  curl_easy_setopt(h, CURLOPT_CAINFO, nullptr);
  curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
  // Must stay on: without peer verification the handshake would continue even when
  // zertifikat_pruefen answers 0.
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
  // Only a GET without a body takes this branch. A GET with one falls through to the last branch
  // and is sent as a custom method with post data.
  if (a.methode == "GET" && !u->koerper) {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else if (a.methode == "HEAD") {
    // Tells libcurl not to wait for a body, which a HEAD answer announces but does not carry. A
    // body in the request is ignored here.
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  } else {
    if (u->koerper) {
      // The explicit size lets the body contain zero bytes; libcurl would otherwise measure it as
      // a C string.
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(u->koerper->size()));
      // libcurl keeps this pointer without copying, so it refers to the copy in the Uebertragung,
      // which lives as long as the handle.
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, u->koerper->data());
    }
    // Post data already implies POST, so only POST with a body needs no method name. DELETE
    // without a body, or POST without one, is named here.
    if (a.methode != "POST" || !u->koerper) curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, a.methode.c_str());
  }
  return u;
}

// Whether bytes of the request had been sent when it failed.
bool schon_gesendet(Uebertragung& u) {
  long bytes = 0;
  return curl_easy_getinfo(u.c.get(), CURLINFO_REQUEST_SIZE, &bytes) == CURLE_OK && bytes > 0;
}

// Turns libcurl's result into the answer or an error kind. It moves the answer out of the
// transfer, so it may run only once for each.
std::expected<Antwort, fehler::Fehler> abschliessen(Uebertragung& u, CURLcode rc) {
  if (rc == CURLE_WRITE_ERROR && u.antwort.abgeschnitten) rc = CURLE_OK;  // stopped at the limit on purpose
  if (rc != CURLE_OK) {
    using fehler::Art;
    // Comes before the general text because libcurl knows only that the handshake failed, while
    // the check has left the message meant for the user.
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
  // Marks the start before calling the handler, so beginn runs at most once even if it answers
  // false. libcurl gives -1 for an unknown length; that and 0 are passed on as nothing.
  bool anfang(long status) {
    begonnen = true;
    curl_off_t laenge = -1;
    curl_easy_getinfo(c, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &laenge);
    std::optional<std::uint64_t> l;
    if (laenge > 0) l = static_cast<std::uint64_t>(laenge);
    return e->beginn(status, l);
  }
};

// Takes the place of koerper_sammeln in empfangen, so pieces go straight to the handler and
// antwort.koerper stays empty.
std::size_t stueck_weiter(char* daten, std::size_t groesse, std::size_t n, void* ziel) {
  auto* s = static_cast<Strom*>(ziel);
  long status = 0;
  curl_easy_getinfo(s->c, CURLINFO_RESPONSE_CODE, &status);
  // Bodies of interim answers (100 Continue) and of redirects are not the file.
  if (status < 200) return groesse * n;
  // The first piece calls beginn, and if that refuses, teil is not called. The flag lets empfangen
  // tell this stop from a real write error.
  if ((!s->begonnen && !s->anfang(status)) || !s->e->teil({daten, groesse * n})) {
    s->angehalten = true;
    return 0;
  }
  return groesse * n;
}

struct MultiLoeschen {
  void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};

// A failed handshake leaves the request size at 0 and unklar false; a time limit hit while waiting
// for the answer sets it, since the server may have acted.
Ausgang ausgang(Uebertragung& u, CURLcode rc) {
  bool unklar = rc != CURLE_OK && schon_gesendet(u);
  return {abschliessen(u, rc), unklar};
}

}  // namespace

namespace intern {

// Every request at once on this thread. Each transfer gets a connection and
// a full handshake of its own (no reuse, no resumed sessions), so that every
// certificate passes its own client's check.
std::vector<Ausgang> alle_ausfuehren(const std::vector<std::pair<const Client::Innen*, const Anfrage*>>& auftraege) {
  std::vector<Ausgang> ergebnisse(auftraege.size());
  // The fallback for a request that cannot join the multi handle: it blocks until this one
  // transfer is done.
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
  // An entry is filled exactly while its handle belongs to m. Being declared after m, the
  // transfers are also destroyed before it.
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
    // Transfers finish in any order; the stored index leads each one back to its place in the
    // list.
    curl_easy_setopt(h, CURLOPT_PRIVATE, reinterpret_cast<void*>(i));
    if (curl_multi_add_handle(m.get(), h) != CURLM_OK) {
      ergebnisse[i] = einzeln(i);
      continue;
    }
    // Only the pointer moves; the Uebertragung keeps the address libcurl already holds.
    laufend[i] = std::move(*u);
  }
  int aktiv = 0;
  do {
    if (curl_multi_perform(m.get(), &aktiv) != CURLM_OK) break;
    int rest = 0;
    // Drained after each perform, including the last one with aktiv at 0, so no finished transfer
    // is missed when the loop ends.
    while (CURLMsg* msg = curl_multi_info_read(m.get(), &rest)) {
      if (msg->msg != CURLMSG_DONE) continue;
      void* privat = nullptr;
      curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &privat);
      auto i = reinterpret_cast<std::size_t>(privat);
      // Copied first, because msg is no longer valid once its handle has been removed.
      CURLcode rc = msg->data.result;
      curl_multi_remove_handle(m.get(), msg->easy_handle);
      ergebnisse[i] = ausgang(*laufend[i], rc);
      laufend[i].reset();
    }
    // Sleeps until a socket is ready or a libcurl timer is due, at most one second, instead of
    // spinning.
    if (aktiv) curl_multi_poll(m.get(), nullptr, 0, 1000, nullptr);
  } while (aktiv);
  // Entries are left over only when curl_multi_perform failed and the loop broke off.
  for (std::size_t i = 0; i < laufend.size(); ++i)
    if (laufend[i]) {
      curl_multi_remove_handle(m.get(), laufend[i]->c.get());
      ergebnisse[i] = {std::unexpected(fehler::Fehler(fehler::Art::keine_antwort, "Übertragung abgebrochen")),
                       schon_gesendet(*laufend[i])};
    }
  return ergebnisse;
}

}  // namespace intern

// The name may come in any case, as the stored ones are lower-case. Of a repeated header only the
// first value is answered; the others are found in koepfe.
std::optional<std::string> Antwort::kopf(std::string_view name) const {
  std::string n = ascii::klein(name);
  for (const auto& [k, v] : koepfe)
    if (k == n) return v;
  return std::nullopt;
}

std::expected<Antwort, fehler::Fehler> Client::senden(const Anfrage& a) const { return ausfuehren(*innen_, a); }

asio::awaitable<std::expected<Antwort, fehler::Fehler>> Client::senden(asio::thread_pool& blockierend,
                                                                       Anfrage a) const {
  // The job holds its own reference to the client's settings and owns the request, so neither
  // depends on the Client living until a pool thread gets to it.
  auto arbeit = [innen = innen_, a = std::move(a)] { return ausfuehren(*innen, a); };
  co_return co_await auf_blockierend(blockierend, std::move(arbeit));
}

std::vector<std::expected<Antwort, fehler::Fehler>> Client::alle_senden(const std::vector<Anfrage>& anfragen) const {
  std::vector<std::pair<const Innen*, const Anfrage*>> auftraege;
  // Plain pointers are enough, since the call below blocks until all transfers are over.
  for (const auto& a : anfragen) auftraege.emplace_back(innen_.get(), &a);
  std::vector<std::expected<Antwort, fehler::Fehler>> r;
  for (auto& e : intern::alle_ausfuehren(auftraege)) r.push_back(std::move(e.antwort));
  return r;
}

std::expected<Empfangen, fehler::Fehler> Client::empfangen(const std::string& url, const Empfang& e,
                                                           Empfangsfristen f) const {
  // Goes through the same checks as senden; hoechstens stays 0. The options set below replace
  // those vorbereiten chose for a collected body.
  auto u = vorbereiten(*innen_, Anfrage{"GET", url, {}, std::nullopt});
  if (!u) return std::unexpected(u.error());
  CURL* h = (*u)->c.get();
  Strom s{&e, h};
  // Lifts the client's overall limit, which would cut off a long download that is still moving.
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, 0L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::max<Dauer::rep>(f.verbinden.count(), 1)));
  // Less than one byte per second for the whole stall period ends it.
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  // libcurl counts the stall in whole seconds, so the period is rounded up: 1500 ms become 2 s,
  // and 0 becomes 1 s.
  curl_easy_setopt(
      h, CURLOPT_LOW_SPEED_TIME,
      static_cast<long>(std::max<long long>(1, std::chrono::ceil<std::chrono::seconds>(f.stille).count())));
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, stueck_weiter);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &s);
  CURLcode rc = curl_easy_perform(h);
  // Asked before abschliessen, which would report the handler's stop as a failed transfer.
  if (s.angehalten) {
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    return Empfangen{status, true};
  }
  auto a = abschliessen(**u, rc);
  if (!a) return std::unexpected(a.error());
  // Without a single piece, as for an empty file, beginn has not run yet and is called here. After
  // a broken transfer this point is not reached.
  if (!s.begonnen && !s.anfang(a->status)) return Empfangen{a->status, true};
  return Empfangen{a->status, false};
}

std::string basis_anmeldung(std::string_view benutzer, std::string_view passwort) {
  std::string roh = std::string(benutzer) + ":" + std::string(passwort);
  // Base64 makes 4 characters of every 3 bytes begun, and EVP_EncodeBlock adds a zero byte. "a:bc"
  // has 4 bytes: 4 * 2 + 1 = 9 places, of which the resize below keeps 8.
  std::string b64(4 * ((roh.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()),
                          reinterpret_cast<const unsigned char*>(roh.data()), static_cast<int>(roh.size()));
  b64.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return "Basic " + b64;
}

bool adresse_erlaubt(std::string_view adresse) {
  auto u = weburl::parse(leerraum::trimmen(adresse));
  if (!u || !u->hat_host()) return false;
  if (u->schema == "https") return true;
  if (u->schema == "http") return *u->host == "127.0.0.1" || *u->host == "localhost" || *u->host == "[::1]";
  return false;
}

}  // namespace tls_pin

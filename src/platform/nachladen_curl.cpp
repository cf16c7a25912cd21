// libcurl, opened with the first outside HTTPS request.
#define CURL_DISABLE_TYPECHECK  // the checking macros would rename the definitions below
#include <curl/curl.h>

#include <cstdarg>

#include "platform/nachladen.hpp"

// libcurl brings GnuTLS along (through librtmp), and GnuTLS sets itself up
// when it is loaded unless the program says otherwise: about 1 MiB resident
// for a library no request of ours uses. The libraries that do use it
// (librtmp, GIO's TLS module) call gnutls_global_init themselves, as GnuTLS
// asks of them; the executable exports this so that the loader finds it.
extern "C" int _gnutls_global_init_skip() { return 1; }

ZELKOR_WEITER(curl, CURLcode, curl_global_init, (long flags), (flags))
ZELKOR_WEITER(curl, CURL*, curl_easy_init, (void), ())
ZELKOR_WEITER(curl, void, curl_easy_cleanup, (CURL * c), (c))
ZELKOR_WEITER(curl, CURLcode, curl_easy_perform, (CURL * c), (c))
ZELKOR_WEITER(curl, const char*, curl_easy_strerror, (CURLcode rc), (rc))
ZELKOR_WEITER(curl, curl_slist*, curl_slist_append, (curl_slist * l, const char* text), (l, text))
ZELKOR_WEITER(curl, void, curl_slist_free_all, (curl_slist * l), (l))
ZELKOR_WEITER(curl, CURLM*, curl_multi_init, (void), ())
ZELKOR_WEITER(curl, CURLMcode, curl_multi_cleanup, (CURLM * m), (m))
ZELKOR_WEITER(curl, CURLMcode, curl_multi_add_handle, (CURLM * m, CURL* c), (m, c))
ZELKOR_WEITER(curl, CURLMcode, curl_multi_remove_handle, (CURLM * m, CURL* c), (m, c))
ZELKOR_WEITER(curl, CURLMcode, curl_multi_perform, (CURLM * m, int* laufend), (m, laufend))
ZELKOR_WEITER(curl, CURLMsg*, curl_multi_info_read, (CURLM * m, int* rest), (m, rest))
ZELKOR_WEITER(curl, CURLMcode, curl_multi_poll,
              (CURLM * m, struct curl_waitfd extra[], unsigned int n, int frist_ms, int* bereit),
              (m, extra, n, frist_ms, bereit))

// The two calls with a trailing argument: its type follows from the option's
// number (options) or is always a pointer (queries). clang warns that the
// last named parameter is an enum; curl's own header fixes that signature, and
// on x86-64 and every other System V target an enum is passed as its int, so
// va_start finds the trailing argument where curl's own one does.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wvarargs"
#endif
extern "C" CURLcode curl_easy_setopt(CURL* c, CURLoption o, ...) {
  static const auto ziel = reinterpret_cast<decltype(&curl_easy_setopt)>(nachladen::curl().symbol("curl_easy_setopt"));
  va_list a;
  va_start(a, o);
  CURLcode r;
  if (o < CURLOPTTYPE_OBJECTPOINT)
    r = ziel(c, o, va_arg(a, long));
  else if (o >= CURLOPTTYPE_OFF_T && o < CURLOPTTYPE_BLOB)
    r = ziel(c, o, va_arg(a, curl_off_t));
  else
    r = ziel(c, o, va_arg(a, void*));  // data, function and blob pointers alike
  va_end(a);
  return r;
}

extern "C" CURLcode curl_easy_getinfo(CURL* c, CURLINFO i, ...) {
  static const auto ziel =
      reinterpret_cast<decltype(&curl_easy_getinfo)>(nachladen::curl().symbol("curl_easy_getinfo"));
  va_list a;
  va_start(a, i);
  CURLcode r = ziel(c, i, va_arg(a, void*));
  va_end(a);
  return r;
}
#if defined(__clang__)
#pragma clang diagnostic pop
#endif

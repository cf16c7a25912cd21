#pragma once
#include <cstdio>
#include <cstdlib>

// Checks of the code's own invariants (which thread owns a member, which
// state may follow which). They hold whatever the input, so a failed check
// names a fault in the code: the process reports it and ends. Unlike assert()
// they are on in every build type, the optimised one the tests run included;
// a build configured with -DZELKOR_PRUEFUNGEN=OFF leaves them out.
namespace pruefen {

[[noreturn]] inline void verletzt(const char* bedingung, const char* datei, int zeile) {
  std::fprintf(stderr, "Zelkor·Core: interne Prüfung verletzt: %s (%s:%d)\n", bedingung, datei, zeile);
  std::fflush(stderr);
  std::abort();
}

}  // namespace pruefen

#ifdef ZELKOR_OHNE_PRUEFUNGEN
#define ZELKOR_PRUEFEN(bedingung) ((void)0)
#else
#define ZELKOR_PRUEFEN(bedingung) ((bedingung) ? (void)0 : ::pruefen::verletzt(#bedingung, __FILE__, __LINE__))
#endif

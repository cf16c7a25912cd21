// Entry of the whole application: start, serve, wait for the end.
#include <malloc.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>

#include "app/start.hpp"
#include "db/oeffnen.hpp"
#include "kern/app.hpp"
#include "kern/neustart.hpp"
#include "platform/logbuch.hpp"
#include "platform/ordner.hpp"
#include "platform/prozess.hpp"
#include "platform/testnaht.hpp"
#include "shell/bruecke.hpp"
#include "shell/fenster.hpp"

namespace anwendung {

namespace {

// Every thread that allocates would otherwise get a malloc arena of its own
// (up to eight per core), and memory freed in one is not reused by another:
// the resident size then climbs with each round of bot polls.
// A fixed threshold for mapping large blocks of their own: glibc otherwise
// raises it to the size of the largest block freed, so that after one large
// command body the next ones (up to 32 MB) land in an arena's heap, whose
// top malloc_trim does not give back.
void speicher_begrenzen() {
  mallopt(M_ARENA_MAX, 2);
  mallopt(M_MMAP_THRESHOLD, 4 * 1024 * 1024);
}

// Each connection to the bridge takes a file descriptor; the soft limit may
// be far below what the system allows.
void dateien_erlauben() {
  rlimit r{};
  if (getrlimit(RLIMIT_NOFILE, &r) == 0 && r.rlim_cur < r.rlim_max) {
    r.rlim_cur = r.rlim_max;
    setrlimit(RLIMIT_NOFILE, &r);
  }
}

}  // namespace

int run(int argc, char** argv) {
  // The test seams, read here once before any thread starts.
  const testnaht::Umgebung& umgebung = testnaht::umgebung();
  neustart::programm_merken();
  speicher_begrenzen();
  dateien_erlauben();
  bool ohne_fenster = false;
  int port = 0;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--kein-fenster") {
      ohne_fenster = true;
    } else if (a == "--port" && i + 1 < argc) {
      port = std::atoi(argv[++i]);
      if (port <= 0 || port > 65535) {
        std::cerr << "Ungültiger Port: " << argv[i] << "\n";
        return 2;
      }
    } else {
      std::cerr << "Aufruf: zelkor-core-b [--kein-fenster] [--port N]\n";
      return 2;
    }
  }

  // Without a window, SIGINT, SIGTERM and SIGHUP (the terminal closed) are
  // awaited below; they are blocked before any thread starts so that every
  // thread inherits the mask.
  sigset_t ende;
  sigemptyset(&ende);
  sigaddset(&ende, SIGINT);
  sigaddset(&ende, SIGTERM);
  sigaddset(&ende, SIGHUP);
  if (ohne_fenster) pthread_sigmask(SIG_BLOCK, &ende, nullptr);

  logbuch::einrichten();
  auto log = logbuch::modul("zelkor_core");

  // One instance per data folder: a second one would write the same database
  // and files. It leaves before it touches anything.
  auto datenordner = ordner::daten();
  std::optional<ordner::Sperre> sperre;
  if (datenordner) {
    auto s = ordner::Sperre::nehmen(*datenordner);
    if (!s && s.error().belegt) {
      std::cerr << "Zelkor·Core läuft bereits für diesen Datenordner (" << datenordner->string()
                << "). Bitte das offene Fenster verwenden; ein zweiter Start würde dieselbe Datenbank beschreiben.\n";
      return 1;
    }
    if (!s) {
      std::cerr << "Zelkor·Core: Einrichtung fehlgeschlagen: " << s.error().text << "\n";
      return 1;
    }
    sperre.emplace(std::move(*s));
  }

  std::unique_ptr<fenster::Schale> schale;
  if (!ohne_fenster) {
    auto s = fenster::erstellen(argc, argv);
    if (!s) {
      std::cerr << "Zelkor·Core konnte nicht gestartet werden: " << s.error() << "\n";
      return 1;
    }
    schale = std::move(*s);
  }

  App app(datenordner.value_or(std::filesystem::path{}), umgebung);
  // The file first: a database that cannot be opened ends the start before
  // anything is offered.
  auto datei = db::oeffnen(datenordner);
  if (!datei) {
    std::cerr << "Zelkor·Core: Einrichtung fehlgeschlagen: " << datei.error() << "\n";
    return 1;
  }

  // The bridge listens before the rest of the start-up work: the page loads
  // meanwhile, and its calls wait until the core is ready.
  bruecke::Server server(app);
  server.zurueckhalten();
  if (auto r = server.starten(port); !r) {
    std::cerr << "Zelkor·Core konnte nicht gestartet werden: " << r.error() << "\n";
    return 1;
  }
  if (ohne_fenster)
    std::cout << "ZELKOR_URL=" << server.url() << std::endl;
  else
    schale->laden(server.url());

  if (auto r = einrichten(app, std::move(*datei)); !r) {
    std::cerr << "Zelkor·Core: Einrichtung fehlgeschlagen: " << r.error() << "\n";
    server.stoppen();
    return 1;
  }
  server.freigeben();

  if (ohne_fenster) {
    int sig = 0;
    sigwait(&ende, &sig);
    log->info("Signal {} — beende", sig);
  } else {
    schale->ausfuehren();
  }

  // No ssh outlives the application: every child still running is killed
  // and reaped, as when its run is abandoned.
  prozess::alle_beenden();
  beenden(app);
  spdlog::shutdown();
  std::fflush(nullptr);
  if (neustart::angefordert()) {
    sperre.reset();
    neustart::ausfuehren(argv);
    std::cerr << "Zelkor·Core: Neustart fehlgeschlagen: " << std::strerror(errno) << "\n";
  }
  // Threads of the runtime and the bridge may still wait on timers or
  // sockets; the database is closed, so the process ends here.
  std::_Exit(0);
}

}  // namespace anwendung

#pragma once
#include <expected>
#include <memory>
#include <string>

// The desktop window that shows the page. It lives in the module
// zelkor-fenster.so (GTK and WebKitGTK), loaded only when a window is wanted.
namespace fenster {

class Schale {
 public:
  virtual ~Schale() = default;
  virtual void laden(const std::string& url) = 0;
  // Runs until the window is closed or SIGINT/SIGTERM arrives.
  virtual void ausfuehren() = 0;
};

// Reports from the window to the core's log.
using Melder = void (*)(const char* nachricht);

// Loads the module and creates the window "main" (not yet showing a page).
std::expected<std::unique_ptr<Schale>, std::string> erstellen(int& argc, char**& argv);

}  // namespace fenster

// The module's one entry point; nullptr when no display can be opened.
extern "C" fenster::Schale* zelkor_fenster_erstellen(int* argc, char*** argv, fenster::Melder melden);

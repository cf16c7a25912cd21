#pragma once
#include <memory>
#include <string>

// The desktop window that shows the page. Built from GTK and WebKitGTK; a
// build without them has no window and only serves --kein-fenster.
namespace fenster {

class Schale {
 public:
  virtual ~Schale() = default;
  virtual void laden(const std::string& url) = 0;
  // Runs until the window is closed or SIGINT/SIGTERM arrives.
  virtual void ausfuehren() = 0;
};

// Creates the window "main" (not yet showing a page); nothing when no display
// is available.
std::unique_ptr<Schale> erstellen(int& argc, char**& argv);

}  // namespace fenster

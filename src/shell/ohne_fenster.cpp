#include "shell/fenster.hpp"

namespace fenster {

// Build without GTK/WebKit: only --kein-fenster is possible.
std::unique_ptr<Schale> erstellen(int&, char**&) { return nullptr; }

}  // namespace fenster

#include "platform/schluesselbund.hpp"

namespace schluesselbund {

// Until the Secret Service backend exists, secrets live only in memory.
std::unique_ptr<Speicher> standard_speicher() { return std::make_unique<ImSpeicher>(); }

}  // namespace schluesselbund

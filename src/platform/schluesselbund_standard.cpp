#include "platform/schluesselbund_secret.hpp"

namespace schluesselbund {

// Production: the Secret Service of the desktop session. Unit tests install
// an ImSpeicher before any secret is touched.
std::unique_ptr<Speicher> standard_speicher() { return std::make_unique<SecretSpeicher>(); }

}  // namespace schluesselbund

#include "platform/schluesselbund_secret.hpp"

namespace schluesselbund {

// Production: the Secret Service of the desktop session, asked once and then
// answered from what it said (libsecret keeps part of every reply it gets, so
// a lookup per poll grew the process without end). Unit tests install an
// ImSpeicher before any secret is touched.
std::unique_ptr<Speicher> standard_speicher() {
  return std::make_unique<Zwischenspeicher>(std::make_unique<SecretSpeicher>());
}

}  // namespace schluesselbund

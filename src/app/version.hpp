#pragma once

namespace zelkor {
inline constexpr const char* kVersion = "0.4.19";
inline constexpr const char* kProdukt = "Zelkor-Core";
inline constexpr const char* kTitel = "Zelkor·Core";
inline constexpr const char* kBeschreibung = "Zelkor·Core — All-In-One Trading Terminal";
}  // namespace zelkor

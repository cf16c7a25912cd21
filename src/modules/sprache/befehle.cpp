#include "modules/sprache/befehle.hpp"

#include "modules/sprache/microphone.hpp"
#include "modules/sprache/sprachbefehle.hpp"
#include "modules/sprache/spracheinstellungen.hpp"
#include "modules/sprache/spracherkennung.hpp"

namespace befehle {

std::vector<Befehl> sprache() {
  using std::optional;
  using std::string;
  using std::uint64_t;
  return {
      // The speech model and dictation
      async("sprachmodell_laden", &spracherkennung::sprachmodell_laden, handle),
      sync("sprachmodell_stand", &spracherkennung::sprachmodell_stand, handle),
      async("diktat_start", &spracherkennung::diktat_start, handle, arg<string>("sprache"), arg<bool>("einzeln"),
            arg<uint64_t>("sitzung")),
      sync("diktat_stop", &spracherkennung::diktat_stop),

      // Voice settings
      sync("sprach_weg", &microphone::sprach_weg, zustand),
      sync("set_voice_enabled", &microphone::set_voice_enabled, zustand, arg<bool>("enabled")),
      sync("voice_settings", &microphone::voice_settings, zustand),

      // Voice commands
      sync("match_voice_command", &microphone::match_voice_command, arg<string>("transcript"),
           arg<optional<string>>("language")),
      sync("voice_commands", &microphone::voice_commands, arg<optional<string>>("language")),

      // The microphone: they measure for seconds, off the delivering thread
      async("test_microphone", &microphone::test_microphone, handle, arg<optional<uint64_t>>("seconds")),
      async("diagnose_microphone", &microphone::diagnose_microphone, handle, arg<optional<bool>>("fragen")),
  };
}

}  // namespace befehle

#pragma once
#include <string>

// The commands whose whole body lives in the command layer.
namespace befehle::kern {

std::string get_app_version();
std::string nicht_umgesetzt();
std::string start_bot(const std::string& config);
std::nullptr_t bildschirm_schuetzen(bool an);

}  // namespace befehle::kern

#pragma once
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "kern/app_state.hpp"

// The activity log as the page reads and empties it.
namespace controlpanel {

// Newest first; limit defaults to 50 and is kept within 1…500.
std::expected<nlohmann::ordered_json, std::string> get_recent_activity(AppState& zustand,
                                                                       std::optional<std::uint32_t> limit);
std::expected<std::int64_t, std::string> clear_activity_log(AppState& zustand);

}  // namespace controlpanel

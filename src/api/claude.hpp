#pragma once

class App;

// The assistant client. Its access record `claude_auth` lives in the store
// file auth.json; the key itself only ever in the keychain (claude_api_key).
namespace api::claude {

inline constexpr const char* kAuthDatei = "auth.json";

// Start-up: an older auth.json kept the key itself in claude_auth.value.
// Moves it into the keychain and leaves {"kind":"ApiKey"}; never fails
// outwards, and leaves the file as it was when the keychain refuses.
void migrate_api_key(App& app);

}  // namespace api::claude

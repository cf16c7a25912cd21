#pragma once
#include <expected>
#include <string>
#include <string_view>

// Opens an address in the user's default browser (xdg-open). Only what
// tls_pin::adresse_erlaubt admits: HTTPS, or plain HTTP to this computer.
// Answers as soon as xdg-open started; the browser's outcome is not observed.
std::expected<void, std::string> browser_oeffnen(std::string_view adresse);

namespace oeffner {

// Starts a program found on PATH with exactly these arguments (no shell),
// detached from the application's terminal and signals, and reaps it when it
// ends. The error text is the system's.
std::expected<void, std::string> starten(const std::string& programm, const std::string& argument);

}  // namespace oeffner

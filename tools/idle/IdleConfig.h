// The idle time after which starsail-idle starts the show: "Ns", "Nm" or a bare number of minutes,
// from the command line or from $XDG_CONFIG_HOME/starsail/idle.conf (a line "timeout=10m").
#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace starsail {

inline constexpr int64_t kDefaultIdleMs = 10 * 60 * 1000;
// What a compositor's idle timeout can hold, and more than anyone waits.
inline constexpr int64_t kLongestIdleMs = int64_t(24) * 60 * 60 * 1000;

// Milliseconds, or nothing for text that is no time from 1 s to 24 h.
std::optional<int64_t> ParseIdleTime(const std::string& text);
// The timeout the file sets: nothing when it has none; error names a value that is not a time.
std::optional<int64_t> IdleTimeFromConfig(const std::string& path, std::string& error);
std::string IdleConfigPath();  // $XDG_CONFIG_HOME/starsail/idle.conf

}  // namespace starsail

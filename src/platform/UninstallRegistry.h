// The uninstall registry. Windows keeps it under HKEY_LOCAL_MACHINE; here it is the INI file
// $XDG_CONFIG_HOME/starsail/uninstall.ini with the same key names and string values:
//
//   [Software\Microsoft\Windows\CurrentVersion\UnInstall\Sea.SCR]
//   DisplayName=Sea.SCR
//   UninstallString=/home/me/.local/share/starsail/Sea.SCR /U
//
// Key names compare without regard to ASCII case, as registry keys do. Control characters, "%"
// (and "]" or "=" where they would end a name) are written as %XX, so no file name can add lines.
#pragma once
#include <optional>
#include <string>

namespace starsail {

std::string UninstallRegistryPath();

// Creates the key when it is missing and sets one string value. Raises on a failed write.
void SetRegistryValue(const std::string& key, const std::string& name, const std::string& value);
std::optional<std::string> RegistryValue(const std::string& key, const std::string& name);
bool RegistryKeyExists(const std::string& key);
// Removes the key with its values; a missing key or file is passed over.
void DeleteRegistryKey(const std::string& key);

}  // namespace starsail

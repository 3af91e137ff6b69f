#pragma once
// How an installation lies on this platform: the file names of programs, and where Firefox looks
// for a user's native-messaging manifests besides the registry.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vesk::platform {

/// The file name of the program `stem`: "stem.exe" on Windows, "stem" on POSIX.
std::string program_file_name(std::string_view stem);

/// The file name under which this platform keeps a Windows command script such as "npx.cmd":
/// the name itself on Windows; the POSIX stand-in's scripts carry no extension ("npx").
std::string native_script_name(std::string_view windows_name);

/// Where Firefox on this platform reads a user's manifest of the native-messaging host
/// `host_name` besides the registry, so setup places a copy there: none on Windows (the registry
/// value alone names the manifest); the POSIX stand-in gives
/// `$HOME/.mozilla/native-messaging-hosts/<host_name>.json`, and none when HOME is unset or empty.
std::optional<std::filesystem::path> native_manifest_copy_path(std::string_view host_name);

}  // namespace vesk::platform

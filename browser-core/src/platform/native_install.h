#pragma once
// How an installation lies on this platform: the file names of programs, and where Firefox looks
// for a user's native-messaging manifests besides the registry.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::platform {

/// The file name of the program `stem`: "stem.exe" on Windows, "stem" on POSIX.
std::string program_file_name(std::string_view stem);

/// The file name under which this platform keeps a Windows command script such as "npx.cmd":
/// the name itself on Windows; the POSIX stand-in's scripts carry no extension ("npx").
std::string native_script_name(std::string_view windows_name);

/// The file names Firefox discovery looks for in the PATH entries, each name through the whole
/// PATH before the next: "firefox.exe" on Windows; "firefox", then "firefox-esr" on POSIX.
std::vector<std::string> firefox_names_on_path();

/// The places of an installed Firefox that discovery tries after the PATH, in order. Windows:
/// `C:\Program Files\Mozilla Firefox\firefox.exe`, `C:\Program Files (x86)\Mozilla
/// Firefox\firefox.exe` and, when LOCALAPPDATA is set, `<LOCALAPPDATA>\Mozilla
/// Firefox\firefox.exe`. POSIX: `firefox`, then `firefox-esr`, in each folder `/usr/lib/firefox*`
/// in name order.
std::vector<std::filesystem::path> firefox_install_paths();

/// Whether the Firefox executable hands the browser to a process of its own and exits at once
/// unless told to wait for it (Windows' firefox.exe does; Firefox on Linux is the browser).
bool firefox_exits_before_browser();

/// The characters that make Firefox read a command-line word as an option when it begins with
/// one: "-", and on Windows also "/".
std::string_view firefox_option_prefixes();

/// Where Firefox on this platform reads a user's manifest of the native-messaging host
/// `host_name` besides the registry, so setup places a copy there: none on Windows (the registry
/// value alone names the manifest); the POSIX stand-in gives
/// `$HOME/.mozilla/native-messaging-hosts/<host_name>.json`, and none when HOME is unset or empty.
std::optional<std::filesystem::path> native_manifest_copy_path(std::string_view host_name);

}  // namespace vesk::platform

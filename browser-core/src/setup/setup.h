#pragma once
// Registering vesk-browser-host with Firefox: the native-messaging manifest in the data directory
// that names the host program and the one extension allowed to start it, and the per-user
// registry key that points Firefox to that manifest.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "error/error.h"

namespace vesk {

/// What setup registered.
struct SetupOutcome {
  std::filesystem::path firefoxPath;   ///< the Firefox that discovery found
  std::filesystem::path hostPath;      ///< the host executable the manifest names
  std::filesystem::path manifestPath;  ///< the manifest the registry key names
};

/// `Software\Mozilla\NativeMessagingHosts\<native host name>` (under HKEY_CURRENT_USER).
std::string native_messaging_registry_key();

/// The host executable beside the program `exe_path` (the operating system's answer for the
/// running program): `<its folder>\vesk-browser-host.exe`. Errors: "failed to locate current
/// executable" over the system's error, "current executable has no parent directory".
Result<std::filesystem::path> host_executable_path(const Result<std::filesystem::path>& exe_path);
/// `host_executable_path` of the running program.
Result<std::filesystem::path> host_executable_path();

/// The manifest: {"allowed_extensions": [extension id], "description", "name": host name,
/// "path": `host_text`, "type": "stdio"}.
nlohmann::json native_messaging_manifest(std::string_view host_text);

/// Points HKEY_CURRENT_USER\<native_messaging_registry_key()> at the manifest (its default value,
/// REG_SZ), creating the key when missing; where this platform's Firefox also reads a user's
/// manifests from a folder, a copy of the manifest goes there too. Errors: the bare system error
/// of a registry call; "failed to read {manifest}" / "failed to write {copy}" for the copy.
Result<void> register_native_host(const std::filesystem::path& manifest_path);

/// Registers the host for Firefox: creates the data directory's session and native-messaging
/// folders, finds Firefox (`explicit_firefox_path` first when it passes), checks that the host
/// executable exists, writes the manifest in place and registers it. Stops at the first failure
/// and undoes nothing. Errors, in the order of those steps: the data directory's, "could not
/// discover Firefox; pass --firefox-path <path>", the host path's, "native host not found at
/// {path}; ...", "manifest path has no parent", the bare system error of creating its folder,
/// "failed to write {manifest}", the registration's. Prints nothing.
Result<SetupOutcome> run_setup(const std::optional<std::string>& explicit_firefox_path);
/// `run_setup` as if the running program were `exe_path`.
Result<SetupOutcome> run_setup(const std::optional<std::string>& explicit_firefox_path,
                               const Result<std::filesystem::path>& exe_path);

/// "vesk-browser setup complete\nFirefox: {path}\nNative host: {path}\nManifest: {path}" (no
/// newline at the end).
std::string setup_outcome_text(const SetupOutcome& outcome);

}  // namespace vesk

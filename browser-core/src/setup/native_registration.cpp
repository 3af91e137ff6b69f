/*
 * Checks, without writing anything, the three things setup produces: the host executable beside
 * the program, the manifest file, and the registry key's default value. Each check turns every
 * failure into a RegistrationFact that is not ok and carries a note, built through in_place or
 * not_in_place, so no error ever leaves this file. native_registration_status resolves the
 * manifest path once and hands that same Result to both the manifest and the registry checks. The
 * host check reuses setup's host_executable_path, so status and setup look for the host in the
 * same folder.
 */
#include "setup/native_registration.h"

#include <utility>

#include <nlohmann/json.hpp>

#include "json/json_reader.h"
#include "path_syntax/path_syntax.h"
#include "platform/platform.h"
#include "platform/registry.h"
#include "registry/registry_value.h"
#include "session/constants.h"
#include "session/data_dir.h"
#include "setup/setup.h"
#include "text/utf8.h"

namespace vesk {
namespace {

namespace fs = std::filesystem;

RegistrationFact in_place(std::optional<fs::path> path) { return {true, std::move(path), {}}; }

RegistrationFact not_in_place(std::optional<fs::path> path, std::string message) {
  return {false, std::move(path), std::move(message)};
}

// Existence is judged by whether file metadata can be read; the file's contents are never opened.
bool metadata_readable(const fs::path& path) { return platform::file_info(path).has_value(); }

RegistrationFact host_fact(const Result<fs::path>& exe_path) {
  auto host = host_executable_path(exe_path);
  // Only the outermost message is kept, so a failed executable lookup reports "failed to locate
  // current executable" without the system's error beneath it.
  if (!host) return not_in_place(std::nullopt, host.error().outermost());
  if (metadata_readable(*host)) return in_place(*host);
  // The path is kept even on failure so the report can show where the host was looked for.
  return not_in_place(*host, "not found; build vesk-browser-host and keep it beside vesk-browser");
}

// The manifest names our host, allows our extension and points at an existing program.
bool manifest_matches(const nlohmann::json& manifest) {
  if (!manifest.is_object()) return false;
  const auto name = manifest.find("name");
  if (name == manifest.end() || !name->is_string() ||
      name->get_ref<const std::string&>() != kNativeHostName) {
    return false;
  }
  const auto allowed = manifest.find("allowed_extensions");
  if (allowed == manifest.end() || !allowed->is_array()) return false;
  // One matching string entry is enough; entries that are not strings are passed over rather than
  // rejecting the manifest.
  bool allows_ours = false;
  for (const nlohmann::json& id : *allowed) {
    allows_ours |= id.is_string() && id.get_ref<const std::string&>() == kExtensionId;
  }
  if (!allows_ours) return false;
  const auto path = manifest.find("path");
  return path != manifest.end() && path->is_string() &&
         metadata_readable(platform::path_from_utf8(path->get_ref<const std::string&>()));
}

RegistrationFact manifest_fact(const Result<fs::path>& manifest_path) {
  if (!manifest_path) return not_in_place(std::nullopt, "could not resolve manifest path");
  auto bytes = platform::read_file(*manifest_path);
  // A missing file and bytes that are not UTF-8 give the same note; before any setup this is what
  // a missing manifest reports.
  if (!bytes || !is_valid_utf8(*bytes)) return not_in_place(*manifest_path, "run setup");
  auto manifest = json::parse_value(*bytes);
  if (!manifest) return not_in_place(*manifest_path, "manifest is not valid JSON");
  if (!manifest_matches(*manifest)) {
    return not_in_place(*manifest_path, "manifest exists but does not match expected host/id/path");
  }
  return in_place(*manifest_path);
}

RegistrationFact registry_fact(const Result<fs::path>& manifest_path) {
  if (!manifest_path) return not_in_place(std::nullopt, "could not resolve expected manifest path");
  const std::string key_path = native_messaging_registry_key();
  auto key = platform::open_registry_key(platform::RegistryRoot::kCurrentUser, key_path);
  // No path is reported here because no registry value was read.
  if (!key) return not_in_place(std::nullopt, "HKCU\\" + key_path + " is missing");
  // The empty name reads the key's default value, the one register_native_host writes.
  auto value = key->get_value("");
  const auto text = value ? registry_text(*value) : std::nullopt;
  if (!text) return not_in_place(std::nullopt, "default registry value is missing");
  // As paths: the separator style and doubled or trailing separators do not matter.
  const std::string expected = path_text_as_is(*manifest_path);
  if (same_path(*text, expected, native_path_syntax())) return in_place(*manifest_path);
  // On mismatch the fact carries the path the registry names, while the note names the path that
  // was expected.
  return not_in_place(platform::path_from_utf8(*text), "expected " + expected);
}

}  // namespace

NativeRegistrationStatus native_registration_status(const Result<fs::path>& exe_path) {
  // Resolved once so the manifest and registry facts are judged against the same path.
  const auto manifest_path = native_messaging_manifest_path(kNativeHostName);
  return {host_fact(exe_path), manifest_fact(manifest_path), registry_fact(manifest_path)};
}

NativeRegistrationStatus native_registration_status() {
  return native_registration_status(platform::current_exe_path());
}

}  // namespace vesk

/*
 * Writes the registration that native_registration.cpp later checks. run_setup first creates the
 * session folders, then finds Firefox, then locates the host beside the program and checks that it
 * exists. Next it resolves the manifest path, builds the manifest JSON naming the host, and writes
 * it. Last, register_native_host sets the registry key's default value and, where the platform
 * gives a copy path, copies the manifest there. Each step returns at the first failure and nothing
 * done earlier is undone. The manifest is replaced and the value overwritten on every run, so
 * setup can run again over an earlier registration.
 */
#include "setup/setup.h"

#include <nlohmann/json.hpp>
#include <utility>

#include "fileio/fs_context.h"
#include "firefox_discovery/firefox_discovery.h"
#include "firefox_interface/firefox_interface.h"
#include "json/json_reader.h"
#include "path_syntax/path_syntax.h"
#include "platform/native_install.h"
#include "platform/platform.h"
#include "platform/registry.h"
#include "registry/registry_value.h"
#include "session/constants.h"
#include "session/data_dir.h"

namespace vesk {
namespace {

constexpr std::string_view kManifestDescription = "Native host for vesk-browser Firefox automation";

// Firefox on some platforms reads a user's manifests from a folder rather than the registry.
Result<void> copy_manifest_for_firefox(const std::filesystem::path& manifest_path) {
  const auto copy = platform::native_manifest_copy_path(kNativeHostName);
  // With no copy path this platform needs no copy, and the call succeeds without touching the
  // disk.
  if (!copy) return {};
  // The copy is read back from the manifest just written rather than rebuilt, so both files hold
  // the same bytes.
  auto bytes = with_context(platform::read_file(manifest_path),
                            "failed to read " + platform::path_to_utf8(manifest_path));
  if (!bytes) return fail(std::move(bytes.error()));
  if (auto ok = add_create_context(platform::create_dirs(copy->parent_path()), copy->parent_path());
      !ok) {
    return ok;
  }
  return add_write_context(platform::replace_file(*copy, *bytes), *copy);
}

}  // namespace

std::string native_messaging_registry_key() {
  return std::string(firefox::kNativeMessagingHostsKey) + "\\" + std::string(kNativeHostName);
}

Result<std::filesystem::path> host_executable_path(
    const Result<std::filesystem::path>& exe_path) {
  // Copying the Error keeps the system's message beneath the new context; a system error "gone"
  // becomes "failed to locate current executable: gone".
  if (!exe_path) return fail(Error(exe_path.error()).context("failed to locate current executable"));
  const std::filesystem::path folder = exe_path->parent_path();
  // Without this check, a bare file name would give a host path relative to the working directory.
  if (folder.empty()) return fail("current executable has no parent directory");
  return folder / platform::program_file_name("vesk-browser-host");
}

Result<std::filesystem::path> host_executable_path() {
  return host_executable_path(platform::current_exe_path());
}

nlohmann::json native_messaging_manifest(std::string_view host_text) {
  // nlohmann::json objects keep their keys sorted, so the written manifest lists them in this
  // order whatever order they are given in.
  return {
      {"allowed_extensions", nlohmann::json::array({kExtensionId})},
      {"description", kManifestDescription},
      {"name", kNativeHostName},
      {"path", host_text},
      {"type", firefox::kNativeMessagingType},
  };
}

Result<void> register_native_host(const std::filesystem::path& manifest_path) {
  auto key =
      platform::create_registry_key(platform::RegistryRoot::kCurrentUser, native_messaging_registry_key());
  if (!key) return fail(std::move(key.error()));
  if (auto ok = key->set_value("", reg_sz_value(platform::path_to_utf8(manifest_path))); !ok) {
    return ok;
  }
  // This runs after the registry value is set, so a failed copy still leaves the key pointing at
  // the manifest.
  return copy_manifest_for_firefox(manifest_path);
}

Result<SetupOutcome> run_setup(const std::optional<std::string>& explicit_firefox_path,
                               const Result<std::filesystem::path>& exe_path) {
  // Runs first, so a missing data directory stops setup before anything is written to the manifest
  // folder or the registry.
  if (auto ok = ensure_session_dirs(); !ok) return fail(std::move(ok.error()));
  std::optional<std::filesystem::path> explicit_path;
  if (explicit_firefox_path) explicit_path = platform::path_from_utf8(*explicit_firefox_path);
  auto firefox = discover_firefox(explicit_path);
  // Whatever discovery reports is replaced by this fixed advice.
  if (!firefox) return fail("could not discover Firefox; pass --firefox-path <path>");

  auto host = host_executable_path(exe_path);
  if (!host) return fail(std::move(host.error()));
  // The host is checked before anything is written, so a missing host leaves neither a manifest
  // nor a registry key behind.
  if (!platform::file_info(*host)) {
    return fail("native host not found at " + platform::path_to_utf8(*host) +
                "; build vesk-browser-host and keep it beside vesk-browser, then run setup again");
  }
  auto manifest_path = native_messaging_manifest_path(kNativeHostName);
  if (!manifest_path) return fail(std::move(manifest_path.error()));

  // The manifest is JSON text, so the host's path must be Unicode to be named in it.
  const auto host_text = path_text_strict(*host);
  if (!host_text) {
    return fail("native host path contains invalid UTF-8 characters: " +
                platform::path_to_utf8(*host));
  }
  // This pretty-printed text is exactly what ends up on disk, with no newline at the end.
  const std::string manifest = json::dump_pretty(native_messaging_manifest(*host_text));

  const std::filesystem::path folder = manifest_path->parent_path();
  if (folder.empty()) return fail("manifest path has no parent");
  if (auto ok = platform::create_dirs(folder); !ok) return fail(std::move(ok.error()));
  if (auto ok = add_write_context(platform::replace_file(*manifest_path, manifest), *manifest_path);
      !ok) {
    return fail(std::move(ok.error()));
  }
  // Registration comes last, so a failed manifest write leaves the registry untouched.
  if (auto ok = register_native_host(*manifest_path); !ok) return fail(std::move(ok.error()));
  return SetupOutcome{std::move(*firefox), std::move(*host), std::move(*manifest_path)};
}

Result<SetupOutcome> run_setup(const std::optional<std::string>& explicit_firefox_path) {
  return run_setup(explicit_firefox_path, platform::current_exe_path());
}

std::string setup_outcome_text(const SetupOutcome& outcome) {
  return "vesk-browser setup complete\nFirefox: " + platform::path_to_utf8(outcome.firefoxPath) +
         "\nNative host: " + platform::path_to_utf8(outcome.hostPath) +
         "\nManifest: " + platform::path_to_utf8(outcome.manifestPath);
}

}  // namespace vesk

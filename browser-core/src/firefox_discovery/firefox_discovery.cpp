/*
 * Finds the Firefox executable by trying candidate sources in a fixed order and returning the
 * first that passes is_firefox_executable. The order is the explicit path, the registry, the PATH
 * entries, then the platform's install places. A registry value that is missing or not usable
 * text, or a candidate that fails the name or existence test, only moves the search on. The same
 * name test is used for every source. It also classifies an install by plain substring tests on
 * the path's text.
 */
#include "firefox_discovery/firefox_discovery.h"

#include <string>
#include <vector>

#include "firefox_interface/firefox_interface.h"
#include "path_syntax/path_syntax.h"
#include "platform/native_install.h"
#include "platform/platform.h"
#include "registry/registry_value.h"
#include "text/ascii.h"

namespace vesk {
namespace {

using platform::RegistryRoot;

// The current user comes before the machine in every registry lookup.
constexpr RegistryRoot kRoots[] = {RegistryRoot::kCurrentUser, RegistryRoot::kLocalMachine};

// The candidate that a registry text names, when it passes the test.
std::optional<std::filesystem::path> accepted(const std::optional<std::string>& text) {
  // No text means the value is missing or unusable; that candidate is skipped, not reported.
  if (!text) return std::nullopt;
  std::filesystem::path candidate = platform::path_from_utf8(*text);
  if (!is_firefox_executable(candidate)) return std::nullopt;
  return candidate;
}

// The App Paths registration in both roots, then Firefox's own keys.
std::optional<std::filesystem::path> registered_firefox() {
  // The App Paths default value (empty value name) is tried in both roots before any of Firefox's
  // own keys.
  for (RegistryRoot root : kRoots) {
    if (auto found = accepted(read_registry_text(root, firefox::kAppPathsKey, ""))) return found;
  }
  for (RegistryRoot root : kRoots) {
    for (std::string_view base : firefox::kMozillaFirefoxKeys) {
      auto version = read_registry_text(root, base, firefox::kCurrentVersionValue);
      if (!version) continue;
      // CurrentVersion "128.0.0" under "Software\Mozilla\Mozilla Firefox" gives the key
      // "Software\Mozilla\Mozilla Firefox\128.0.0\Main".
      const std::string main =
          std::string(base) + "\\" + *version + "\\" + std::string(firefox::kMainKey);
      if (auto found = accepted(read_registry_text(root, main, firefox::kPathToExeValue))) {
        return found;
      }
    }
  }
  return std::nullopt;
}

}  // namespace

std::string_view firefox_install_kind_word(FirefoxInstallKind kind) {
  switch (kind) {
    case FirefoxInstallKind::kSnap: return "snap";
    case FirefoxInstallKind::kFlatpak: return "flatpak";
    case FirefoxInstallKind::kStandard: break;
  }
  // kStandard falls out of the switch to here, as does any value outside the enumerators.
  return "standard";
}

std::optional<std::filesystem::path> discover_firefox(
    const std::optional<std::filesystem::path>& explicit_path) {
  // The explicit path is returned as given, not made absolute; if it fails the test, the search
  // simply continues.
  if (explicit_path && is_firefox_executable(*explicit_path)) return explicit_path;
  if (auto found = registered_firefox()) return found;
  if (auto path_list = platform::get_env_text("PATH")) {
    const auto entries = split_path_list(*path_list, native_path_syntax());
    // Names form the outer loop, so each name is tried through the whole PATH before the next
    // name. An empty entry gives the bare name, which is then looked up relative to the working
    // directory.
    for (const std::string& name : platform::firefox_names_on_path()) {
      for (const std::string& entry : entries) {
        std::filesystem::path candidate = platform::path_from_utf8(entry) / name;
        if (is_firefox_executable(candidate)) return candidate;
      }
    }
  }
  for (const std::filesystem::path& candidate : platform::firefox_install_paths()) {
    if (is_firefox_executable(candidate)) return candidate;
  }
  return std::nullopt;
}

bool is_firefox_executable(const std::filesystem::path& path) {
  // A path without strict text is rejected.
  const auto text = path_text_strict(path);
  if (!text) return false;
  // A path with no usable file name, such as one ending in "..", is rejected.
  const auto name = path_file_name(*text, native_path_syntax());
  if (!name) return false;
  // Only the Windows executable name is compared case-insensitively; "Firefox" or "FIREFOX-ESR"
  // fail.
  const bool accepted = *name == "firefox" || *name == "org.mozilla.firefox" ||
                        *name == "firefox-esr" || ascii_lower(*name) == firefox::kExecutableName;
  // Existence is all that is checked, so a folder with an accepted name passes.
  return accepted && platform::file_info(path).has_value();
}

FirefoxInstallKind firefox_install_kind(const std::filesystem::path& path) {
  const std::string text = path_text_as_is(path);
  // The search is case-sensitive and uses forward slashes only, so "C:\snap\bin\firefox.exe" stays
  // standard.
  if (text.find("/snap/") != std::string::npos) {
    return FirefoxInstallKind::kSnap;
  }
  // Snap is tested first, so a path holding both "/snap/" and "flatpak" counts as snap.
  if (text.find("flatpak") != std::string::npos || text.find("org.mozilla.firefox") != std::string::npos) {
    return FirefoxInstallKind::kFlatpak;
  }
  return FirefoxInstallKind::kStandard;
}

}  // namespace vesk

/*
 * Finds the browser extension for a launch and puts its packed file into a profile.
 * `extension_dir_candidates` lists folders in a fixed order, and `find_extension_source` takes the
 * first that fits the mode: a folder with `manifest.json` in web-ext mode, or the packed file in
 * xpi mode. `install_xpi` copies that packed file into the profile unless the profile already
 * holds the same bytes.
 */
#include "launch/extension_source.h"

#include <string>

#include "firefox_interface/firefox_interface.h"
#include "platform/platform.h"
#include "session/constants.h"

namespace vesk {
namespace {

// Only asks the system for the file's info; the file's contents are not checked.
bool metadata_readable(const std::filesystem::path& path) { return platform::file_info(path).has_value(); }

// Whether `copy` holds the bytes of `original`; false when either cannot be read.
bool same_bytes(const std::filesystem::path& original, const std::filesystem::path& copy) {
  // Both files are read whole; a missing destination reads as a failure, so the first install
  // always copies.
  auto bytes = platform::read_file(original);
  auto copied = platform::read_file(copy);
  return bytes && copied && *bytes == *copied;
}

}  // namespace

std::optional<std::filesystem::path> env_extension_dir() {
  auto value = platform::get_env_text("VESK_BROWSER_EXTENSION_DIR");
  if (!value) return std::nullopt;
  std::filesystem::path dir = platform::path_from_utf8(*value);
  if (!metadata_readable(dir / "manifest.json")) return std::nullopt;
  return dir;
}

std::vector<std::filesystem::path> extension_dir_candidates() {
  std::vector<std::filesystem::path> candidates;
  // The environment's folder comes first, so it wins over every other candidate.
  if (auto dir = env_extension_dir()) candidates.push_back(std::move(*dir));
  if (auto cwd = platform::current_dir()) candidates.push_back(*cwd / "extension");
  if (auto exe = platform::current_exe_path()) {
    // Starts at the executable itself: for /a/b/tool this gives /a/b/tool/extension,
    // /a/b/extension, /a/extension, /extension, then stops at the root, whose relative path is
    // empty.
    for (std::filesystem::path p = *exe;; p = p.parent_path()) {
      candidates.push_back(p / "extension");
      if (!p.has_relative_path() || p.parent_path() == p) break;
    }
  }
  return candidates;
}

std::optional<std::filesystem::path> first_dir_with_manifest(
    const std::vector<std::filesystem::path>& candidates) {
  for (const auto& dir : candidates) {
    if (metadata_readable(dir / "manifest.json")) return dir;
  }
  return std::nullopt;
}

Result<std::filesystem::path> find_extension_source(bool xpi_mode) {
  const auto candidates = extension_dir_candidates();
  if (!xpi_mode) {
    if (auto dir = first_dir_with_manifest(candidates)) return *dir;
    return fail(
        "could not locate extension source directory; run from the repo or install extension "
        "files next to the binary");
  }
  // Xpi mode needs no `manifest.json`, only the packed file in a candidate folder.
  for (const auto& dir : candidates) {
    std::filesystem::path packed = dir / kPackedExtensionName;
    if (metadata_readable(packed)) return packed;
  }
  return fail(
      "VESK_BROWSER_EXTENSION_MODE=xpi requires extension/vesk-browser.xpi next to the repo or "
      "installed binary");
}

Result<void> install_xpi(const std::filesystem::path& profile_dir,
                         const std::filesystem::path& xpi) {
  const std::filesystem::path folder = profile_dir / firefox::kExtensionsFolder;
  // The folder's error goes back without added context.
  if (auto made = platform::create_dirs(folder); !made) return made;
  const std::filesystem::path destination = folder / (std::string(kExtensionId) + ".xpi");
  // Firefox takes every new copy for an update and restarts the extension, ending the session
  // that the launch is about to report.
  if (same_bytes(xpi, destination)) return {};
  // Overwrites an older copy whose bytes differ.
  if (auto copied = platform::copy_file(xpi, destination); !copied) {
    return fail(std::move(copied.error())
                    .context("failed to install vesk-browser extension " +
                             platform::path_to_utf8(xpi) + " into " +
                             platform::path_to_utf8(destination)));
  }
  return {};
}

}  // namespace vesk

#pragma once
// Where the launch finds the browser extension: its folder (web-ext mode) or its packed file
// (xpi mode), and how the packed file gets into a profile.

#include <filesystem>
#include <optional>
#include <vector>

#include "error/error.h"

namespace vesk {

/// The packed extension's file name inside an extension folder.
inline constexpr std::string_view kPackedExtensionName = "vesk-browser.xpi";

/// `VESK_BROWSER_EXTENSION_DIR` as a path, unchanged, when `<value>\manifest.json` exists.
std::optional<std::filesystem::path> env_extension_dir();

/// The folders an extension is looked for in, in order: `env_extension_dir`; `<working
/// folder>\extension`; `<path>\extension` for the running executable's path and then each of its
/// ancestors up to the root (each only when it can be read).
std::vector<std::filesystem::path> extension_dir_candidates();

/// The first of `candidates` holding a `manifest.json`.
std::optional<std::filesystem::path> first_dir_with_manifest(
    const std::vector<std::filesystem::path>& candidates);

/// The extension folder (web-ext mode) or packed file (xpi mode) from `extension_dir_candidates`.
/// Errors: "could not locate extension source directory; ..." and
/// "VESK_BROWSER_EXTENSION_MODE=xpi requires extension/vesk-browser.xpi next to the repo or
/// installed binary".
Result<std::filesystem::path> find_extension_source(bool xpi_mode);

/// Copies the packed file to `<profile_dir>\extensions\<extension identifier>.xpi`, replacing an
/// older copy; a copy that holds the same bytes already is left as it is. Errors: the system's,
/// creating the folder; "failed to install vesk-browser extension {xpi} into {destination}" over
/// the copy's.
Result<void> install_xpi(const std::filesystem::path& profile_dir, const std::filesystem::path& xpi);

}  // namespace vesk

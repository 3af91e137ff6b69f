#pragma once
// What makes Firefox open straight onto the requested page: the per-user Firefox policies in the
// registry, and a marked block of preferences in the profile's user.js (no terms-of-use,
// welcome or default-browser prompt; downloads saved without asking into the profile's
// downloads folder; in xpi mode the packed extension accepted, and no safe mode after launches
// that were ended before the browser connected).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "error/error.h"

namespace vesk {

inline constexpr std::string_view kStartupPrefsBegin = "// BEGIN vesk-browser startup prefs";
inline constexpr std::string_view kStartupPrefsEnd = "// END vesk-browser startup prefs";

/// Creates or opens HKEY_CURRENT_USER\Software\Policies\Mozilla\Firefox and sets SkipTermsOfUse
/// (REG_DWORD 1), OverrideFirstRunPage (REG_SZ "") and DontCheckDefaultBrowser (REG_DWORD 1).
/// Every failure is ignored; a failed value does not stop the next. (A standard user may only
/// read HKCU\Software\Policies; `firefox_policies_blocked` tells the doctor.)
void set_firefox_policies();

/// Why the Firefox policies are not set, when SkipTermsOfUse and OverrideFirstRunPage are not
/// both set and this user cannot write their key: "HKCU\Software\Policies\Mozilla\Firefox
/// cannot be written: {system error}". None when they are set, or when they could be.
std::optional<std::string> firefox_policies_blocked();

/// The download preference lines (folder list, `dir` with backslashes doubled and quotes
/// escaped, no prompts, the MIME types saved without asking), joined by "\n", none at the end.
std::string download_prefs_block(const std::filesystem::path& downloads_dir);

/// The whole marked block, from the BEGIN line to the END line, each line ended by "\n";
/// `now_ms` is the terms-of-use acceptance time. The xpi lines come only with `xpi_mode`, the
/// unsigned-extension line only with both flags.
std::string startup_prefs_block(uint64_t now_ms, const std::filesystem::path& downloads_dir,
                                bool xpi_mode, bool allow_unsigned);

/// The new user.js bytes: the first marked block of `old_bytes` (BEGIN before END) replaced by
/// `block` (line breaks right after the old END marker dropped); otherwise the old bytes without
/// trailing white space, "\n" and the block; or the block alone when the old bytes are only
/// white space. Works on bytes, so text that is not UTF-8 is kept as it was.
std::string compose_user_js(std::string_view old_bytes, std::string_view block);

/// Puts the block into `<profile_dir>\user.js` (written in place). A missing file counts as
/// empty. Errors: "failed to read {path}" when an existing file cannot be read (it is then left
/// alone), "failed to write {path}".
Result<void> write_startup_prefs(const std::filesystem::path& profile_dir,
                                 const std::filesystem::path& downloads_dir, bool xpi_mode,
                                 bool allow_unsigned);

/// Makes `<data_dir>\downloads\<name>` with its missing ancestors and returns it. Errors: the
/// profile name's, "failed to create {path}".
Result<std::filesystem::path> ensure_profile_downloads_dir(const std::filesystem::path& data_dir,
                                                           std::string_view name);

/// Whether Firefox's startup prompts are suppressed: the policies SkipTermsOfUse (a 4-byte
/// DWORD 1) and OverrideFirstRunPage (empty text) are both set, or else the Default profile's
/// user.js mentions termsofuse.acceptedVersion, termsofuse.bypassNotification and
/// dataSubmissionPolicyBypassNotification. Errors: only the data directory's, when the registry
/// did not settle it.
Result<bool> startup_popup_suppressed();

}  // namespace vesk

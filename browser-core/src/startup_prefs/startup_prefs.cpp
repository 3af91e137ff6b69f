/*
 * Builds the marked preference block for a Firefox profile's user.js, splices it into whatever the
 * file already holds, and sets and checks the per-user Firefox policy values in the registry.
 * write_startup_prefs is the file path: startup_prefs_block (which embeds download_prefs_block)
 * makes the text, the old file is read with a missing file taken as empty, compose_user_js merges
 * the two, and replace_file writes the result. firefox_policies_blocked and
 * startup_popup_suppressed both ask firefox_policies_set first, so when the registry already
 * settles the question no later step runs.
 */
#include "startup_prefs/startup_prefs.h"

#include <array>
#include <utility>

#include "firefox_interface/firefox_interface.h"
#include "fileio/fs_context.h"
#include "platform/platform.h"
#include "platform/registry.h"
#include "profiles/profile_name.h"
#include "profiles/profile_paths.h"
#include "text/white_space.h"
#include "registry/registry_value.h"
#include "session/data_dir.h"

namespace vesk {
namespace {

// Comma-separated MIME types, written as the value of browser.helperApps.neverAsk.saveToDisk.
constexpr std::string_view kSavedWithoutAsking =
    "application/octet-stream,text/plain,application/json,text/csv,application/zip,"
    "application/pdf";

// The downloads folder as a JS string literal's content.
std::string pref_string_text(const std::filesystem::path& path) {
  // Two passes, backslashes first: escaping quotes first would put in backslashes that the second
  // pass would then double. Example: a "b"\d becomes a "b"\\d, then a \"b\"\\d.
  std::string escaped;
  for (char c : platform::path_to_utf8(path)) {
    if (c == '\\') escaped += '\\';
    escaped += c;
  }
  std::string out;
  for (char c : escaped) {
    if (c == '"') out += '\\';
    out += c;
  }
  return out;
}

// SkipTermsOfUse (a 4-byte DWORD 1) and OverrideFirstRunPage (empty text) are both set.
bool firefox_policies_set() {
  // Only opens the key and never creates it, so a missing key reads as "not set".
  auto key = platform::open_registry_key(platform::RegistryRoot::kCurrentUser,
                                         firefox::kPoliciesKey);
  if (!key) return false;
  auto skip = key->get_value(firefox::kSkipTermsOfUse);
  auto first_run = key->get_value(firefox::kOverrideFirstRunPage);
  // Both values must exist. Which registry types and byte lengths count as 1 or as empty text is
  // decided by registry_dword and registry_text; the RegistryTypeRules test shows, for example,
  // that a QWORD 1 or an odd-length REG_SZ does not count.
  return skip && registry_dword(*skip) == 1u && first_run &&
         registry_text(*first_run) == std::string();
}

}  // namespace

// The empty REG_SZ made by reg_sz_value("") reads back as two zero bytes, as the
// SetPoliciesSuppressesThePrompts test checks.
void set_firefox_policies() {
  auto key = platform::create_registry_key(platform::RegistryRoot::kCurrentUser,
                                           firefox::kPoliciesKey);
  if (!key) return;
  (void)key->set_value(firefox::kSkipTermsOfUse, reg_dword_value(1));
  (void)key->set_value(firefox::kOverrideFirstRunPage, reg_sz_value(""));
  (void)key->set_value(firefox::kDontCheckDefaultBrowser, reg_dword_value(1));
}

// The last line has no "\n"; startup_prefs_block adds the one that ends it before the END marker.
std::string download_prefs_block(const std::filesystem::path& downloads_dir) {
  std::string out;
  out += "user_pref(\"browser.download.folderList\", 2);\n";
  out += "user_pref(\"browser.download.dir\", \"" + pref_string_text(downloads_dir) + "\");\n";
  out += "user_pref(\"browser.download.useDownloadDir\", true);\n";
  out += "user_pref(\"browser.download.always_ask_before_handling_new_types\", false);\n";
  out += "user_pref(\"browser.download.alwaysOpenPanel\", false);\n";
  out += "user_pref(\"browser.helperApps.neverAsk.saveToDisk\", \"";
  out += kSavedWithoutAsking;
  out += "\");";
  return out;
}

std::string startup_prefs_block(uint64_t now_ms, const std::filesystem::path& downloads_dir,
                                bool xpi_mode, bool allow_unsigned) {
  // Both acceptance dates hold the same quoted decimal milliseconds: now_ms 1700000000123 becomes
  // "1700000000123".
  const std::string now = std::to_string(now_ms);
  std::string out;
  out += kStartupPrefsBegin;
  out += "\n";
  out += "user_pref(\"termsofuse.acceptedVersion\", 999);\n";
  out += "user_pref(\"termsofuse.acceptedDate\", \"" + now + "\");\n";
  out += "user_pref(\"termsofuse.firstAcceptedDate\", \"" + now + "\");\n";
  out += "user_pref(\"termsofuse.bypassNotification\", true);\n";
  out += "user_pref(\"datareporting.policy.dataSubmissionPolicyBypassNotification\", true);\n";
  out += "user_pref(\"startup.homepage_welcome_url\", \"\");\n";
  out += "user_pref(\"startup.homepage_welcome_url.additional\", \"\");\n";
  out += "user_pref(\"browser.aboutwelcome.enabled\", false);\n";
  out += "user_pref(\"browser.shell.checkDefaultBrowser\", false);\n";
  if (xpi_mode) {
    out += "user_pref(\"extensions.autoDisableScopes\", 0);\n";
    // Launches ended before the browser connected count to Firefox as crashes at start-up;
    // after a few it would start in safe mode with the extension disabled.
    out += "user_pref(\"toolkit.startup.max_resumed_crashes\", -1);\n";
    // allow_unsigned counts only inside xpi_mode: the flags (false, true) give the same block as
    // (false, false).
    if (allow_unsigned) out += "user_pref(\"xpinstall.signatures.required\", false);\n";
  }
  // A blank line separates the prompt lines from the download lines; the "\n" after the download
  // block ends its last line, and the one after END makes the block end with a line break.
  out += "\n";
  out += download_prefs_block(downloads_dir);
  out += "\n";
  out += kStartupPrefsEnd;
  out += "\n";
  return out;
}

// Both markers are looked up from the start, so the first END in the file is used even when it
// comes before the first BEGIN; in that case the block is appended, even if a later END follows
// BEGIN.
std::string compose_user_js(std::string_view old_bytes, std::string_view block) {
  const size_t begin = old_bytes.find(kStartupPrefsBegin);
  const size_t end = old_bytes.find(kStartupPrefsEnd);
  if (begin != std::string_view::npos && end != std::string_view::npos && begin < end) {
    std::string_view after = old_bytes.substr(end + kStartupPrefsEnd.size());
    while (!after.empty() && (after.front() == '\r' || after.front() == '\n')) after.remove_prefix(1);
    // Everything before BEGIN is kept byte for byte, including anything earlier on BEGIN's own
    // line.
    std::string out(old_bytes.substr(0, begin));
    out += block;
    out += after;
    return out;
  }
  const std::string_view kept = trim_white_space(old_bytes);
  // Empty or white-space-only input gives the block with no leading line break.
  if (kept.empty()) return std::string(block);
  // Up to the end of the last character that is not white space; any leading blank stays.
  std::string out(old_bytes.substr(0, static_cast<size_t>(kept.data() - old_bytes.data()) + kept.size()));
  // This "\n" ends the last kept line, so the input user_pref("a", 1); with no newline becomes
  // that line, "\n", then BEGIN.
  out += "\n";
  out += block;
  return out;
}

Result<void> write_startup_prefs(const std::filesystem::path& profile_dir,
                                 const std::filesystem::path& downloads_dir, bool xpi_mode,
                                 bool allow_unsigned) {
  const std::filesystem::path file = profile_dir / std::string(firefox::kUserPrefsFile);
  // The block, with its timestamp, is built before the file is read.
  const std::string block = startup_prefs_block(now_ms(), downloads_dir, xpi_mode, allow_unsigned);
  auto old = platform::read_file(file);
  // Only "not found" becomes empty text, so writing into a new profile gives the block alone; any
  // other read error is returned below.
  if (!old && platform::is_not_found(old.error())) old = std::string();
  // A file that exists but cannot be read is not replaced: its content would be lost.
  if (!old) {
    return fail(std::move(old.error()).context("failed to read " + platform::path_to_utf8(file)));
  }
  // add_write_context wraps a failure of replace_file as "failed to write {path}", the message the
  // POSIX size-limit test expects.
  return add_write_context(platform::replace_file(file, compose_user_js(*old, block)), file);
}

Result<std::filesystem::path> ensure_profile_downloads_dir(const std::filesystem::path& data_dir,
                                                           std::string_view name) {
  // profile_downloads_dir refuses bad profile names; the test shows "NUL" rejected with an
  // invalid_args error before any folder is made.
  auto dir = profile_downloads_dir(data_dir, name);
  if (!dir) return dir;
  // An existing folder counts as success, so repeated calls are fine; a file already at that path
  // gives "failed to create {path}".
  if (auto made = add_create_context(platform::create_dirs(*dir), *dir); !made) {
    return std::unexpected(std::move(made.error()));
  }
  return dir;
}

std::optional<std::string> firefox_policies_blocked() {
  // Values already in place need no write access, so no writability check is made.
  if (firefox_policies_set()) return std::nullopt;
  auto writable = platform::check_registry_key_writable(platform::RegistryRoot::kCurrentUser,
                                                        firefox::kPoliciesKey);
  if (writable) return std::nullopt;
  // The message names the key under HKCU with a literal backslash, followed by the system error's
  // text.
  return "HKCU\\" + std::string(firefox::kPoliciesKey) +
         " cannot be written: " + writable.error().to_string();
}

Result<bool> startup_popup_suppressed() {
  // Asked before the data directory, so a missing LOCALAPPDATA is an error only when the registry
  // does not settle the answer.
  if (firefox_policies_set()) return true;
  auto data = data_dir();
  if (!data) return std::unexpected(std::move(data.error()));
  auto dir = firefox_profile_dir(*data, kDefaultProfileName);
  if (!dir) return std::unexpected(std::move(dir.error()));
  // Searched as bytes: the names are ASCII, and a user.js that is not UTF-8 keeps its block.
  auto text = platform::read_file(*dir / std::string(firefox::kUserPrefsFile));
  // A missing or unreadable user.js means "not suppressed" rather than an error.
  if (!text) return false;
  // All three names must appear somewhere in the file, inside the block or not; two of the three
  // give false.
  for (std::string_view needle : {"termsofuse.acceptedVersion", "termsofuse.bypassNotification",
                                  "dataSubmissionPolicyBypassNotification"}) {
    if (text->find(needle) == std::string::npos) return false;
  }
  return true;
}

}  // namespace vesk

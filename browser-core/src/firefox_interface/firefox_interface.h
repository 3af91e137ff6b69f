#pragma once
// What the programs hand to Firefox and to the web-ext tool, and the registry names through
// which Firefox is found and configured: fixed by Firefox, not by us, so kept in one place.

#include <array>
#include <string_view>

namespace vesk::firefox {

// ---- Registration of an installed Firefox (read by discovery) --------------------------------

/// Key whose default value names firefox.exe, under the current user or the machine.
inline constexpr std::string_view kAppPathsKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\firefox.exe";
/// Firefox's own keys, in the order they are consulted within a root.
inline constexpr std::array<std::string_view, 2> kMozillaFirefoxKeys = {
    "Software\\Mozilla\\Mozilla Firefox", "Software\\WOW6432Node\\Mozilla\\Mozilla Firefox"};
/// Value of a Firefox key naming the installed version; `<key>\<version>\Main` holds the path.
inline constexpr std::string_view kCurrentVersionValue = "CurrentVersion";
inline constexpr std::string_view kMainKey = "Main";
inline constexpr std::string_view kPathToExeValue = "PathToExe";
/// The executable's file name on Windows.
inline constexpr std::string_view kExecutableName = "firefox.exe";

// ---- Enterprise policies (per user) ----------------------------------------------------------

inline constexpr std::string_view kPoliciesKey = "Software\\Policies\\Mozilla\\Firefox";
inline constexpr std::string_view kSkipTermsOfUse = "SkipTermsOfUse";
inline constexpr std::string_view kOverrideFirstRunPage = "OverrideFirstRunPage";
inline constexpr std::string_view kDontCheckDefaultBrowser = "DontCheckDefaultBrowser";

// ---- Profile files -----------------------------------------------------------------------------

/// The preferences file that Firefox applies at every start of a profile.
inline constexpr std::string_view kUserPrefsFile = "user.js";
/// The profile folder that holds packed extensions (xpi mode).
inline constexpr std::string_view kExtensionsFolder = "extensions";

// ---- Native messaging ------------------------------------------------------------------------

/// Key under the current user whose sub-key named after the host holds the manifest's path.
inline constexpr std::string_view kNativeMessagingHostsKey = "Software\\Mozilla\\NativeMessagingHosts";
/// The manifest's "type": the host talks over its standard input and output.
inline constexpr std::string_view kNativeMessagingType = "stdio";

// ---- Starting Firefox ------------------------------------------------------------------------

/// xpi mode: firefox.exe -profile <profile dir> -no-remote -new-instance [<url>].
inline constexpr std::string_view kProfileArg = "-profile";
inline constexpr std::string_view kNoRemoteArg = "-no-remote";
inline constexpr std::string_view kNewInstanceArg = "-new-instance";
/// After "-new-instance" where firefox.exe would otherwise hand the browser to another process
/// and exit at once (Windows): the started process then lives as long as the browser.
inline constexpr std::string_view kWaitForBrowserArg = "-wait-for-browser";

/// web-ext mode: npx.cmd --yes web-ext run --source-dir <extension dir> --firefox <firefox>
/// --firefox-profile <profile dir> --profile-create-if-missing --keep-profile-changes --no-input
/// [--start-url <url>].
inline constexpr std::string_view kNpxInstalledPath = "C:\\Program Files\\nodejs\\npx.cmd";
inline constexpr std::string_view kNpxName = "npx.cmd";
inline constexpr std::array<std::string_view, 3> kWebExtRunArgs = {"--yes", "web-ext", "run"};
inline constexpr std::string_view kSourceDirArg = "--source-dir";
inline constexpr std::string_view kFirefoxArg = "--firefox";
inline constexpr std::string_view kFirefoxProfileArg = "--firefox-profile";
inline constexpr std::array<std::string_view, 3> kWebExtProfileArgs = {
    "--profile-create-if-missing", "--keep-profile-changes", "--no-input"};
inline constexpr std::string_view kStartUrlArg = "--start-url";

}  // namespace vesk::firefox

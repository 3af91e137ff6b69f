#pragma once
// Finding the Firefox executable that setup registers with, the launch starts and the doctor
// reports on. Discovery never fails and never prints: every registry or environment failure
// only rejects the candidate concerned.

#include <filesystem>
#include <optional>
#include <string_view>

namespace vesk {

/// How a found Firefox was installed (only the doctor tells them apart).
enum class FirefoxInstallKind { kStandard, kSnap, kFlatpak };

/// "standard", "snap" or "flatpak".
std::string_view firefox_install_kind_word(FirefoxInstallKind kind);

/// The first candidate that passes `is_firefox_executable`, returned as the candidate gave it
/// (not made absolute or unquoted): the explicit path; the App Paths registration (current user,
/// then machine); Firefox's own keys (current user, then machine; native, then WOW6432Node
/// view); the platform's Firefox names in the PATH entries ("firefox.exe"; the POSIX stand-in
/// "firefox", then "firefox-esr"); the platform's install places. Nothing when none passes.
std::optional<std::filesystem::path> discover_firefox(
    const std::optional<std::filesystem::path>& explicit_path);

/// True when the path's file name is exactly "firefox", "org.mozilla.firefox" or "firefox-esr",
/// or "firefox.exe" in any ASCII case, and the path exists (links followed; any kind of entry).
bool is_firefox_executable(const std::filesystem::path& path);

/// Snap when the path's text holds "/snap/", flatpak when it holds "flatpak" or
/// "org.mozilla.firefox", standard otherwise (case-sensitive).
FirefoxInstallKind firefox_install_kind(const std::filesystem::path& path);

}  // namespace vesk

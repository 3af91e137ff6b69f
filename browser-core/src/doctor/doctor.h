#pragma once
// The installation doctor: whether Firefox can be found, whether the command-line program is on
// the PATH, whether the host executable, its native-messaging manifest and registry entry are in
// place, whether the extension's source and build exist, the default profile and its launcher,
// Firefox's startup prompts, the login handoff, the four safety policies and the live sessions.
// It inspects and changes nothing (apart from pruning stale session files).

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "action_policy/action_policy.h"
#include "confirmation_policy/confirmation_policy.h"
#include "doctor/auth_handoff.h"
#include "domain_policy/domain_policy.h"
#include "error/error.h"
#include "firefox_discovery/firefox_discovery.h"
#include "inspected_state/inspected_state.h"
#include "session/session_info.h"

namespace vesk {

/// One row of the report; "missing" when not ok.
struct DoctorCheck {
  bool ok = false;
  std::string label;
  std::optional<std::filesystem::path> path;
  std::optional<std::string> message;
  bool operator==(const DoctorCheck&) const = default;
};

struct DoctorReport {
  /// Firefox was found and the rows nativeHost, nativeManifest, nativeRegistry, extensionSource
  /// and extensionBuild are ok; nothing else counts.
  bool ok = false;
  std::optional<std::filesystem::path> firefoxPath;
  std::optional<FirefoxInstallKind> firefoxInstallKind;
  DoctorCheck cliExecutable;
  DoctorCheck cliOnPath;
  DoctorCheck nativeHost;
  DoctorCheck nativeManifest;
  DoctorCheck nativeRegistry;
  DoctorCheck extensionSource;
  DoctorCheck extensionBuild;
  DoctorCheck defaultProfile;
  DoctorCheck defaultProfileLauncher;
  DoctorCheck firefoxStartupPolicy;
  AuthHandoffStatus authHandoff;
  ActionPolicyStatus actionPolicy;  ///< from the environment alone
  ConfirmationPolicyStatus confirmationPolicy;
  DomainPolicyStatus domainPolicy;
  StatePolicyStatus statePolicy;
  std::vector<SessionInfo> liveSessions;
};

/// Names the command-line program may have in a PATH entry, in the order they are tried.
inline constexpr std::string_view kCliNamesOnPath[] = {"vesk-browser.exe", "vesk-browser"};

/// Runs every check. Each failure becomes a missing row; the only errors are the data
/// directory's (for the login handoff) and those of pruning or listing the sessions.
Result<DoctorReport> collect_doctor_report();
/// `collect_doctor_report` as if the running program were `exe_path` (the operating system's
/// answer for the running program).
Result<DoctorReport> collect_doctor_report(const Result<std::filesystem::path>& exe_path);

/// "[ok|missing] {label}", then ": {path}", ": {message}" or ": {path} ({message})" as present.
std::string doctor_check_line(const DoctorCheck& check);

/// The report's text lines joined by "\n" (none at the end): the verdict, Firefox, the rows, the
/// login handoff, the four policies and the live sessions.
std::string doctor_report_text(const DoctorReport& report);

/// The report as two-space pretty JSON in field order (policies and sessions as records). Fails
/// with "path contains invalid UTF-8 characters" when a path is not Unicode.
Result<std::string> doctor_report_json(const DoctorReport& report);

}  // namespace vesk

/*
 * Gathers the install checks of the doctor command into a DoctorReport and renders it as text or
 * as pretty JSON. collect_doctor_report fills the fields in turn: Firefox discovery and install
 * kind, the CLI executable and PATH lookup, the three native registration rows, the extension
 * source and build files, the default profile and its launcher, startup popup suppression, auth
 * handoff, the four policy statuses read from the environment, and the live sessions returned by
 * cleanup_stale_sessions. The overall ok flag covers only Firefox, native registration and the
 * extension checks. Text and JSON walk the same ten checks in the same order.
 */
#include "doctor/doctor.h"

#include <array>
#include <utility>

#include "json/json_reader.h"
#include "path_syntax/path_syntax.h"
#include "platform/platform.h"
#include "profiles/managed_profiles.h"
#include "profiles/profile_name.h"
#include "session/data_dir.h"
#include "session/session_registry.h"
#include "setup/native_registration.h"
#include "startup_prefs/startup_prefs.h"

namespace vesk {
namespace {

namespace fs = std::filesystem;

// All three must be readable under extension/dist for the build check to pass.
constexpr std::array<std::string_view, 3> kExtensionBuildFiles = {"background.js", "content.js",
                                                                  "dialog-shim.js"};

// passed and missing differ only in the ok flag they set; the message of passed is optional.
DoctorCheck passed(std::string label, std::optional<fs::path> path,
                   std::optional<std::string> message = std::nullopt) {
  return {true, std::move(label), std::move(path), std::move(message)};
}

DoctorCheck missing(std::string label, std::optional<fs::path> path,
                    std::optional<std::string> message) {
  return {false, std::move(label), std::move(path), std::move(message)};
}

bool metadata_readable(const fs::path& path) { return platform::file_info(path).has_value(); }

std::string shown(const fs::path& path) { return path_text_as_is(path); }

DoctorCheck cli_executable_check(const Result<fs::path>& exe_path) {
  // Without an executable path the row carries no path, and the error text becomes its message.
  if (!exe_path) return missing("CLI executable", std::nullopt, exe_path.error().to_string());
  return passed("CLI executable", *exe_path);
}

DoctorCheck cli_on_path_check() {
  constexpr std::string_view kLabel = "CLI on PATH";
  const auto list = platform::get_env_text("PATH");
  // An unset PATH is reported as missing, but the message notes that explicit paths still work.
  if (!list) {
    return missing(std::string(kLabel), std::nullopt,
                   "PATH is not set; explicit executable paths still work");
  }
  // Entries are tried in PATH order and names in kCliNamesOnPath order; the first candidate that
  // is a regular file wins, and directories are skipped.
  for (const std::string& entry : split_path_list(*list, native_path_syntax())) {
    for (std::string_view name : kCliNamesOnPath) {
      const fs::path candidate = platform::path_from_utf8(entry) / platform::path_from_utf8(name);
      auto info = platform::file_info(candidate);
      if (info && info->kind == platform::FileKind::kFile) {
        return passed(std::string(kLabel), candidate, "found by PATH lookup");
      }
    }
  }
  return missing(std::string(kLabel), std::nullopt,
                 "vesk-browser was not found on PATH; use the explicit binary path or rerun the "
                 "installer");
}

// The registration's facts, under the doctor's labels.
DoctorCheck registration_row(std::string label, RegistrationFact fact) {
  // ok, path and message come from the registration fact; only the label is chosen here.
  return {fact.ok, std::move(label), std::move(fact.path), std::move(fact.message)};
}

fs::path doctor_extension_dir() {
  // The environment variable overrides the default "extension" folder under the current directory,
  // which falls back to "." when the current directory cannot be read.
  if (auto dir = platform::get_env_text("VESK_BROWSER_EXTENSION_DIR")) {
    return platform::path_from_utf8(*dir);
  }
  return platform::current_dir().value_or(fs::path(".")) / "extension";
}

DoctorCheck extension_source_check(const fs::path& extension_dir) {
  const fs::path manifest = extension_dir / "manifest.json";
  // Only readable metadata of manifest.json is checked, not its content.
  if (metadata_readable(manifest)) return passed("Extension source", manifest);
  return missing("Extension source", manifest, "manifest.json is missing");
}

DoctorCheck extension_build_check(const fs::path& extension_dir) {
  const fs::path dist = extension_dir / "dist";
  std::string absent;
  // Every missing file is collected, so one row names them all. For example, missing content.js
  // and dialog-shim.js gives "missing content.js, dialog-shim.js; run npm --prefix extension run
  // build".
  for (std::string_view name : kExtensionBuildFiles) {
    if (metadata_readable(dist / platform::path_from_utf8(name))) continue;
    if (!absent.empty()) absent += ", ";
    absent += name;
  }
  if (absent.empty()) return passed("Extension build", dist);
  return missing("Extension build", dist,
                 "missing " + absent + "; run npm --prefix extension run build");
}

void add_default_profile_checks(DoctorReport& report) {
  const std::string name(kDefaultProfileName);
  const std::string profile_label = "Managed Firefox profile " + name;
  const std::string launcher_label = "Profile launcher " + name;
  auto status = default_profile_launcher_status();
  // When the launcher status cannot be read, both rows are missing, share the same outermost error
  // and carry no path.
  if (!status) {
    const std::string message = status.error().outermost();
    report.defaultProfile = missing(profile_label, std::nullopt, message);
    report.defaultProfileLauncher = missing(launcher_label, std::nullopt, message);
    return;
  }
  const fs::path profile = platform::path_from_utf8(status->profilePath);
  report.defaultProfile = metadata_readable(profile) ? passed(profile_label, profile)
                                          : missing(profile_label, profile,
                                                    "not created yet; run vesk-browser launch");
  // The pid text is built once and used by both the running and the not-running branch.
  const std::string pid = std::to_string(status->launcherPid);
  // With no metadata the launcher was never started; otherwise launcherLive decides between
  // running and stale.
  if (!status->metadata) {
    report.defaultProfileLauncher = missing(launcher_label, std::nullopt, "not launched yet");
  } else if (status->launcherLive) {
    report.defaultProfileLauncher = passed(launcher_label, std::nullopt, "running pid " + pid);
  } else {
    report.defaultProfileLauncher =
        missing(launcher_label, std::nullopt, "last pid " + pid + " is not running");
  }
}

DoctorCheck startup_policy_check() {
  constexpr std::string_view kLabel = "Firefox startup popup suppression";
  auto suppressed = startup_popup_suppressed();
  // An error in reading the suppression state makes the row missing with that error as its
  // message.
  if (!suppressed) return missing(std::string(kLabel), std::nullopt, suppressed.error().to_string());
  // The launch goes on without the policies that it cannot write; the user learns why here.
  const auto blocked = firefox_policies_blocked();
  // Names of blocked policies are appended to either message, so the reason shows whether or not
  // suppression is set.
  const std::string why = blocked ? "; Firefox policies not set: " + *blocked : "";
  if (*suppressed) {
    return passed(std::string(kLabel), std::nullopt,
                  "Terms/Privacy and first-run prompts disabled" + why);
  }
  return missing(std::string(kLabel), std::nullopt, "not set yet; run vesk-browser launch" + why);
}

std::string firefox_line(const DoctorReport& report) {
  // The Firefox row is ok exactly when a Firefox path was found; its message depends only on the
  // install kind.
  DoctorCheck line{report.firefoxPath.has_value(), "Firefox", report.firefoxPath, std::nullopt};
  if (report.firefoxInstallKind) {
    const FirefoxInstallKind kind = *report.firefoxInstallKind;
    const std::string advice =
        " Firefox detected; manifest registration may succeed, but sandbox confinement can still "
        "block native host execution. Use an unrestricted Firefox build, such as Mozilla's "
        "official package/tarball or a distro package that is not Snap/Flatpak, then rerun "
        "`vesk-browser setup --firefox-path <path>`.";
    // Flatpak and Snap get the sandbox advice; any other kind is shown just by its word.
    if (kind == FirefoxInstallKind::kFlatpak) {
      line.message = "Flatpak" + advice;
    } else if (kind == FirefoxInstallKind::kSnap) {
      line.message = "Snap" + advice;
    } else {
      line.message = "install kind: " + std::string(firefox_install_kind_word(kind));
    }
  }
  return doctor_check_line(line);
}

// "path" and "message" are omitted when absent, and a non-UTF-8 path fails the whole record.
Result<nlohmann::ordered_json> check_record(const DoctorCheck& check) {
  nlohmann::ordered_json value;
  value["ok"] = check.ok;
  value["label"] = check.label;
  if (check.path) {
    auto path = json_path_text(*check.path);
    if (!path) return fail(std::move(path.error()));
    value["path"] = std::move(*path);
  }
  if (check.message) value["message"] = *check.message;
  return value;
}

}  // namespace

Result<DoctorReport> collect_doctor_report(const Result<fs::path>& exe_path) {
  DoctorReport report;
  // Firefox is searched without a given path; the install kind is looked up only when one is
  // found.
  report.firefoxPath = discover_firefox(std::nullopt);
  if (report.firefoxPath) report.firefoxInstallKind = firefox_install_kind(*report.firefoxPath);
  report.cliExecutable = cli_executable_check(exe_path);
  report.cliOnPath = cli_on_path_check();
  NativeRegistrationStatus registration = native_registration_status(exe_path);
  report.nativeHost = registration_row("Native host binary", std::move(registration.host));
  report.nativeManifest = registration_row("Native manifest", std::move(registration.manifest));
  report.nativeRegistry = registration_row("Native registry", std::move(registration.registry));
  const fs::path extension_dir = doctor_extension_dir();
  report.extensionSource = extension_source_check(extension_dir);
  report.extensionBuild = extension_build_check(extension_dir);
  add_default_profile_checks(report);
  report.firefoxStartupPolicy = startup_policy_check();

  auto data = data_dir();
  // A missing data directory aborts the whole report, even though the checks above already ran.
  if (!data) return fail(std::move(data.error()));
  report.authHandoff = auth_handoff_status(*data, kDefaultProfileName);
  report.actionPolicy = action_policy_status_from_env();
  report.confirmationPolicy = confirmation_policy_status_from_env();
  report.domainPolicy = domain_policy_status_from_env();
  report.statePolicy = state_policy_status_from_env();

  // The clean-up's own listing gives the live sessions: one scan of the folder, not two.
  auto cleaned = cleanup_stale_sessions(now_ms());
  // A failed clean-up also aborts the report.
  if (!cleaned) return fail(std::move(cleaned.error()));
  report.liveSessions = std::move(cleaned->liveSessions);

  // Profile, launcher, startup policy, handoff, policy and session rows are reported but never
  // change this flag.
  report.ok = report.firefoxPath && report.nativeHost.ok && report.nativeManifest.ok &&
              report.nativeRegistry.ok && report.extensionSource.ok && report.extensionBuild.ok;
  return report;
}

Result<DoctorReport> collect_doctor_report() {
  // The report is built for the running executable's own path.
  return collect_doctor_report(platform::current_exe_path());
}

// Each row is "[ok] " or "[missing] " plus the label, then the path and message if present. For
// example, a launcher that was never started gives "[missing] Profile launcher Default: not
// launched yet".
std::string doctor_check_line(const DoctorCheck& check) {
  std::string line = std::string(check.ok ? "[ok] " : "[missing] ") + check.label;
  // path_text_as_is is used here, so the text form never fails on a non-UTF-8 path, unlike the
  // JSON form.
  if (check.path && check.message) return line + ": " + shown(*check.path) + " (" + *check.message + ")";
  if (check.path) return line + ": " + shown(*check.path);
  if (check.message) return line + ": " + *check.message;
  return line;
}

std::string doctor_report_text(const DoctorReport& report) {
  std::string text = std::string("vesk-browser install status: ") +
                     (report.ok ? "ok" : "needs attention");
  // The Firefox line comes first, then the ten checks in the same order as the JSON.
  text += "\n" + firefox_line(report);
  for (const DoctorCheck* check :
       {&report.cliExecutable, &report.cliOnPath, &report.nativeHost, &report.nativeManifest,
        &report.nativeRegistry, &report.extensionSource, &report.extensionBuild,
        &report.defaultProfile, &report.defaultProfileLauncher, &report.firefoxStartupPolicy}) {
    text += "\n" + doctor_check_line(*check);
  }
  text += "\n" + auth_handoff_text(report.authHandoff);
  text += "\nAction policy: " + report.actionPolicy.message;
  text += "\nConfirmation policy: " + report.confirmationPolicy.message;
  text += "\nDomain policy: " + report.domainPolicy.message;
  text += "\nState policy: " + report.statePolicy.message;
  // A count line, then one indented line per live session with its id, profile, extension version
  // and last heartbeat.
  text += "\n" + std::to_string(report.liveSessions.size()) + " live Firefox session(s)";
  for (const SessionInfo& s : report.liveSessions) {
    text += "\n  - " + s.sessionId + " profile=" + s.profileId + " extension=" +
            s.extensionVersion + " heartbeat=" + std::to_string(s.lastHeartbeatAt);
  }
  return text;
}

Result<std::string> doctor_report_json(const DoctorReport& report) {
  nlohmann::ordered_json value;
  value["ok"] = report.ok;
  // firefoxPath and firefoxInstallKind are always present, holding null when unknown, unlike check
  // records, which omit absent keys.
  value["firefoxPath"] = nullptr;
  if (report.firefoxPath) {
    auto path = json_path_text(*report.firefoxPath);
    if (!path) return fail(std::move(path.error()));
    value["firefoxPath"] = std::move(*path);
  }
  value["firefoxInstallKind"] = nullptr;
  if (report.firefoxInstallKind) {
    value["firefoxInstallKind"] = firefox_install_kind_word(*report.firefoxInstallKind);
  }
  const std::pair<const char*, const DoctorCheck*> checks[] = {
      {"cliExecutable", &report.cliExecutable},
      {"cliOnPath", &report.cliOnPath},
      {"nativeHost", &report.nativeHost},
      {"nativeManifest", &report.nativeManifest},
      {"nativeRegistry", &report.nativeRegistry},
      {"extensionSource", &report.extensionSource},
      {"extensionBuild", &report.extensionBuild},
      {"defaultProfile", &report.defaultProfile},
      {"defaultProfileLauncher", &report.defaultProfileLauncher},
      {"firefoxStartupPolicy", &report.firefoxStartupPolicy},
  };
  // The first check whose path is not valid UTF-8 stops the JSON output with that error.
  for (const auto& [key, check] : checks) {
    auto record = check_record(*check);
    if (!record) return fail(std::move(record.error()));
    value[key] = std::move(*record);
  }
  auto handoff = auth_handoff_record(report.authHandoff);
  if (!handoff) return fail(std::move(handoff.error()));
  value["authHandoff"] = std::move(*handoff);
  value["actionPolicy"] = action_policy_status_to_record(report.actionPolicy);
  value["confirmationPolicy"] = confirmation_policy_status_to_record(report.confirmationPolicy);
  value["domainPolicy"] = domain_policy_status_to_record(report.domainPolicy);
  value["statePolicy"] = serialize_state_policy_status(report.statePolicy);
  nlohmann::ordered_json sessions = nlohmann::ordered_json::array();
  for (const SessionInfo& s : report.liveSessions) sessions.push_back(session_info_ordered(s));
  value["liveSessions"] = std::move(sessions);
  // All sections are assembled before the single pretty dump, so a failure above leaves no partial
  // output.
  return json::dump_pretty(value);
}

}  // namespace vesk

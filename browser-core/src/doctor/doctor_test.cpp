/*
 * Tests for the installation doctor. A fixture moves the home, registry, PATH and extension folder
 * into a temporary sandbox, and install() lays out a complete installation that single cases then
 * damage before a report is collected. A table of cases checks each registration and extension
 * row, and the overall verdict, against whole expected DoctorCheck values. Other tests cover the
 * rows that never change the verdict, a read-only policy key, Snap detection, pruning of stale
 * sessions and a missing data directory. The last two tests check the text and JSON forms of a
 * report built by hand.
 */
#include "doctor/doctor.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "launcher_record/launcher_record.h"
#include "platform/native_install.h"
#include "platform/native_path_syntax.h"
#include "platform/platform.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "registry/registry_value.h"
#include "session/session_info.h"
#include "setup/setup.h"
#include "startup_prefs/startup_prefs.h"
#include "support/child_program.h"
#include "support/registry_sandbox.h"
#include "support/temp_home.h"

namespace vesk {
namespace {

namespace fs = std::filesystem;
using platform::RegistryRoot;

// The HKCU key whose default value names the native-messaging manifest. The nativeRegistry row
// reads this value, and the cases overwrite it to damage the row.
constexpr std::string_view kHostKey = R"(Software\Mozilla\NativeMessagingHosts\dev.vesk.browser_host)";
// install() points this entry's default value at a fake firefox.exe under the temp root, and the
// report then finds Firefox there; the Snap test repoints it the same way.
constexpr std::string_view kAppPaths = R"(Software\Microsoft\Windows\CurrentVersion\App Paths\firefox.exe)";

// A temporary home with a private registry, PATH and extension folder, and helpers that lay out
// a complete installation.
class Doctor : public testing::TempHome {
 protected:
  // PATH and the extension variable are saved before they are changed so TearDown can put them
  // back. PATH starts at a folder the tests never create, so the CLI is not found on PATH unless a
  // test sets PATH itself.
  void SetUp() override {
    TempHome::SetUp();
    // get_env_text gives an optional, so a variable that was unset is later restored as unset,
    // since set_env with nullopt removes it.
    for (const char* name : {"PATH", "VESK_BROWSER_EXTENSION_DIR"}) {
      saved_.emplace_back(name, platform::get_env_text(name));
    }
    // The sandbox is held in an optional so TearDown can end it explicitly, before the environment
    // and the home are restored.
    sandbox_.emplace(testing::RegistrySandbox::create().value());
    platform::set_env("PATH", text(root() / "empty-path-entry"));
    platform::set_env("VESK_BROWSER_EXTENSION_DIR", text(extension()));
  }
  // Teardown runs in the reverse order of SetUp: registry sandbox, then the environment, then the
  // home.
  void TearDown() override {
    sandbox_.reset();
    for (const auto& [name, value] : saved_) platform::set_env(name, value);
    TempHome::TearDown();
  }

  // Paths as UTF-8 text, the form used in the rows' messages, in environment values and in
  // registry strings.
  static std::string text(const fs::path& p) { return platform::path_to_utf8(p); }
  // Parent folders are created first. An ASSERT inside this void helper returns only from the
  // helper, so the calling test goes on after a failure.
  static void touch(const fs::path& file, std::string_view bytes = "x") {
    ASSERT_TRUE(platform::create_dirs(file.parent_path()));
    ASSERT_TRUE(platform::write_file(file, bytes));
  }
  // The program and the host sit together in bin, because the doctor looks for the host beside the
  // program's path. The program file itself is never created.
  fs::path exe() const { return root() / "bin" / platform::program_file_name("vesk-browser"); }
  fs::path host() const { return root() / "bin" / platform::program_file_name("vesk-browser-host"); }
  fs::path firefox() const { return root() / "Mozilla Firefox" / "firefox.exe"; }
  // The manifest lives under the data directory that TempHome provides. Setup writes it there, and
  // the registry value is expected to name it.
  fs::path manifest() const { return data() / "native-messaging" / "dev.vesk.browser_host.json"; }
  fs::path extension() const { return root() / "ext"; }
  fs::path dist() const { return extension() / "dist"; }
  static platform::RegistryKey key(std::string_view path) {
    return platform::create_registry_key(RegistryRoot::kCurrentUser, path).value();
  }

  // Firefox registered, the host beside the program, setup run, the extension built.
  void install() {
    // The host and Firefox exist before setup runs. A manifest naming a program that does not
    // exist counts as a mismatch.
    touch(host());
    touch(firefox());
    ASSERT_TRUE(key(kAppPaths).set_value("", reg_sz_value(text(firefox()))));
    // No Firefox override, and exe() as the running program. This writes the manifest and its
    // registry value, which the first test shows the doctor itself never does.
    ASSERT_TRUE(run_setup(std::nullopt, Result<fs::path>(exe())));
    touch(extension() / "manifest.json");
    // The three build files the extensionBuild row requires, in the order its message lists the
    // missing ones.
    for (const char* f : {"background.js", "content.js", "dialog-shim.js"}) touch(dist() / f);
  }

  // A failed collection fails the current test but still returns an empty report, so the caller's
  // remaining expectations run and report too.
  DoctorReport report() const {
    auto r = collect_doctor_report(Result<fs::path>(exe()));
    EXPECT_TRUE(r) << r.error().to_string();
    return r ? std::move(*r) : DoctorReport{};
  }

 private:
  std::optional<testing::RegistrySandbox> sandbox_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace

// Readable failure messages.
void PrintTo(const DoctorCheck& c, std::ostream* os) {
  *os << (c.ok ? "[ok] " : "[missing] ") << c.label << " path="
      << (c.path ? platform::path_to_utf8(*c.path) : "-") << " message=" << c.message.value_or("-");
}

namespace {

// Builds an expected row. The message defaults to absent, which is how ok rows without a note
// compare equal.
DoctorCheck row(bool ok, std::string label, std::optional<fs::path> path,
                std::optional<std::string> message = std::nullopt) {
  return {ok, std::move(label), std::move(path), std::move(message)};
}

// Only the running program's path is given. Every file-based row is missing, yet the report itself
// succeeds.
TEST_F(Doctor, NothingInstalledReportsEveryRowMissing) {
  const DoctorReport r = report();
  EXPECT_FALSE(r.ok);
  // Nothing of ours; a Firefox in the machine's install folders is found all the same.
  EXPECT_EQ(r.firefoxPath, testing::installed_firefox());
  // The install kind is present exactly when some Firefox was found.
  EXPECT_EQ(r.firefoxInstallKind.has_value(), testing::installed_firefox().has_value());
  // The row is ok because the path was supplied, even though exe() was never written to disk.
  EXPECT_EQ(r.cliExecutable, row(true, "CLI executable", exe()));
  EXPECT_EQ(r.cliOnPath, row(false, "CLI on PATH", std::nullopt,
                             "vesk-browser was not found on PATH; use the explicit binary path or "
                             "rerun the installer"));
  EXPECT_EQ(r.nativeHost, row(false, "Native host binary", host(),
                              "not found; build vesk-browser-host and keep it beside vesk-browser"));
  EXPECT_EQ(r.nativeManifest, row(false, "Native manifest", manifest(), "run setup"));
  // With the key missing, the row carries no path, only the key's full name.
  EXPECT_EQ(r.nativeRegistry, row(false, "Native registry", std::nullopt,
                                  "HKCU\\" + std::string(kHostKey) + " is missing"));
  EXPECT_EQ(r.extensionSource, row(false, "Extension source", extension() / "manifest.json",
                                   "manifest.json is missing"));
  EXPECT_EQ(r.extensionBuild,
            row(false, "Extension build", dist(),
                "missing background.js, content.js, dialog-shim.js; run npm --prefix extension "
                "run build"));
  // The default profile lives under the data directory. The login handoff status points at the
  // same folder.
  const fs::path profile = data() / "firefox-profiles" / "Default";
  EXPECT_EQ(r.defaultProfile, row(false, "Managed Firefox profile Default", profile,
                                  "not created yet; run vesk-browser launch"));
  EXPECT_EQ(r.defaultProfileLauncher,
            row(false, "Profile launcher Default", std::nullopt, "not launched yet"));
  EXPECT_EQ(r.firefoxStartupPolicy, row(false, "Firefox startup popup suppression", std::nullopt,
                                        "not set yet; run vesk-browser launch"));
  EXPECT_EQ(r.authHandoff.profilePath, profile);
  EXPECT_FALSE(r.authHandoff.profileExists);
  EXPECT_EQ(r.domainPolicy, domain_policy_status_from_env());
  EXPECT_TRUE(r.liveSessions.empty());
  // The manifest is still absent after the report, so collecting never runs setup.
  EXPECT_FALSE(platform::file_info(manifest())) << "the doctor writes nothing";
}

// The verdict counts only Firefox and five rows, so a missing PATH entry, profile and startup
// policy still leave it ok.
TEST_F(Doctor, ACompleteInstallIsOkWithoutPathProfileOrSession) {
  install();
  const DoctorReport r = report();
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.firefoxPath, firefox());
  EXPECT_EQ(r.firefoxInstallKind, FirefoxInstallKind::kStandard);
  EXPECT_EQ(r.nativeHost, row(true, "Native host binary", host()));
  EXPECT_EQ(r.nativeManifest, row(true, "Native manifest", manifest()));
  // An ok registry row shows the manifest path the registry value names.
  EXPECT_EQ(r.nativeRegistry, row(true, "Native registry", manifest()));
  EXPECT_EQ(r.extensionSource, row(true, "Extension source", extension() / "manifest.json"));
  EXPECT_EQ(r.extensionBuild, row(true, "Extension build", dist()));
  EXPECT_FALSE(r.cliOnPath.ok);
  EXPECT_FALSE(r.defaultProfile.ok);
  EXPECT_FALSE(r.firefoxStartupPolicy.ok);
}

TEST_F(Doctor, RegistrationAndExtensionRows) {
  // One message covers a wrong host name, a missing extension id, a missing program, and JSON that
  // is not an object.
  const std::string mismatch = "manifest exists but does not match expected host/id/path";
  const auto manifest_with = [&](const std::string& name, const std::string& ids,
                                 const fs::path& path) {
    // The manifest is written by hand. The path goes through nlohmann's dump so its backslashes
    // are escaped as JSON.
    touch(manifest(), R"({"name": ")" + name + R"(", "allowed_extensions": )" + ids +
                          R"(, "path": )" + nlohmann::json(text(path)).dump() + "}");
  };
  const std::string ours = R"(["browser-bridge@vesk.dev"])";
  const fs::path other_file = root() / "other.txt";
  touch(other_file);
  // field is a pointer to member choosing which row a case checks; verdict is the expected value
  // of r.ok.
  struct Case {
    std::string name;
    std::function<void()> damage;
    DoctorCheck DoctorReport::*field;
    DoctorCheck expected;
    bool verdict;
  };
  // Forward slashes, a doubled and a trailing separator: still the same path.
  std::string slashed = text(manifest());
  // These three steps turn, for example, C:\d\native-messaging\x.json into
  // C:/d/native-messaging//x.json/: forward slashes, a doubled separator before the last part, and
  // a trailing one.
  for (char& c : slashed) c = c == '\\' ? '/' : c;
  slashed.insert(slashed.rfind('/'), "/");
  slashed += "/";
  // Notable expectations: the manifest's path need only name an existing file, not the host. A
  // non-string entry in allowed_extensions is tolerated when ours is also listed. A manifest that
  // is not UTF-8 reads as "run setup", like a missing one. A DWORD default value counts as a
  // missing registry value.
  const Case cases[] = {
      {"manifest naming another existing file", [&] { manifest_with("dev.vesk.browser_host", ours, other_file); },
       &DoctorReport::nativeManifest, row(true, "Native manifest", manifest()), true},
      {"manifest allowing two extensions",
       [&] { manifest_with("dev.vesk.browser_host", R"([1, "a@b", "browser-bridge@vesk.dev"])", host()); },
       &DoctorReport::nativeManifest, row(true, "Native manifest", manifest()), true},
      {"manifest of another host", [&] { manifest_with("other.host", ours, host()); },
       &DoctorReport::nativeManifest, row(false, "Native manifest", manifest(), mismatch), false},
      {"manifest without our extension", [&] { manifest_with("dev.vesk.browser_host", R"(["a@b"])", host()); },
       &DoctorReport::nativeManifest, row(false, "Native manifest", manifest(), mismatch), false},
      {"manifest naming a missing program",
       [&] { manifest_with("dev.vesk.browser_host", ours, root() / "gone.exe"); },
       &DoctorReport::nativeManifest, row(false, "Native manifest", manifest(), mismatch), false},
      {"manifest that is an array", [&] { touch(manifest(), "[]"); },
       &DoctorReport::nativeManifest, row(false, "Native manifest", manifest(), mismatch), false},
      {"manifest that is not JSON", [&] { touch(manifest(), "{\"name\":"); },
       &DoctorReport::nativeManifest,
       row(false, "Native manifest", manifest(), "manifest is not valid JSON"), false},
      {"manifest that is not UTF-8", [&] { touch(manifest(), "{\"name\": \"\xFF\"}"); },
       &DoctorReport::nativeManifest, row(false, "Native manifest", manifest(), "run setup"), false},
      {"manifest missing", [&] { ASSERT_TRUE(platform::remove_file(manifest())); },
       &DoctorReport::nativeManifest, row(false, "Native manifest", manifest(), "run setup"), false},
      {"registry value in another separator style",
       [&] { ASSERT_TRUE(key(kHostKey).set_value("", reg_sz_value(slashed))); },
       &DoctorReport::nativeRegistry, row(true, "Native registry", manifest()), true},
      {"registry value naming another file",
       [&] { ASSERT_TRUE(key(kHostKey).set_value("", reg_sz_value(text(other_file)))); },
       &DoctorReport::nativeRegistry,
       row(false, "Native registry", other_file, "expected " + text(manifest())), false},
      {"registry value that is no text",
       [&] { ASSERT_TRUE(key(kHostKey).set_value("", reg_dword_value(1))); },
       &DoctorReport::nativeRegistry,
       row(false, "Native registry", std::nullopt, "default registry value is missing"), false},
      {"host missing", [&] { ASSERT_TRUE(platform::remove_file(host())); },
       &DoctorReport::nativeHost,
       row(false, "Native host binary", host(),
           "not found; build vesk-browser-host and keep it beside vesk-browser"),
       false},
      {"one build file missing", [&] { ASSERT_TRUE(platform::remove_file(dist() / "dialog-shim.js")); },
       &DoctorReport::extensionBuild,
       row(false, "Extension build", dist(),
           "missing dialog-shim.js; run npm --prefix extension run build"),
       false},
      {"extension manifest missing",
       [&] { ASSERT_TRUE(platform::remove_file(extension() / "manifest.json")); },
       &DoctorReport::extensionSource,
       row(false, "Extension source", extension() / "manifest.json", "manifest.json is missing"),
       false},
  };
  // install() runs again before each case so that, as the expectations assume, only that case's
  // damage is present when the report is taken.
  for (const Case& c : cases) {
    install();
    c.damage();
    const DoctorReport r = report();
    EXPECT_EQ(r.*c.field, c.expected) << c.name;
    EXPECT_EQ(r.ok, c.verdict) << c.name;
  }
}

// Each change here touches rows outside the verdict. The verdict is checked only after the corrupt
// launcher record.
TEST_F(Doctor, RowsThatNeverChangeTheVerdict) {
  install();
  // PATH: a folder named like the program does not count; a later entry's file does.
  const fs::path decoy = root() / "decoy";
  const fs::path real = root() / "real";
  // The decoy is a folder named like the program, so it does not count. The real file has no
  // extension, and since both names in kCliNamesOnPath are tried, it matches on any platform.
  ASSERT_TRUE(platform::create_dirs(decoy / "vesk-browser.exe"));
  touch(real / "vesk-browser");
  // The PATH list separator follows the platform's path syntax.
  const char* separator = platform::native_path_syntax() == platform::PathSyntax::kWindows ? ";" : ":";
  platform::set_env("PATH", text(decoy) + separator + text(real));
  EXPECT_EQ(report().cliOnPath,
            row(true, "CLI on PATH", real / "vesk-browser", "found by PATH lookup"));
  // An unset PATH gives its own message rather than the not-found one.
  platform::set_env("PATH", std::nullopt);
  EXPECT_EQ(report().cliOnPath, row(false, "CLI on PATH", std::nullopt,
                                    "PATH is not set; explicit executable paths still work"));

  // The default profile, its launcher record and the startup prompts.
  const fs::path profile = data() / "firefox-profiles" / "Default";
  ASSERT_TRUE(platform::create_dirs(profile));
  EXPECT_EQ(report().defaultProfile, row(true, "Managed Firefox profile Default", profile));
  // A sleeper of zero length exits at once. After waiting for it, its pid names a process that is
  // no longer running.
  platform::Process ended = testing::start_sleeper(0);
  const uint32_t dead = ended.pid();
  ASSERT_TRUE(ended.wait(30'000).value().has_value());
  // A launcher record for Default whose launcherPid is the ended process.
  LauncherMetadata record{"Default", text(profile), text(firefox()), "e", dead, 1, {}, {}, {}, {}, {}};
  const fs::path record_path = data() / "profiles" / "Default" / "launcher.json";
  ASSERT_TRUE(write_launcher_metadata(record_path, record));
  EXPECT_EQ(report().defaultProfileLauncher,
            row(false, "Profile launcher Default", std::nullopt,
                "last pid " + std::to_string(dead) + " is not running"));
  // A live sleeper's pid turns the launcher row ok with a "running pid" note; it is terminated
  // afterwards.
  platform::Process running = testing::start_sleeper(30'000);
  record.launcherPid = running.pid();
  ASSERT_TRUE(write_launcher_metadata(record_path, record));
  EXPECT_EQ(report().defaultProfileLauncher,
            row(true, "Profile launcher Default", std::nullopt,
                "running pid " + std::to_string(running.pid())));
  (void)running.terminate();
  // A corrupt launcher record fails both profile rows with the parse error and no path, even
  // though the profile folder exists. The verdict stays ok.
  touch(record_path, "{");
  const DoctorReport broken = report();
  const std::string parse_error = "failed to parse " + text(record_path);
  EXPECT_EQ(broken.defaultProfile,
            row(false, "Managed Firefox profile Default", std::nullopt, parse_error));
  EXPECT_EQ(broken.defaultProfileLauncher,
            row(false, "Profile launcher Default", std::nullopt, parse_error));
  EXPECT_TRUE(broken.ok);

  // These two values under the policy key are enough to turn the startup-policy row ok.
  ASSERT_TRUE(key(R"(Software\Policies\Mozilla\Firefox)").set_value("SkipTermsOfUse", reg_dword_value(1)));
  ASSERT_TRUE(key(R"(Software\Policies\Mozilla\Firefox)").set_value("OverrideFirstRunPage", reg_sz_value("")));
  EXPECT_EQ(report().firefoxStartupPolicy,
            row(true, "Firefox startup popup suppression", std::nullopt,
                "Terms/Privacy and first-run prompts disabled"));

  // The program's own path unknown.
  auto r = collect_doctor_report(Result<fs::path>(std::unexpected(Error("no such process"))));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->cliExecutable, row(false, "CLI executable", std::nullopt, "no such process"));
  EXPECT_EQ(r->nativeHost, row(false, "Native host binary", std::nullopt,
                               "failed to locate current executable"));
  EXPECT_FALSE(r->ok);
}

// The policy key is made read-only, so the launch's policy write is refused.
TEST_F(Doctor, PoliciesThatTheUserMayNotWriteAreExplainedInTheirRow) {
  // HKCU\Software\Policies, which a standard user may only read.
  ASSERT_TRUE(platform::create_registry_key(RegistryRoot::kCurrentUser, "Software\\Policies"));
  ASSERT_TRUE(testing::make_registry_key_read_only(RegistryRoot::kCurrentUser, "Software\\Policies"));
  // The refusal's reason shows up afterwards in the doctor's row, appended after "; " to either of
  // its messages.
  set_firefox_policies();  // as the launch does: it goes on without them
  const std::string why =
      "; Firefox policies not set: HKCU\\Software\\Policies\\Mozilla\\Firefox cannot be written: "
      "Access is denied. (os error 5)";
  const std::string label = "Firefox startup popup suppression";
  EXPECT_EQ(report().firefoxStartupPolicy,
            row(false, label, std::nullopt, "not set yet; run vesk-browser launch" + why));
  // The profile's user.js keeps the prompts away all the same.
  touch(data() / "firefox-profiles" / "Default" / "user.js",
        "termsofuse.acceptedVersion termsofuse.bypassNotification "
        "dataSubmissionPolicyBypassNotification");
  EXPECT_EQ(report().firefoxStartupPolicy,
            row(true, label, std::nullopt, "Terms/Privacy and first-run prompts disabled" + why));
}

// A Firefox under a snap/bin folder is classed as Snap. Its text line carries a warning, but the
// verdict stays ok.
TEST_F(Doctor, SnapFirefoxWarnsWithoutFailingTheVerdict) {
  install();
  const std::string snap = text(root()) + "/snap/bin/firefox";
  touch(platform::path_from_utf8(snap));
  ASSERT_TRUE(key(kAppPaths).set_value("", reg_sz_value(snap)));
  const DoctorReport r = report();
  EXPECT_EQ(r.firefoxInstallKind, FirefoxInstallKind::kSnap);
  EXPECT_TRUE(r.ok);
  const std::string text_form = doctor_report_text(r);
  EXPECT_NE(text_form.find("\n[ok] Firefox: " + snap + " (Snap Firefox detected; manifest "
                           "registration may succeed, but sandbox confinement"),
            std::string::npos)
      << text_form;
}

// s1's heartbeat is now, so it is live. s2's heartbeat is 1 ms after the epoch, so it is stale:
// its file is deleted and it is not listed.
TEST_F(Doctor, LiveSessionsAndTheDataDirectory) {
  SessionInfo s;
  s.sessionId = "s1";
  s.profileId = "p1";
  s.extensionVersion = "1.2.3";
  // Both timestamps are set to the same current wall-clock time.
  s.lastHeartbeatAt = s.lastFocusedAt = platform::wall_clock_ms();
  touch(data() / "sessions" / "s1.json", write_session_info_pretty(s).value());
  SessionInfo stale = s;
  stale.sessionId = "s2";
  stale.lastHeartbeatAt = 1;
  touch(data() / "sessions" / "s2.json", write_session_info_pretty(stale).value());
  const DoctorReport r = report();
  ASSERT_EQ(r.liveSessions.size(), 1u);
  EXPECT_EQ(r.liveSessions[0], s);
  EXPECT_FALSE(platform::file_info(data() / "sessions" / "s2.json")) << "stale files are pruned";
  EXPECT_TRUE(doctor_report_text(r).ends_with(
      "\n1 live Firefox session(s)\n  - s1 profile=p1 extension=1.2.3 heartbeat=" +
      std::to_string(s.lastHeartbeatAt)));

  // With LOCALAPPDATA unset, the data directory cannot be resolved. As the header says, that error
  // fails the whole report rather than a single row.
  platform::set_env("LOCALAPPDATA", std::nullopt);
  auto failed = collect_doctor_report(Result<fs::path>(exe()));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().to_string(), "LOCALAPPDATA is not set; Windows local app data is required");
}

// A report built by hand, so every line and key can be compared whole.
DoctorReport sample_report() {
  // Firefox is absent and the verdict is false. The rows cover every line shape: path only,
  // message only, path with message, and neither.
  DoctorReport r;
  r.ok = false;
  const auto p = [](const char* t) { return platform::path_from_utf8(t); };
  r.cliExecutable = row(true, "CLI executable", p("C:/bin/vesk-browser.exe"));
  r.cliOnPath = row(true, "CLI on PATH", p("C:/bin/vesk-browser.exe"), "found by PATH lookup");
  r.nativeHost = row(false, "Native host binary", std::nullopt, "failed to locate current executable");
  r.nativeManifest = row(false, "Native manifest", p("m.json"), "run setup");
  r.nativeRegistry = row(false, "Native registry", p("x/y.json"), "expected m.json");
  r.extensionSource = row(true, "Extension source", p("ext/manifest.json"));
  r.extensionBuild = row(true, "Extension build", p("ext/dist"));
  r.defaultProfile = row(false, "Managed Firefox profile Default", std::nullopt, "oops");
  r.defaultProfileLauncher = row(false, "Profile launcher Default", std::nullopt, "oops");
  r.firefoxStartupPolicy = row(true, "Firefox startup popup suppression", std::nullopt,
                               "Terms/Privacy and first-run prompts disabled");
  // The real handoff status for a relative data folder whose profile does not exist.
  r.authHandoff = auth_handoff_status(p("data"), "Default");
  r.actionPolicy.message = "disabled";
  r.confirmationPolicy.message = "off";
  r.domainPolicy.message = "any";
  r.statePolicy.message = "optional";
  return r;
}

TEST(DoctorForms, TextLines) {
  DoctorReport r = sample_report();
  // Built through the platform so its separators match the text the handoff line contains.
  const std::string profile = platform::path_to_utf8(platform::path_from_utf8("data") / "firefox-profiles" / "Default");
  // A missing Firefox prints a bare "[missing] Firefox". Each row then follows doctor_check_line:
  // ": path", ": message" or ": path (message)".
  EXPECT_EQ(doctor_report_text(r),
            "vesk-browser install status: needs attention\n"
            "[missing] Firefox\n"
            "[ok] CLI executable: C:/bin/vesk-browser.exe\n"
            "[ok] CLI on PATH: C:/bin/vesk-browser.exe (found by PATH lookup)\n"
            "[missing] Native host binary: failed to locate current executable\n"
            "[missing] Native manifest: m.json (run setup)\n"
            "[missing] Native registry: x/y.json (expected m.json)\n"
            "[ok] Extension source: ext/manifest.json\n"
            "[ok] Extension build: ext/dist\n"
            "[missing] Managed Firefox profile Default: oops\n"
            "[missing] Profile launcher Default: oops\n"
            "[ok] Firefox startup popup suppression: Terms/Privacy and first-run prompts disabled\n"
            "Auth handoff: profile Default is not created yet; Firefox can reuse login state from " +
                profile +
                ". Login state is not inspected, and cookies/passwords/tokens are not read by "
                "vesk-browser.\n"
                "Action policy: disabled\n"
                "Confirmation policy: off\n"
                "Domain policy: any\n"
                "State policy: optional\n"
                "0 live Firefox session(s)");
  // Setting the verdict and Firefox changes the first two lines. A standard install is shown as
  // "(install kind: standard)".
  r.ok = true;
  r.firefoxPath = platform::path_from_utf8("C:/ff/firefox.exe");
  r.firefoxInstallKind = FirefoxInstallKind::kStandard;
  EXPECT_TRUE(doctor_report_text(r).starts_with(
      "vesk-browser install status: ok\n[ok] Firefox: C:/ff/firefox.exe (install kind: standard)\n"));
  // A Flatpak install replaces the kind note with the sandbox warning.
  r.firefoxInstallKind = FirefoxInstallKind::kFlatpak;
  EXPECT_NE(doctor_report_text(r).find(
                "[ok] Firefox: C:/ff/firefox.exe (Flatpak Firefox detected; manifest registration "
                "may succeed, but sandbox confinement can still block native host execution. Use "
                "an unrestricted Firefox build, such as Mozilla's official package/tarball or a "
                "distro package that is not Snap/Flatpak, then rerun `vesk-browser setup "
                "--firefox-path <path>`.)\n"),
            std::string::npos);
}

TEST(DoctorForms, JsonInFieldOrder) {
  DoctorReport r = sample_report();
  auto text = doctor_report_json(r);
  ASSERT_TRUE(text) << text.error().to_string();
  // ordered_json keeps the keys in the order they appear in the text, so field order can be
  // checked.
  auto value = nlohmann::ordered_json::parse(*text);
  std::vector<std::string> keys;
  for (const auto& [k, v] : value.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "ok", "firefoxPath", "firefoxInstallKind", "cliExecutable", "cliOnPath",
                      "nativeHost", "nativeManifest", "nativeRegistry", "extensionSource",
                      "extensionBuild", "defaultProfile", "defaultProfileLauncher",
                      "firefoxStartupPolicy", "authHandoff", "actionPolicy", "confirmationPolicy",
                      "domainPolicy", "statePolicy", "liveSessions"}));
  // Absent optionals at the top level are written as null. Inside a row, an absent path or message
  // is left out altogether, as the next checks show.
  EXPECT_EQ(value["firefoxPath"], nullptr);
  EXPECT_EQ(value["firefoxInstallKind"], nullptr);
  EXPECT_EQ(value["nativeRegistry"].dump(),
            R"({"ok":false,"label":"Native registry","path":"x/y.json","message":"expected m.json"})");
  EXPECT_EQ(value["nativeHost"].dump(),
            R"({"ok":false,"label":"Native host binary","message":"failed to locate current executable"})");
  EXPECT_EQ(value["extensionBuild"].dump(), R"({"ok":true,"label":"Extension build","path":"ext/dist"})");
  EXPECT_EQ(value["authHandoff"]["guidance"],
            "Run `vesk-browser launch --url <login-url>`, sign in manually in Firefox, then reuse "
            "the Default profile. vesk-browser does not inspect cookies, saved passwords, or "
            "token values.");
  // The raw text is two-space indented, one key per line.
  EXPECT_TRUE(text->starts_with("{\n  \"ok\": false,\n  \"firefoxPath\": null,"));

  // A path that is not Unicode cannot be written as JSON.
  fs::path bad;
  // A path that is not Unicode on each platform: a lone surrogate where paths hold wide
  // characters, a stray 0xFF byte where they hold bytes.
  if constexpr (std::is_same_v<fs::path::value_type, wchar_t>) {
    bad = fs::path(std::wstring(1, wchar_t(0xD800)));
  } else {
    bad = fs::path(std::string("\xFF"));
  }
  // One bad path in a single row makes the whole JSON fail with the UTF-8 error.
  r.nativeManifest.path = bad;
  EXPECT_EQ(doctor_report_json(r).error().to_string(), "path contains invalid UTF-8 characters");
}

}  // namespace
}  // namespace vesk

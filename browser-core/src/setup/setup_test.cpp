#include "setup/setup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "platform/native_install.h"
#include "platform/platform.h"
#include "platform/registry.h"
#include "registry/registry_value.h"
#include "setup/native_registration.h"
#include "support/temp_home.h"

namespace vesk {
namespace {

namespace fs = std::filesystem;
using platform::RegistryRoot;

// A temporary home with a private registry, a program folder holding the host, and a Firefox.
class Setup : public testing::TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    // The sandbox is created after the home exists and is reset before the home is torn down, in
    // reverse order.
    sandbox_.emplace(platform::RegistrySandbox::create().value());
    touch(host());
    touch(firefox());
  }
  void TearDown() override {
    sandbox_.reset();
    TempHome::TearDown();
  }

  static void touch(const fs::path& file) {
    ASSERT_TRUE(platform::create_dirs(file.parent_path()));
    ASSERT_TRUE(platform::write_file(file, "x"));
  }
  fs::path exe() const { return root() / "bin" / platform::program_file_name("vesk-browser"); }
  fs::path host() const { return root() / "bin" / platform::program_file_name("vesk-browser-host"); }
  fs::path firefox() const { return root() / "Mozilla Firefox" / "firefox.exe"; }
  fs::path manifest() const { return data() / "native-messaging" / "dev.vesk.browser_host.json"; }
  static std::string text(const fs::path& p) { return platform::path_to_utf8(p); }

  Result<SetupOutcome> setup(std::optional<std::string> firefox_path) const {
    // Passing exe() makes the host lookup use the fixture's bin folder rather than the test
    // binary's folder.
    return run_setup(firefox_path, Result<fs::path>(exe()));
  }
  // Returns nullopt both when the key is missing and when it has no default value.
  static std::optional<platform::RegistryValue> registered() {
    auto key = platform::open_registry_key(RegistryRoot::kCurrentUser,
                                           R"(Software\Mozilla\NativeMessagingHosts\dev.vesk.browser_host)");
    if (!key) return std::nullopt;
    auto value = key->get_value("");
    return value ? std::optional(*value) : std::nullopt;
  }

 private:
  std::optional<platform::RegistrySandbox> sandbox_;
};

// Only backslashes are doubled; the expected manifest relies on the host path containing no other
// character that JSON escapes.
std::string json_escaped(const std::string& s) {
  std::string out;
  for (char c : s) out += c == '\\' ? std::string("\\\\") : std::string(1, c);
  return out;
}

TEST_F(Setup, WritesTheManifestAndItsRegistryKeyAndRunsAgain) {
  const std::string expected_manifest =
      "{\n"
      "  \"allowed_extensions\": [\n"
      "    \"browser-bridge@vesk.dev\"\n"
      "  ],\n"
      "  \"description\": \"Native host for vesk-browser Firefox automation\",\n"
      "  \"name\": \"dev.vesk.browser_host\",\n"
      "  \"path\": \"" + json_escaped(text(host())) + "\",\n"
      "  \"type\": \"stdio\"\n"
      "}";
  // The second run must succeed too and leave exactly the same files and value as the first.
  for (int run = 0; run < 2; ++run) {
    auto outcome = setup(text(firefox()));
    ASSERT_TRUE(outcome) << outcome.error().to_string();
    EXPECT_EQ(outcome->firefoxPath, firefox());
    EXPECT_EQ(outcome->hostPath, host());
    EXPECT_EQ(outcome->manifestPath, manifest());
    EXPECT_EQ(setup_outcome_text(*outcome),
              "vesk-browser setup complete\nFirefox: " + text(firefox()) + "\nNative host: " +
                  text(host()) + "\nManifest: " + text(manifest()));
    EXPECT_EQ(platform::read_file(manifest()).value(), expected_manifest);
    EXPECT_EQ(registered(), reg_sz_value(text(manifest())));
    EXPECT_TRUE(platform::file_info(data() / "sessions"));
    // Where Firefox reads a user's manifests from a folder, the copy there is the same.
    if (auto copy = platform::native_manifest_copy_path("dev.vesk.browser_host")) {
      // The copy lives under the temporary home, so it is removed along with the home.
      EXPECT_EQ(*copy, home() / ".mozilla" / "native-messaging-hosts" / "dev.vesk.browser_host.json");
      EXPECT_EQ(platform::read_file(*copy).value(), expected_manifest);
    }
  }
}

TEST_F(Setup, AnExplicitPathThatIsNoFirefoxGivesWayToTheRegisteredOne) {
  const fs::path other = root() / "renamed" / "browser.exe";
  touch(other);
  // Registers the fixture's Firefox where discovery looks for an installed one, giving it a
  // fallback when the explicit path is rejected.
  ASSERT_TRUE(platform::create_registry_key(RegistryRoot::kCurrentUser,
                                            R"(Software\Microsoft\Windows\CurrentVersion\App Paths\firefox.exe)")
                  ->set_value("", reg_sz_value(text(firefox()))));
  auto outcome = setup(text(other));
  ASSERT_TRUE(outcome) << outcome.error().to_string();
  EXPECT_EQ(outcome->firefoxPath, firefox());
}

TEST_F(Setup, FailuresLeaveNoRegistration) {
  struct Case {
    std::string name;
    std::function<void()> arrange;
    std::optional<std::string> firefox;
    Result<fs::path> exe;
    std::string error;  // "{host}" stands for the host's path
  };
  const std::string host_missing =
      "native host not found at {host}; build vesk-browser-host and keep it beside vesk-browser, "
      "then run setup again";
  // The arrangements pile up from case to case, but each later case fails at an earlier step: a
  // failed executable path fails before the host file is checked, and the missing data directory
  // fails before either, so the removed host never changes their errors.
  const Case cases[] = {
      {"no Firefox", [] {}, std::nullopt, exe(),
       "could not discover Firefox; pass --firefox-path <path>"},
      {"no host", [&] { ASSERT_TRUE(platform::remove_file(host())); }, text(firefox()), exe(),
       host_missing},
      {"no executable path", [] {}, text(firefox()), std::unexpected(Error("gone")),
       "failed to locate current executable: gone"},
      {"no data directory", [] { platform::set_env("LOCALAPPDATA", std::nullopt); },
       text(firefox()), exe(), "LOCALAPPDATA is not set; Windows local app data is required"},
  };
  for (const Case& c : cases) {
    // A Firefox in the machine's install folders is found without a path.
    if (!c.firefox && testing::installed_firefox()) continue;
    c.arrange();
    auto outcome = run_setup(c.firefox, c.exe);
    ASSERT_FALSE(outcome) << c.name;
    std::string expected = c.error;
    // 6 is the length of "{host}".
    if (auto at = expected.find("{host}"); at != std::string::npos) expected.replace(at, 6, text(host()));
    EXPECT_EQ(outcome.error().to_string(), expected) << c.name;
    // Besides the error, each case must leave neither the manifest file nor the registry value
    // behind.
    EXPECT_FALSE(platform::file_info(manifest())) << c.name;
    EXPECT_EQ(registered(), std::nullopt) << c.name;
  }
}

TEST_F(Setup, TheRegistrationStatusReadsWhatSetupWrote) {
  // With the key missing, no value was read, so this fact carries no path.
  const RegistrationFact no_key{
      false, std::nullopt,
      R"(HKCU\Software\Mozilla\NativeMessagingHosts\dev.vesk.browser_host is missing)"};
  const NativeRegistrationStatus before = native_registration_status(exe());
  EXPECT_EQ(before.host, (RegistrationFact{true, host(), std::nullopt}));
  // Before setup the manifest cannot be read, yet its expected path is still reported.
  EXPECT_EQ(before.manifest, (RegistrationFact{false, manifest(), "run setup"}));
  EXPECT_EQ(before.registry, no_key);

  // Only the outermost message: the system's error stays out of the row.
  const NativeRegistrationStatus lost = native_registration_status(std::unexpected(Error("gone")));
  EXPECT_EQ(lost.host,
            (RegistrationFact{false, std::nullopt, "failed to locate current executable"}));

  ASSERT_TRUE(setup(text(firefox())));
  const NativeRegistrationStatus after = native_registration_status(exe());
  // Setup never touches the host, so its fact is the same before and after.
  EXPECT_EQ(after.host, before.host);
  EXPECT_EQ(after.manifest, (RegistrationFact{true, manifest(), std::nullopt}));
  EXPECT_EQ(after.registry, (RegistrationFact{true, manifest(), std::nullopt}));
}

}  // namespace
}  // namespace vesk

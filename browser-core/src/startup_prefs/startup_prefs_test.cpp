/*
 * Tests the user.js merge rules through a table of cases, the exact block lines for each flag
 * combination, the file round trip in a temporary home, and the registry rules for the Firefox
 * policies. The registry tests run with a RegistrySandbox held for each test's lifetime.
 */
#include "startup_prefs/startup_prefs.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/platform.h"
#include "platform/registry.h"
#include "registry/registry_value.h"
#include "support/registry_sandbox.h"
#include "support/temp_home.h"

namespace vesk {
namespace {

namespace fs = std::filesystem;
using platform::RegistryValue;

// kBlock ends with "\n" like a real block; kOld has no trailing newline, so each case chooses what
// follows its END marker.
const std::string kBlock = std::string(kStartupPrefsBegin) + "\nnew\n" + std::string(kStartupPrefsEnd) + "\n";
const std::string kOld = std::string(kStartupPrefsBegin) + "\nold\n" + std::string(kStartupPrefsEnd);

TEST(ComposeUserJs, Compositions) {
  struct Case {
    std::string name;
    std::string old_bytes;
    std::string expected;
  };
  // "only the first block" shows that only the first BEGIN and END pair is replaced and the second
  // old block is kept after the new one. "not UTF-8 without a block" gives its lengths explicitly
  // because the bytes contain a NUL; the trailing " \n" is trimmed, leaving 4 bytes.
  const Case cases[] = {
      {"no file", "", kBlock},
      {"only blank lines", "\n \r\n\t\n", kBlock},
      {"a line without newline", "user_pref(\"a\", 1);", "user_pref(\"a\", 1);\n" + kBlock},
      {"trailing blanks trimmed", "  mine;\n\n  \n", "  mine;\n" + kBlock},
      {"block replaced in place", "mine;\n" + kOld + "\n\r\n\nafter;\n", "mine;\n" + kBlock + "after;\n"},
      {"block at the end", kOld + "\n", kBlock},
      {"our block replaced", kBlock, kBlock},
      {"only the first block", kOld + "\n" + kOld + "\n", kBlock + kOld + "\n"},
      {"END before BEGIN", std::string(kStartupPrefsEnd) + "\nx\n" + std::string(kStartupPrefsBegin) + "\n",
       std::string(kStartupPrefsEnd) + "\nx\n" + std::string(kStartupPrefsBegin) + "\n" + kBlock},
      {"BEGIN without END", std::string(kStartupPrefsBegin) + "\nx",
       std::string(kStartupPrefsBegin) + "\nx\n" + kBlock},
      {"not UTF-8 around a block", "caf\xE9;\xFF\n" + kOld + "\xFE\xFD\n", "caf\xE9;\xFF\n" + kBlock + "\xFE\xFD\n"},
      {"not UTF-8 without a block", std::string("\xFF\xFE\x00x \n", 6),
       std::string("\xFF\xFE\x00x", 4) + "\n" + kBlock},
  };
  // The case name is printed when a comparison fails.
  for (const Case& c : cases) EXPECT_EQ(compose_user_js(c.old_bytes, kBlock), c.expected) << c.name;
}

TEST(StartupPrefsBlock, LinesForEachMode) {
  // Backslashes and quotes together exercise both escapes: in the expected line below, each
  // backslash is doubled and each quote gets one backslash.
  const fs::path downloads = platform::path_from_utf8(R"(C:\Users\a "b"\downloads)");
  const std::string common =
      "// BEGIN vesk-browser startup prefs\n"
      "user_pref(\"termsofuse.acceptedVersion\", 999);\n"
      "user_pref(\"termsofuse.acceptedDate\", \"1700000000123\");\n"
      "user_pref(\"termsofuse.firstAcceptedDate\", \"1700000000123\");\n"
      "user_pref(\"termsofuse.bypassNotification\", true);\n"
      "user_pref(\"datareporting.policy.dataSubmissionPolicyBypassNotification\", true);\n"
      "user_pref(\"startup.homepage_welcome_url\", \"\");\n"
      "user_pref(\"startup.homepage_welcome_url.additional\", \"\");\n"
      "user_pref(\"browser.aboutwelcome.enabled\", false);\n"
      "user_pref(\"browser.shell.checkDefaultBrowser\", false);\n";
  const std::string download_lines =
      "user_pref(\"browser.download.folderList\", 2);\n"
      "user_pref(\"browser.download.dir\", \"C:\\\\Users\\\\a \\\"b\\\"\\\\downloads\");\n"
      "user_pref(\"browser.download.useDownloadDir\", true);\n"
      "user_pref(\"browser.download.always_ask_before_handling_new_types\", false);\n"
      "user_pref(\"browser.download.alwaysOpenPanel\", false);\n"
      "user_pref(\"browser.helperApps.neverAsk.saveToDisk\", "
      "\"application/octet-stream,text/plain,application/json,text/csv,application/zip,application/pdf\");";
  // Starts with the blank line that separates the download lines from the lines above.
  const std::string downloads_lines =
      "\n" + download_lines + "\n// END vesk-browser startup prefs\n";
  const std::string xpi =
      "user_pref(\"extensions.autoDisableScopes\", 0);\n"
      "user_pref(\"toolkit.startup.max_resumed_crashes\", -1);\n";
  const std::string unsigned_line = "user_pref(\"xpinstall.signatures.required\", false);\n";
  const uint64_t now = 1700000000123;
  EXPECT_EQ(startup_prefs_block(now, downloads, false, false), common + downloads_lines);
  // With xpi_mode off, allow_unsigned adds nothing.
  EXPECT_EQ(startup_prefs_block(now, downloads, false, true), common + downloads_lines);
  EXPECT_EQ(startup_prefs_block(now, downloads, true, false), common + xpi + downloads_lines);
  EXPECT_EQ(startup_prefs_block(now, downloads, true, true),
            common + xpi + unsigned_line + downloads_lines);
  EXPECT_EQ(download_prefs_block(downloads), download_lines);
}

// Profile paths under the temporary home's data folder; user.js is the file the functions under
// test read and write.
class StartupPrefsFiles : public testing::TempHome {
 protected:
  fs::path profile() const { return data() / "firefox-profiles" / "Default"; }
  fs::path user_js() const { return profile() / "user.js"; }
};

TEST_F(StartupPrefsFiles, WriteStartupPrefs) {
  ASSERT_TRUE(platform::create_dirs(profile()));
  // The first write has no user.js to read, so the file holds exactly the block.
  ASSERT_TRUE(write_startup_prefs(profile(), data() / "downloads" / "Default", false, false));
  const std::string first = platform::read_file(user_js()).value();
  EXPECT_TRUE(first.starts_with(std::string(kStartupPrefsBegin) + "\n"));
  EXPECT_TRUE(first.ends_with(std::string(kStartupPrefsEnd) + "\n"));

  // The user's own lines, one of them starting with a byte that is not UTF-8, are put around the
  // first block before rewriting in xpi mode.
  ASSERT_TRUE(platform::write_file(user_js(), "\xFF mine;\n" + first + "theirs;\n"));
  ASSERT_TRUE(write_startup_prefs(profile(), data() / "downloads" / "Default", true, false));
  const std::string second = platform::read_file(user_js()).value();
  EXPECT_TRUE(second.starts_with("\xFF mine;\n// BEGIN")) << second;
  EXPECT_TRUE(second.ends_with(std::string(kStartupPrefsEnd) + "\ntheirs;\n")) << second;
  EXPECT_NE(second.find("autoDisableScopes"), std::string::npos);
  // When the first and last BEGIN are found at the same offset, there is exactly one block, so the
  // rewrite replaced the block instead of appending a second one.
  EXPECT_EQ(second.find(kStartupPrefsBegin), second.rfind(kStartupPrefsBegin));

  const fs::path missing = data() / "no such profile";
  // The missing folder reads as "not found" and so as empty text; the failure comes from the
  // write, and its outermost context is first in the chain.
  EXPECT_EQ(write_startup_prefs(missing, data(), false, false).error().chain().front(),
            "failed to write " + platform::path_to_utf8(missing / "user.js"));
}

TEST_F(StartupPrefsFiles, AUserJsThatCannotBeReadIsLeftAlone) {
  // A folder at user.js's path makes the read fail with an error other than "not found", so no
  // write is attempted.
  ASSERT_TRUE(platform::create_dirs(user_js()));  // a folder in the file's place
  auto written = write_startup_prefs(profile(), data(), false, false);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().chain().front(), "failed to read " + platform::path_to_utf8(user_js()));
}

TEST_F(StartupPrefsFiles, EnsureProfileDownloadsDir) {
  auto dir = ensure_profile_downloads_dir(data(), "Work");
  ASSERT_TRUE(dir) << dir.error().to_string();
  EXPECT_EQ(*dir, data() / "downloads" / "Work");
  EXPECT_TRUE(fs::is_directory(*dir));
  EXPECT_TRUE(ensure_profile_downloads_dir(data(), "Work"));  // again: fine

  ASSERT_TRUE(platform::write_file(data() / "downloads" / "file", "x"));
  EXPECT_EQ(ensure_profile_downloads_dir(data(), "file").error().chain().front(),
            "failed to create " + platform::path_to_utf8(data() / "downloads" / "file"));
  // The profile name check rejects "NUL" before anything is created.
  EXPECT_TRUE(ensure_profile_downloads_dir(data(), "NUL").error().to_string().starts_with(
      "invalid_args: profile name `NUL`"));
}

class StartupPolicies : public StartupPrefsFiles {
 protected:
  static platform::RegistryKey policies() {
    return platform::create_registry_key(platform::RegistryRoot::kCurrentUser,
                                         R"(Software\Policies\Mozilla\Firefox)")
        .value();
  }

 private:
  // .value() throws if the sandbox cannot be created, so no test body runs without it.
  testing::RegistrySandbox sandbox_ = testing::RegistrySandbox::create().value();
};

TEST_F(StartupPolicies, SetPoliciesSuppressesThePrompts) {
  // With no policies and no user.js in the Default profile, the answer is false and not an error.
  EXPECT_EQ(startup_popup_suppressed().value(), false);
  set_firefox_policies();
  const platform::RegistryKey key = policies();
  EXPECT_EQ(key.get_value("SkipTermsOfUse").value(), reg_dword_value(1));
  // An empty REG_SZ is stored as two zero bytes.
  EXPECT_EQ(key.get_value("OverrideFirstRunPage").value(), (RegistryValue{platform::kRegSz, std::string(2, '\0')}));
  EXPECT_EQ(key.get_value("DontCheckDefaultBrowser").value(), reg_dword_value(1));
  EXPECT_EQ(startup_popup_suppressed().value(), true);

  // The registry alone settles it, so the data directory is not needed.
  auto saved = platform::get_env_text("LOCALAPPDATA");
  // With LOCALAPPDATA unset, the data directory cannot be found, so the result can come only from
  // the registry.
  platform::set_env("LOCALAPPDATA", std::nullopt);
  EXPECT_EQ(startup_popup_suppressed().value(), true);
  ASSERT_TRUE(key.set_value("SkipTermsOfUse", reg_dword_value(2)));
  // With SkipTermsOfUse at 2 the registry no longer settles the answer, so the data directory is
  // needed and its error is returned.
  EXPECT_EQ(startup_popup_suppressed().error().to_string(),
            "LOCALAPPDATA is not set; Windows local app data is required");
  platform::set_env("LOCALAPPDATA", saved);
}

TEST_F(StartupPolicies, RegistryTypeRules) {
  struct Case {
    RegistryValue skip;
    RegistryValue first_run;
    bool suppressed;
  };
  const RegistryValue empty_sz{platform::kRegSz, std::string(2, '\0')};
  // The first four rows count as set and the rest do not. Among them, the same four bytes count
  // under the big-endian DWORD type only in one order, a QWORD or a 3-byte DWORD does not count,
  // and for OverrideFirstRunPage empty REG_EXPAND_SZ and zero-filled REG_MULTI_SZ count while
  // REG_BINARY and odd-length REG_SZ do not.
  const Case cases[] = {
      {reg_dword_value(1), empty_sz, true},
      {{platform::kRegDwordBigEndian, std::string("\0\0\0\x01", 4)}, empty_sz, true},
      {reg_dword_value(1), {platform::kRegExpandSz, ""}, true},
      {reg_dword_value(1), {platform::kRegMultiSz, std::string(6, '\0')}, true},
      {reg_dword_value(2), empty_sz, false},
      {{platform::kRegDwordBigEndian, std::string("\x01\0\0\0", 4)}, empty_sz, false},
      {{platform::kRegQword, std::string("\x01\0\0\0\0\0\0\0", 8)}, empty_sz, false},
      {{platform::kRegDword, std::string("\x01\0\0", 3)}, empty_sz, false},
      {{platform::kRegSz, std::string("1\0\0\0", 4)}, empty_sz, false},
      {reg_dword_value(1), reg_sz_value("about:blank"), false},
      {reg_dword_value(1), {platform::kRegBinary, ""}, false},
      {reg_dword_value(1), {platform::kRegSz, std::string(3, '\0')}, false},  // odd length
  };
  const platform::RegistryKey key = policies();
  for (size_t i = 0; i < std::size(cases); ++i) {
    ASSERT_TRUE(key.set_value("SkipTermsOfUse", cases[i].skip));
    ASSERT_TRUE(key.set_value("OverrideFirstRunPage", cases[i].first_run));
    // The row index is printed when a row fails.
    EXPECT_EQ(startup_popup_suppressed().value(), cases[i].suppressed) << i;
  }
}

TEST_F(StartupPolicies, TheDefaultProfilesUserJsCountsWithoutPolicies) {
  // SkipTermsOfUse at 2 keeps the registry from settling the answer, so only user.js decides.
  ASSERT_TRUE(policies().set_value("SkipTermsOfUse", reg_dword_value(2)));
  ASSERT_TRUE(platform::create_dirs(profile()));
  ASSERT_TRUE(platform::write_file(
      user_js(), "\xFF termsofuse.acceptedVersion termsofuse.bypassNotification\n"));
  // Two of the three names are not enough.
  EXPECT_EQ(startup_popup_suppressed().value(), false);
  ASSERT_TRUE(write_startup_prefs(profile(), data(), false, false));
  // The written block supplies all three names, and the leading non-UTF-8 byte does not stop the
  // byte search.
  EXPECT_EQ(startup_popup_suppressed().value(), true);
}

}  // namespace
}  // namespace vesk

/*
 * Tests Firefox discovery against a private registry sandbox, a cleared PATH and a working
 * directory moved into the temporary LOCALAPPDATA. Executables are written as small files whose
 * existence is all the name test checks. The ordering test makes one executable per candidate
 * source, then removes the one found each time to show the next source in turn. The remaining
 * tests cover: explicit paths that fall through, registry values that are skipped, PATH entries,
 * accepted names, and install kinds from path text.
 */
#include "firefox_discovery/firefox_discovery.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "path_syntax/path_syntax.h"
#include "platform/native_install.h"
#include "platform/platform.h"
#include "platform/registry.h"
#include "registry/registry_value.h"
#include "support/temp_home.h"

namespace vesk {
namespace {

namespace fs = std::filesystem;
using platform::RegistryRoot;

// A private registry, LOCALAPPDATA and PATH; the working directory is the temporary folder.
class Discovery : public testing::TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    // PATH is saved and cleared so the host's own PATH cannot supply a Firefox before a test sets
    // its own.
    saved_path_ = platform::get_env_text("PATH");
    platform::set_env("PATH", std::nullopt);
    saved_cwd_ = fs::current_path();
    // Relative candidates, such as a bare name from an empty PATH entry, then resolve inside the
    // temporary folder.
    fs::current_path(local_app_data());
  }
  void TearDown() override {
    // Restored in the reverse order of SetUp, before the base fixture removes the temporary home.
    fs::current_path(saved_cwd_);
    platform::set_env("PATH", saved_path_);
    TempHome::TearDown();
  }

  // Makes `<root>\<dir>\<name>` and returns its path.
  fs::path exe(const std::string& dir, const std::string& name = "firefox.exe") {
    fs::create_directories(local_app_data() / dir);
    const fs::path path = local_app_data() / dir / name;
    // The content does not matter; discovery only checks that the path exists.
    EXPECT_TRUE(platform::write_file(path, "MZ"));
    return path;
  }
  static void set(RegistryRoot where, std::string_view key, std::string_view name,
                  const platform::RegistryValue& value) {
    // The key is created if missing, so a test can write values without making parent keys first.
    ASSERT_TRUE(platform::create_registry_key(where, key)->set_value(name, value));
  }
  static void set_text(RegistryRoot where, std::string_view key, std::string_view name,
                       const fs::path& path) {
    set(where, key, name, reg_sz_value(platform::path_to_utf8(path)));
  }
  static std::string path_list(const std::vector<std::string>& entries) {
    // The same separator that split_path_list expects for the native syntax.
    const char separator = native_path_syntax() == PathSyntax::kWindows ? ';' : ':';
    std::string out;
    // Joins the entries with the separator between them, e.g. {"a", "b"} becomes "a;b" on Windows.
    for (size_t i = 0; i < entries.size(); ++i) out += (i ? std::string(1, separator) : "") + entries[i];
    return out;
  }

 private:
  // Created with the fixture and held for each test's whole life, so all the tests' registry
  // writes stay private to it.
  platform::RegistrySandbox sandbox_ = platform::RegistrySandbox::create().value();
  std::optional<std::string> saved_path_;
  fs::path saved_cwd_;
};

// These spell out the same keys as the firefox:: constants, so a change there breaks this test.
constexpr char kAppPaths[] = R"(Software\Microsoft\Windows\CurrentVersion\App Paths\firefox.exe)";
constexpr char kMozilla[] = R"(Software\Mozilla\Mozilla Firefox)";
constexpr char kMozillaWow[] = R"(Software\WOW6432Node\Mozilla\Mozilla Firefox)";

TEST_F(Discovery, CandidatesInTheirOrder) {
  // Made before every other candidate but still found first, since the explicit path outranks all
  // sources.
  const fs::path explicit_path = exe("explicit");
  std::vector<fs::path> order;
  order.push_back(exe("app-user"));
  set_text(RegistryRoot::kCurrentUser, kAppPaths, "", order.back());
  order.push_back(exe("app-machine"));
  set_text(RegistryRoot::kLocalMachine, kAppPaths, "", order.back());
  int n = 0;
  for (RegistryRoot where : {RegistryRoot::kCurrentUser, RegistryRoot::kLocalMachine}) {
    for (std::string base : {kMozilla, kMozillaWow}) {
      // n++ yields the old value, so the first key gets version "128.0.0" and folder "mozilla-1",
      // the next "128.0.1" and "mozilla-2". The order is current user native, current user
      // WOW6432Node, machine native, machine WOW6432Node.
      const std::string version = "128.0." + std::to_string(n++);
      set(where, base, "CurrentVersion", reg_sz_value(version));
      order.push_back(exe("mozilla-" + std::to_string(n)));
      set_text(where, base + "\\" + version + "\\Main", "PathToExe", order.back());
    }
  }
  // Each of the platform's names through the whole PATH before the next name (the POSIX
  // stand-in's firefox, then firefox-esr).
  for (const std::string& name : platform::firefox_names_on_path()) {
    // Each name goes into path-1 and then path-2, matching the name-outer, entry-inner search.
    for (const char* dir : {"path-1", "path-2"}) order.push_back(exe(dir, name));
  }
  // The first entry names a folder that does not exist; it must be passed over.
  platform::set_env("PATH", path_list({platform::path_to_utf8(local_app_data() / "nothing"),
                                       platform::path_to_utf8(local_app_data() / "path-1"),
                                       platform::path_to_utf8(local_app_data() / "path-2")}));
  // The install place a test can make: Windows' under LOCALAPPDATA.
  for (const fs::path& place : platform::firefox_install_paths()) {
    // Only the install place under LOCALAPPDATA can be created by a test, so other places add
    // nothing to the expected order.
    if (place == local_app_data() / "Mozilla Firefox" / "firefox.exe") {
      order.push_back(exe("Mozilla Firefox"));
    }
  }

  EXPECT_EQ(discover_firefox(explicit_path), explicit_path);
  for (const fs::path& expected : order) {
    // Removing each found executable makes the next call return the following candidate, which
    // checks the whole order one step at a time.
    EXPECT_EQ(discover_firefox(std::nullopt), expected);
    fs::remove(expected);
  }
  // With every test candidate gone, discovery returns what testing::installed_firefox() gives.
  EXPECT_EQ(discover_firefox(std::nullopt), testing::installed_firefox());
  // The explicit path still wins after all the other candidates are gone.
  EXPECT_EQ(discover_firefox(explicit_path), explicit_path);
}

TEST_F(Discovery, RejectedExplicitPathsFallThroughSilently) {
  const fs::path registered = exe("registered");
  set_text(RegistryRoot::kCurrentUser, kAppPaths, "", registered);
  // A wrong file name and a missing file both fall through silently to the registered candidate.
  EXPECT_EQ(discover_firefox(exe("other", "ff.exe")), registered);
  EXPECT_EQ(discover_firefox(local_app_data() / "missing" / "firefox.exe"), registered);
  const fs::path relative("firefox.exe");
  exe(".");  // firefox.exe in the working directory
  // A relative path is accepted and returned unchanged, because the file exists relative to the
  // working directory.
  EXPECT_EQ(discover_firefox(relative), relative);
}

// Skipped in turn are a quoted path (the quotes become part of the name), a DWORD value and an
// unexpanded "%LOCALAPPDATA%" path. Also skipped are a version naming a key that does not exist
// and a DWORD version. Only the last key, a multi-string value holding the path, is found.
TEST_F(Discovery, RegistryValuesThatAreNotUsablePathsAreSkipped) {
  set(RegistryRoot::kCurrentUser, kAppPaths, "",
      reg_sz_value("\"" + platform::path_to_utf8(exe("quoted")) + "\""));
  set(RegistryRoot::kLocalMachine, kAppPaths, "", reg_dword_value(1));
  set(RegistryRoot::kCurrentUser, kMozilla, "CurrentVersion", reg_sz_value("1"));
  set(RegistryRoot::kCurrentUser, std::string(kMozilla) + "\\1\\Main", "PathToExe",
      {platform::kRegExpandSz, reg_sz_value("%LOCALAPPDATA%\\x\\firefox.exe").bytes});
  set(RegistryRoot::kCurrentUser, kMozillaWow, "CurrentVersion", reg_sz_value("..\\..\\x"));
  set(RegistryRoot::kLocalMachine, kMozilla, "CurrentVersion", reg_dword_value(1));
  const fs::path wow = exe("wow");
  set(RegistryRoot::kLocalMachine, kMozillaWow, "CurrentVersion", reg_sz_value("2"));
  set(RegistryRoot::kLocalMachine, std::string(kMozillaWow) + "\\2\\Main", "PathToExe",
      {platform::kRegMultiSz, reg_sz_value(platform::path_to_utf8(wow)).bytes + std::string(2, '\0')});
  EXPECT_EQ(discover_firefox(std::nullopt), wow);
}

TEST_F(Discovery, PathEntries) {
  const std::string name = platform::firefox_names_on_path().front();
  exe(".", name);
  platform::set_env("PATH", path_list({platform::path_to_utf8(local_app_data() / "none"), ""}));
  // An empty entry yields the bare name, found in the working directory and returned without a
  // folder.
  EXPECT_EQ(discover_firefox(std::nullopt), fs::path(name));  // the empty entry
  fs::remove(local_app_data() / name);

  // A folder with the executable's name passes too, since existence is the only check.
  fs::create_directories(local_app_data() / "as dir" / name);  // any kind of entry passes
  platform::set_env("PATH", platform::path_to_utf8(local_app_data() / "as dir"));
  EXPECT_EQ(discover_firefox(std::nullopt), local_app_data() / "as dir" / name);
  if (native_path_syntax() == PathSyntax::kWindows) {
    // On Windows a quoted PATH entry is unquoted, so the same folder is found.
    platform::set_env("PATH", "\"" + platform::path_to_utf8(local_app_data() / "as dir") + "\"");
    EXPECT_EQ(discover_firefox(std::nullopt), local_app_data() / "as dir" / name);
  }
}

TEST_F(Discovery, ExecutableNames) {
  struct Case {
    std::string name;
    bool accepted;
  };
  // Case is ignored only for "firefox.exe"; the other names must match exactly, and a trailing
  // extension is rejected.
  const Case cases[] = {
      {"firefox.exe", true},  {"FireFox.EXE", true},   {"firefox", true},
      {"firefox-esr", true},  {"org.mozilla.firefox", true}, {"Firefox", false},
      {"ff.exe", false},      {"firefox.exe.lnk", false},    {"FIREFOX-ESR", false},
  };
  for (const Case& c : cases) {
    const fs::path path = exe("names-" + c.name, c.name);
    EXPECT_EQ(is_firefox_executable(path), c.accepted) << c.name;
  }
  EXPECT_FALSE(is_firefox_executable(local_app_data() / "nowhere" / "firefox.exe"));
  // The file name here is "..", so the path is rejected even though the folder it leads to exists.
  EXPECT_FALSE(is_firefox_executable(local_app_data() / "names-firefox.exe" / ".."));
  EXPECT_FALSE(is_firefox_executable(fs::path()));
}

TEST(FirefoxInstallKind, FromThePathText) {
  struct Case {
    std::string path;
    FirefoxInstallKind kind;
  };
  // "/usr/snap/x" is snap because "/snap/" may appear anywhere in the text; "C:\snap\..." is
  // standard because only forward slashes match.
  const Case cases[] = {
      {R"(C:\Program Files\Mozilla Firefox\firefox.exe)", FirefoxInstallKind::kStandard},
      {"/snap/bin/firefox", FirefoxInstallKind::kSnap},
      {"/usr/snap/x", FirefoxInstallKind::kSnap},
      {R"(C:\snap\bin\firefox.exe)", FirefoxInstallKind::kStandard},
      {"/var/lib/flatpak/exports/bin/org.mozilla.firefox", FirefoxInstallKind::kFlatpak},
      {R"(C:\org.mozilla.firefox)", FirefoxInstallKind::kFlatpak},
      {"/usr/bin/firefox-esr", FirefoxInstallKind::kStandard},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(firefox_install_kind(platform::path_from_utf8(c.path)), c.kind) << c.path;
  }
  EXPECT_EQ(firefox_install_kind_word(FirefoxInstallKind::kStandard), "standard");
  EXPECT_EQ(firefox_install_kind_word(FirefoxInstallKind::kSnap), "snap");
  EXPECT_EQ(firefox_install_kind_word(FirefoxInstallKind::kFlatpak), "flatpak");
}

}  // namespace
}  // namespace vesk

// The launch's pure parts: settings read from the environment, the command lines of each mode,
// where npx is looked for and how it runs, and the texts.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "launch/start_command.h"
#include "launch/launch_settings.h"
#include "platform/native_path_syntax.h"
#include "platform/native_install.h"
#include "platform/platform.h"
#include "support/temp_home.h"

namespace vesk {
namespace {

namespace fs = std::filesystem;
using Words = std::vector<std::string>;

// Trimming covers Unicode white space (ideographic space, no-break space) as well as ASCII. The
// match is case-sensitive, so "XPI" is refused.
TEST(LaunchSettings, ExtensionMode) {
  const struct {
    std::optional<std::string_view> value;
    std::optional<ExtensionMode> mode;
  } cases[] = {
      {std::nullopt, ExtensionMode::kWebExt}, {"", ExtensionMode::kWebExt},
      {" \t\u3000", ExtensionMode::kWebExt},   {"web-ext", ExtensionMode::kWebExt},
      {"  xpi \n", ExtensionMode::kXpi},       {"\u00a0xpi", ExtensionMode::kXpi},
      {"XPI", std::nullopt},                   {"webext", std::nullopt},
  };
  for (const auto& c : cases) {
    auto mode = parse_extension_mode(c.value);
    // Only success against failure is compared for every case. The mode itself is compared only
    // where one is expected.
    ASSERT_EQ(mode.has_value(), c.mode.has_value()) << c.value.value_or("<unset>");
    if (c.mode) {
      EXPECT_EQ(*mode, *c.mode);
    }
  }
  // The error quotes the trimmed value, so " XPI " reports XPI without its blanks.
  EXPECT_EQ(parse_extension_mode(" XPI ").error().to_string(),
            "invalid VESK_BROWSER_EXTENSION_MODE=XPI; expected `web-ext` or `xpi`");
}

TEST(LaunchSettings, UnsignedXpiAndTimeOut) {
  // Letter case is ignored for every accepted word.
  for (const char* on : {"1", "on", "yes", "true", "TRUE", "Yes", "oN"}) {
    EXPECT_TRUE(parse_allow_unsigned_xpi(on)) << on;
  }
  // A leading blank, "0", "y" and the empty string all read as off, as unset does.
  for (const std::optional<std::string_view> off :
       {std::optional<std::string_view>(), std::optional<std::string_view>(" 1"),
        std::optional<std::string_view>("0"), std::optional<std::string_view>("y"),
        std::optional<std::string_view>("")}) {
    EXPECT_FALSE(parse_allow_unsigned_xpi(off)) << off.value_or("<unset>");
  }

  // The largest u64 is accepted as it is, and one more falls back. A bare "+" or "-" and a leading
  // blank also fall back.
  const struct {
    std::optional<std::string_view> value;
    uint64_t xpi, web_ext;
  } timeouts[] = {
      {std::nullopt, 60000, 180000},
      {"+5000", 5000, 5000},
      {"5000", 5000, 5000},
      {" 5000", 60000, 180000},
      {"5s", 60000, 180000},
      {"0", 60000, 180000},
      {"+", 60000, 180000},
      {"-", 60000, 180000},
      {"", 60000, 180000},
      {"18446744073709551615", 18446744073709551615ull, 18446744073709551615ull},
      {"18446744073709551616", 60000, 180000},
  };
  // Each value is checked in both modes, because the fallback differs by mode.
  for (const auto& t : timeouts) {
    EXPECT_EQ(parse_launch_timeout_ms(t.value, true), t.xpi) << t.value.value_or("<unset>");
    EXPECT_EQ(parse_launch_timeout_ms(t.value, false), t.web_ext) << t.value.value_or("<unset>");
  }
}

TEST(LaunchSettings, ExitStatusTexts) {
  // No "code:" that the redactor would take for a secret's key.
  EXPECT_EQ(exit_status_text(0), "exit code 0");
  EXPECT_EQ(exit_status_text(1), "exit code 1");
  EXPECT_EQ(exit_status_text(2147483647u), "exit code 2147483647");
  // Up to 2147483647 the status reads in decimal; from 0x80000000 it reads in lowercase
  // hexadecimal.
  EXPECT_EQ(exit_status_text(0x80000000u), "exit code 0x80000000");
  EXPECT_EQ(exit_status_text(0xC0000005u), "exit code 0xc0000005");
  EXPECT_EQ(exit_status_text(0xFFFFFFFFu), "exit code 0xffffffff");
}

TEST(LaunchSettings, CommandLinesOfBothModes) {
  const fs::path npx = platform::path_from_utf8("/opt/node/npx");
  const fs::path ext = platform::path_from_utf8("/src/extension");
  const fs::path firefox = platform::path_from_utf8("/usr/bin/firefox");
  const fs::path profile = platform::path_from_utf8("/data/firefox-profiles/Default");
  const Words web_ext = {"--yes", "web-ext", "run", "--source-dir", platform::path_to_utf8(ext),
                         "--firefox", platform::path_to_utf8(firefox), "--firefox-profile",
                         platform::path_to_utf8(profile), "--profile-create-if-missing",
                         "--keep-profile-changes", "--no-input"};
  // web-ext runs in the extension folder's parent, and the URL, when given, goes after --no-input.
  EXPECT_EQ(web_ext_launch_command(npx, ext, firefox, profile, std::nullopt),
            (StartCommand{npx, web_ext, ext.parent_path()}));
  Words with_url = web_ext;
  with_url.insert(with_url.end(), {"--start-url", "https://a.test/?x=1&y=2"});
  EXPECT_EQ(web_ext_launch_command(npx, ext, firefox, profile, "https://a.test/?x=1&y=2").args,
            with_url);
  // An extension folder without a parent runs in ".".
  EXPECT_EQ(web_ext_launch_command(npx, "extension", firefox, profile, std::nullopt).cwd,
            fs::path("."));

  // Windows' firefox.exe exits at once, its browser left running, unless told to wait for it.
  Words xpi = {"-profile", platform::path_to_utf8(profile), "-no-remote", "-new-instance"};
  // On Windows the wait flag comes before the URL, which is always the last word.
  if (platform::native_path_syntax() == platform::PathSyntax::kWindows) {
    xpi.push_back("-wait-for-browser");
  }
  EXPECT_EQ(xpi_launch_command(firefox, profile, std::nullopt),
            (StartCommand{firefox, xpi, std::nullopt}));
  xpi.push_back("about:blank");
  EXPECT_EQ(xpi_launch_command(firefox, profile, "about:blank").args, xpi);
}

// The tests rewrite PATH for the whole process, so TearDown puts back the value that SetUp saved;
// unset stays unset.
class NpxLookup : public testing::TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    auto path = platform::get_env("PATH");
    saved_path_ = path ? path->utf8 : std::nullopt;
  }
  void TearDown() override {
    platform::set_env("PATH", saved_path_);
    TempHome::TearDown();
  }
  static void touch(const fs::path& file) {
    fs::create_directories(file.parent_path());
    ASSERT_TRUE(platform::write_file(file, ""));
  }
  std::optional<std::string> saved_path_;
};

// Of the three PATH entries, the relative one and the one holding a folder named like npx are
// passed over, and only the absolute entry holding a file is found.
TEST_F(NpxLookup, OnlyAbsolutePathEntriesAndNodeBesideIt) {
  const std::string name = platform::native_script_name("npx.cmd");
  const fs::path planted = root() / "work" / "planted";
  const fs::path folder_named_npx = root() / "decoy";
  const fs::path real = root() / "nodejs";
  touch(planted / name);
  fs::create_directories(folder_named_npx / name);
  touch(real / name);
  const std::string sep = platform::native_path_syntax() == platform::PathSyntax::kWindows ? ";" : ":";
  platform::set_env("PATH", platform::path_to_utf8(fs::relative(planted, fs::current_path())) +
                                sep + platform::path_to_utf8(folder_named_npx) + sep +
                                platform::path_to_utf8(real));
  EXPECT_EQ(npx_command_path(), real / name);
  // With no PATH at all, the bare script name is returned for the system to resolve.
  platform::set_env("PATH", std::nullopt);
  EXPECT_EQ(npx_command_path(), fs::path(name));

  // npx runs as it is until node.exe and npx-cli.js lie beside it.
  const StartCommand plain{real / name, {"--yes", "web-ext"}, real};
  EXPECT_EQ(npx_invocation(plain), plain);
  touch(real / "node.exe");
  // node.exe alone changes nothing: npx-cli.js must lie in node_modules/npm/bin as well.
  EXPECT_EQ(npx_invocation(plain), plain);
  const fs::path cli = real / "node_modules" / "npm" / "bin" / "npx-cli.js";
  touch(cli);
  // Once both are there, node.exe runs the script with npx's arguments after it, in the same
  // working folder.
  EXPECT_EQ(npx_invocation(plain),
            (StartCommand{real / "node.exe", {platform::path_to_utf8(cli), "--yes", "web-ext"}, real}));
}

}  // namespace
}  // namespace vesk

// vesk-browser against a real Firefox: Debian's firefox-esr, headless, with the test extension in
// extension/ loaded by the web-ext tool that npx fetches, or packed and installed into the
// profile. In a temporary home, data directory and runtime directory: setup, the doctor, launch,
// browser commands, reuse and close in both modes, Firefox's own lock of its profile while it runs
// and after it has quit, a close followed at once by an open, and the auto-launch of "Default".

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "encoding/uuid.h"
#include "launcher_record/launcher_record.h"
#include "path_syntax/path_syntax.h"
#include "platform/native_path_syntax.h"
#include "platform/platform.h"
#include "platform/process.h"
#include "platform/profile_lock.h"
#include "platform/registry.h"
#include "registry/registry_value.h"
#include "session/constants.h"
#include "session/session_info.h"
#include "support/child_program.h"
#include "support/program_run.h"
#include "support/temp_home.h"

namespace vesk {
namespace {

namespace fs = std::filesystem;
using testing::Env;
using testing::Outcome;
using Words = std::vector<std::string>;

constexpr std::string_view kPageTitle = "Vesk Test Page";
// Generous: CI machines are small, and the first web-ext run downloads it.
constexpr uint64_t kLaunchWaitMs = 300'000;

std::string text(const fs::path& p) { return platform::path_to_utf8(p); }

// The first absolute PATH entry holding `name`.
std::optional<fs::path> on_path(std::string_view name) {
  auto list = platform::get_env_text("PATH");
  if (!list) return std::nullopt;
  for (const std::string& entry : split_path_list(*list, native_path_syntax())) {
    const fs::path candidate = platform::path_from_utf8(entry) / std::string(name);
    if (candidate.is_absolute() && platform::file_info(candidate)) return candidate;
  }
  return std::nullopt;
}

// A page server on 127.0.0.1 (Node's, as Node is here for web-ext anyway).
class PageServer {
 public:
  explicit PageServer(const fs::path& node) {
    platform::ProcessOptions o;
    o.program = node;
    o.args = {"-e",
              "const s = require('http').createServer((q, r) => {"
              "  r.setHeader('content-type', 'text/html; charset=utf-8');"
              "  r.end('<!doctype html><title>" + std::string(kPageTitle) + "</title><p>' + q.url);"
              "});"
              "s.listen(0, '127.0.0.1', () => console.log(s.address().port));"};
    o.std_in = platform::Stdio::null();
    o.std_out = platform::Stdio::pipe();
    o.std_err = platform::Stdio::null();
    auto started = platform::start_process(o);
    if (!started) {
      ADD_FAILURE() << "page server: " << started.error().to_string();
      return;
    }
    process_ = std::move(*started);
    const std::string line = testing::read_stdout_line(process_);
    port_ = line.substr(0, line.find('\n'));
    EXPECT_FALSE(port_.empty()) << "the page server printed no port";
  }
  ~PageServer() {
    (void)process_.terminate();
    (void)process_.wait(30000);
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + port_ + path; }

 private:
  platform::Process process_;
  std::string port_;
};

class RealFirefox : public testing::TempHome {
 protected:
  void SetUp() override {
    if (platform::native_path_syntax() == platform::PathSyntax::kWindows) {
      GTEST_SKIP() << "a real Firefox runs in the Linux build only (Debian's firefox-esr)";
    }
    // The user's npm cache, before the temporary home hides it: web-ext is fetched once.
    npm_cache_ = platform::get_env_text("npm_config_cache");
    if (!npm_cache_) {
      if (auto home = platform::get_env_text("HOME")) npm_cache_ = *home + "/.npm";
    }
    TempHome::SetUp();
    firefox_ = on_path("firefox-esr");
    node_ = on_path("node");
    npx_ = on_path("npx");
    ASSERT_TRUE(firefox_ && node_ && npx_)
        << "firefox-esr, node and npx must be installed (scripts/install-deps.sh installs them)";
    const std::string node_version = testing::run_program(*node_, {"--version"}, root(), {}).out;
    ASSERT_GE(std::atoi(node_version.c_str() + (node_version.starts_with('v') ? 1 : 0)), 20)
        << "the web-ext tool that npx fetches needs Node.js 20 or later; found " << node_version;
    fs::copy(VESK_TEST_EXTENSION_DIR, ext(), fs::copy_options::recursive);
    server_.emplace(*node_);
  }

  void TearDown() override {
    if (!IsSkipped()) {
      // A launch that a failed check left running: its launcher's process group holds Firefox,
      // its content processes and the host.
      for (const char* profile : {"Default", "Packed"}) {
        auto record = read_launcher_metadata(data() / "profiles" / profile / "launcher.json");
        if (!record || !*record || (*record)->launcherPid == 0) continue;
        const std::string group = std::to_string((*record)->launcherPid);
        (void)testing::run_program("/bin/sh", {"-c", "kill -s KILL -- -" + group + " 2>/dev/null; true"},
                                   root(), {});
      }
      server_.reset();
    }
    TempHome::TearDown();
  }

  fs::path ext() const { return root() / "ext"; }
  Env env(Env extra = {}) const {
    Env all = {
        {"VESK_BROWSER_REGISTRY_DIR", text(root() / "registry")},
        {"VESK_BROWSER_EXTENSION_DIR", text(ext())},
        {"VESK_BROWSER_EXTENSION_MODE", std::nullopt},
        {"VESK_BROWSER_ALLOW_UNSIGNED_XPI", std::nullopt},
        {"VESK_BROWSER_LAUNCH_TIMEOUT_MS", std::to_string(kLaunchWaitMs - 30'000)},
        {"MOZ_HEADLESS", "1"},
        {"npm_config_cache", npm_cache_},
        {"npm_config_update_notifier", "false"},
        {"npm_config_fund", "false"},
    };
    return testing::with_overrides(all, extra);
  }
  Outcome run(const Words& args, const Env& extra = {}) const {
    return run_cli(args, env(extra), std::nullopt, kLaunchWaitMs);
  }

  void setup_and_check(const std::optional<fs::path>& firefox_path) const {
    Words args = {"setup"};
    if (firefox_path) args.insert(args.end(), {"--firefox-path", text(*firefox_path)});
    Outcome done = run(args);
    ASSERT_EQ(done.code, 0u) << done.err;
    EXPECT_EQ(done.out, "vesk-browser setup complete\nFirefox: " + text(*firefox_) +
                            "\nNative host: " + text(testing::program("vesk-browser-host")) +
                            "\nManifest: " +
                            text(data() / "native-messaging" / "dev.vesk.browser_host.json") + "\n");
    // Where Firefox on Linux reads a user's native-messaging manifests.
    EXPECT_TRUE(fs::exists(home() / ".mozilla" / "native-messaging-hosts" /
                           "dev.vesk.browser_host.json"));
  }

  // The session id of a launch's outcome text, after checking its lines.
  std::string launched(const Outcome& outcome, const std::string& verb,
                       const std::string& profile) const {
    EXPECT_EQ(outcome.code, 0u) << outcome.err;
    std::smatch m;
    const std::regex form("vesk-browser " + verb + " Firefox profile " + profile +
                          "\nSession: ([0-9a-f-]{36})\nProfile path: .*\nLauncher PID: "
                          "[0-9]+\nLog: .*\n");
    EXPECT_TRUE(std::regex_match(outcome.out, m, form)) << outcome.out << outcome.err;
    return m.empty() ? "" : m[1].str();
  }

  // The launch adopts only a session whose host was started by its own Firefox: the launch id it
  // gave its launcher came through web-ext (or straight) to Firefox and on to the host.
  void expect_launch_id(const std::string& session) const {
    auto text = platform::read_file(data() / "sessions" / (session + ".json"));
    ASSERT_TRUE(text) << text.error().to_string();
    auto info = parse_session_info(*text);
    ASSERT_TRUE(info) << info.error().to_string();
    EXPECT_TRUE(info->launchId && is_uuid_text(*info->launchId)) << *text;
  }

  uint32_t launcher_pid(const std::string& profile) const {
    auto record = read_launcher_metadata(data() / "profiles" / profile / "launcher.json");
    return record && *record ? (*record)->launcherPid : 0;
  }

  // Kills the host of the profile's browser (the process that carries its launch id), as a crash
  // would, and returns once it is gone.
  void kill_host(const std::string& profile) const {
    auto record = read_launcher_metadata(data() / "profiles" / profile / "launcher.json");
    ASSERT_TRUE(record && *record && (*record)->launchId);
    const std::string marker = std::string(kLaunchIdVariable) + "=" + *(*record)->launchId;
    std::vector<uint32_t> hosts;
    for (const auto& entry : fs::directory_iterator("/proc")) {
      std::error_code ec;
      if (fs::read_symlink(entry.path() / "exe", ec).filename() != "vesk-browser-host") continue;
      auto variables = platform::read_file(entry.path() / "environ");
      if (!variables) continue;
      for (std::string_view rest = *variables; !rest.empty();) {
        const std::string_view variable = rest.substr(0, rest.find('\0'));
        if (variable == marker) {
          hosts.push_back(static_cast<uint32_t>(std::stoul(entry.path().filename().string())));
          break;
        }
        rest.remove_prefix(std::min(variable.size() + 1, rest.size()));
      }
    }
    ASSERT_EQ(hosts.size(), 1u) << "the hosts of " << profile << "'s browser";
    platform::terminate_process(hosts[0]);
    const uint64_t deadline = platform::monotonic_ms() + 30'000;
    while (platform::is_process_alive(hosts[0]) && platform::monotonic_ms() < deadline) {
      platform::sleep_ms(10);
    }
    ASSERT_FALSE(platform::is_process_alive(hosts[0]));
  }

  // Firefox's own lock of the profile's folder.
  platform::ProfileLock profile_lock(const std::string& profile) const {
    auto lock = platform::read_profile_lock(data() / "firefox-profiles" / profile);
    EXPECT_TRUE(lock) << lock.error().to_string();
    return lock.value_or(platform::ProfileLock{});
  }

  // Firefox holds its profile's lock while it runs, and the system names it as the holder.
  void expect_held_by_firefox(const std::string& profile) const {
    const platform::ProfileLock lock = profile_lock(profile);
    EXPECT_TRUE(lock.held) << profile;
    ASSERT_TRUE(lock.holder) << profile;
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/" + std::to_string(*lock.holder) + "/exe", ec);
    EXPECT_TRUE(exe.filename().string().starts_with("firefox")) << exe;
  }

  // Closes the profile's browser through its session, which returns once Firefox has let go of
  // the profile, and waits for its launcher to end.
  void close_and_wait(const Words& target, const std::string& profile) const {
    const uint32_t pid = launcher_pid(profile);
    Words args = target;
    args.push_back("close");
    Outcome closed = run(args);
    EXPECT_EQ(closed.code, 0u) << closed.err;
    EXPECT_FALSE(profile_lock(profile).held) << profile;
    const uint64_t deadline = platform::monotonic_ms() + 120'000;
    while (platform::is_process_alive(pid) && platform::monotonic_ms() < deadline) {
      platform::sleep_ms(200);
    }
    EXPECT_FALSE(platform::is_process_alive(pid)) << "the launcher of " << profile << " still runs";
  }

  std::optional<std::string> npm_cache_;
  std::optional<fs::path> firefox_, node_, npx_;
  std::optional<PageServer> server_;
};

TEST_F(RealFirefox, WebExtModeSetupDoctorLaunchCommandsReuseAndClose) {
  setup_and_check(firefox_);
  Outcome doctor = run({"doctor"});
  EXPECT_EQ(doctor.code, 0u) << doctor.err;
  for (const std::string row :
       {"[ok] Native host binary: ", "[ok] Native manifest: ", "[ok] Native registry: ",
        "[ok] Extension source: "}) {
    EXPECT_NE(doctor.out.find("\n" + row), std::string::npos) << row << "\n" << doctor.out;
  }

  const std::string session = launched(
      run({"launch", "--url", server_->url("/web-ext"), "--firefox-path", text(*firefox_)}),
      "launched", "Default");
  expect_launch_id(session);
  expect_held_by_firefox("Default");
  Outcome title = run({"get", "title"});
  EXPECT_EQ(title.out, std::string(kPageTitle) + "\n") << title.err;
  EXPECT_EQ(run({"get", "url"}).out, server_->url("/web-ext") + "\n");

  EXPECT_EQ(launched(run({"launch"}), "reused", "Default"), session);

  // The host dies and the extension reconnects through a new one a second later: a command sent
  // at once, to the default target or by name, reaches the same browser.
  const uint32_t launcher = launcher_pid("Default");
  for (const Words& target : {Words{}, Words{"--session-name", "Default"}}) {
    kill_host("Default");
    Words get_title = target;
    get_title.insert(get_title.end(), {"get", "title"});
    Outcome o = run(get_title);
    EXPECT_EQ(o.out, std::string(kPageTitle) + "\n") << o.err;
    EXPECT_EQ(launcher_pid("Default"), launcher);
    EXPECT_TRUE(platform::is_process_alive(launcher));
  }

  // A close followed at once by an open: the close returns once Firefox and web-ext have gone,
  // so the open starts a new browser.
  Outcome closed = run({"close"});
  EXPECT_EQ(closed.code, 0u) << closed.err;
  EXPECT_FALSE(platform::is_process_alive(launcher));
  EXPECT_FALSE(profile_lock("Default").held);
  Outcome reopened = run({"open", server_->url("/again")});
  EXPECT_EQ(reopened.code, 0u) << reopened.err;
  EXPECT_EQ(reopened.out, server_->url("/again") + "\n");
  EXPECT_NE(launcher_pid("Default"), launcher);
  close_and_wait({}, "Default");
}

TEST_F(RealFirefox, XpiModeWithThePackedExtension) {
  // Packed the way web-ext packs an extension for release.
  Outcome built = testing::run_program(
      *npx_, {"--yes", "web-ext", "build", "--source-dir", text(ext()), "--artifacts-dir",
              text(root() / "artifacts"), "--filename", "vesk-browser.xpi", "--overwrite-dest"},
      root(), env(), std::nullopt, kLaunchWaitMs);
  ASSERT_EQ(built.code, 0u) << built.out << built.err;
  fs::copy_file(root() / "artifacts" / "vesk-browser.xpi", ext() / "vesk-browser.xpi");

  const Env xpi = {{"VESK_BROWSER_EXTENSION_MODE", "xpi"}, {"VESK_BROWSER_ALLOW_UNSIGNED_XPI", "1"}};
  setup_and_check(firefox_);
  const std::string session =
      launched(run({"launch", "--profile", "Packed", "--url", server_->url("/xpi"),
                    "--firefox-path", text(*firefox_)},
                   xpi),
               "launched", "Packed");
  expect_launch_id(session);
  expect_held_by_firefox("Packed");
  EXPECT_TRUE(fs::exists(data() / "firefox-profiles" / "Packed" / "extensions" /
                         "browser-bridge@vesk.dev.xpi"));
  Outcome title = run({"--session-name", "Packed", "get", "title"}, xpi);
  EXPECT_EQ(title.out, std::string(kPageTitle) + "\n") << title.err;
  EXPECT_EQ(launched(run({"launch", "--profile", "Packed"}, xpi), "reused", "Packed"), session);
  close_and_wait({"--session-name", "Packed"}, "Packed");
}

TEST_F(RealFirefox, ABrowserCommandWithoutASessionLaunchesDefault) {
  // Debian's firefox-esr found on the search path, as the README promises: no --firefox-path,
  // no registration, no link named firefox.exe.
  const fs::path found = on_path("firefox").value_or(*firefox_);
  Outcome done = run({"setup"});
  ASSERT_EQ(done.code, 0u) << done.err;
  EXPECT_NE(done.out.find("\nFirefox: " + text(found) + "\n"), std::string::npos) << done.out;
  Outcome doctor = run({"doctor"});
  EXPECT_NE(doctor.out.find("\n[ok] Firefox: " + text(found) + " "), std::string::npos)
      << doctor.out;

  // A page of the local server: Firefox refuses a data: URL from an extension's tabs.update
  // ("Illegal URL") and shows none at the top level.
  Outcome opened = run({"open", server_->url("/auto")});
  EXPECT_EQ(opened.code, 0u) << opened.err;
  EXPECT_EQ(opened.out, server_->url("/auto") + "\n");
  EXPECT_NE(launcher_pid("Default"), 0u);
  Outcome title = run({"get", "title"});
  EXPECT_EQ(title.out, std::string(kPageTitle) + "\n") << title.err;
  close_and_wait({}, "Default");
}

}  // namespace
}  // namespace vesk

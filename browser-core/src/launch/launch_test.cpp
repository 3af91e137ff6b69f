// The launch with fake Firefox and npx programs (tests/fake_firefox) in a temporary home:
// what each mode starts and where, reuse, records cleared, early exits, the wait's time-out, a
// profile that a Firefox still holds, the settings read from the environment, and what is refused
// before anything starts.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "encoding/uuid.h"
#include "ipc/pipe_line.h"
#include "launch/extension_source.h"
#include "launch/firefox_launch.h"
#include "launch/launch_settings.h"
#include "launch/recorded_browser.h"
#include "launch/start_command.h"
#include "launcher_record/launcher_record.h"
#include "platform/file_lock.h"
#include "platform/native_install.h"
#include "platform/native_path_syntax.h"
#include "platform/pipe.h"
#include "platform/platform.h"
#include "platform/process.h"
#include "platform/profile_lock.h"
#include "session/constants.h"
#include "session/data_dir.h"
#include "session/pipe_name.h"
#include "session/session_info.h"
#include "session/session_registry.h"
#include "support/child_program.h"
#include "support/fake_firefox.h"
#include "support/load_baseline.h"
#include "support/program_run.h"
#include "support/temp_home.h"
#include "support/test_pipes.h"
#include "support/wait_until.h"

namespace vesk {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Words = std::vector<std::string>;

// The new session is looked for often, so a launch returns as soon as it is there; a launcher
// that was ended has time to go on a busy machine.
constexpr LaunchWaits kTestWaits{.poll_ms = 20, .after_terminate_ms = 10'000};

bool on_windows() { return platform::native_path_syntax() == platform::PathSyntax::kWindows; }
std::string exe_suffix() { return platform::current_exe_path().value().extension().string(); }
std::string text(const fs::path& p) { return platform::path_to_utf8(p); }

// Answers every client of the pipe `name` with the line `reply`, one after another and each
// `delay_ms` after its question, as a host answers "host_status": other programs of the user that
// ask every pipe take it only for a while.
class AnswerEveryClient {
 public:
  AnswerEveryClient(std::string name, std::string reply, uint64_t delay_ms = 0)
      : name_(std::move(name)) {
    auto sid = platform::current_user_sid().value();
    auto security = platform::pipe_security_from_sddl("D:P(A;;GA;;;" + sid + ")").value();
    auto first = platform::create_pipe_instance(name_, security);
    EXPECT_TRUE(first) << first.error().to_string();
    if (!first) return;
    thread_ = std::thread([this, security = std::move(security), pipe = std::move(*first),
                           reply = std::move(reply), delay_ms]() mutable {
      for (;;) {
        if (!platform::connect_pipe(pipe) || done_) return;
        (void)read_pipe_line(pipe, std::chrono::seconds(5));
        // As a host does: a client that comes while this one is answered waits for the next.
        platform::open_next_instance_early(pipe);
        platform::sleep_ms(delay_ms);
        (void)write_all_to_handle(pipe, reply + "\n");
        (void)platform::flush_pipe(pipe, 5'000);
        pipe.close();
        auto next = platform::create_pipe_instance(name_, security);
        if (!next) return;
        pipe = std::move(*next);
      }
    });
  }
  ~AnswerEveryClient() {
    done_ = true;
    // Wakes the wait for a client.
    for (int i = 0; i < 500 && !platform::open_pipe(name_); ++i) platform::sleep_ms(10);
    if (thread_.joinable()) thread_.join();
  }
  AnswerEveryClient(const AnswerEveryClient&) = delete;
  AnswerEveryClient& operator=(const AnswerEveryClient&) = delete;

 private:
  std::string name_;
  std::atomic<bool> done_ = false;
  std::thread thread_;
};

class Launch : public testing::TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    ext_ = root() / "ext";
    fs::create_directories(ext_);
    write(ext_ / "manifest.json", "{}");
    write(ext_ / std::string(kPackedExtensionName), "packed extension bytes");
    fs::create_directories(root() / "bin");
    firefox_ = root() / "bin" / ("firefox" + exe_suffix());
    testing::install_fake_firefox(firefox_);
    npx_dir_ = root() / "node";
    fs::create_directories(npx_dir_);
    if (on_windows()) {
      // npx.cmd as Node installs it, with node.exe beside it, which runs npx-cli.js.
      write(npx_dir_ / "npx.cmd", "@exit /b 9\r\n");
      testing::install_fake_firefox(npx_dir_ / "node.exe");
      fs::create_directories(npx_dir_ / "node_modules" / "npm" / "bin");
      write(npx_dir_ / "node_modules" / "npm" / "bin" / "npx-cli.js", "");
    } else {
      testing::install_fake_firefox(npx_dir_ / "npx");
    }
    set("PATH", text(npx_dir_));
    set("VESK_BROWSER_EXTENSION_DIR", text(ext_));
    set("VESK_BROWSER_EXTENSION_MODE", std::nullopt);
    set("VESK_BROWSER_ALLOW_UNSIGNED_XPI", std::nullopt);
    set("VESK_BROWSER_LAUNCH_TIMEOUT_MS", "60000");
    set("VESK_FAKE_FIREFOX_LOG", text(starts_log()));
    set("VESK_FAKE_FIREFOX_ACTION", "session");
    set("VESK_FAKE_FIREFOX_PROFILE_ID", std::nullopt);
    set("MOZ_HEADLESS", "1");
  }

  void TearDown() override {
    // Every fake started, also those that a launcher (cmd.exe) started in turn.
    testing::end_fake_firefox_starts(starts_log(), started_);
    for (const auto& [name, value] : saved_) platform::set_env(name, value);
    TempHome::TearDown();
  }

  void set(const std::string& name, const std::optional<std::string>& value) {
    auto old = platform::get_env(name);
    saved_.emplace_back(name, old ? old->utf8 : std::nullopt);
    platform::set_env(name, value);
  }
  static void write(const fs::path& path, const std::string& bytes) {
    ASSERT_TRUE(platform::write_file(path, bytes));
  }
  fs::path starts_log() const { return root() / "starts.jsonl"; }
  fs::path profile_dir(const std::string& name) const { return data() / "firefox-profiles" / name; }
  fs::path record_path(const std::string& name) const {
    return data() / "profiles" / name / "launcher.json";
  }
  fs::path log_path(const std::string& name) const {
    return data() / "profiles" / name / "web-ext.log";
  }
  // Each start of a fake program, in order.
  std::vector<json> starts() const { return testing::fake_firefox_starts(starts_log()); }

  Result<LaunchOutcome> launch(const LaunchRequest& request) {
    auto outcome = launch_firefox_profile(request, kTestWaits);
    if (outcome && !outcome->reused) started_.push_back(outcome->launcherPid);
    return outcome;
  }
  // The launcher a failed launch recorded, ended by the test's end.
  std::optional<LauncherMetadata> recorded(const std::string& name) {
    auto record = read_launcher_metadata(record_path(name));
    if (!record || !*record) return std::nullopt;
    started_.push_back((*record)->launcherPid);
    return **record;
  }

  // A fake Firefox that holds the profile's lock and sleeps, as a browser whose hosts are gone.
  Result<platform::Process> start_holding_browser(const std::string& profile) {
    platform::ProcessOptions o;
    o.program = firefox_;
    o.args = {"-profile", text(profile_dir(profile))};
    o.env = {{"VESK_FAKE_FIREFOX_ACTION", "sleep"}};
    o.std_in = o.std_out = o.std_err = platform::Stdio::null();
    auto browser = platform::start_process(o);
    if (!browser) return browser;
    started_.push_back(browser->pid());
    EXPECT_TRUE(testing::wait_until([&] {
      return platform::read_profile_lock(profile_dir(profile)).value().held;
    }));
    return browser;
  }

  // The record of a browser that has connected, its launcher running (a fake that holds the
  // profile and sleeps): its session and launch id are new, and no host serves them.
  LauncherMetadata record_connected_browser() {
    auto launcher = start_holding_browser("Default");
    EXPECT_TRUE(launcher) << launcher.error().to_string();
    LauncherMetadata record;
    if (!launcher) return record;
    record.profileName = "Default";
    record.launcherPid = launcher->pid();
    record.startedAt = now_ms();
    record.launcherStart = platform::open_process(launcher->pid()).value().start_stamp();
    record.sessionId = new_uuid_v4().value();
    record.launchId = new_uuid_v4().value();
    EXPECT_TRUE(write_launcher_metadata(record_path("Default"), record));
    return record;
  }

  // The record of a new session of a launch's browser, as its host keeps it.
  static SessionInfo host_record(const std::optional<std::string>& launch_id) {
    SessionInfo host;
    host.sessionId = new_uuid_v4().value();
    host.profileId = "pending";
    host.pipeName = pipe_name_for_session(host.sessionId).value();
    host.extensionId = std::string(kExtensionId);
    host.extensionVersion = "1";
    host.startedAt = host.lastHeartbeatAt = host.lastFocusedAt = now_ms();
    host.launchId = launch_id;
    return host;
  }

  fs::path ext_, firefox_, npx_dir_;
  std::vector<uint32_t> started_;
  testing::Env saved_;
};

TEST_F(Launch, WebExtModeStartsNpxInTheExtensionsParentAndIsReusedAfterwards) {
  const std::string url = "https://example.test/a?b=1&c=%PATH%";
  auto first = launch({"Default", url, text(firefox_)});
  ASSERT_TRUE(first) << first.error().to_string();
  EXPECT_FALSE(first->reused);
  EXPECT_EQ(first->profileName, "Default");
  EXPECT_EQ(first->session.profileName, "Default");
  EXPECT_EQ(first->session.profileId, "fake-profile");
  EXPECT_EQ(first->profilePath, profile_dir("Default"));
  EXPECT_EQ(first->logPath, log_path("Default"));

  const auto launched = starts();
  ASSERT_EQ(launched.size(), 1u);
  EXPECT_EQ(testing::fake_npx_args(launched[0]),
            (Words{"--yes", "web-ext", "run", "--source-dir", text(ext_), "--firefox",
                   text(firefox_), "--firefox-profile", text(profile_dir("Default")),
                   "--profile-create-if-missing", "--keep-profile-changes", "--no-input",
                   "--start-url", url}));
  EXPECT_TRUE(fs::equivalent(platform::path_from_utf8(launched[0]["cwd"].get<std::string>()), root()));
  EXPECT_EQ(launched[0]["headless"], "1");  // the environment is inherited

  auto record = read_launcher_metadata(record_path("Default")).value().value();
  EXPECT_EQ(record.launcherPid, first->launcherPid);
  EXPECT_EQ(record.sessionId, first->session.sessionId);
  EXPECT_EQ(record.profileId, "fake-profile");
  EXPECT_EQ(record.lastLaunchUrl, url);
  EXPECT_EQ(record.firefoxPath, text(firefox_));
  EXPECT_EQ(record.extensionSource, text(ext_));
  EXPECT_EQ(record.profilePath, text(profile_dir("Default")));
  const std::string log = platform::read_file(log_path("Default")).value();
  EXPECT_NE(log.find("fake firefox started\n"), std::string::npos) << log;
  EXPECT_NE(log.find("fake firefox says hello on stderr\n"), std::string::npos) << log;
  EXPECT_NE(platform::read_file(profile_dir("Default") / "user.js").value().find("BEGIN vesk-browser"),
            std::string::npos);

  // The record names a live session: it is reused, nothing starts, and the record stays as it is
  // even though Firefox and the extension could no longer be found.
  set("VESK_BROWSER_EXTENSION_DIR", text(root() / "nowhere"));
  const std::string record_text = platform::read_file(record_path("Default")).value();
  auto again = launch({"Default", std::nullopt, std::nullopt});
  ASSERT_TRUE(again) << again.error().to_string();
  EXPECT_TRUE(again->reused);
  EXPECT_EQ(again->session.sessionId, first->session.sessionId);
  EXPECT_EQ(again->launcherPid, first->launcherPid);
  EXPECT_EQ(starts().size(), 1u);
  EXPECT_EQ(platform::read_file(record_path("Default")).value(), record_text);
  EXPECT_EQ(launch_outcome_text(*again),
            "vesk-browser reused Firefox profile Default\nSession: " + first->session.sessionId +
                "\nProfile path: " + text(profile_dir("Default")) +
                "\nLauncher PID: " + std::to_string(first->launcherPid) +
                "\nLog: " + text(log_path("Default")));

  // Another profile without a URL: its own folders, and the list ends with --no-input. The
  // session that was live before its start is never taken for its own.
  set("VESK_BROWSER_EXTENSION_DIR", text(ext_));
  set("VESK_FAKE_FIREFOX_PROFILE_ID", "work-profile");
  auto work = launch({"Work", std::nullopt, text(firefox_)});
  ASSERT_TRUE(work) << work.error().to_string();
  EXPECT_NE(work->session.sessionId, first->session.sessionId);
  EXPECT_EQ(work->session.profileId, "work-profile");
  EXPECT_EQ(testing::fake_npx_args(starts().at(1)).back(), "--no-input");
  EXPECT_EQ(launch_outcome_text(*work).substr(0, 45), "vesk-browser launched Firefox profile Work\nSe");
}

TEST_F(Launch, NpxCmdWithoutNodeBesideItGetsTheUrlAsOneArgument) {
  if (!on_windows()) {
    GTEST_SKIP() << "npx.cmd runs through cmd.exe on Windows only; the POSIX stand-in runs npx "
                    "with no shell";
  }
  // npx.cmd hands its arguments on as Node's does; cmd.exe must not read the "&" as an operator.
  fs::remove(npx_dir_ / "node.exe");
  write(npx_dir_ / "npx.cmd", "@\"" + text(firefox_) + "\" %*\r\n");

  // A double quote, which the script's %* would hand on split at the next blank, is refused.
  auto quoted = launch({"Default", "https://x.example/?q=\"a b\"", text(firefox_)});
  ASSERT_FALSE(quoted);
  EXPECT_NE(quoted.error().to_string().find("invalid_args: a batch script argument cannot hold"),
            std::string::npos)
      << quoted.error().to_string();
  EXPECT_TRUE(starts().empty());

  const std::string url = "https://x.example/a&calc.exe|more^ <x> y";
  auto outcome = launch({"Default", url, text(firefox_)});
  ASSERT_TRUE(outcome) << outcome.error().to_string();
  const auto launched = starts();
  ASSERT_EQ(launched.size(), 1u);
  EXPECT_EQ(launched[0]["args"].back(), url);
  EXPECT_EQ(launched[0]["args"].size(), 14u);
}

TEST_F(Launch, XpiModeStartsFirefoxOnTheProfileWithThePackedExtension) {
  set("VESK_BROWSER_EXTENSION_MODE", " xpi\t");
  set("VESK_BROWSER_ALLOW_UNSIGNED_XPI", "Yes");
  auto outcome = launch({"Default", "https://example.test/", text(firefox_)});
  ASSERT_TRUE(outcome) << outcome.error().to_string();
  const auto launched = starts();
  ASSERT_EQ(launched.size(), 1u);
  // Windows' firefox.exe would exit at once, leaving its browser to another process, unless
  // told to wait for it; the launch watches the process it started.
  json args = {"-profile", text(profile_dir("Default")), "-no-remote", "-new-instance"};
  if (on_windows()) args.push_back("-wait-for-browser");
  args.push_back("https://example.test/");
  EXPECT_EQ(launched[0]["args"], args);
  // Firefox runs in our own working folder.
  EXPECT_TRUE(fs::equivalent(platform::path_from_utf8(launched[0]["cwd"].get<std::string>()),
                             fs::current_path()));
  EXPECT_EQ(platform::read_file(profile_dir("Default") / "extensions" /
                                (std::string(kExtensionId) + ".xpi"))
                .value(),
            "packed extension bytes");
  const std::string prefs = platform::read_file(profile_dir("Default") / "user.js").value();
  EXPECT_NE(prefs.find("xpinstall.signatures.required\", false"), std::string::npos);
  auto record = read_launcher_metadata(record_path("Default")).value().value();
  EXPECT_EQ(record.extensionSource, text(ext_ / std::string(kPackedExtensionName)));
}

TEST_F(Launch, AProcessThatEndsBeforeConnectingFailsTheLaunch) {
  const struct {
    const char* mode;
    const char* action;
    std::string expected;
  } cases[] = {
      {"xpi", "exit:1", "Firefox exited before vesk-browser connected (status: exit code 1)"},
      {"web-ext", "exit:1", "web-ext exited before vesk-browser connected (status: exit code 1)"},
      // Windows reports a crash as its status code, which reads in hexadecimal.
      {"xpi", "exit:3221225477",
       on_windows() ? "Firefox exited before vesk-browser connected (status: exit code 0xc0000005)"
                    : "Firefox exited before vesk-browser connected (status: exit code 5)"},
  };
  for (const auto& c : cases) {
    set("VESK_BROWSER_EXTENSION_MODE", c.mode);
    set("VESK_FAKE_FIREFOX_ACTION", c.action);
    auto outcome = launch({"Default", std::nullopt, text(firefox_)});
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().to_string(), c.expected + "; check " + text(log_path("Default")));
    // The record stays, launched but never connected.
    auto record = recorded("Default");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->sessionId, std::nullopt);
  }
}

TEST_F(Launch, TheWaitEndsAtTheTimeOutAndTheNextLaunchEndsTheSilentLauncherWithItsTree) {
  // The launcher starts a child, as npx starts web-ext and web-ext Firefox.
  set("VESK_FAKE_FIREFOX_ACTION", "parent:sleep");
  set("VESK_BROWSER_LAUNCH_TIMEOUT_MS", "+1500");
  const uint64_t before = platform::monotonic_ms();
  auto outcome = launch({"Default", std::nullopt, text(firefox_)});
  ASSERT_FALSE(outcome);
  EXPECT_GE(platform::monotonic_ms() - before, 1500u);
  EXPECT_EQ(outcome.error().to_string(),
            "timed out waiting for vesk-browser extension session; check " +
                text(log_path("Default")));
  auto silent = recorded("Default");
  ASSERT_TRUE(silent);
  EXPECT_TRUE(platform::is_process_alive(silent->launcherPid));  // never ended by the failure
  ASSERT_TRUE(testing::wait_until([&] { return starts().size() >= 2; }))
      << "the launcher's child did not start";
  ASSERT_EQ(starts().size(), 2u);
  const uint32_t child = starts()[1]["pid"].get<uint32_t>();

  // The next launch finds it running without a session: once the hosts that may be its browser's
  // have had their second, it is ended, with what it started, and a new one started.
  set("VESK_FAKE_FIREFOX_ACTION", "session");
  const uint64_t looked = platform::monotonic_ms();
  auto next = launch({"Default", std::nullopt, text(firefox_)});
  ASSERT_TRUE(next) << next.error().to_string();
  EXPECT_GE(platform::monotonic_ms() - looked, 1'000u);
  EXPECT_FALSE(next->reused);
  EXPECT_NE(next->launcherPid, silent->launcherPid);
  EXPECT_TRUE(testing::process_gone_within(silent->launcherPid, 30000));
  EXPECT_TRUE(testing::process_gone_within(child, 30000)) << "the launcher's child lives on";
}

// The launcher of a browser that never connected is ended with its tree; a browser that holds
// the profile from outside that tree (a Firefox that restarted itself) still holds it after,
// and no second one is started beside it.
TEST_F(Launch, AProfileStillHeldAfterItsUnconnectedLauncherWasEndedStartsNothing) {
  auto firefox = start_holding_browser("Default");
  ASSERT_TRUE(firefox) << firefox.error().to_string();
  platform::ProcessOptions o;
  o.program = firefox_;
  o.env = {{"VESK_FAKE_FIREFOX_ACTION", "sleep"}};
  o.std_in = o.std_out = o.std_err = platform::Stdio::null();
  auto launcher = platform::start_process(o);
  ASSERT_TRUE(launcher) << launcher.error().to_string();
  started_.push_back(launcher->pid());
  LauncherMetadata record;
  record.profileName = "Default";
  record.launcherPid = launcher->pid();
  record.startedAt = now_ms();
  record.launcherStart = platform::open_process(launcher->pid()).value().start_stamp();
  record.launchId = new_uuid_v4().value();
  ASSERT_TRUE(write_launcher_metadata(record_path("Default"), record));
  // Both fakes have noted their start.
  ASSERT_TRUE(testing::wait_until([&] { return starts().size() == 2; }));

  auto outcome = launch_firefox_profile({"Default", std::nullopt, text(firefox_)},
                                        {.poll_ms = 20, .after_terminate_ms = 2'000});
  ASSERT_FALSE(outcome);
  // The launcher has ended: the failure names the process that holds the profile where the
  // system names it.
  const std::string holder =
      on_windows() ? "a Firefox process" : "Firefox process " + std::to_string(firefox->pid());
  EXPECT_EQ(outcome.error().to_string(),
            "profile Default is held by " + holder +
                ", but no live vesk-browser session was found; close that Firefox or check " +
                text(log_path("Default")));
  EXPECT_TRUE(testing::process_gone_within(record.launcherPid, 30'000));
  EXPECT_TRUE(platform::is_process_alive(firefox->pid()));
  EXPECT_EQ(starts().size(), 2u);
  EXPECT_EQ(read_launcher_metadata(record_path("Default")).value(), record);
}

// A lock that cannot be read is taken for a browser holding the profile: never a second one.
TEST_F(Launch, AProfileWhoseLockCannotBeReadCountsAsHeld) {
  platform::Process ended = testing::start_sleeper(0);
  ASSERT_TRUE(ended.wait(30'000).value());
  LauncherMetadata record;
  record.profileName = "Default";
  record.launcherPid = ended.pid();
  record.startedAt = now_ms();
  record.launchId = new_uuid_v4().value();
  ASSERT_TRUE(write_launcher_metadata(record_path("Default"), record));
  // A folder in the lock file's place (Windows), a link that loops (POSIX).
  fs::create_directories(profile_dir("Default"));
  if (on_windows()) {
    fs::create_directories(profile_dir("Default") / "parent.lock");
  } else {
    fs::create_symlink(".parentlock", profile_dir("Default") / ".parentlock");
  }

  auto outcome = launch({"Default", std::nullopt, text(firefox_)});
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().to_string(),
            "profile Default is held by a Firefox process, but no live vesk-browser session was "
            "found; close that Firefox or check " +
                text(log_path("Default")));
  EXPECT_TRUE(starts().empty());
}

TEST_F(Launch, AHostThatTakesTheCallButNeverAnswersFailsTheLaunchAndNothingIsEnded) {
  // The recorded launcher runs; its session's file is gone, and its host takes the call and
  // says nothing (stopped in a debugger, deadlocked).
  const LauncherMetadata record = record_connected_browser();
  ASSERT_NE(record.launcherPid, 0u);
  testing::OneShotServer silent(pipe_name_for_session(*record.sessionId).value(),
                                [](const platform::PipeHandle&) { platform::sleep_ms(5'000); });

  const testing::LoadBaseline load;
  const uint64_t before = platform::monotonic_ms();
  auto outcome = launch({"Default", std::nullopt, text(firefox_)});
  const uint64_t took = platform::monotonic_ms() - before;
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().to_string(),
            "profile Default appears to be running under launcher PID " +
                std::to_string(record.launcherPid) +
                ", but no live vesk-browser session was found; close that Firefox/web-ext "
                "instance or check " +
                text(log_path("Default")));
  EXPECT_GE(took, 2'500u);
  EXPECT_LT(took, kConnectedBrowserWaitMs + load.room_ms());
  EXPECT_TRUE(platform::is_process_alive(record.launcherPid));
  EXPECT_EQ(read_launcher_metadata(record_path("Default")).value(), record);
  EXPECT_EQ(starts().size(), 1u);  // the launcher alone: nothing else started
}

TEST_F(Launch, PipesOfOtherBrowsersThatSayNothingOrPartOfALineHoldUpNoDecision) {
  if (!platform::list_pipes("")) {
    GTEST_SKIP() << "this system cannot list its named pipes (Wine): only session files name "
                    "the hosts a launch asks";
  }
  // The recorded browser's host has ended. Hosts of other browsers, named by no file, take the
  // call: some say nothing, some send part of a line and stall, some send one endless text
  // without pause.
  const LauncherMetadata record = record_connected_browser();
  ASSERT_NE(record.launcherPid, 0u);
  std::atomic<bool> done = false;
  std::vector<std::unique_ptr<testing::OneShotServer>> others;
  // Whatever the test's end, before the servers are waited for.
  struct Release {
    std::atomic<bool>& done;
    ~Release() { done = true; }
  } release{done};
  const auto ten_others = [&] {
    for (int i = 0; i < 10; ++i) {
      others.push_back(std::make_unique<testing::OneShotServer>(
          pipe_name_for_session(new_uuid_v4().value()).value(),
          [&, part = i % 3 != 0, flood = i % 3 == 2](const platform::PipeHandle& pipe) {
            if (flood) {
              (void)write_all_to_handle(pipe, R"({"id":"x","ok":true,"result":")");
            } else if (part) {
              (void)write_all_to_handle(pipe, R"({"id":"x","ok":tr)");
            }
            // Bounded, so that a search that waits for the line's end still ends.
            const uint64_t until = platform::monotonic_ms() + 20'000;
            while (!done && platform::monotonic_ms() < until) {
              if (!flood) {
                platform::sleep_ms(10);
                continue;
              }
              auto sent = write_all_to_handle(pipe, std::string(1024, 'a'),
                                              std::chrono::milliseconds(100));
              if (!sent && sent.error().os_code() != platform::kPipeTimeout) break;
            }
          }));
    }
  };

  // No host of the browser answers: the launch fails at its one deadline.
  ten_others();
  const testing::LoadBaseline load;
  uint64_t before = platform::monotonic_ms();
  auto failed = launch({"Default", std::nullopt, text(firefox_)});
  const uint64_t failed_after = platform::monotonic_ms() - before;
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().to_string().starts_with("profile Default appears to be running"))
      << failed.error().to_string();
  EXPECT_LT(failed_after, kConnectedBrowserWaitMs + load.room_ms());

  // Its new host, named by no file, up a second after the launch began among ten fresh ones:
  // asked and reused long before the deadline.
  ten_others();
  const SessionInfo ours = host_record(record.launchId);
  json status = serialize_session_info(ours);
  status["launchId"] = *ours.launchId;
  std::optional<AnswerEveryClient> host;
  before = platform::monotonic_ms();
  std::thread coming([&] {
    platform::sleep_ms(1'000);
    host.emplace(ours.pipeName, json({{"id", "x"}, {"ok", true}, {"result", status}}).dump());
  });
  auto reused = launch({"Default", std::nullopt, text(firefox_)});
  const uint64_t took = platform::monotonic_ms() - before;
  coming.join();
  ASSERT_TRUE(reused) << reused.error().to_string();
  EXPECT_TRUE(reused->reused);
  EXPECT_EQ(reused->session.sessionId, ours.sessionId);
  // Soon after its host came up, and before the deadline however slow the machine.
  EXPECT_LT(took, std::min(1'000 + load.room_ms(), kConnectedBrowserWaitMs));
  EXPECT_EQ(read_launcher_metadata(record_path("Default")).value()->sessionId, ours.sessionId);
  EXPECT_TRUE(platform::is_process_alive(record.launcherPid));
}

TEST_F(Launch, AnswersBegunButNeverFinishedHoldTheSearchNoLongerThanItsDeadline) {
  // Ten hosts of the browser, named by files, each send part of their answer and stall. Their
  // heartbeats have stopped: a program of the user that asks every pipe may take one before the
  // launch does, and a busy host whose file is live would rightly be reused.
  const LauncherMetadata record = record_connected_browser();
  ASSERT_NE(record.launcherPid, 0u);
  std::atomic<bool> done = false;
  std::vector<std::unique_ptr<testing::OneShotServer>> stalled;
  ASSERT_TRUE(ensure_session_dirs());
  for (int i = 0; i < 10; ++i) {
    SessionInfo host = host_record(record.launchId);
    host.lastHeartbeatAt -= kLivenessWindowMs + 60'000;
    write(session_file_path(host.sessionId).value(), write_session_info_pretty(host).value());
    stalled.push_back(std::make_unique<testing::OneShotServer>(
        host.pipeName, [&](const platform::PipeHandle& pipe) {
          (void)write_all_to_handle(pipe, R"({"id":"x","ok":tr)");
          while (!done) platform::sleep_ms(10);
        }));
  }
  struct Release {
    std::atomic<bool>& done;
    ~Release() { done = true; }
  } release{done};

  const testing::LoadBaseline load;
  const uint64_t before = platform::monotonic_ms();
  auto outcome = launch({"Default", std::nullopt, text(firefox_)});
  const uint64_t took = platform::monotonic_ms() - before;
  ASSERT_FALSE(outcome);
  EXPECT_TRUE(outcome.error().to_string().starts_with("profile Default appears to be running"))
      << outcome.error().to_string();
  EXPECT_LT(took, kConnectedBrowserWaitMs + load.room_ms());
  EXPECT_TRUE(platform::is_process_alive(record.launcherPid));
}

// A browser may run on a profile whose lock file was removed: a free lock decides only once no
// host of the browser answers, also one that answers well past a round's interval, and at once
// where no host is there to ask.
TEST_F(Launch, AFreeLockDecidesOnlyOnceNoHostOfTheBrowserAnswers) {
  fs::create_directories(profile_dir("Default"));
  for (const bool launcher_runs : {true, false}) {
    SCOPED_TRACE(launcher_runs ? "launcher running" : "launcher ended");
    // A connected browser's record, whose launcher holds no lock.
    platform::Process launcher = testing::start_sleeper(120'000);
    started_.push_back(launcher.pid());
    LauncherMetadata record;
    record.profileName = "Default";
    record.launcherPid = launcher.pid();
    record.startedAt = now_ms();
    record.launcherStart = platform::open_process(launcher.pid()).value().start_stamp();
    record.sessionId = new_uuid_v4().value();
    record.launchId = new_uuid_v4().value();
    if (!launcher_runs) {
      ASSERT_TRUE(launcher.terminate());
      ASSERT_TRUE(launcher.wait(30'000).value());
    }
    // Its host, whose file is live, answers a second and a half after each call.
    SessionInfo host = host_record(record.launchId);
    host.sessionId = *record.sessionId;
    host.pipeName = pipe_name_for_session(host.sessionId).value();
    json status = serialize_session_info(host);
    status["launchId"] = *host.launchId;
    {
      AnswerEveryClient slow(host.pipeName,
                             json({{"id", "x"}, {"ok", true}, {"result", status}}).dump(), 1'500);
      const RecordedBrowser found = find_recorded_browser(record, {host}, profile_dir("Default"));
      EXPECT_EQ(found.step, RecordedBrowser::Step::kReuse);
      EXPECT_EQ(found.host.value_or(SessionInfo{}).sessionId, host.sessionId);
    }
    // Not after the deadline of a browser that has connected.
    const uint64_t before = platform::monotonic_ms();
    const RecordedBrowser found = find_recorded_browser(record, {}, profile_dir("Default"));
    EXPECT_LT(platform::monotonic_ms() - before, kConnectedBrowserWaitMs);
    EXPECT_EQ(found.step,
              launcher_runs ? RecordedBrowser::Step::kEnd : RecordedBrowser::Step::kStartAnew);
  }
}

TEST_F(Launch, ARecordWhosePidIsGoneOrBelongsToAnotherProcessIsCleared) {
  // A process that has ended, and one that runs but started after the record says (seconds
  // are enough to tell).
  platform::Process ended = testing::start_sleeper(0);
  ASSERT_TRUE(ended.wait(30000).value());
  const uint64_t before_unrelated = platform::wall_clock_ms();
  platform::Process unrelated = testing::start_sleeper(120000);
  for (uint32_t pid : {ended.pid(), unrelated.pid()}) {
    LauncherMetadata stale;
    stale.profileName = "Default";
    stale.launcherPid = pid;
    // A record two seconds older than the process: its pid was reused since.
    stale.startedAt = before_unrelated - 2'000;
    stale.sessionId = "gone-session";
    ASSERT_TRUE(write_launcher_metadata(record_path("Default"), stale));
    auto outcome = launch({"Default", std::nullopt, text(firefox_)});
    ASSERT_TRUE(outcome) << outcome.error().to_string();
    EXPECT_FALSE(outcome->reused);
    EXPECT_NE(read_launcher_metadata(record_path("Default")).value()->launcherPid, pid);
    platform::terminate_process(outcome->launcherPid);
    ASSERT_TRUE(testing::process_gone_within(outcome->launcherPid, 30000));
    ASSERT_TRUE(remove_session_file(outcome->session.sessionId));
  }
  EXPECT_TRUE(platform::is_process_alive(unrelated.pid()));  // never ended for the record
  ASSERT_TRUE(unrelated.terminate());
  (void)unrelated.wait(30000);
}

TEST_F(Launch, ASessionOfAnotherBrowserIsNeverTakenForTheLaunchedOne) {
  // The launched browser never connects; meanwhile the user's own Firefox (no launch id) and
  // the browser of another launch connect.
  set("VESK_FAKE_FIREFOX_ACTION", "sleep");
  set("VESK_BROWSER_LAUNCH_TIMEOUT_MS", "4000");
  Result<LaunchOutcome> outcome;
  std::thread launching([&] { outcome = launch({"Default", std::nullopt, text(firefox_)}); });
  ASSERT_TRUE(testing::wait_until([&] { return !starts().empty(); }));
  std::vector<platform::Process> others;
  for (const std::optional<std::string>& launch_id :
       {std::optional<std::string>(), std::optional<std::string>("6a1f3c2e-9b8d-4e7f-a6c5-b4d3e2f1a0b9")}) {
    platform::ProcessOptions o;
    o.program = firefox_;
    o.env = {{std::string(kLaunchIdVariable), launch_id}, {"VESK_FAKE_FIREFOX_ACTION", "session"}};
    o.std_in = o.std_out = o.std_err = platform::Stdio::null();
    auto other = platform::start_process(o);
    ASSERT_TRUE(other) << other.error().to_string();
    started_.push_back(other->pid());
    others.push_back(std::move(*other));
  }
  launching.join();
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().to_string(),
            "timed out waiting for vesk-browser extension session; check " +
                text(log_path("Default")));
  auto sessions = list_sessions();
  ASSERT_TRUE(sessions);
  EXPECT_EQ(sessions->size(), 2u);  // both connected while the launch waited
  EXPECT_EQ(recorded("Default")->sessionId, std::nullopt);
}

TEST_F(Launch, TheRunningProgramIsNeverTakenForARecordedLauncher) {
  // A record whose pid is ours, as a forced pid or a pid reused by this very command can make
  // it: ending "its launcher" would end this program.
  auto self = platform::open_process(platform::current_process_id());
  ASSERT_TRUE(self);
  for (const std::optional<std::string>& start : {std::optional<std::string>(), self->start_stamp()}) {
    LauncherMetadata record;
    record.profileName = "Default";
    record.launcherPid = platform::current_process_id();
    record.startedAt = now_ms();
    record.launcherStart = start;
    ASSERT_TRUE(write_launcher_metadata(record_path("Default"), record));
    auto outcome = launch({"Default", std::nullopt, text(firefox_)});
    ASSERT_TRUE(outcome) << outcome.error().to_string();
    EXPECT_FALSE(outcome->reused);
    auto written = read_launcher_metadata(record_path("Default")).value().value();
    EXPECT_EQ(written.launcherPid, outcome->launcherPid);
    EXPECT_TRUE(written.launcherStart.has_value());
    platform::terminate_process(outcome->launcherPid);
    ASSERT_TRUE(testing::process_gone_within(outcome->launcherPid, 30000));
    ASSERT_TRUE(remove_session_file(outcome->session.sessionId));
  }
}

TEST_F(Launch, ALockFileThatCannotBeMadeLeavesTheLaunchAsBefore) {
  // A folder in the lock file's place is refused as access is (read-only metadata folders
  // cannot be had where the tests run as root).
  auto first = launch({"Default", std::nullopt, text(firefox_)});
  ASSERT_TRUE(first) << first.error().to_string();
  ASSERT_TRUE(platform::remove_file(data() / "profiles" / "Default" / "launch.lock"));
  ASSERT_TRUE(platform::create_dirs(data() / "profiles" / "Default" / "launch.lock"));
  auto again = launch({"Default", std::nullopt, std::nullopt});
  ASSERT_TRUE(again) << again.error().to_string();
  EXPECT_TRUE(again->reused);
  EXPECT_EQ(again->session.sessionId, first->session.sessionId);
}

TEST_F(Launch, ALiveFileTheRecordNamesIsReusedOnlyWhenItsHostAnswers) {
  // An earlier version's record: its launcher is gone, its session stale; a live file of its
  // profile id is all that names its browser, which holds the profile while it runs.
  SessionInfo live;
  live.sessionId = "11111111-2222-4333-8444-555555555555";
  live.profileId = "profile-of-record";
  live.pipeName = pipe_name_for_session(live.sessionId).value();
  live.extensionId = std::string(kExtensionId);
  live.extensionVersion = "1";
  ASSERT_TRUE(ensure_session_dirs());
  for (const bool answers : {true, false}) {
    live.startedAt = live.lastHeartbeatAt = live.lastFocusedAt = now_ms();
    write(session_file_path(live.sessionId).value(), write_session_info_pretty(live).value());
    LauncherMetadata record;
    record.profileName = "Default";
    record.launcherPid = 0;
    record.startedAt = now_ms();
    record.sessionId = "stale-session";
    record.profileId = "profile-of-record";
    ASSERT_TRUE(write_launcher_metadata(record_path("Default"), record));
    std::optional<AnswerEveryClient> host;
    std::optional<platform::Process> browser;
    if (answers) {
      browser = start_holding_browser("Default").value();
      host.emplace(live.pipeName,
                   json({{"id", "x"}, {"ok", true}, {"result", serialize_session_info(live)}}).dump());
    }
    const size_t started = starts().size();
    auto outcome = launch({"Default", std::nullopt, text(firefox_)});
    if (browser) {
      ASSERT_TRUE(browser->terminate());
      ASSERT_TRUE(browser->wait(30'000).value());
    }
    ASSERT_TRUE(outcome) << outcome.error().to_string();
    EXPECT_EQ(outcome->reused, answers);
    if (answers) {
      EXPECT_EQ(outcome->session.sessionId, live.sessionId);
      EXPECT_EQ(outcome->session.profileName, "Default");
      EXPECT_EQ(read_launcher_metadata(record_path("Default")).value()->sessionId, live.sessionId);
      EXPECT_EQ(starts().size(), started);
    } else {
      // Nothing holds the profile, and no host of its live file is there to answer: a browser
      // is started anew.
      EXPECT_NE(outcome->session.sessionId, live.sessionId);
      EXPECT_EQ(starts().size(), started + 1);
    }
  }
}

// A browser whose record says it was told to close is going, whatever its host still answers:
// a launch waits for it within its own time-out and then starts anew, or says that it is still
// closing; and says so too, not "another launch", when the launch lock outlives its time-out.
TEST_F(Launch, ABrowserToldToCloseIsNeverReused) {
  auto first = launch({"Default", std::nullopt, text(firefox_)});
  ASSERT_TRUE(first) << first.error().to_string();
  LauncherMetadata record = read_launcher_metadata(record_path("Default")).value().value();
  record.closing = true;
  ASSERT_TRUE(write_launcher_metadata(record_path("Default"), record));
  const std::string still_closing =
      "timed out waiting for vesk-browser extension session; the browser of profile Default is "
      "still closing; check " +
      text(log_path("Default"));

  set("VESK_BROWSER_LAUNCH_TIMEOUT_MS", "1000");
  auto early = launch({"Default", std::nullopt, text(firefox_)});
  ASSERT_FALSE(early);
  EXPECT_EQ(early.error().to_string(), still_closing);
  EXPECT_EQ(read_launcher_metadata(record_path("Default")).value(), record);
  {
    const fs::path lock_file = data() / "profiles" / "Default" / "launch.lock";
    auto held = platform::lock_file_exclusive(lock_file, 0);
    ASSERT_TRUE(held && *held);
    for (const bool closing : {true, false}) {
      record.closing = closing;
      ASSERT_TRUE(write_launcher_metadata(record_path("Default"), record));
      auto waited = launch({"Default", std::nullopt, text(firefox_)});
      ASSERT_FALSE(waited);
      EXPECT_EQ(waited.error().to_string(),
                closing ? still_closing
                        : "timed out waiting for vesk-browser extension session; another launch "
                          "of profile Default still holds " +
                              text(lock_file) + "; check " + text(log_path("Default")));
    }
  }
  EXPECT_EQ(starts().size(), 1u);

  record.closing = true;
  ASSERT_TRUE(write_launcher_metadata(record_path("Default"), record));
  set("VESK_BROWSER_LAUNCH_TIMEOUT_MS", "60000");
  std::jthread going([&] {
    platform::sleep_ms(1000);
    platform::terminate_process(first->launcherPid);
  });
  auto next = launch({"Default", std::nullopt, text(firefox_)});
  ASSERT_TRUE(next) << next.error().to_string();
  EXPECT_FALSE(next->reused);
  EXPECT_NE(next->session.sessionId, first->session.sessionId);
  EXPECT_EQ(starts().size(), 2u);
  EXPECT_FALSE(read_launcher_metadata(record_path("Default")).value()->closing);
}

TEST_F(Launch, RefusalsComeBeforeAnythingStarts) {
  // A URL that Firefox or web-ext would read as an option: nothing is made at all. Windows'
  // Firefox also reads "/name" and "/name:value" as options.
  std::vector<std::string> options = {"--remote-debugging-port=9222", "-headless"};
  if (on_windows()) options.insert(options.end(), {"/remote-debugging-port:9222", "/headless"});
  for (const std::string& url : options) {
    auto outcome = launch({"Default", url, text(firefox_)});
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().to_string(),
              "invalid_args: start URL `" + url + "` begins with `" + url.substr(0, 1) +
                  "` and would be read as an option");
  }
  EXPECT_FALSE(fs::exists(data()));

  // A relative PATH entry that holds npx is never searched.
  const std::string relative_npx_dir = text(fs::relative(npx_dir_, fs::current_path()));
  const struct {
    LaunchRequest request;
    testing::Env env;
    std::string error;
  } cases[] = {
      {{" Default", std::nullopt, std::nullopt},
       {},
       "invalid_args: profile name must be non-empty and must not have leading or trailing "
       "whitespace"},
      {{"Default", std::nullopt, std::nullopt},
       {{"VESK_BROWSER_EXTENSION_MODE", "XPI"}},
       "invalid VESK_BROWSER_EXTENSION_MODE=XPI; expected `web-ext` or `xpi`"},
      {{"Default", std::nullopt, text(root() / "bin" / "not-a-browser")},
       {},
       "could not discover Firefox; pass --firefox-path <path>"},
      {{"Default", std::nullopt, text(firefox_)},
       {{"VESK_BROWSER_EXTENSION_DIR", "nowhere"}},
       "could not locate extension source directory; run from the repo or install extension "
       "files next to the binary"},
      {{"Default", std::nullopt, text(firefox_)},
       {{"VESK_BROWSER_EXTENSION_DIR", "nowhere"}, {"VESK_BROWSER_EXTENSION_MODE", "xpi"}},
       "VESK_BROWSER_EXTENSION_MODE=xpi requires extension/vesk-browser.xpi next to the repo or "
       "installed binary"},
      {{"Default", std::nullopt, text(firefox_)},
       {{"PATH", relative_npx_dir}},
       "failed to start web-ext with " + platform::native_script_name("npx.cmd") +
           "; make sure Node.js/npm are installed: The system cannot find the file specified. "
           "(os error 2)"},
  };
  for (const auto& c : cases) {
    // A Firefox in the machine's install folders is found when the path given is no Firefox.
    if (c.error.starts_with("could not discover Firefox") && testing::installed_firefox()) continue;
    testing::Env before;
    for (const auto& [name, value] : c.env) {
      before.emplace_back(name, platform::get_env_text(name));
      platform::set_env(name, value);
    }
    auto outcome = launch(c.request);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().to_string(), c.error);
    for (const auto& [name, value] : before) platform::set_env(name, value);
  }
  EXPECT_TRUE(starts().empty());
  EXPECT_FALSE(fs::exists(record_path("Default")));
}

TEST_F(Launch, WebExtGetsAnAbsoluteSourceFolder) {
  // web-ext runs in the folder's parent, where a relative folder would not resolve.
  fs::create_directories(root() / "sub" / "ext");
  write(root() / "sub" / "ext" / "manifest.json", "{}");
  struct InFolder {
    fs::path before = fs::current_path();
    explicit InFolder(const fs::path& dir) { fs::current_path(dir); }
    ~InFolder() { fs::current_path(before); }
  } in_root(root());
  const struct {
    std::string profile, given;
    fs::path dir;
  } cases[] = {{"Trailing", "ext/", root() / "ext"}, {"Nested", "sub/ext", root() / "sub" / "ext"}};
  for (const auto& c : cases) {
    set("VESK_BROWSER_EXTENSION_DIR", c.given);
    auto outcome = launch({c.profile, std::nullopt, text(firefox_)});
    ASSERT_TRUE(outcome) << outcome.error().to_string();
    const json start = starts().back();
    const Words args = testing::fake_npx_args(start);
    ASSERT_GT(args.size(), 4u);
    const fs::path source = platform::path_from_utf8(args[4]);
    EXPECT_TRUE(source.is_absolute()) << args[4];
    EXPECT_TRUE(fs::equivalent(source, c.dir)) << args[4];
    EXPECT_TRUE(fs::equivalent(platform::path_from_utf8(start["cwd"].get<std::string>()),
                               c.dir.parent_path()));
  }
}

TEST_F(Launch, ANameDifferingOnlyInCaseFromAnExistingProfileIsRefusedWhereNamesIgnoreCase) {
  fs::create_directories(data() / "profiles" / "Work");
  auto outcome = launch({"work", std::nullopt, text(firefox_)});
  if (!platform::file_names_ignore_case()) {
    // Two folders, two profiles.
    ASSERT_TRUE(outcome) << outcome.error().to_string();
    return;
  }
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().to_string(),
            "invalid_args: profile name `work` differs only in letter case from the existing "
            "profile `Work`");
  EXPECT_TRUE(starts().empty());
  EXPECT_FALSE(fs::exists(record_path("Work")));
}

// A killed write of user.js or of the launcher record leaves its temporary file beside it; the
// next launch of the profile removes those older than a minute.
TEST_F(Launch, StaleTemporariesOfTheProfilesFilesAreRemoved) {
  const fs::path metadata_dir = record_path("Default").parent_path();
  const fs::path stale[] = {profile_dir("Default") / ".0123456789abcdef.tmp",
                            metadata_dir / ".0123456789abcdef.tmp"};
  const fs::path young = metadata_dir / ".fedcba9876543210.tmp";
  for (const fs::path& f : stale) {
    fs::create_directories(f.parent_path());
    write(f, "whole file");
    fs::last_write_time(f, fs::file_time_type::clock::now() - std::chrono::minutes(5));
  }
  write(young, "being written");
  auto outcome = launch({"Default", std::nullopt, text(firefox_)});
  ASSERT_TRUE(outcome) << outcome.error().to_string();
  for (const fs::path& f : stale) EXPECT_FALSE(fs::exists(f)) << f;
  EXPECT_TRUE(fs::exists(young));
}

}  // namespace
}  // namespace vesk

#pragma once
// The launch tests' home: the real vesk-browser starts the fake Firefox (or npx), which runs the
// real vesk-browser-host under the fake extension, so the launched profile's session answers
// browser commands.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/native_install.h"
#include "platform/native_path_syntax.h"
#include "platform/platform.h"
#include "platform/process.h"
#include "session/data_dir.h"
#include "session/session_info.h"
#include "support/cli_output.h"
#include "support/fake_firefox.h"
#include "support/program_run.h"
#include "support/temp_home.h"
#include "support/wait_until.h"

namespace vesk::testing {

namespace fs = std::filesystem;
using nlohmann::json;
using Words = std::vector<std::string>;

inline std::string text(const fs::path& p) { return platform::path_to_utf8(p); }
inline bool windows() { return platform::native_path_syntax() == platform::PathSyntax::kWindows; }

inline json reply(const std::string& command, const json& actions) {
  return {{"match", {{"command", command}}}, {"actions", actions}};
}

class LaunchE2e : public testing::TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    bin_ = root() / "bin";
    // Under the name discovery looks for on the search path (firefox.exe; the POSIX stand-in's
    // firefox).
    firefox_ = bin_ / platform::firefox_names_on_path().front();
    testing::install_fake_firefox(firefox_);
    if (windows()) {
      ASSERT_TRUE(platform::write_file(bin_ / "npx.cmd", "@exit /b 9\r\n"));
      testing::install_fake_firefox(bin_ / "node.exe");
      fs::create_directories(bin_ / "node_modules" / "npm" / "bin");
      ASSERT_TRUE(platform::write_file(bin_ / "node_modules" / "npm" / "bin" / "npx-cli.js", ""));
    } else {
      testing::install_fake_firefox(bin_ / "npx");
    }
    ASSERT_TRUE(platform::create_dirs(root() / "ext"));
    ASSERT_TRUE(platform::write_file(root() / "ext" / "manifest.json", "{}"));
    const json script = {
        {"heartbeat_ms", 1000},
        {"replies",
         json::array({reply("get", json::array({{{"respond", {{"ok", true},
                                                               {"result", {{"text", "Fake Title"}}}}}}})),
                      reply("close", json::array({{{"respond", {{"ok", true}}}},
                                                  {{"sleep_ms", 200}},
                                                  {{"close", true}}}))})},
    };
    ASSERT_TRUE(platform::write_file(root() / "script.json", script.dump()));
  }

  void TearDown() override {
    testing::end_fake_firefox_starts(starts_log());
    // The hosts end once their fake extension's input closes, and take their session files
    // along; a host that was killed leaves its file, and is not waited for.
    (void)testing::wait_until([&] {
      return std::ranges::none_of(session_files(), [&](const std::string& id) {
        const uint32_t host = noted_host_pid(id);
        return host == 0 || platform::is_process_alive(host);
      });
    });
    TempHome::TearDown();
  }

  fs::path starts_log() const { return root() / "starts.jsonl"; }
  fs::path events_log() const { return root() / "events.jsonl"; }
  // The host pid of a session as the fake extensions' lines name it; 0 while none does.
  uint32_t noted_host_pid(const std::string& session) const {
    for (const json& line : testing::fake_firefox_starts(events_log())) {
      if (line["event"] == "host_status" && line["session_id"] == session) {
        return line["host_pid"].get<uint32_t>();
      }
    }
    return 0;
  }
  // The host pid of a session, once the fake extensions' lines name it.
  uint32_t host_pid(const std::string& session) const {
    uint32_t pid = 0;
    EXPECT_TRUE(testing::wait_until([&] { return (pid = noted_host_pid(session)) != 0; }));
    return pid;
  }
  // The session files there are, by id.
  std::set<std::string> session_files() const {
    std::set<std::string> ids;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(data() / "sessions", ec)) {
      if (entry.path().extension() == ".json") ids.insert(entry.path().stem().string());
    }
    return ids;
  }
  // Makes the session's file say what a pause of `ms` would leave it saying.
  void age_session(const std::string& session, uint64_t ms) const {
    const fs::path file = data() / "sessions" / (session + ".json");
    SessionInfo late = parse_session_info(platform::read_file(file).value()).value();
    late.lastHeartbeatAt = now_ms() - ms;
    ASSERT_TRUE(platform::write_file(file, write_session_info_pretty(late).value()));
  }
  // How a fake browser's extension behaves.
  struct Browser {
    std::string profile_id = "fake-profile-id";  // said in its hello
    std::string title = "Fake Title";           // its answer to "get"
    json replies = json::array();               // answers before those
    // As the extension keeps its session live; 0: none, so that a file deleted stays deleted.
    uint64_t heartbeat_ms = 1000;
    // After its host ended it reconnects through a new host this much later; none: it ends.
    std::optional<uint64_t> reconnect_ms = 0;
    // Without a reconnect, how long its launcher lives on after its host ended, as web-ext does
    // after its Firefox closed.
    uint64_t linger_ms = 0;
    // How long its Firefox takes to shut down once its extension has gone, still holding the
    // profile.
    uint64_t shutdown_ms = 0;
    // How long after its start its extension connects.
    uint64_t connect_after_ms = 0;
    // Started by a launcher of its own that sleeps on, as npx starts web-ext and web-ext
    // Firefox: the launcher can end apart from the browser.
    bool own_launcher = false;
    // How long its Firefox holds the profile's lock before it lets go and runs on, as one whose
    // lock file was removed; none: as long as it runs.
    std::optional<uint64_t> lock_ms = std::nullopt;
  };
  // The environment of a command that launches such a browser; every fake extension's lines
  // (the requests it took among them) go to events_log().
  Env browser(const Browser& b) const {
    const json hello = {{"type", "hello"}, {"profile_id", b.profile_id},
                        {"extension_id", "browser-bridge@vesk.dev"}, {"extension_version", "1"}};
    json replies = b.replies;
    replies.push_back(reply("get", json::array({{{"respond", {{"ok", true},
                                                            {"result", {{"text", b.title}}}}}}})));
    // A browser told to close goes, as Firefox does once its last window is closed.
    replies.push_back(reply("close", json::array({{{"respond", {{"ok", true}}}},
                                                  {{"sleep_ms", 200}},
                                                  {{"close", true}}})));
    const json script = {{"heartbeat_ms", b.heartbeat_ms},
                         {"start", json::array({{{"send", hello}}})},
                         {"replies", replies}};
    const fs::path file = root() / ("browser-" + std::to_string(scripts_++) + ".json");
    EXPECT_TRUE(platform::write_file(file, script.dump()));
    std::string action = "extension";
    if (b.reconnect_ms) {
      action = "reconnecting:" + std::to_string(*b.reconnect_ms);
    } else if (b.linger_ms) {
      action = "lingering:" + std::to_string(b.linger_ms);
    }
    if (b.own_launcher) action = "parent:" + action;
    return {{"VESK_FAKE_FIREFOX_ACTION", action},
            {"VESK_FAKE_FIREFOX_DELAY_MS", std::to_string(b.connect_after_ms)},
            {"VESK_FAKE_FIREFOX_SHUTDOWN_MS", std::to_string(b.shutdown_ms)},
            {"VESK_FAKE_FIREFOX_LOCK_MS",
             b.lock_ms ? std::optional<std::string>(std::to_string(*b.lock_ms)) : std::nullopt},
            {"VESK_FAKE_FIREFOX_SCRIPT", text(file)},
            {"VESK_FAKE_FIREFOX_EVENTS", text(events_log())}};
  }
  // A browser whose extension says hello with a profile id and then nothing (no heartbeats), and
  // reconnects through a new host whenever its host ends.
  Env reconnecting() const { return browser({.heartbeat_ms = 0}); }
  // The requests whose first word is `command` that the fake extensions took, in order.
  std::vector<json> requests(const std::string& command) const {
    std::vector<json> taken;
    for (const json& line : testing::fake_firefox_starts(events_log())) {
      if (line.value("event", "") != "request" || !line["params"].is_object()) continue;
      const json args = line["params"].value("args", json::array());
      if (!args.empty() && args[0] == command) taken.push_back(line);
    }
    return taken;
  }
  // Kills the session's host, as a crash would, and returns once it is gone.
  void kill_host(const std::string& session) const {
    const uint32_t pid = host_pid(session);
    platform::terminate_process(pid);
    EXPECT_TRUE(testing::process_gone_within(pid, 30000));
  }
  // Ends the session's host as a crash or the user would, and waits for the browser's new host.
  std::string replace_host(const std::string& session) const {
    kill_host(session);
    std::string next;
    EXPECT_TRUE(testing::wait_until([&] {
      for (const std::string& id : session_files()) {
        if (id != session) next = id;
      }
      return !next.empty();
    }));
    return next;
  }
  std::vector<json> starts() const { return testing::fake_firefox_starts(starts_log()); }
  Env env(Env extra = {}) const {
    Env all = {
        {"PATH", text(bin_)},
        {"VESK_BROWSER_REGISTRY_DIR", text(root() / "registry")},
        {"VESK_BROWSER_EXTENSION_DIR", text(root() / "ext")},
        {"VESK_BROWSER_EXTENSION_MODE", std::nullopt},
        {"VESK_BROWSER_LAUNCH_TIMEOUT_MS", "60000"},
        {"VESK_FAKE_FIREFOX_LOG", text(starts_log())},
        {"VESK_FAKE_FIREFOX_ACTION", "extension"},
        {"VESK_FAKE_FIREFOX_SCRIPT", text(root() / "script.json")},
        {"VESK_FAKE_FIREFOX_PROGRAMS", text(platform::current_exe_path().value().parent_path())},
    };
    return testing::with_overrides(all, extra);
  }
  Outcome run(const Words& args, const Env& extra = {}) const { return run_cli(args, env(extra)); }

  // The session id of a launch's text, after checking its lines.
  std::string launched_session(const Outcome& launched, const std::string& verb,
                               const std::string& profile) const {
    const std::regex form("vesk-browser " + verb + " Firefox profile " + profile +
                          "\nSession: ([0-9a-f-]{36})\nProfile path: (.*)\nLauncher PID: "
                          "[0-9]+\nLog: (.*)\n(?:[^]*)");
    std::smatch m;
    EXPECT_TRUE(std::regex_match(launched.out, m, form))
        << "exit " << launched.code << "\n" << launched.out << launched.err;
    if (m.empty()) return "";
    EXPECT_EQ(m[2].str(), text(data() / "firefox-profiles" / profile));
    EXPECT_EQ(m[3].str(), text(data() / "profiles" / profile / "web-ext.log"));
    return m[1].str();
  }

  // Runs each argument list at the same time, as an agent's first commands often are.
  std::vector<Outcome> run_together(const std::vector<Words>& runs) const {
    std::vector<Outcome> outcomes(runs.size());
    std::vector<std::thread> threads;
    for (size_t i = 0; i < runs.size(); ++i) {
      threads.emplace_back([&, i] { outcomes[i] = run(runs[i]); });
    }
    for (std::thread& t : threads) t.join();
    return outcomes;
  }

  fs::path bin_, firefox_;
  mutable int scripts_ = 0;
};

}  // namespace vesk::testing

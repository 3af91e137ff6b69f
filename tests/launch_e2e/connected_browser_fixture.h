#pragma once
// A launch end-to-end test whose browsers may connect, stall and go away: the launcher record of a
// profile, the running-launcher failure, and a browser whose launch timed out.

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

#include "launch_fixture.h"
#include "launcher_record/launcher_record.h"
#include "platform/platform.h"
#include "platform/process.h"
#include "support/process_state.h"
#include "support/program_run.h"

namespace vesk::testing {

class ConnectedBrowser : public LaunchE2e {
 protected:
  std::optional<LauncherMetadata> record(const std::string& profile) const {
    auto read = read_launcher_metadata(data() / "profiles" / profile / "launcher.json");
    return read && *read ? std::optional<LauncherMetadata>(**read) : std::nullopt;
  }
  // The failure that leaves the profile's browser be while its recorded launcher runs.
  void expect_running_launcher_failure(const Outcome& o, const std::string& profile) const {
    EXPECT_EQ(o.code, 1u) << o.out;
    EXPECT_EQ(o.err, "profile " + profile + " appears to be running under launcher PID " +
                         std::to_string(record(profile)->launcherPid) +
                         ", but no live vesk-browser session was found; close that "
                         "Firefox/web-ext instance or check " +
                         text(data() / "profiles" / profile / "web-ext.log") + "\n");
  }
  // The failure that leaves the profile's browser be once its launcher has ended: it names the
  // Firefox that holds the profile, by its id where the system names it (`firefox`, Linux).
  void expect_held_profile_failure(const Outcome& o, const std::string& profile,
                                   uint32_t firefox) const {
    EXPECT_EQ(o.code, 1u) << o.out;
    const std::string holder =
        windows() ? "a Firefox process" : "Firefox process " + std::to_string(firefox);
    EXPECT_EQ(o.err, "profile " + profile + " is held by " + holder +
                         ", but no live vesk-browser session was found; close that Firefox or "
                         "check " +
                         text(data() / "profiles" / profile / "web-ext.log") + "\n");
  }
  // The launcher of the only start is alive, and nothing else was started.
  void expect_one_browser_alive() const {
    ASSERT_EQ(starts().size(), 1u);
    EXPECT_TRUE(platform::is_process_alive(starts()[0]["pid"].get<uint32_t>()));
  }
  // A browser of "Default" whose launch timed out, whose extension connected later and that was
  // then used through the default target alone: its record names no session. Its session id.
  std::string timed_out_browser(Browser b) const {
    b.connect_after_ms = 2500;
    const Env browser = with_overrides(this->browser(b), {{"VESK_BROWSER_LAUNCH_TIMEOUT_MS", "1000"}});
    Outcome launched = run({"launch"}, browser);
    EXPECT_TRUE(launched.err.starts_with("timed out waiting for vesk-browser extension session"))
        << launched.out << launched.err;
    EXPECT_TRUE(wait_until([&] { return !session_files().empty(); }));
    Outcome title = run({"get", "title"}, browser);
    EXPECT_EQ(title.out, "Fake Title\n") << title.err;
    EXPECT_EQ(record("Default")->sessionId, std::nullopt);
    const std::set<std::string> files = session_files();
    return files.empty() ? "" : *files.begin();
  }
  void send_signal(const char* which, uint32_t pid) const {
    const Outcome sent = run_program("/bin/kill", {which, std::to_string(pid)}, root(), {});
    EXPECT_EQ(sent.code, 0u) << sent.err;
  }
  // Stops a host (Linux) and makes its session file, where it has one, say what a stop past
  // fifteen seconds leaves: no longer live, so that a program of another test that asked its pipe
  // meanwhile does not make it a busy host of the browser. The signal takes effect a moment after
  // it was sent, and a heartbeat the host writes before that would make the file live again: the
  // file is aged once the host has stopped.
  void stop_host(const std::string& session) const {
    const uint32_t pid = host_pid(session);
    send_signal("-STOP", pid);
    EXPECT_TRUE(wait_until([&] { return process_state(pid) == 'T'; }))
        << "host " << pid << " did not stop";
    if (session_files().contains(session)) age_session(session, 16'000);
  }
};

}  // namespace vesk::testing

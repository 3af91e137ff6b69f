// A stand-in for Firefox and for npx in the launch tests: it notes how it was started and then
// does what VESK_FAKE_FIREFOX_ACTION asks.
//
//   VESK_FAKE_FIREFOX_LOG     a file to which one JSON line is appended per start:
//                             {"args": [...], "cwd": "...", "headless": MOZ_HEADLESS or null,
//                              "launchId": VESK_BROWSER_LAUNCH_ID or null, "pid": its process id,
//                              "stamp": its start as the system keeps it, or null}
//   VESK_FAKE_FIREFOX_ACTION  "exit:N"     exits with code N (a u32, so Windows crash codes too)
//                             "session"    publishes a live session file of its own (profile id
//                                          VESK_FAKE_FIREFOX_PROFILE_ID, default "fake-profile";
//                                          the launch id it was given), keeps it live for a
//                                          minute and answers "host_status" on its pipe as a
//                                          host does
//                             "extension"  runs the fake extension with the real host (both from
//                                          the folder VESK_FAKE_FIREFOX_PROGRAMS), playing the
//                                          script file VESK_FAKE_FIREFOX_SCRIPT, and ends with it;
//                                          the fake extension's lines (each request among them)
//                                          go to the file VESK_FAKE_FIREFOX_EVENTS when that is
//                                          set
//                             "late:MS"    sleeps MS milliseconds, then does "extension", as
//                                          web-ext that npx is still fetching
//                             "reconnecting[:MS]" does "extension" again whenever its host ends,
//                                          MS milliseconds later (default 0), as the extension
//                                          reconnects through a new host
//                             "lingering:MS" does "extension" once, then lives on MS
//                                          milliseconds, as web-ext after its Firefox closed
//                             "parent:A"   starts a copy of itself doing A with the same
//                                          arguments (as npx starts web-ext and web-ext
//                                          Firefox), then sleeps for two minutes
//                             anything else, or unset: sleeps for two minutes
//   VESK_FAKE_FIREFOX_DELAY_MS  when set, how long it waits before the action, as a browser
//                             whose extension connects late
//   VESK_FAKE_FIREFOX_SHUTDOWN_MS  when set, how long Firefox takes to shut down once its
//                             extension has ended, still holding its profile
//   VESK_FAKE_FIREFOX_LOCK_MS  when set, how long Firefox holds its profile's lock before it lets
//                             go and runs on, as one whose lock file was removed
// As Firefox does, the process that runs as the browser holds Firefox's lock of the profile
// folder its arguments name ("-profile DIR" or "--profile DIR" as Firefox, "--firefox-profile
// DIR" as web-ext) while it runs: from its start on, with every action but "exit:N" and
// "parent:A" (whose copy holds it), with "late:MS" once it has slept, and until its shutdown
// with "lingering:MS". A profile that another process holds makes it end at once with 0, as
// Firefox does.
// It also writes a line on standard output and one on standard error (the launch log).
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "encoding/uuid.h"
#include "ipc/pipe_line.h"
#include "platform/pipe.h"
#include "platform/platform.h"
#include "platform/process.h"
#include "session/constants.h"
#include "session/data_dir.h"
#include "session/pipe_name.h"
#include "session/session_info.h"
#include "support/profile_lock_holder.h"

namespace {

namespace fs = std::filesystem;
namespace platform = vesk::platform;

void note_start(const std::vector<std::string>& args) {
  auto log = platform::get_env("VESK_FAKE_FIREFOX_LOG");
  if (!log) return;
  nlohmann::json line = {
      {"args", std::vector<std::string>(args.begin() + 1, args.end())},
      {"cwd", platform::path_to_utf8(platform::current_dir().value_or(fs::path()))},
      {"headless", nullptr},
      {"launchId", nullptr},
      {"pid", platform::current_process_id()},
      {"stamp", nullptr}};
  // Its id alone may name another process once it has ended: the system reuses ids.
  if (auto self = platform::open_process(platform::current_process_id())) {
    if (auto stamp = self->start_stamp()) line["stamp"] = *stamp;
  }
  if (auto headless = platform::get_env_text("MOZ_HEADLESS")) line["headless"] = *headless;
  if (auto launch = platform::get_env_text(vesk::kLaunchIdVariable)) line["launchId"] = *launch;
  (void)platform::append_file(log->raw, line.dump() + "\n");
}

bool publish(const vesk::SessionInfo& session) {
  auto path = vesk::session_file_path(session.sessionId);
  auto text = vesk::write_session_info_pretty(session);
  if (!path || !text || !vesk::ensure_session_dirs()) return false;
  fs::path temp = *path;
  temp += ".tmp";
  return platform::write_file(temp, *text) && platform::rename_replace(temp, *path);
}

// Answers every line on the session's pipe with the session's record, as a host answers
// "host_status"; for as long as the process lives.
void serve_host_status(const vesk::SessionInfo& session) {
  auto sid = platform::current_user_sid();
  if (!sid) return;
  auto security = platform::pipe_security_from_sddl("D:P(A;;GA;;;" + *sid + ")");
  if (!security) return;
  nlohmann::json record = vesk::serialize_session_info(session);
  if (session.launchId) record["launchId"] = *session.launchId;
  std::thread([security = std::move(*security), session, record] {
    for (;;) {
      auto pipe = platform::create_pipe_instance(session.pipeName, security);
      if (!pipe) return;
      if (!platform::connect_pipe(*pipe)) continue;
      auto line = vesk::read_pipe_line(*pipe, std::chrono::seconds(5));
      if (!line) continue;
      auto id = nlohmann::json::parse(*line, nullptr, false).value("id", "");
      const nlohmann::json reply = {{"id", id}, {"ok", true}, {"result", record}};
      (void)vesk::write_all_to_handle(*pipe, reply.dump() + "\n");
      (void)platform::flush_pipe(*pipe, 5'000);
    }
  }).detach();
}

int live_session() {
  vesk::SessionInfo session;
  session.sessionId = vesk::new_uuid_v4().value();
  session.profileId = platform::get_env_text("VESK_FAKE_FIREFOX_PROFILE_ID").value_or("fake-profile");
  session.pipeName = vesk::pipe_name_for_session(session.sessionId).value();
  session.extensionId = "browser-bridge@vesk.dev";
  session.extensionVersion = "0.0.1";
  session.startedAt = vesk::now_ms();
  session.launchId = platform::get_env_text(vesk::kLaunchIdVariable);
  serve_host_status(session);
  for (int beat = 0; beat < 60; ++beat) {
    session.lastHeartbeatAt = session.lastFocusedAt = vesk::now_ms();
    if (!publish(session)) return 3;
    platform::sleep_ms(1000);
  }
  return 0;
}

int run_extension() {
  const std::string suffix = platform::current_exe_path().value().extension().string();
  auto programs = platform::get_env("VESK_FAKE_FIREFOX_PROGRAMS");
  if (!programs) return 6;
  platform::ProcessOptions o;
  o.program = programs->raw / ("vesk-fake-extension" + suffix);
  o.args = {"--host", platform::path_to_utf8(programs->raw / ("vesk-browser-host" + suffix)),
            "--script", platform::get_env_text("VESK_FAKE_FIREFOX_SCRIPT").value_or("")};
  // Our death closes this input, which the fake extension takes as Firefox closing the port.
  o.std_in = platform::Stdio::pipe();
  o.std_out = platform::Stdio::null();
  std::optional<platform::OsFile> events;
  if (auto path = platform::get_env("VESK_FAKE_FIREFOX_EVENTS")) {
    events = platform::open_append_file(path->raw).value();
    o.std_out = platform::Stdio::to_file(*events);
  } else {
    o.args.push_back("--quiet");
  }
  o.std_err = platform::Stdio::inherit();
  auto child = platform::start_process(o);
  if (!child) return 4;
  auto code = child->wait(std::nullopt);
  return code && *code ? static_cast<int>(**code) : 5;
}

int start_child(const std::string& action, const std::vector<std::string>& args) {
  platform::ProcessOptions o;
  o.program = platform::current_exe_path().value();
  o.args.assign(args.begin() + 1, args.end());
  o.env = {{"VESK_FAKE_FIREFOX_ACTION", action}};
  o.std_in = o.std_out = o.std_err = platform::Stdio::null();
  if (!platform::start_process(o)) return 7;
  platform::sleep_ms(120'000);
  return 0;
}

// The profile folder that the arguments name, as Firefox and web-ext are given it.
std::optional<fs::path> profile_folder(const std::vector<std::string>& args) {
  for (size_t i = 1; i + 1 < args.size(); ++i) {
    if (args[i] == "-profile" || args[i] == "--profile" || args[i] == "--firefox-profile") {
      return platform::path_from_utf8(args[i + 1]);
    }
  }
  return std::nullopt;
}

// Its extension, then its shutdown, which lets go of the profile last.
int browse(std::optional<vesk::testing::ProfileLockHolder>& profile) {
  const int code = run_extension();
  if (auto shutdown = platform::get_env_text("VESK_FAKE_FIREFOX_SHUTDOWN_MS")) {
    platform::sleep_ms(std::stoull(*shutdown));
  }
  profile.reset();
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  platform::init_stdio();
  auto args = platform::process_args(argc, argv);
  if (!args) return 2;
  note_start(*args);
  (void)platform::write_stdout("fake firefox started\n");
  (void)platform::write_stderr("fake firefox says hello on stderr\n");
  const std::string action = platform::get_env_text("VESK_FAKE_FIREFOX_ACTION").value_or("");
  if (action.starts_with("parent:")) return start_child(action.substr(7), *args);
  if (action.starts_with("late:")) platform::sleep_ms(std::stoull(action.substr(5)));
  std::optional<vesk::testing::ProfileLockHolder> profile;
  const std::optional<fs::path> folder = profile_folder(*args);
  if (folder && !action.starts_with("exit:")) {
    auto held = vesk::testing::hold_profile_lock(*folder);
    if (!held) return 8;
    if (!*held) {
      (void)platform::write_stderr("fake firefox: the profile is in use\n");
      return 0;
    }
    profile = std::move(*held);
  }
  if (auto lock_ms = platform::get_env_text("VESK_FAKE_FIREFOX_LOCK_MS"); lock_ms && profile) {
    std::thread([held = std::move(profile), ms = std::stoull(*lock_ms)]() mutable {
      platform::sleep_ms(ms);
      held.reset();
    }).detach();
    profile.reset();
  }
  if (auto delay = platform::get_env_text("VESK_FAKE_FIREFOX_DELAY_MS")) {
    platform::sleep_ms(std::stoull(*delay));
  }
  if (action.starts_with("exit:")) {
    return static_cast<int>(static_cast<uint32_t>(std::stoul(action.substr(5))));
  }
  if (action == "session") return live_session();
  if (action == "extension" || action.starts_with("late:")) return browse(profile);
  if (action.starts_with("lingering:")) {
    const int code = browse(profile);
    platform::sleep_ms(std::stoull(action.substr(10)));
    return code;
  }
  if (action == "reconnecting" || action.starts_with("reconnecting:")) {
    const uint64_t delay = action.size() > 13 ? std::stoull(action.substr(13)) : 0;
    for (;;) {
      (void)run_extension();
      platform::sleep_ms(delay);
    }
  }
  platform::sleep_ms(120'000);
  return 0;
}

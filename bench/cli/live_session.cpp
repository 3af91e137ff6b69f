/*
 * Sets up a session to benchmark against. The main session gets a scratch working folder with a
 * 100 KB state file; this process moves into it, points LOCALAPPDATA at the scratch root and
 * clears the CORVANE variables. The host is started under the fake extension, its first status
 * line gives the pipe name, and the code waits for that pipe's socket to appear. A thread drains
 * the extension's output until the destructor closes its input.
 */
#include "live_session.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "platform/platform.h"
#include "platform/posix/pipe_folders.h"

namespace vesk::bench {
namespace {

namespace fs = std::filesystem;

// The socket of "\\.\pipe\NAME" where the POSIX stand-in places it.
std::string find_socket(const std::string& pipe_name) {
  // The socket is named by the text after the last backslash. If there is no backslash, rfind
  // gives npos, and adding one wraps to 0, so the whole name is used.
  const std::string leaf = pipe_name.substr(pipe_name.rfind('\\') + 1);
  const std::vector<std::string> dirs = platform::detail::pipe_dirs(leaf);
  // Checks every candidate folder every 10 ms for up to 5 s, because the socket can appear after
  // the host reports its name.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < deadline) {
    for (const std::string& dir : dirs) {
      struct stat st;
      const std::string path = dir + "/" + leaf;
      if (::stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) return path;
    }
    platform::sleep_ms(10);
  }
  die("the host does not listen on " + pipe_name);
}

std::string state_file() {
  nlohmann::json state = {
      {"schemaVersion", 1},
      {"tool", "vesk-browser"},
      {"kind", "active-origin-state"},
      {"createdAt", platform::wall_clock_ms()},
      {"source", {{"url", "https://example.com/account"}, {"origin", "https://example.com"}}},
      {"cookies", {{{"name", "sid"}, {"value", "cookie"}}}},
      {"localStorage", {{"blob", std::string(100 * 1024, 'x')}}},
      {"sessionStorage", nlohmann::json::object()}};
  return state.dump(2);
}

}  // namespace

void die(const std::string& what) {
  std::fprintf(stderr, "vesk bench: %s\n", what.c_str());
  std::exit(1);
}

LiveSession::LiveSession(const fs::path& bin, bool beside) : beside_(beside) {
  // The process id keeps separate bench runs apart, and the suffix keeps a beside session's folder
  // apart from the main one.
  root_ = fs::temp_directory_path() /
          ("vesk-cli-bench-" + std::to_string(::getpid()) + (beside ? "-beside" : ""));
  if (beside) {
    work_ = fs::current_path();
    fs::create_directories(root_);
  } else {
    work_ = root_ / "work";
    fs::create_directories(work_ / ".vesk-state");
    if (!platform::write_file(work_ / ".vesk-state" / "app.json", state_file())) {
      die("cannot write the state file");
    }
    fs::current_path(work_);
    platform::set_env("LOCALAPPDATA", root_.string());
    for (const char* name : {"CORVANE_CONFIG", "CORVANE_SESSION", "CORVANE_SESSION_NAME",
                             "CORVANE_PROFILE", "CORVANE_ALLOWED_DOMAINS", "CORVANE_ACTION_POLICY",
                             "CORVANE_CONFIRM_ACTIONS", "CORVANE_CONFIRM_INTERACTIVE"}) {
      platform::set_env(name, std::nullopt);
    }
  }

  // A heartbeat, so that a session file deleted by a failed command comes back.
  platform::ProcessOptions fake;
  fake.program = bin / "vesk-fake-extension";
  fake.args = {"--host", (bin / "vesk-browser-host").string(), "--reply-result",
               R"({"text":"Example Title"})", "--heartbeat-ms", "200", "--quiet"};
  fake.std_in = platform::Stdio::pipe();
  fake.std_out = platform::Stdio::pipe();
  fake.std_err = platform::Stdio::inherit();
  fake.env = {{"LOCALAPPDATA", root_.string()}};
  auto extension = platform::start_process(fake);
  if (!extension) die(extension.error().to_string());
  extension_ = std::move(*extension);
  std::string first;
  char buf[4096];
  // Reads until a whole first line has arrived; output that ends sooner means the host did not
  // start.
  while (first.find('\n') == std::string::npos) {
    const size_t n = extension_.read_stdout(buf).value_or(0);
    if (n == 0) die("the host did not start");
    first.append(buf, n);
  }
  const auto status = nlohmann::json::parse(first.substr(0, first.find('\n')), nullptr, false);
  if (!status.is_object() || !status.contains("pipe_name")) die("the host did not start: " + first);
  socket_path_ = find_socket(status["pipe_name"].get<std::string>());
  // Keeps reading so the extension never blocks on a full output pipe; the thread ends when that
  // output ends.
  drain_ = std::thread([this] {
    char sink[4096];
    while (extension_.read_stdout(sink).value_or(0) > 0) {
    }
  });
}

LiveSession::~LiveSession() {
  // Closing stdin lets the extension end, which ends its output and so the drain thread, so the
  // join can return.
  extension_.close_stdin();
  drain_.join();
  (void)extension_.wait(20'000);
  std::error_code ec;
  if (!beside_) fs::current_path(root_.parent_path(), ec);
  fs::remove_all(root_, ec);
}

}  // namespace vesk::bench

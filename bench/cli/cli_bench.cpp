// Prints, on Linux, in one run:
//  - the median wall time of `vesk-browser get title` run as a process against a live host whose
//    fake extension answers at once, beside the median of its floor: a statically linked program
//    that does one Unix-socket round trip (goal: at most 1.5x);
//  - a load run: 8, 64 and 256 clients at once, each running commands one after another without
//    --session, and how many commands failed, counted by their error text.
// Usage: cli_bench [BIN_DIR]   (the programs under test; default: beside cli_bench)

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "platform/process.h"

namespace {

namespace fs = std::filesystem;
namespace platform = vesk::platform;
using Clock = std::chrono::steady_clock;

constexpr int kRuns = 40;
constexpr int kLoadCommands = 10;

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "cli_bench: %s\n", what.c_str());
  std::exit(1);
}

double median_ms(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct Run {
  double ms = 0;
  uint32_t code = 0;
  std::string err;
};

// Runs the program to its end; its standard output is discarded.
Run timed_run(const fs::path& exe, const std::vector<std::string>& args) {
  platform::ProcessOptions o;
  o.program = exe;
  o.args = args;
  o.std_in = platform::Stdio::null();
  o.std_out = platform::Stdio::null();
  o.std_err = platform::Stdio::pipe();
  const auto start = Clock::now();
  auto child = platform::start_process(o);
  if (!child) die(child.error().to_string());
  Run run;
  run.err = child->read_output().value_or(platform::ProcessOutput{}).err;
  auto code = child->wait(std::nullopt);
  run.ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  run.code = code && *code ? **code : 255;
  return run;
}

// Answers every connection with one line, on its own thread.
class LineServer {
 public:
  explicit LineServer(std::string path) : path_(std::move(path)) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path_.c_str(), sizeof(addr.sun_path) - 1);
    ::unlink(path_.c_str());
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || ::listen(fd_, 8)) {
      die("cannot listen on " + path_);
    }
    thread_ = std::thread([this] {
      while (!stop_) {
        const int client = ::accept(fd_, nullptr, nullptr);
        if (client < 0) break;
        char c = 0;
        while (::read(client, &c, 1) == 1 && c != '\n') {
        }
        (void)!::write(client, "pong\n", 5);
        ::close(client);
      }
    });
  }
  ~LineServer() {
    stop_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
    ::unlink(path_.c_str());
  }

 private:
  std::string path_;
  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// An error text with the ids that differ from run to run taken out.
std::string error_kind(const std::string& err) {
  static const std::regex id("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}");
  static const std::regex hash("vesk-browser-[0-9a-f]{12}-");
  std::string line = err.substr(0, err.find('\n'));
  line = std::regex_replace(line, id, "<id>");
  return std::regex_replace(line, hash, "vesk-browser-<user>-");
}

void load_run(const fs::path& cli, int clients) {
  std::mutex mutex;
  std::map<std::string, int> failures;
  std::vector<std::thread> threads;
  const auto start = Clock::now();
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&] {
      for (int i = 0; i < kLoadCommands; ++i) {
        Run run = timed_run(cli, {"get", "title"});
        if (run.code == 0) continue;
        std::lock_guard guard(mutex);
        ++failures[error_kind(run.err)];
      }
    });
  }
  for (auto& t : threads) t.join();
  const double s = std::chrono::duration<double>(Clock::now() - start).count();
  int failed = 0;
  for (const auto& [text, count] : failures) failed += count;
  std::printf("  %3d clients x %d commands: %d failed (%.1f s)\n", clients, kLoadCommands, failed, s);
  for (const auto& [text, count] : failures) std::printf("    %5d  %s\n", count, text.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path here = platform::current_exe_path().value().parent_path();
  const fs::path bin = argc > 1 ? fs::path(argv[1]) : here;
  const fs::path root = fs::temp_directory_path() / ("vesk-cli-bench-" + std::to_string(::getpid()));
  fs::create_directories(root);
  platform::set_env("LOCALAPPDATA", root.string());
  for (const char* name : {"CORVANE_CONFIG", "CORVANE_SESSION", "CORVANE_SESSION_NAME",
                           "CORVANE_PROFILE", "CORVANE_ALLOWED_DOMAINS", "CORVANE_ACTION_POLICY",
                           "CORVANE_CONFIRM_ACTIONS", "CORVANE_CONFIRM_INTERACTIVE"}) {
    platform::set_env(name, std::nullopt);
  }

  // A heartbeat, so that a session file deleted by a failed command comes back.
  platform::ProcessOptions fake;
  fake.program = bin / "vesk-fake-extension";
  fake.args = {"--host", (bin / "vesk-browser-host").string(), "--reply-result",
               R"({"text":"Example Title"})", "--heartbeat-ms", "200", "--quiet"};
  fake.std_in = platform::Stdio::pipe();
  fake.std_out = platform::Stdio::pipe();
  fake.std_err = platform::Stdio::inherit();
  auto extension = platform::start_process(fake);
  if (!extension) die(extension.error().to_string());
  char first[4096];
  if (!extension->read_stdout(first).value_or(0)) die("the host did not start");
  std::thread drain([&] {
    char buf[4096];
    while (extension->read_stdout(buf).value_or(0) > 0) {
    }
  });

  const fs::path cli = bin / "vesk-browser";
  (void)timed_run(cli, {"get", "title"});  // warm-up, and the pipe coming up
  std::vector<double> command;
  for (int i = 0; i < kRuns; ++i) {
    Run run = timed_run(cli, {"get", "title"});
    if (run.code != 0) die("vesk-browser get title failed: " + run.err);
    command.push_back(run.ms);
  }
  std::vector<double> floor;
  {
    LineServer server((root / "floor.sock").string());
    const fs::path floor_exe = here / "cli_bench_floor";
    (void)timed_run(floor_exe, {(root / "floor.sock").string()});
    for (int i = 0; i < kRuns; ++i) floor.push_back(timed_run(floor_exe, {(root / "floor.sock").string()}).ms);
  }
  const double cmd = median_ms(command);
  const double base = median_ms(floor);
  std::printf("vesk-browser get title (process, live host): median %.2f ms over %d runs\n", cmd, kRuns);
  std::printf("floor (static program, one socket round trip): median %.2f ms over %d runs\n", base, kRuns);
  std::printf("ratio: %.2fx (goal: at most 1.5x)\n", cmd / base);

  std::printf("load run (commands without --session against one live session):\n");
  for (int clients : {8, 64, 256}) load_run(cli, clients);

  extension->close_stdin();
  drain.join();
  (void)extension->wait(20'000);
  std::error_code ec;
  fs::remove_all(root, ec);
  if (auto load = platform::read_file("/proc/loadavg")) std::printf("load average: %s", load->c_str());
  return 0;
}

// Prints the median wall time of `vesk-browser get title` run as a process against a live host
// whose fake extension answers at once, beside the median of the floor: spawning a trivial
// program that does one Unix-socket round trip. Linux only.

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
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

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "cli_bench: %s\n", what.c_str());
  std::exit(1);
}

fs::path program(const std::string& name) {
  return platform::current_exe_path().value().parent_path() / name;
}

double median_ms(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Runs the program to its end with its output discarded; returns the wall time in ms.
double timed_run(const fs::path& exe, const std::vector<std::string>& args) {
  platform::ProcessOptions o;
  o.program = exe;
  o.args = args;
  o.std_in = platform::Stdio::null();
  o.std_out = platform::Stdio::null();
  o.std_err = platform::Stdio::null();
  const auto start = Clock::now();
  auto child = platform::start_process(o);
  if (!child) die(child.error().to_string());
  auto code = child->wait(std::nullopt);
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  if (!code || !*code || **code != 0) die(exe.filename().string() + " failed");
  return ms;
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

}  // namespace

int main() {
  const fs::path root =
      fs::temp_directory_path() / ("vesk-cli-bench-" + std::to_string(::getpid()));
  fs::create_directories(root);
  platform::set_env("LOCALAPPDATA", root.string());
  for (const char* name : {"CORVANE_CONFIG", "CORVANE_SESSION", "CORVANE_SESSION_NAME",
                           "CORVANE_PROFILE", "CORVANE_ALLOWED_DOMAINS", "CORVANE_ACTION_POLICY",
                           "CORVANE_CONFIRM_ACTIONS", "CORVANE_CONFIRM_INTERACTIVE"}) {
    platform::set_env(name, std::nullopt);
  }

  platform::ProcessOptions fake;
  fake.program = program("vesk-fake-extension");
  fake.args = {"--host", program("vesk-browser-host").string(), "--reply-result",
               R"({"text":"Example Title"})"};
  fake.std_in = platform::Stdio::pipe();
  fake.std_out = platform::Stdio::pipe();
  fake.std_err = platform::Stdio::inherit();
  auto extension = platform::start_process(fake);
  if (!extension) die(extension.error().to_string());
  char first[4096];
  if (!extension->read_stdout(first).value_or(0)) die("the host did not start");

  const fs::path cli = program("vesk-browser");
  timed_run(cli, {"get", "title"});  // warm-up
  std::vector<double> command;
  for (int i = 0; i < kRuns; ++i) command.push_back(timed_run(cli, {"get", "title"}));

  std::vector<double> floor;
  {
    LineServer server((root / "floor.sock").string());
    const fs::path floor_exe = program("cli_bench_floor");
    timed_run(floor_exe, {(root / "floor.sock").string()});
    for (int i = 0; i < kRuns; ++i)
      floor.push_back(timed_run(floor_exe, {(root / "floor.sock").string()}));
  }

  extension->close_stdin();
  (void)extension->wait(20'000);
  std::error_code ec;
  fs::remove_all(root, ec);

  const double cmd = median_ms(command);
  const double base = median_ms(floor);
  std::printf("vesk-browser get title (process, live host): median %.2f ms over %d runs\n", cmd,
              kRuns);
  std::printf("floor (spawn + one socket round trip):       median %.2f ms over %d runs\n", base,
              kRuns);
  std::printf("ratio: %.2fx (goal: at most 3x)\n", cmd / base);
  return 0;
}

// Pipe protocol figures on Linux, each beside an honest floor, in one run:
//  - round trip of a small request, client -> host -> fake extension -> client, against the same
//    three separate processes doing no work (ipc_bench_child relay: the host's two threads and
//    hand-off, an echo child over pipes), unpinned and pinned to one CPU; median of 1000
//    exchanges sent back to back, and how many of them needed a second open;
//  - the 16 MiB reply line read cold, a fresh process per read, against a raw reader that does
//    not know the size either; median of 9.

#include <sched.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "ipc/pipe_line.h"
#include "platform/pipe.h"
#include "platform/platform.h"
#include "platform/process.h"

namespace {

namespace fs = std::filesystem;
namespace platform = vesk::platform;
using Clock = std::chrono::steady_clock;

constexpr int kExchanges = 1000;
constexpr int kColdReads = 9;
constexpr size_t kBigLine = 16u << 20;
const std::string kRequest = R"({"id":"x","method":"command","params":{"args":["ping"]}})";

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "ipc_bench: %s\n", what.c_str());
  std::exit(1);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double us_since(Clock::time_point start) {
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

fs::path bin_dir() { return platform::current_exe_path().value().parent_path(); }

platform::Process start(const fs::path& program, std::vector<std::string> args, bool out_pipe) {
  platform::ProcessOptions options;
  options.program = program;
  options.args = std::move(args);
  options.std_in = platform::Stdio::pipe();
  options.std_out = out_pipe ? platform::Stdio::pipe() : platform::Stdio::null();
  options.std_err = platform::Stdio::inherit();
  auto process = platform::start_process(options);
  if (!process) die("start " + program.string() + ": " + process.error().to_string());
  return std::move(*process);
}

std::string read_output_line(platform::Process& process) {
  std::string line;
  char c;
  while (line.empty() || line.back() != '\n') {
    auto n = process.read_stdout(std::span<char>(&c, 1));
    if (!n || *n == 0) die("a child ended early");
    line += c;
  }
  return line;
}

void pin_to_one_cpu(bool pin) {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (pin) {
    CPU_SET(0, &set);
  } else {
    for (int i = 0; i < CPU_SETSIZE; ++i) CPU_SET(i, &set);
  }
  (void)sched_setaffinity(0, sizeof set, &set);
}

struct RoundTrips {
  double median_us = 0;
  int second_opens = 0;
};

// The real client's exchange (20 opens 50 ms apart, the request and a line feed, the reply line),
// counting the exchanges whose first open failed.
RoundTrips host_round_trips(const fs::path& appdata) {
  platform::set_env("LOCALAPPDATA", appdata.string());
  auto fake = start(bin_dir() / "vesk-fake-extension",
                    {"--host", (bin_dir() / "vesk-browser-host").string(), "--reply-result", R"({"pong":true})", "--quiet"},
                    true);
  const std::string pipe = nlohmann::json::parse(read_output_line(fake)).at("pipe_name");
  std::thread drain([&] {  // the fake's event lines
    char buf[4096];
    while (fake.read_stdout(buf).value_or(0) > 0) {
    }
  });
  RoundTrips out;
  std::vector<double> times;
  for (int i = 0; i < kExchanges + 20; ++i) {
    const auto start_time = Clock::now();
    std::optional<platform::PipeHandle> handle;
    int opens = 0;
    while (!handle && opens < 20) {
      ++opens;
      if (auto opened = platform::open_pipe(pipe)) {
        handle.emplace(std::move(*opened));
      } else {
        platform::sleep_ms(50);
      }
    }
    if (!handle) die("the host's pipe did not open");
    if (!vesk::write_all_to_handle(*handle, kRequest) || !vesk::write_all_to_handle(*handle, "\n") ||
        !vesk::read_pipe_line(*handle, std::chrono::seconds(35))) {
      die("exchange " + std::to_string(i) + " failed");
    }
    handle.reset();
    if (i < 20) continue;  // warm-up, and the pipe coming up
    times.push_back(us_since(start_time));
    if (opens > 1) ++out.second_opens;
  }
  fake.close_stdin();
  drain.join();
  (void)fake.wait(10'000);
  out.median_us = median(times);
  return out;
}

sockaddr_un address(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  return addr;
}

int connect_to(const std::string& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr = address(path);
  return ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 ? fd : (::close(fd), -1);
}

bool exchange_bare(const std::string& path, const std::string& line) {
  int fd = connect_to(path);
  if (fd < 0) return false;
  bool ok = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  char buf[4096];
  std::string got;
  while (ok && (got.empty() || got.back() != '\n')) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return ok && !got.empty();
}

double floor_round_trips(const fs::path& dir) {
  const std::string path = (dir / "relay.sock").string();
  auto relay = start(bin_dir() / "ipc_bench_child", {"relay", path}, true);
  (void)read_output_line(relay);  // ready
  std::vector<double> times;
  for (int i = 0; i < kExchanges + 20; ++i) {
    const auto start_time = Clock::now();
    // The relay takes one client at a time; a client that comes early is queued.
    while (!exchange_bare(path, kRequest + "\n")) platform::sleep_ms(1);
    if (i >= 20) times.push_back(us_since(start_time));
  }
  (void)exchange_bare(path, "stop\n");
  (void)relay.wait(10'000);
  return median(times);
}

double cold_line_read_us(const std::string& line) {
  const std::string name = "\\\\.\\pipe\\vesk-bench-" + std::to_string(::getpid());
  auto security = platform::pipe_security_from_sddl("D:P(A;;GA;;;" + platform::current_user_sid().value() + ")");
  std::vector<double> times;
  for (int i = 0; i < kColdReads; ++i) {
    auto instance = platform::create_pipe_instance(name, security.value());
    if (!instance) die("create pipe: " + instance.error().to_string());
    auto reader = start(bin_dir() / "ipc_bench_child", {"read-line", name}, true);
    (void)platform::connect_pipe(*instance);
    (void)vesk::write_all_to_handle(*instance, line);
    (void)platform::flush_pipe(*instance);
    times.push_back(std::stod(read_output_line(reader)));
    (void)reader.wait(10'000);
  }
  return median(times);
}

double cold_raw_read_us(const fs::path& dir, const std::string& line) {
  const std::string path = (dir / "raw.sock").string();
  int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr = address(path);
  if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener, 1) != 0) {
    die("listen " + path);
  }
  std::vector<double> times;
  for (int i = 0; i < kColdReads; ++i) {
    auto reader = start(bin_dir() / "ipc_bench_child", {"read-raw", path}, true);
    int client = ::accept(listener, nullptr, nullptr);
    size_t done = 0;
    while (done < line.size()) {
      ssize_t n = ::write(client, line.data() + done, line.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    times.push_back(std::stod(read_output_line(reader)));
    ::close(client);
    (void)reader.wait(10'000);
  }
  ::close(listener);
  return median(times);
}

}  // namespace

int main() {
  platform::init_stdio();
  const fs::path dir = fs::temp_directory_path() / ("vesk-ipc-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir);

  std::printf("round trip, median of %d sent back to back (goal: unpinned <= 1.5x, pinned <= 2.0x the floor)\n",
              kExchanges);
  int second_opens = 0;
  for (bool pinned : {false, true}) {
    pin_to_one_cpu(pinned);
    const RoundTrips host = host_round_trips(dir);
    const double floor = floor_round_trips(dir);
    second_opens = std::max(second_opens, host.second_opens);
    std::printf("  %-9s host %7.1f us   floor %7.1f us   ratio %.2fx   second opens %d of %d (%.1f%%)\n",
                pinned ? "pinned" : "unpinned", host.median_us, floor, host.median_us / floor,
                host.second_opens, kExchanges, 100.0 * host.second_opens / kExchanges);
  }
  pin_to_one_cpu(false);

  std::string line(kBigLine, 'x');
  line += '\n';
  const double piped = cold_line_read_us(line);
  const double raw = cold_raw_read_us(dir, line);
  std::printf("16 MiB reply line, cold, median of %d (goal: >= 0.8 of raw)\n", kColdReads);
  std::printf("  read_pipe_line %6.0f MiB/s   raw reader %6.0f MiB/s   ratio %.2f\n",
              16e6 / piped, 16e6 / raw, raw / piped);
  if (auto load = platform::read_file("/proc/loadavg")) std::printf("load average: %s", load->c_str());
  std::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}

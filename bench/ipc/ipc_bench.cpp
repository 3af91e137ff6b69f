// Pipe protocol figures on Linux, each beside its floor, with the ratio and the load average at
// that moment:
//  - round trip of a small request, client -> host -> fake extension -> client, against two
//    floors that are three separate processes too (ipc_bench_child): the relay (the host's two
//    threads and hand-off, an echo child, no work) and the design-shaped floor (the relay plus
//    what the design imposes: a listener per instance and six log lines each opened and closed).
//    Host and floors take turns exchange by exchange, so a change in the machine's load falls on
//    all of them alike; the ratio is the median of the per-turn ratios. Once unpinned (the CPUs
//    the bench was given) and once with every process pinned to one CPU;
//  - the 16 MiB reply line read cold, a fresh process per read, against a raw reader that does
//    not know the size either, taking turns;
//  - 64 clients at once, each sending its requests back to back with the real client's rule (20
//    opens 50 ms apart): how many gave up on a busy pipe and how many failed otherwise, against
//    the design-shaped floor under the same clients.

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "ipc/pipe_client.h"
#include "ipc/pipe_line.h"
#include "ipc/rpc.h"
#include "platform/pipe.h"
#include "platform/platform.h"
#include "platform/process.h"

namespace {

namespace fs = std::filesystem;
namespace platform = vesk::platform;
using Clock = std::chrono::steady_clock;

constexpr int kExchanges = 1000;
constexpr int kWarmUp = 20;
constexpr int kColdReads = 9;
constexpr size_t kBigLine = 16u << 20;
constexpr int kClients = 64;
constexpr int kRequestsPerClient = 20;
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

// The three load averages, as /proc/loadavg has them.
std::string load_average() {
  auto text = platform::read_file("/proc/loadavg");
  if (!text) return "?";
  std::string out;
  int fields = 0;
  for (char c : *text) {
    if (c == ' ' && ++fields == 3) break;
    out += c;
  }
  return out;
}

fs::path bin_dir() { return platform::current_exe_path().value().parent_path(); }

platform::Process start(const fs::path& program, std::vector<std::string> args) {
  platform::ProcessOptions options;
  options.program = program;
  options.args = std::move(args);
  options.std_in = platform::Stdio::pipe();
  options.std_out = platform::Stdio::pipe();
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

cpu_set_t given_cpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  (void)sched_getaffinity(0, sizeof set, &set);
  return set;
}

// Pins this process (and so every child started afterwards) to the first CPU it was given, or
// gives it back all of them.
void pin_to_one_cpu(bool pin, const cpu_set_t& given) {
  cpu_set_t set = given;
  if (pin) {
    CPU_ZERO(&set);
    for (size_t i = 0; i < CPU_SETSIZE; ++i) {
      if (CPU_ISSET(i, &given)) {
        CPU_SET(i, &set);
        break;
      }
    }
  }
  (void)sched_setaffinity(0, sizeof set, &set);
}

// The host under the fake extension, answering every request at once.
struct Host {
  platform::Process fake;
  std::string pipe;
  std::thread drain;

  explicit Host(const fs::path& appdata) {
    platform::set_env("LOCALAPPDATA", appdata.string());
    fake = start(bin_dir() / "vesk-fake-extension",
                 {"--host", (bin_dir() / "vesk-browser-host").string(), "--reply-result", R"({"pong":true})",
                  "--quiet"});
    pipe = nlohmann::json::parse(read_output_line(fake)).at("pipe_name");
    drain = std::thread([this] {  // the fake's event lines
      char buf[4096];
      while (fake.read_stdout(buf).value_or(0) > 0) {
      }
    });
  }
  ~Host() {
    fake.close_stdin();
    drain.join();
    (void)fake.wait(10'000);
  }
};

// A floor server of ipc_bench_child.
struct Floor {
  platform::Process child;
  std::string path;

  Floor(const std::string& mode, const fs::path& dir) : path((dir / (mode + ".sock")).string()) {
    std::vector<std::string> args{mode, path};
    if (mode == "design") args.push_back((dir / "design.log").string());
    child = start(bin_dir() / "ipc_bench_child", args);
    (void)read_output_line(child);  // ready
  }
  ~Floor();
};

sockaddr_un address(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  return addr;
}

enum class Opened { kYes, kBusy, kGone };

// A connection to a floor the way the stand-in's client opens a pipe: non-blocking, so a full
// backlog is "busy" at once.
Opened connect_floor(const std::string& path, int& fd) {
  fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  sockaddr_un addr = address(path);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return Opened::kYes;
  const int err = errno;
  ::close(fd);
  fd = -1;
  // Refused: the floor is between taking a client and making its next listener, which the
  // stand-in reports as busy too.
  return err == EAGAIN || err == ECONNREFUSED ? Opened::kBusy : Opened::kGone;
}

// One exchange with a floor: the line out, the reply line back.
bool exchange_with_floor(int fd, const std::string& line) {
  bool ok = ::send(fd, line.data(), line.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(line.size());
  std::string got;
  char buf[4096];
  while (ok && (got.empty() || got.back() != '\n')) {
    pollfd p{fd, POLLIN, 0};
    (void)::poll(&p, 1, 35'000);
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return ok && !got.empty() && got.back() == '\n';
}

Floor::~Floor() {
  int fd = -1;
  for (int i = 0; i < 100 && connect_floor(path, fd) != Opened::kYes; ++i) platform::sleep_ms(10);
  if (fd >= 0) (void)exchange_with_floor(fd, "stop\n");
  (void)child.wait(10'000);
}

// Outcome of one exchange with the real client's open rule.
enum class Outcome { kAnswered, kBusy, kFailed };

// The real client's exchange with the host (vesk::send_rpc_request, as the commands call it: 20
// opens 50 ms apart, one write, the reply read and parsed as it arrives).
Outcome host_exchange(const std::string& pipe, std::string* failure = nullptr) {
  auto reply = vesk::send_rpc_request(pipe, vesk::whole_line_writer(kRequest));
  if (reply && *reply) return Outcome::kAnswered;
  const std::string text = reply ? reply->error().to_string() : reply.error().to_string();
  if (text.ends_with("All pipe instances are busy. (os error 231)")) return Outcome::kBusy;
  if (failure) *failure = text;
  return Outcome::kFailed;
}

// The same rule against a floor.
Outcome floor_exchange(const std::string& path) {
  Opened last = Opened::kGone;
  for (int attempt = 0; attempt < 20; ++attempt) {
    int fd = -1;
    last = connect_floor(path, fd);
    if (last == Opened::kYes) return exchange_with_floor(fd, kRequest + "\n") ? Outcome::kAnswered : Outcome::kFailed;
    platform::sleep_ms(50);
  }
  return last == Opened::kBusy ? Outcome::kBusy : Outcome::kFailed;
}

double timed(const std::function<Outcome()>& exchange) {
  const auto start = Clock::now();
  if (exchange() != Outcome::kAnswered) die("an exchange failed");
  return us_since(start);
}

void round_trips(const fs::path& dir, bool pinned) {
  Host host(dir);
  Floor relay("relay", dir);
  Floor design("design", dir);
  const std::function<Outcome()> exchanges[] = {
      [&] { return host_exchange(host.pipe); },
      [&] { return floor_exchange(relay.path); },
      [&] { return floor_exchange(design.path); },
  };
  std::vector<double> times[3], to_relay, to_design;
  for (int i = 0; i < kExchanges + kWarmUp; ++i) {
    double t[3];
    for (int k = 0; k < 3; ++k) {  // each takes its turn first now and then
      const int which = (i + k) % 3;
      t[which] = timed(exchanges[which]);
    }
    if (i < kWarmUp) continue;
    for (int k = 0; k < 3; ++k) times[k].push_back(t[k]);
    to_relay.push_back(t[0] / t[1]);
    to_design.push_back(t[0] / t[2]);
  }
  const char* mode = pinned ? "pinned" : "unpinned";
  std::printf("  %-8s host %7.1f us   relay floor  %7.1f us   ratio %.2fx   load %s\n", mode,
              median(times[0]), median(times[1]), median(to_relay), load_average().c_str());
  std::printf("  %-8s host %7.1f us   design floor %7.1f us   ratio %.2fx   load %s\n", mode,
              median(times[0]), median(times[2]), median(to_design), load_average().c_str());
}

void cold_reads(const fs::path& dir) {
  std::string line(kBigLine, 'x');
  line += '\n';
  const std::string name = "\\\\.\\pipe\\vesk-bench-" + std::to_string(::getpid());
  auto security = platform::pipe_security_from_sddl("D:P(A;;GA;;;" + platform::current_user_sid().value() + ")");
  const std::string raw_path = (dir / "raw.sock").string();
  int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr = address(raw_path);
  if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener, 1) != 0) {
    die("listen " + raw_path);
  }
  std::vector<double> piped, raw, ratios;
  for (int i = 0; i < kColdReads; ++i) {
    {
      auto instance = platform::create_pipe_instance(name, security.value());
      if (!instance) die("create pipe: " + instance.error().to_string());
      auto reader = start(bin_dir() / "ipc_bench_child", {"read-line", name});
      (void)platform::connect_pipe(*instance);
      (void)vesk::write_all_to_handle(*instance, line);
      (void)platform::flush_pipe(*instance);
      piped.push_back(std::stod(read_output_line(reader)));
      (void)reader.wait(10'000);
    }
    {
      auto reader = start(bin_dir() / "ipc_bench_child", {"read-raw", raw_path});
      int client = ::accept(listener, nullptr, nullptr);
      size_t done = 0;
      while (done < line.size()) {
        ssize_t n = ::write(client, line.data() + done, line.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
      }
      raw.push_back(std::stod(read_output_line(reader)));
      ::close(client);
      (void)reader.wait(10'000);
    }
    ratios.push_back(raw.back() / piped.back());
  }
  ::close(listener);
  std::printf("  read_pipe_line %6.0f MiB/s   raw reader %6.0f MiB/s   ratio %.2f   load %s\n",
              16e6 / median(piped), 16e6 / median(raw), median(ratios), load_average().c_str());
}

struct Crowd {
  int busy = 0;
  int failed = 0;
  double seconds = 0;
  std::string first_failure;
};

Crowd crowd(const std::function<Outcome(std::string*)>& exchange) {
  std::atomic<int> busy{0}, failed{0};
  std::mutex mutex;
  std::string first_failure;
  std::atomic<bool> go{false};
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&] {
      while (!go.load()) std::this_thread::yield();
      for (int i = 0; i < kRequestsPerClient; ++i) {
        std::string failure;
        switch (exchange(&failure)) {
          case Outcome::kAnswered: break;
          case Outcome::kBusy: ++busy; break;
          case Outcome::kFailed: {
            ++failed;
            std::lock_guard guard(mutex);
            if (first_failure.empty()) first_failure = failure;
          }
        }
      }
    });
  }
  const auto start = Clock::now();
  go.store(true);
  for (auto& client : clients) client.join();
  return Crowd{busy.load(), failed.load(), us_since(start) / 1e6, first_failure};
}

void concurrent_clients(const fs::path& dir) {
  Crowd on_host, on_floor;
  {
    Host host(dir);
    (void)host_exchange(host.pipe);  // the pipe is up
    on_host = crowd([&](std::string* failure) { return host_exchange(host.pipe, failure); });
  }
  {
    Floor design("design", dir);
    on_floor = crowd([&](std::string*) { return floor_exchange(design.path); });
  }
  constexpr int kAll = kClients * kRequestsPerClient;
  std::printf("  host busy %4.1f%% (%d of %d), other failures %d, %.2f s   design floor busy %4.1f%%, "
              "other failures %d, %.2f s   time ratio %.2fx   load %s\n",
              100.0 * on_host.busy / kAll, on_host.busy, kAll, on_host.failed, on_host.seconds,
              100.0 * on_floor.busy / kAll, on_floor.failed, on_floor.seconds, on_host.seconds / on_floor.seconds,
              load_average().c_str());
  if (!on_host.first_failure.empty()) std::printf("  first host failure: %s\n", on_host.first_failure.c_str());
}

}  // namespace

int main() {
  platform::init_stdio();
  const fs::path dir = fs::temp_directory_path() / ("vesk-ipc-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const cpu_set_t given = given_cpus();

  std::printf("round trip, median of %d exchanges taken in turns (goal: <= 1.3x the design floor)\n", kExchanges);
  for (bool pinned : {false, true}) {
    pin_to_one_cpu(pinned, given);
    round_trips(dir, pinned);
  }
  pin_to_one_cpu(false, given);

  std::printf("16 MiB reply line, cold, median of %d taken in turns (goal: >= 0.8 of raw)\n", kColdReads);
  cold_reads(dir);

  std::printf("%d clients at once, %d requests each (goal: no failure but busy, busy <= 5%%)\n", kClients,
              kRequestsPerClient);
  concurrent_clients(dir);

  std::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}

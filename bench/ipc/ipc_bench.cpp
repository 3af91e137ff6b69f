// Prints, in one run on Linux:
//  - the median round trip of a small request through client -> host -> fake extension -> back,
//    beside the median round trip of a bare Unix socket (connect, one line each way, close) and
//    of the same three-process path built from bare sockets and pipes;
//  - the throughput of a 16 MiB reply line read by the client, beside a raw socket copy.
// The floors use the POSIX socket calls directly: this program is built on Linux only.

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "ipc/pipe_client.h"
#include "ipc/pipe_line.h"
#include "platform/pipe.h"
#include "platform/platform.h"
#include "platform/process.h"

namespace {

namespace fs = std::filesystem;
namespace platform = vesk::platform;
using Clock = std::chrono::steady_clock;

constexpr int kRoundTrips = 300;
constexpr size_t kBigLine = 16u << 20;

double median_us(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "ipc_bench: %s\n", what.c_str());
  std::exit(1);
}

// ---- Raw socket floors ----------------------------------------------------------------------

std::string socket_path(const std::string& tag) {
  return (fs::temp_directory_path() / ("vesk-bench-" + tag + "-" + std::to_string(::getpid()))).string();
}

int listen_on(const std::string& path) {
  ::unlink(path.c_str());
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0) {
    die("listen " + path);
  }
  return fd;
}

int connect_to(const std::string& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) die("connect " + path);
  return fd;
}

bool write_all(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// Reads up to and including a line feed, a block at a time.
std::string read_line(int fd) {
  std::string line;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) return line;
    line.append(buf, static_cast<size_t>(n));
    if (line.back() == '\n') return line;
  }
}

// One connection per exchange, as the pipe protocol does: connect, a line each way, close.
// The bare client's side of the two bare paths: kRoundTrips connections to `path`, each sending
// one request line and reading the answer line; the median in microseconds.
double bare_client_round_trips_us(const std::string& path) {
  const std::string request = R"({"id":"x","method":"command","params":{"args":["ping"]}})" "\n";
  std::vector<double> times;
  for (int i = 0; i < kRoundTrips; ++i) {
    auto start = Clock::now();
    int fd = connect_to(path);
    write_all(fd, request.data(), request.size());
    (void)read_line(fd);
    ::close(fd);
    times.push_back(seconds_since(start) * 1e6);
  }
  return median_us(times);
}

double bare_socket_round_trip_us() {
  const std::string path = socket_path("rt");
  int listener = listen_on(path);
  std::thread server([listener] {
    for (int i = 0; i < kRoundTrips; ++i) {
      int c = ::accept(listener, nullptr, nullptr);
      std::string line = read_line(c);
      write_all(c, line.data(), line.size());
      ::close(c);
    }
  });
  const double median = bare_client_round_trips_us(path);
  server.join();
  ::close(listener);
  ::unlink(path.c_str());
  return median;
}

// The host's path from bare parts: the client's connection to a relay thread, which passes the
// line over a pipe pair to a child process and its answer back.
double bare_relay_round_trip_us() {
  int to_child[2], from_child[2];
  if (::pipe(to_child) != 0 || ::pipe(from_child) != 0) die("pipe");
  pid_t child = ::fork();
  if (child == 0) {
    ::close(to_child[1]);
    ::close(from_child[0]);
    for (;;) {
      std::string line = read_line(to_child[0]);
      if (line.empty()) ::_exit(0);
      write_all(from_child[1], line.data(), line.size());
    }
  }
  ::close(to_child[0]);
  ::close(from_child[1]);
  const std::string path = socket_path("relay");
  int listener = listen_on(path);
  std::thread relay([&] {
    for (int i = 0; i < kRoundTrips; ++i) {
      int c = ::accept(listener, nullptr, nullptr);
      std::string line = read_line(c);
      write_all(to_child[1], line.data(), line.size());
      std::string answer = read_line(from_child[0]);
      write_all(c, answer.data(), answer.size());
      ::close(c);
    }
  });
  const double median = bare_client_round_trips_us(path);
  relay.join();
  ::close(to_child[1]);
  ::waitpid(child, nullptr, 0);
  ::close(listener);
  ::unlink(path.c_str());
  return median;
}

double raw_socket_copy_mib_s() {
  int sv[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) die("socketpair");
  std::string data(kBigLine, 'x');
  auto start = Clock::now();
  std::thread writer([&] {
    write_all(sv[0], data.data(), data.size());
    ::close(sv[0]);
  });
  std::string got;
  got.reserve(data.size());
  std::vector<char> buf(64 * 1024);
  for (;;) {
    ssize_t n = ::read(sv[1], buf.data(), buf.size());
    if (n <= 0) break;
    got.append(buf.data(), static_cast<size_t>(n));
  }
  const double s = seconds_since(start);
  writer.join();
  ::close(sv[1]);
  if (got.size() != data.size()) die("raw copy lost bytes");
  return static_cast<double>(kBigLine) / (1 << 20) / s;
}

// ---- Through the real code ------------------------------------------------------------------

// Runs the real host under the fake extension, answering "ping" at once.
double host_round_trip_us(const fs::path& bin, const fs::path& appdata) {
  platform::set_env("LOCALAPPDATA", appdata.string());
  platform::ProcessOptions options;
  options.program = bin / "vesk-fake-extension";
  options.args = {"--host", (bin / "vesk-browser-host").string(), "--reply-result", R"({"pong":true})"};
  options.std_in = platform::Stdio::pipe();
  options.std_out = platform::Stdio::pipe();
  options.std_err = platform::Stdio::inherit();
  auto fake = platform::start_process(options);
  if (!fake) die("start fake extension: " + fake.error().to_string());
  std::string first;
  char c;
  while (first.empty() || first.back() != '\n') {
    auto n = fake->read_stdout(std::span<char>(&c, 1));
    if (!n || *n == 0) die("no host_status");
    first += c;
  }
  const std::string pipe = nlohmann::json::parse(first).at("pipe_name");
  // Drain the fake's event lines so it never blocks on its output.
  std::thread drain([&] {
    char buf[4096];
    for (;;) {
      auto n = fake->read_stdout(buf);
      if (!n || *n == 0) return;
    }
  });

  const std::string request = R"({"id":"x","method":"command","params":{"args":["ping"]}})";
  std::vector<double> times;
  for (int i = 0; i < kRoundTrips + 20; ++i) {
    // Between two exchanges the host makes its next pipe instance; a client that comes in that
    // gap retries after 50 ms. A command line process starts far later than that, so give the
    // server its moment and time the exchange itself.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    auto start = Clock::now();
    auto reply = vesk::send_pipe_request(pipe, request);
    const double us = seconds_since(start) * 1e6;
    if (!reply) die("round trip: " + reply.error().to_string());
    if (i >= 20) times.push_back(us);  // warm-up
  }
  fake->close_stdin();
  drain.join();
  (void)fake->wait(10'000);
  return median_us(times);
}

double pipe_line_read_mib_s() {
  const std::string name = "\\\\.\\pipe\\vesk-bench-" + std::to_string(::getpid());
  auto sid = platform::current_user_sid();
  auto security = platform::pipe_security_from_sddl("D:P(A;;GA;;;" + sid.value() + ")");
  auto instance = platform::create_pipe_instance(name, security.value());
  if (!instance) die("create pipe: " + instance.error().to_string());
  std::string line(kBigLine, 'x');
  line += '\n';
  std::thread server([&] {
    (void)platform::connect_pipe(*instance);
    (void)vesk::write_all_to_handle(*instance, line);
    (void)platform::flush_pipe(*instance);
  });
  auto client = platform::open_pipe(name);
  if (!client) die("open pipe: " + client.error().error.to_string());
  auto start = Clock::now();
  auto got = vesk::read_pipe_line(*client, std::chrono::seconds(35));
  const double s = seconds_since(start);
  client->close();
  server.join();
  if (!got || got->size() != kBigLine) die("pipe line read failed");
  return static_cast<double>(kBigLine) / (1 << 20) / s;
}

}  // namespace

int main() {
  platform::init_stdio();
  const fs::path bin = platform::current_exe_path().value().parent_path();
  const fs::path appdata = fs::temp_directory_path() / ("vesk-bench-" + std::to_string(::getpid()));
  fs::create_directories(appdata);

  const double bare = bare_socket_round_trip_us();
  const double relay = bare_relay_round_trip_us();
  const double host = host_round_trip_us(bin, appdata);
  std::printf("round trip, median of %d:\n", kRoundTrips);
  std::printf("  client -> host -> fake extension -> client   %8.1f us\n", host);
  std::printf("  bare socket (connect, line each way, close)  %8.1f us   host/bare  %.1fx\n", bare, host / bare);
  std::printf("  bare relay (socket + pipes + child process)  %8.1f us   host/relay %.1fx\n", relay, host / relay);

  // The first read of a process also pays for fresh memory; a command line process reads one
  // reply, so both the first and the best of five later ones are shown.
  const double raw_first = raw_socket_copy_mib_s();
  const double line_first = pipe_line_read_mib_s();
  double raw = 0, line = 0;
  for (int i = 0; i < 5; ++i) {
    raw = std::max(raw, raw_socket_copy_mib_s());
    line = std::max(line, pipe_line_read_mib_s());
  }
  std::printf("16 MiB reply line (first / best of 5 later):\n");
  std::printf("  read_pipe_line                           %6.0f / %6.0f MiB/s\n", line_first, line);
  std::printf("  raw socket copy                          %6.0f / %6.0f MiB/s   line/raw %.2f / %.2f\n",
              raw_first, raw, line_first / raw_first, line / raw);
  if (auto load = platform::read_file("/proc/loadavg")) std::printf("load average: %s", load->c_str());
  fs::remove_all(appdata);
  return 0;
}

// The separate processes of ipc_bench. Linux only.
//   relay PATH      the round trip's floor: the host's shape doing no work. One thread accepts
//                   a connection on the Unix socket PATH, reads a line, passes it to an echo
//                   child over a pipe and waits; the main thread reads the child's answers and
//                   hands each to the waiting thread, which writes it back and closes.
//   echo            copies standard input to standard output, line by line
//   read-line NAME  opens pipe NAME, reads one line with read_pipe_line, prints the microseconds
//   read-raw PATH   connects to socket PATH, reads up to a line feed into a growing buffer,
//                   prints the microseconds

#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "ipc/pipe_line.h"
#include "platform/pipe.h"

namespace {

using Clock = std::chrono::steady_clock;

sockaddr_un address(const char* path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path, sizeof addr.sun_path - 1);
  return addr;
}

bool write_all(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// One line from a descriptor, a block at a time; `rest` keeps what came after the line feed.
std::optional<std::string> read_line(int fd, std::string& rest) {
  for (;;) {
    if (size_t lf = rest.find('\n'); lf != std::string::npos) {
      std::string line = rest.substr(0, lf + 1);
      rest.erase(0, lf + 1);
      return line;
    }
    char buf[65536];
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) return std::nullopt;
    rest.append(buf, static_cast<size_t>(n));
  }
}

int relay(const char* path) {
  int to_child[2], from_child[2];
  if (::pipe(to_child) != 0 || ::pipe(from_child) != 0) return 1;
  pid_t child = ::fork();
  if (child == 0) {
    ::dup2(to_child[0], 0);
    ::dup2(from_child[1], 1);
    for (int fd : {to_child[0], to_child[1], from_child[0], from_child[1]}) ::close(fd);
    char self[] = "/proc/self/exe";
    char echo[] = "echo";
    char* argv[] = {self, echo, nullptr};
    ::execv(self, argv);
    ::_exit(1);
  }
  ::close(to_child[0]);
  ::close(from_child[1]);

  std::mutex mutex;
  std::condition_variable ready;
  std::optional<std::string> answer;
  std::thread pipe_thread([&] {
    int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr = address(path);
    ::unlink(path);
    if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener, 0) != 0) {
      std::_Exit(1);
    }
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;) {
      int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      std::string rest;
      auto line = read_line(client, rest);
      if (line) {
        if (*line == "stop\n") std::_Exit(0);
        write_all(to_child[1], *line);
        std::unique_lock lock(mutex);
        ready.wait(lock, [&] { return answer.has_value(); });
        write_all(client, *answer);
        answer.reset();
      }
      ::close(client);
    }
  });
  std::string rest;
  while (auto line = read_line(from_child[0], rest)) {
    {
      std::lock_guard guard(mutex);
      answer = std::move(*line);
    }
    ready.notify_one();
  }
  pipe_thread.join();
  return 0;
}

int echo() {
  std::string rest;
  while (auto line = read_line(0, rest)) {
    if (!write_all(1, *line)) return 1;
  }
  return 0;
}

void print_us(Clock::time_point start) {
  std::printf("%lld\n", static_cast<long long>(
                            std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count()));
}

int read_line_from_pipe(const char* name) {
  auto start = Clock::now();
  auto pipe = vesk::platform::open_pipe(name);
  if (!pipe) return 1;
  auto line = vesk::read_pipe_line(*pipe, std::chrono::seconds(35));
  if (!line) return 1;
  print_us(start);
  return 0;
}

int read_raw(const char* path) {
  auto start = Clock::now();
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr = address(path);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return 1;
  std::string rest;
  if (!read_line(fd, rest)) return 1;
  print_us(start);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "relay" && argc > 2) return relay(argv[2]);
  if (mode == "echo") return echo();
  if (mode == "read-line" && argc > 2) return read_line_from_pipe(argv[2]);
  if (mode == "read-raw" && argc > 2) return read_raw(argv[2]);
  std::fprintf(stderr, "usage: ipc_bench_child relay PATH | echo | read-line NAME | read-raw PATH\n");
  return 2;
}

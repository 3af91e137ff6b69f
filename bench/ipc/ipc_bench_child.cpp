// The separate processes of ipc_bench. Linux only.
//   relay PATH      the host's shape doing no work: one thread accepts a connection on the Unix
//                   socket PATH (one listener for all), reads a line, passes it to an echo child
//                   over a pipe and waits; the main thread reads the child's answers and hands
//                   each to the waiting thread, which writes it back and closes.
//   design PATH LOG the relay plus only what the design imposes on every exchange: a listener of
//                   its own for each instance (made ahead and renamed over PATH before the answer
//                   goes out, closed once its client is taken), and the six lines of the log LOG,
//                   five from the serving thread and one from the main thread, each appended by
//                   opening, writing and closing the file.
//   echo            copies standard input to standard output, line by line
//   read-line NAME  opens pipe NAME, reads one line with read_pipe_line, prints the microseconds
//   read-raw PATH   connects to socket PATH, reads up to a line feed into a growing buffer,
//                   prints the microseconds (the floor of the cold read)

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "ipc/pipe_line.h"
#include "platform/pipe.h"

namespace {

using Clock = std::chrono::steady_clock;

sockaddr_un address(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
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
// Each block is searched once, when it arrives.
std::optional<std::string> read_line(int fd, std::string& rest) {
  size_t searched = 0;
  for (;;) {
    if (size_t lf = rest.find('\n', searched); lf != std::string::npos) {
      std::string line = rest.substr(0, lf + 1);
      rest.erase(0, lf + 1);
      return line;
    }
    searched = rest.size();
    char buf[65536];
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) return std::nullopt;
    rest.append(buf, static_cast<size_t>(n));
  }
}

// Appends one line the way the host log does: open, one write, close.
void log_line(const char* log, const std::string& text) {
  int fd = ::open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  (void)write_all(fd, std::to_string(ms) + " " + text + "\n");
  ::close(fd);
}

// A listener with a backlog of one client, bound under a hidden name and renamed over PATH, so
// the name never goes missing.
int make_listener(const std::string& path) {
  const std::string hidden = path + ".next";
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr = address(hidden);
  ::unlink(hidden.c_str());
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 0) != 0 ||
      ::rename(hidden.c_str(), path.c_str()) != 0) {
    std::_Exit(1);
  }
  return fd;
}

int start_echo_child(int& to_child, int& from_child) {
  int in[2], out[2];
  if (::pipe(in) != 0 || ::pipe(out) != 0) return -1;
  pid_t child = ::fork();
  if (child == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    for (int fd : {in[0], in[1], out[0], out[1]}) ::close(fd);
    char self[] = "/proc/self/exe";
    char echo[] = "echo";
    char* argv[] = {self, echo, nullptr};
    ::execv(self, argv);
    ::_exit(1);
  }
  ::close(in[0]);
  ::close(out[1]);
  to_child = in[1];
  from_child = out[0];
  return 0;
}

void say_ready() {
  std::printf("ready\n");
  std::fflush(stdout);
}

// The relay and the design floor: `log` null is the relay.
int serve(const std::string& path, const char* log) {
  int to_child = -1, from_child = -1;
  if (start_echo_child(to_child, from_child) != 0) return 1;

  std::mutex mutex;
  std::condition_variable ready;
  std::optional<std::string> answer;
  std::thread pipe_thread([&] {
    int listener = -1;
    if (log) {
      listener = make_listener(path);
    } else {
      listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_un addr = address(path);
      ::unlink(path.c_str());
      if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener, 0) != 0) {
        std::_Exit(1);
      }
    }
    say_ready();
    for (;;) {
      if (log) {
        // As the stand-in takes its one client: the queued one, and nobody behind it.
        pollfd p{listener, POLLIN, 0};
        (void)::poll(&p, 1, -1);
        ::shutdown(listener, SHUT_RD);
      }
      int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (log) ::close(listener);
      if (client < 0) {
        if (log) listener = make_listener(path);
        continue;
      }
      std::string rest;
      auto line = read_line(client, rest);
      if (line && *line == "stop\n") std::_Exit(0);
      if (line) {
        if (log) {
          log_line(log, "pipe request received bytes=" + std::to_string(line->size() - 1));
          log_line(log, "pipe request id=x method=command command_root=ping session_id=s profile_id=p");
          log_line(log, "native outbound request x");
        }
        write_all(to_child, *line);
        std::unique_lock lock(mutex);
        ready.wait(lock, [&] { return answer.has_value(); });
        if (log) {
          log_line(log, "native inbound response x ok=true");
          log_line(log, "pipe response id=x ok=true duration_ms=0 error_code=");
          listener = make_listener(path);  // the next instance, there before the answer leaves
        }
        write_all(client, *answer);
        answer.reset();
      } else if (log) {
        listener = make_listener(path);
      }
      ::close(client);
    }
  });
  std::string rest;
  while (auto line = read_line(from_child, rest)) {
    if (log) log_line(log, "native inbound response x ok=true");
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

// Reads straight into a buffer that doubles as it fills (realloc moves large blocks without
// copying them), and looks for the line feed only in the bytes each read brought.
int read_raw(const char* path) {
  auto start = Clock::now();
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr = address(path);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return 1;
  size_t size = 1 << 16, have = 0;
  char* buf = static_cast<char*>(std::malloc(size));
  for (;;) {
    if (have == size) {
      size *= 2;
      buf = static_cast<char*>(std::realloc(buf, size));
      if (!buf) return 1;
    }
    ssize_t n = ::read(fd, buf + have, size - have);
    if (n <= 0) return 1;
    const bool done = std::memchr(buf + have, '\n', static_cast<size_t>(n)) != nullptr;
    have += static_cast<size_t>(n);
    if (done) break;
  }
  print_us(start);
  std::free(buf);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "relay" && argc > 2) return serve(argv[2], nullptr);
  if (mode == "design" && argc > 3) return serve(argv[2], argv[3]);
  if (mode == "echo") return echo();
  if (mode == "read-line" && argc > 2) return read_line_from_pipe(argv[2]);
  if (mode == "read-raw" && argc > 2) return read_raw(argv[2]);
  std::fprintf(stderr,
               "usage: ipc_bench_child relay PATH | design PATH LOG | echo | read-line NAME | read-raw PATH\n");
  return 2;
}

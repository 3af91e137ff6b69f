// The floor programs, linked statically as vesk-browser is:
//   cli_bench_floor                 exits at once (a static `true`);
//   cli_bench_floor SOCKET LINE     connects to the Unix socket, sends LINE and a line feed,
//                                   reads one line back and exits (the pipe round trip of a
//                                   command, through the same host).

#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

int main(int argc, char** argv) {
  if (argc == 1) return 0;
  if (argc != 3) return 2;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, argv[1], sizeof(addr.sun_path) - 1);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) return 1;
  char feed = '\n';
  const iovec line[] = {{argv[2], std::strlen(argv[2])}, {&feed, 1}};
  if (::writev(fd, line, 2) != static_cast<ssize_t>(line[0].iov_len + 1)) return 1;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) {
    if (std::memchr(buf, '\n', static_cast<size_t>(n))) break;
  }
  ::close(fd);
  return n > 0 ? 0 : 1;
}

// The floor program: connect to a Unix socket, send one line, read one line back, exit.

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, argv[1], sizeof(addr.sun_path) - 1);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) return 1;
  if (::write(fd, "ping\n", 5) != 5) return 1;
  char c = 0;
  while (::read(fd, &c, 1) == 1 && c != '\n') {
  }
  ::close(fd);
  return c == '\n' ? 0 : 1;
}

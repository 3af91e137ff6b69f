// Requests to end the process, POSIX: the signal handler only writes a byte to a pipe; a thread
// that waits on the pipe runs the handler, where anything may be done.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>

#include "platform/platform.h"
#include "platform/posix/posix_util.h"

namespace vesk::platform {
namespace {

int g_wake_write = -1;

void on_signal(int) {
  const int saved = errno;
  const char byte = 1;
  (void)!::write(g_wake_write, &byte, 1);
  errno = saved;
}

}  // namespace

Result<void> on_end_request(std::function<void()> handler) {
  int wake[2];
  if (::pipe2(wake, O_CLOEXEC) != 0) return fail(detail::errno_error(errno));
  // A full pipe already holds a request; the handler never blocks on it.
  if (::fcntl(wake[1], F_SETFL, O_NONBLOCK) != 0) {
    const int err = errno;
    ::close(wake[0]);
    ::close(wake[1]);
    return fail(detail::errno_error(err));
  }
  try {
    std::thread([read_end = wake[0], handler = std::move(handler)] {
      for (;;) {
        char byte;
        const ssize_t n = ::read(read_end, &byte, 1);
        if (n == 1) handler();
        if (n == 0 || (n < 0 && errno != EINTR)) return;
      }
    }).detach();
  } catch (const std::system_error& e) {
    ::close(wake[0]);
    ::close(wake[1]);
    return fail(Error(e.what()));
  }
  g_wake_write = wake[1];
  struct sigaction action{};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;  // other threads' blocking calls carry on
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    if (::sigaction(sig, &action, nullptr) != 0) return fail(detail::errno_error(errno));
  }
  return {};
}

}  // namespace vesk::platform

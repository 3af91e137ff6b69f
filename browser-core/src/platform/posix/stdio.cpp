/*
 * Maps the platform's standard-stream calls onto descriptors 0, 1 and 2 through the shared POSIX
 * helpers, and turns argv into UTF-8 strings, refusing any argument that is not valid UTF-8.
 */
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "platform/platform.h"
#include "platform/posix/posix_util.h"
#include "text/utf8.h"

namespace vesk::platform {

// When SIGPIPE is ignored, a write to a pipe whose reader has gone fails with EPIPE instead of
// killing the process.
void init_stdio() {
  // Windows has no SIGPIPE: a write to a closed pipe is an error value (232), not a signal.
  ::signal(SIGPIPE, SIG_IGN);
}

Result<void> write_stdout(std::string_view bytes) { return detail::write_all(1, bytes); }
Result<void> write_stderr(std::string_view bytes) { return detail::write_all(2, bytes); }

Result<size_t> read_stdin(std::span<char> out) {
  return detail::read_retrying(0, out.data(), out.size());
}

bool stdin_is_terminal() { return ::isatty(0) == 1; }
bool stderr_is_terminal() { return ::isatty(2) == 1; }

Result<std::vector<std::string>> process_args(int argc, char** argv) {
  std::vector<std::string> args;
  args.reserve(static_cast<size_t>(argc));
  for (int i = 0; i < argc; ++i) {
    // A null argv entry becomes an empty argument, so the count stays argc.
    std::string arg = argv[i] ? argv[i] : "";
    // The first invalid argument stops the loop, and its index counts the program name as 0.
    if (!is_valid_utf8(arg)) {
      return fail("command-line argument " + std::to_string(i) + " is not valid Unicode");
    }
    args.push_back(std::move(arg));
  }
  return args;
}

}  // namespace vesk::platform

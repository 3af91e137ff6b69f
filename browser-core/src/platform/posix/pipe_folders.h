#pragma once
// Where the POSIX stand-in keeps a pipe's socket files.

#include <string>
#include <string_view>
#include <vector>

namespace vesk::platform::detail {

/// The folder a server puts the pipe `leaf` in: "$XDG_RUNTIME_DIR/vesk-browser-pipes" when that
/// variable holds an absolute path and the pipe's files fit a socket address there, else
/// "/tmp/vesk-browser-pipes-<uid>".
std::string pipe_server_dir(std::string_view leaf);

/// The folders a client looks for the pipe `leaf` in, in order, without repeats: the runtime
/// folder's pipe folder ("$XDG_RUNTIME_DIR" when it holds an absolute path, else the one the
/// system gives a logged-in user, "/run/user/<uid>"; the short folder when the pipe's files
/// would not fit there), then "/tmp/vesk-browser-pipes-<uid>". A server of any environment
/// puts its pipe in one of them, unless it had its own runtime folder.
std::vector<std::string> pipe_client_dirs(std::string_view leaf);

}  // namespace vesk::platform::detail

#pragma once
// Where the POSIX stand-in keeps a pipe's socket files, and the removal of the files that dead
// instances left there.

#include <string>
#include <string_view>
#include <vector>

namespace vesk::platform::detail {

/// The folders that may hold the current user's pipe `leaf`, the first being the one a server
/// puts it in: "<user_runtime>/vesk-browser-pipes" when `user_runtime` is a folder of the user
/// and the pipe's socket files fit a socket address there, then always the short folder
/// "/tmp/vesk-browser-pipes-<uid>". Nothing of the environment counts, so every process of the
/// user agrees. A client looks in both: a server that started before the user's runtime folder
/// was made (the user's first login after it) is in the short one.
std::vector<std::string> pipe_dirs_under(std::string_view user_runtime, std::string_view leaf);

/// pipe_dirs_under the runtime folder the system gives the user, "/run/user/<uid>".
std::vector<std::string> pipe_dirs(std::string_view leaf);

/// Removes from the pipe folder `dir` the socket, spare socket and lock file of every instance
/// whose lock nobody holds (its process ended without removing them: a kill), taking the lock
/// first, so that no live instance's files can go.
void remove_dead_instances(const std::string& dir);

/// The names of the sockets in `dirs` whose NAME begins with `prefix` and whose instance lives;
/// a folder that is not the user's own is passed over, and dead instances found are removed.
std::vector<std::string> list_pipes_in(const std::vector<std::string>& dirs, std::string_view prefix);

}  // namespace vesk::platform::detail

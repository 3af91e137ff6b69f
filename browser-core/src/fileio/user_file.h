#pragma once
// The bounded read of a file the user named (a policy file, an init script, a state file): only
// a regular file no larger than its limit is read, and each refusal is said in the caller's words.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "error/error.h"

namespace vesk {

/// The limit of one kind of user file and what its refusals say.
struct UserFileRules {
  uint64_t max_bytes = 0;
  std::string look_failed;  ///< context over the system's error when the path cannot be looked at
  std::string not_a_file;   ///< the error for anything but a regular file (links are followed)
  std::function<std::string(uint64_t size)> too_large;  ///< the error above `max_bytes`
  std::string read_failed;  ///< context over the system's error of the read
  /// Also refuse bytes that are not UTF-8, as "stream did not contain valid UTF-8" under
  /// `read_failed`.
  bool utf8 = false;
};

/// Looks at the path, refuses anything but a regular file of at most `max_bytes`, then reads it
/// whole, the read bounded again in case the file grew since. `once_a_file`, when given, runs
/// after the kind is known and before the size is judged; its error is returned as it is.
Result<std::string> read_user_file(const std::filesystem::path& path, const UserFileRules& rules,
                                   const std::function<Result<void>()>& once_a_file = {});

}  // namespace vesk

#pragma once
// Standard output of vesk-browser. Every command prints through here, so that output which
// cannot be written fails the command wherever it was printed: the program's entry asks for the
// failure before it ends with the command's exit code.

#include <optional>
#include <string_view>

#include "error/error.h"

namespace vesk {

/// Writes all bytes on standard output. A failure ("failed to write standard output" over the
/// system's error) is returned, and the first one is also kept until `take_stdout_failure`, for
/// the callers that print and go on to their own exit code. For the command line's one thread.
Result<void> print_stdout(std::string_view bytes);

/// The first failure of `print_stdout` since the last call, which forgets it; none when every
/// write succeeded.
std::optional<Error> take_stdout_failure();

}  // namespace vesk

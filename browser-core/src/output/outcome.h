#pragma once
// How a command prints its outcome, and how one of its steps ends the command early. Nothing
// below the program's entry ends the process: a step hands back the exit code of what it printed,
// or an error that nothing printed yet, and the entry exits with it.

#include <expected>
#include <span>
#include <string>
#include <utility>

#include "error/error.h"
#include "output/warnings.h"

namespace vesk {

/// How a command prints its outcome: JSON envelopes or text, its ignored global flags (one
/// warning object each in JSON), and the domain-policy warnings that its reports carry. It
/// borrows the flags and warnings, which must outlive it.
struct OutputMode {
  bool json = false;
  std::span<const std::string> ignored_flags{};
  std::span<const PolicyWarning> domain_warnings{};

  /// The same mode with `warnings` as its domain-policy warnings.
  OutputMode with_warnings(std::span<const PolicyWarning> warnings) const {
    return {json, ignored_flags, warnings};
  }
};

/// A step of a command: the value to go on with, or how the command ends. The end is what a
/// handler returns: the exit code of an outcome that is printed already, or an error that
/// nothing printed yet (the program's entry prints it on standard error and exits with 1).
template <class T>
using Step = std::expected<T, Result<int>>;

/// Ends a step's command with `end`: an exit code after printing, or an unprinted error.
inline std::unexpected<Result<int>> end_command(Result<int> end) {
  return std::unexpected<Result<int>>(std::move(end));
}
/// Ends a step's command with an error that nothing printed yet.
inline std::unexpected<Result<int>> end_command(Error error) {
  return end_command(Result<int>(std::unexpected<Error>(std::move(error))));
}

}  // namespace vesk

#pragma once
// The first checks of every browser command: unavailable and unrecognised command words.

#include <optional>
#include <span>
#include <string>

#include "error/error.h"
#include "output/outcome.h"

namespace vesk::cli {

/// Prints the refusal of an unavailable command word (standard output, exit code 78), the first
/// word of a line or of one of the lines a batch runs (`command_lines`), or of an unrecognised
/// first word (standard output in JSON mode, standard error in text mode, exit code 1) and
/// returns the exit code; nullopt when the command may go on.
Result<std::optional<int>> refuse_unavailable_or_unknown(std::span<const std::string> words,
                                                         const OutputMode& mode);

}  // namespace vesk::cli

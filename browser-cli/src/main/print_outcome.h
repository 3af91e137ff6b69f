#pragma once
// Printing a local command's successful outcome on standard output.

#include <string>

#include <nlohmann/json_fwd.hpp>

#include "error/error.h"

namespace vesk::handlers {

/// Prints the text and a newline; exit code 0 (output that cannot be written fails the command at
/// the program's entry).
Result<int> print_text_outcome(const std::string& text);

/// Prints the value in the success envelope and a newline; exit code 0. Fails (printing nothing)
/// when the value cannot be written as JSON.
Result<int> print_json_outcome(const nlohmann::json& value);

}  // namespace vesk::handlers

#pragma once
// Reading what vesk-browser printed.

#include <string>

#include <nlohmann/json_fwd.hpp>

namespace vesk::testing {

/// The JSON value of a program's output; an empty object when the text is not JSON.
nlohmann::json parse_output(const std::string& text);

/// The confirmation id in the text form of a ConfirmationRequired output, or "" when none.
std::string confirmation_id_in(const std::string& out);

}  // namespace vesk::testing

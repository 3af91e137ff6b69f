#pragma once

#include <string_view>

namespace vesk::cli {

/// The built-in JSON document that lists, under "unsupportedRoots", the documented corvane
/// command words this program parses but cannot perform.
std::string_view compatibility_document();

}  // namespace vesk::cli

/*
 * Builds the word list for each extension request, in the fixed order each command expects.
 * Timeouts are written as decimal text with std::to_string.
 */
#include "extension_commands/extension_commands.h"

#include <utility>

namespace vesk::extension {

std::vector<std::string> state_export_args() { return {"state", "export"}; }

std::vector<std::string> state_import_args(std::string state_json) {
  return {"state", "import", std::move(state_json)};
}

std::vector<std::string> download_request_args(std::string_view target, uint64_t timeout_ms) {
  return {"download", std::string(target), "--timeout", std::to_string(timeout_ms)};
}

std::vector<std::string> wait_download_request_args(uint64_t timeout_ms) {
  return {"wait", "--download", "--timeout", std::to_string(timeout_ms)};
}

std::vector<std::string> upload_request_args(std::string_view target,
                                             std::span<const std::string> paths) {
  std::vector<std::string> words{"upload", std::string(target)};
  // Paths follow the target one word each and in the given order, so an empty span gives just the
  // two leading words.
  words.insert(words.end(), paths.begin(), paths.end());
  return words;
}

std::vector<std::string> open_request_args(std::string_view url) {
  return {"open", std::string(url)};
}

}  // namespace vesk::extension

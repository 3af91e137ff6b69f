#include "domain_policy/navigation_url.h"

#include <string_view>

namespace vesk {

namespace {

std::optional<std::string> first_positional(std::span<const std::string> words,
                                            bool init_script_takes_value) {
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word == "--label" || (init_script_takes_value && word == "--init-script")) {
      ++i;
      continue;
    }
    if (word.starts_with("--")) continue;
    return word;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> navigation_url_of(std::span<const std::string> words) {
  if (words.empty()) return std::nullopt;
  const std::string& command = words[0];
  if (command == "open" || command == "goto" || command == "navigate") {
    return first_positional(words.subspan(1), true);
  }
  if ((command == "tab" || command == "tabs") && words.size() >= 2 && words[1] == "new") {
    return first_positional(words.subspan(2), false);
  }
  return std::nullopt;
}

}  // namespace vesk

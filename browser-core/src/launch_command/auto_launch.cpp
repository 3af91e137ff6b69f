#include "launch_command/auto_launch.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "batch/batch.h"

namespace vesk {

std::optional<std::string> auto_launch_url(std::span<const std::string> args) {
  if (args.empty()) return std::nullopt;
  const auto has = [&](std::string_view word) { return std::ranges::find(args, word) != args.end(); };
  if (has("--new-tab") || has("--new")) return std::nullopt;
  const std::string& command = args.front();
  const auto rest = args.subspan(1);

  if (command == "open" || command == "goto" || command == "navigate") {
    if (has("--init-script")) return std::nullopt;
    for (size_t i = 0; i < rest.size(); ++i) {
      const std::string& word = rest[i];
      if (word == "--label" || word == "--headers") {
        ++i;
      } else if (word.size() < 2 || !word.starts_with("--")) {
        return word;
      }
    }
    return std::nullopt;
  }
  if (command == "batch") {
    for (const std::string& word : rest) {
      if (word == "--bail") continue;
      auto words = split_batch_command(word);
      if (!words) return std::nullopt;
      return auto_launch_url(*words);
    }
  }
  return std::nullopt;
}

}  // namespace vesk

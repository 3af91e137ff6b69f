#include "launch_command/auto_launch.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "batch/batch.h"
#include "domain_policy/navigation_url.h"

namespace vesk {

std::optional<std::string> auto_launch_url(std::span<const std::string> args) {
  auto lines = command_lines(args);
  if (!lines || lines->empty() || lines->front().empty()) return std::nullopt;
  const std::vector<std::string>& line = lines->front();
  const auto has = [&](std::string_view word) {
    return std::ranges::find(line, word) != line.end();
  };
  const std::string& command = line.front();
  if (command != "open" && command != "goto" && command != "navigate") return std::nullopt;
  const bool init_script = std::ranges::any_of(line, [](const std::string& word) {
    return word == "--init-script" || word.starts_with("--init-script=");
  });
  if (init_script || has("--new-tab") || has("--new")) return std::nullopt;
  return navigation_url_of(line);
}

}  // namespace vesk

#include "launch_command/auto_launch.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "action_policy/action_category.h"
#include "batch/batch.h"
#include "command_words/command_words.h"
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
  if (!is_page_load_command(command)) return std::nullopt;
  // The page of a line with init scripts is the command's to open, with its scripts.
  const auto scripts = init_script_paths(line);
  if (!scripts || !scripts->empty() || has("--new-tab") || has("--new")) return std::nullopt;
  return navigation_url_of(line);
}

}  // namespace vesk

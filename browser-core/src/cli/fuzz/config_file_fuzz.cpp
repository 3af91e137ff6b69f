// libFuzzer target: any bytes as a configuration file, then the flags it gives a command line.
// The input's first line is the user's arguments (words separated by single blanks); the rest is
// the file.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "cli/config_args.h"
#include "text/white_space.h"
#include "text/utf8.h"

namespace {

const std::set<std::string_view> kValueFlags = {
    "--profile",        "--session-name", "--session",          "--allowed-domains",
    "--action-policy",  "--confirm-actions", "--color-scheme",  "--max-output",
    "--content-boundaries", "--executable-path", "--engine",    "--provider",
    "--model"};
const std::set<std::string_view> kBoolFlags = {
    "--no-allowed-domains", "--confirm-interactive", "--json",    "--allow-file-access",
    "--auto-connect",       "--headless",            "--headed"};

std::vector<std::string> words_of(std::string_view line) {
  std::vector<std::string> words;
  size_t start = 0;
  while (start <= line.size()) {
    const size_t blank = std::min(line.find(' ', start), line.size());
    words.emplace_back(line.substr(start, blank - start));
    start = blank + 1;
  }
  return words;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t line_end = std::min(input.find('\n'), input.size());
  const std::vector<std::string> args = words_of(input.substr(0, line_end));
  const std::string_view file = input.substr(std::min(line_end + 1, input.size()));
  if (!vesk::is_valid_utf8(file)) return 0;  // the loader refuses it before parsing

  const auto path = vesk::cli::ConfigPath::given("fuzz.json");
  nlohmann::json optional_map = nlohmann::json::object();
  nlohmann::json required_map = nlohmann::json::object();
  std::vector<vesk::ConfigWarning> warnings, none;
  if (!vesk::cli::merge_config_text(file, path, false, optional_map, warnings)) __builtin_trap();
  auto required = vesk::cli::merge_config_text(file, path, true, required_map, none);
  // A required file fails exactly where an optional one is passed over with a warning.
  if (required.has_value() == !warnings.empty() || !none.empty()) __builtin_trap();
  if (required && optional_map != required_map) __builtin_trap();

  const std::vector<std::string> flags = vesk::cli::config_flags(required_map, args);
  for (size_t i = 0; i < flags.size(); ++i) {
    if (kBoolFlags.contains(flags[i])) continue;
    if (!kValueFlags.contains(flags[i]) || i + 1 >= flags.size()) __builtin_trap();
    if (vesk::trim_white_space(flags[++i]).empty()) __builtin_trap();  // a value always has text
  }
  return 0;
}

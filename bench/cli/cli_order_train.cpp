// The training run behind the programs' symbol order: runs each given vesk-browser command
// against a live host (see live_session.h), records the functions it enters (function_trace.h),
// and writes the order: first the functions that the most commands entered, so the code every
// command runs lies together at the front, then by the command that first entered them and when.
// Usage: cli_order_train OUT_FILE BIN_DIR COMMAND...   (each COMMAND one argument, its words
// separated by blanks)

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "function_trace.h"
#include "live_session.h"

namespace {

namespace fs = std::filesystem;
using vesk::bench::die;

std::vector<std::string> words_of(const std::string& command) {
  std::istringstream in(command);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

struct Seen {
  int commands = 0;  // how many commands entered it
  size_t first_command = 0;
  size_t position = 0;  // in the first command's entry order
  size_t last_command = SIZE_MAX;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) die("usage: cli_order_train OUT_FILE BIN_DIR COMMAND...");
  const fs::path out = fs::absolute(argv[1]);
  const fs::path bin = fs::absolute(argv[2]);
  const vesk::bench::FunctionTrace trace(bin / "vesk-browser");
  vesk::bench::LiveSession session(bin);

  std::map<std::string, Seen> seen;
  for (int c = 3; c < argc; ++c) {
    const size_t command = static_cast<size_t>(c - 3);
    // The first run of a command can find the session still coming up; the second is the one
    // a user's command sees.
    (void)trace.run(words_of(argv[c]));
    const auto result = trace.run(words_of(argv[c]));
    std::printf("%-40s exit %d, %zu functions\n", argv[c], result.exit_code, result.entered.size());
    for (size_t i = 0; i < result.entered.size(); ++i) {
      // Static functions of several files can share a name; a command counts once for it.
      Seen& s = seen.try_emplace(result.entered[i], Seen{0, command, i}).first->second;
      if (s.last_command == command) continue;
      ++s.commands;
      s.last_command = command;
    }
  }
  std::vector<std::pair<std::string, Seen>> order(seen.begin(), seen.end());
  std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
    return std::tuple(-a.second.commands, a.second.first_command, a.second.position) <
           std::tuple(-b.second.commands, b.second.first_command, b.second.position);
  });
  std::ofstream file(out);
  for (const auto& [name, s] : order) file << name << '\n';
  if (!file.flush()) die("cannot write " + out.string());
  std::printf("%zu functions in %s\n", order.size(), out.string().c_str());
  return 0;
}

#include "cli/browser_checks.h"

#include "batch/batch.h"
#include "cli/suggest.h"
#include "cli/unavailable.h"
#include "output/errors.h"
#include "output/print.h"
#include "platform/platform.h"

namespace vesk::cli {

namespace {

Result<std::optional<int>> refuse_unavailable(std::span<const std::string> words,
                                              const OutputMode& mode) {
  auto unavailable = check_unsupported_root(words, mode);
  if (!unavailable) return std::unexpected(unavailable.error());
  if (!*unavailable) return std::nullopt;
  (void)print_stdout(**unavailable + "\n");
  return exit_code_for("NotAvailableError");
}

}  // namespace

Result<std::optional<int>> refuse_unavailable_or_unknown(std::span<const std::string> words,
                                                         const OutputMode& mode) {
  // A batch hands its sub-commands to the browser as they stand, so one that the top level
  // refuses is refused in the same words; any other line is its own one line. A batch that does
  // not split is the policies' to refuse.
  if (words.empty() || words.front() != "batch") {
    auto refused = refuse_unavailable(words, mode);
    if (!refused || *refused) return refused;
  } else if (auto lines = command_lines(words)) {
    for (const std::vector<std::string>& line : *lines) {
      auto refused = refuse_unavailable(line, mode);
      if (!refused || *refused) return refused;
    }
  }
  auto unknown = check_known_command(words, mode);
  if (!unknown) return std::unexpected(unknown.error());
  if (*unknown) {
    const std::string line = **unknown + "\n";
    (void)(mode.json ? print_stdout(line) : platform::write_stderr(line));
    return exit_code_for("unsupported_command");
  }
  return std::nullopt;
}

}  // namespace vesk::cli

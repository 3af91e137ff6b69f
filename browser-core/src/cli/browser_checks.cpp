#include "cli/browser_checks.h"

#include "cli/suggest.h"
#include "cli/unavailable.h"
#include "output/errors.h"
#include "output/print.h"
#include "platform/platform.h"

namespace vesk::cli {

Result<std::optional<int>> refuse_unavailable_or_unknown(std::span<const std::string> words,
                                                         const OutputMode& mode) {
  auto unavailable = check_unsupported_root(words, mode);
  if (!unavailable) return std::unexpected(unavailable.error());
  if (*unavailable) {
    (void)print_stdout(**unavailable + "\n");
    return exit_code_for("NotAvailableError");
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

#include "pty_run.h"

namespace vesk::testing {

// A console cannot be driven from a test under Wine.
std::optional<Result<PtyOutcome>> run_in_pty(
    const std::filesystem::path&, const std::vector<std::string>&,
    const std::vector<std::pair<std::string, std::optional<std::string>>>&,
    const std::filesystem::path&, const std::string&, const std::string&) {
  return std::nullopt;
}

}  // namespace vesk::testing

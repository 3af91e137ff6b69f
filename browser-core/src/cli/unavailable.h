#pragma once
// Refusals of browser commands that this program parses but cannot perform (NotAvailableError,
// exit code 78).

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.h"
#include "output/outcome.h"

namespace vesk::cli {

/// The NotAvailableError report of a feature: in JSON mode the refusal envelope (message
/// redacted, data {"compatibility": "not_available", "feature"}, one warning per ignored flag),
/// in text mode "NotAvailableError: {message}". The caller prints it on standard output.
Result<std::string> print_not_available(std::string_view feature, std::string_view message,
                                        const OutputMode& mode);

/// The report for a browser command whose first word is an unavailable command word (the
/// compatibility document's, looked up without reading the document); nullopt for any other
/// command (and for no words).
Result<std::optional<std::string>> check_unsupported_root(std::span<const std::string> args,
                                                          const OutputMode& mode);

}  // namespace vesk::cli

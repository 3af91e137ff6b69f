#pragma once
// Warning records of the policies and the configuration loader, and the warning objects
// {"code", "feature", "message"} that results and envelopes carry.

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "error/error.h"
#include "policy_warning/policy_warning.h"

namespace vesk {

/// An optional configuration file that was read but not used.
struct ConfigWarning {
  std::filesystem::path path;
  std::string message;

  bool operator==(const ConfigWarning&) const = default;
};

/// The warning object of a domain-policy warning.
Result<nlohmann::json> serialize_domain_policy_warning(const PolicyWarning& warning);
/// The warning object of a state-policy warning.
Result<nlohmann::json> serialize_state_policy_warning(const PolicyWarning& warning);

/// The "IGNORED_GLOBAL_FLAG" warning object for one accepted-but-unapplied global flag; the
/// message is redacted, "feature" holds the flag as given.
nlohmann::json ignored_flag_warning(std::string_view flag);

/// Warning objects of the state-policy warnings, then of the domain-policy warnings, each in
/// order; a failed conversion discards the whole list.
Result<std::vector<nlohmann::json>> warnings_to_values(std::span<const PolicyWarning> state,
                                                       std::span<const PolicyWarning> domain);

/// The standard-error lines of configuration warnings: "warning: {message} ({path})\n" each,
/// message and path redacted.
std::string config_warnings_text(std::span<const ConfigWarning> warnings);
/// Writes `config_warnings_text` on standard error (write failures are ignored).
void print_config_warnings(std::span<const ConfigWarning> warnings);

}  // namespace vesk

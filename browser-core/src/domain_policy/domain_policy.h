#pragma once
// The domain allowlist of one command: how it is built from the flags and
// CORVANE_ALLOWED_DOMAINS, its printable status and the context that travels with requests.

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "domain_policy/domain_pattern.h"
#include "error/error.h"
#include "json/json_reader.h"
#include "policy_flags/policy_flags.h"
#include "policy_warning/policy_warning.h"

namespace vesk {

inline constexpr std::string_view kAllowedDomainsEnv = "CORVANE_ALLOWED_DOMAINS";

struct DomainPolicyStatus {
  bool enabled = false;
  std::string source;  ///< "default", "env", "flag" or "record"
  std::string env_var{kAllowedDomainsEnv};
  bool valid = true;
  std::vector<std::string> patterns;  ///< display forms; empty unless active
  std::string message;
  bool operator==(const DomainPolicyStatus&) const = default;
};

struct DomainPolicy {
  DomainPolicyStatus status;
  std::vector<DomainPattern> patterns;  ///< empty: inactive, every URL passes
  std::vector<PolicyWarning> warnings;

  bool active() const { return !patterns.empty(); }
};

/// The active allowlist as sent to the extension and kept in a pending confirmation record.
struct DomainPolicyRequestContext {
  bool enabled = true;
  std::vector<std::string> patterns;  ///< display forms, in list order
  bool operator==(const DomainPolicyRequestContext&) const = default;
};

/// Builds the policy from the variable's value (nullopt: unset) and the allowlist flags.
/// `--no-allowed-domains` wins, then `--allowed-domains`, then the variable.
Result<DomainPolicy> build_domain_policy(const std::optional<std::string>& env_value,
                                         const PolicyFlags& flags);

/// build_domain_policy with CORVANE_ALLOWED_DOMAINS read now (not valid Unicode counts as unset).
Result<DomainPolicy> resolve_domain_policy(const PolicyFlags& flags);

/// Same precedence as build_domain_policy, but a list that does not parse gives an invalid
/// status instead of an error, and no warning is raised.
DomainPolicyStatus domain_policy_status_from_values(const std::optional<std::string>& env_value,
                                                    const PolicyFlags& flags);
DomainPolicyStatus domain_policy_status_from_flags(const PolicyFlags& flags);
DomainPolicyStatus domain_policy_status_from_env();

/// "Domain policy: {message}".
std::string domain_policy_status_line(const DomainPolicyStatus& status);
/// The status as a generic JSON value (keys ascending).
nlohmann::json domain_policy_status_to_value(const DomainPolicyStatus& status);
/// The status as a record, keys in declared order.
nlohmann::ordered_json domain_policy_status_to_record(const DomainPolicyStatus& status);

/// None when the allowlist is inactive.
std::optional<DomainPolicyRequestContext> domain_policy_request_context(const DomainPolicy& policy);
nlohmann::json domain_policy_request_context_to_value(const DomainPolicyRequestContext& context);
nlohmann::ordered_json domain_policy_request_context_to_record(
    const DomainPolicyRequestContext& context);

/// Reads a context (object form, or the array [enabled, patterns]).
Result<DomainPolicyRequestContext> read_domain_policy_request_context(const json::Node& node);

/// Rebuilds the policy recorded with a pending confirmation; never reads flags or environment.
Result<DomainPolicy> domain_policy_from_record(
    const std::optional<DomainPolicyRequestContext>& context);

/// The warning raised when `--no-allowed-domains` skips a valid CORVANE_ALLOWED_DOMAINS.
PolicyWarning domain_policy_overridden_warning();

}  // namespace vesk

#pragma once
// The confirmation settings of one command: which action categories need a person's approval
// (--confirm-actions, CORVANE_CONFIRM_ACTIONS) and whether approval is a terminal prompt
// (--confirm-interactive, CORVANE_CONFIRM_INTERACTIVE).

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "action_policy/action_category.h"
#include "error/error.h"
#include "json/json_reader.h"
#include "policy_flags/policy_flags.h"

namespace vesk {

inline constexpr std::string_view kConfirmActionsEnv = "CORVANE_CONFIRM_ACTIONS";
inline constexpr std::string_view kConfirmInteractiveEnv = "CORVANE_CONFIRM_INTERACTIVE";
/// How long a pending confirmation lives, in milliseconds.
inline constexpr uint64_t kConfirmationTtlMs = 60000;

struct ConfirmationPolicyStatus {
  bool enabled = false;
  std::string source;  ///< "default", "env", "flag", or "flag/env" for bad settings
  std::string env_var{kConfirmActionsEnv};
  std::string interactive_env_var{kConfirmInteractiveEnv};
  bool valid = true;
  std::vector<std::string> categories;  ///< ascending; empty unless enabled
  bool interactive = false;
  uint64_t ttl_ms = kConfirmationTtlMs;
  std::string message;
  bool operator==(const ConfirmationPolicyStatus&) const = default;
};

struct ConfirmationPolicy {
  ConfirmationPolicyStatus status;
  ActionCategorySet categories;  ///< empty: disabled
  bool interactive = false;

  bool enabled() const { return !categories.empty(); }
};

/// The active confirmation policy as sent to the extension and kept in a pending record.
struct ConfirmationPolicyRequestContext {
  bool enabled = true;
  std::vector<std::string> categories;
  std::optional<std::string> approved_confirmation_id;
  bool operator==(const ConfirmationPolicyRequestContext&) const = default;
};

/// Builds the policy from the two variables' values (nullopt: unset) and the flags. A bad
/// category list is reported before a bad interactive value.
Result<ConfirmationPolicy> build_confirmation_policy(
    const std::optional<std::string>& actions_env,
    const std::optional<std::string>& interactive_env, const PolicyFlags& flags);
/// build_confirmation_policy with both variables read now.
Result<ConfirmationPolicy> resolve_confirmation_policy(const PolicyFlags& flags);

/// The ordered set of a comma-separated category list; never empty on success.
Result<ActionCategorySet> parse_confirmation_categories(std::string_view text);

/// True when the policy lists the category word (byte for byte).
bool requires_confirmation(const ConfirmationPolicy& policy, std::string_view category);

/// None when no category needs confirmation.
std::optional<ConfirmationPolicyRequestContext> confirmation_request_context(
    const ConfirmationPolicy& policy);
/// As confirmation_request_context, with the approved id set.
std::optional<ConfirmationPolicyRequestContext> confirmation_request_context_approved(
    const ConfirmationPolicy& policy, std::string_view approved_id);
/// The stored context with its approved id replaced by the record's id; none without a context.
std::optional<ConfirmationPolicyRequestContext> confirmation_request_context_from_record(
    const std::optional<ConfirmationPolicyRequestContext>& stored, std::string_view record_id);

nlohmann::json confirmation_policy_request_context_to_value(
    const ConfirmationPolicyRequestContext& context);
nlohmann::ordered_json confirmation_policy_request_context_to_record(
    const ConfirmationPolicyRequestContext& context);
/// Reads a context (object form, or the array [enabled, categories, approvedConfirmationId]).
Result<ConfirmationPolicyRequestContext> read_confirmation_policy_request_context(
    const json::Node& node);

ConfirmationPolicyStatus enabled_confirmation_status(std::string source,
                                                     const ActionCategorySet& categories,
                                                     bool interactive);
ConfirmationPolicyStatus disabled_confirmation_status(bool interactive);
ConfirmationPolicyStatus invalid_confirmation_status(std::string source, std::string message);

/// Status of the flags and the variables; a bad setting gives source "flag/env", valid false.
ConfirmationPolicyStatus confirmation_policy_status_from_flags(const PolicyFlags& flags);
/// Status of the variables alone; a bad setting gives source "env", valid false.
ConfirmationPolicyStatus confirmation_policy_status_from_env();
ConfirmationPolicyStatus confirmation_policy_status_from_env_values(
    const std::optional<std::string>& actions_env,
    const std::optional<std::string>& interactive_env);

/// "Confirmation policy: {message}".
std::string confirmation_policy_status_line(const ConfirmationPolicyStatus& status);
/// The status as a generic JSON value (keys ascending).
nlohmann::json confirmation_policy_status_to_value(const ConfirmationPolicyStatus& status);
/// The status as a record, keys in declared order.
nlohmann::ordered_json confirmation_policy_status_to_record(const ConfirmationPolicyStatus& status);

}  // namespace vesk

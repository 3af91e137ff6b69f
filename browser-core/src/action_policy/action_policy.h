#pragma once
// The action policy of one command: which action categories it may use, from the policy file
// named by --action-policy or CORVANE_ACTION_POLICY, or restored from a pending confirmation.

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "action_policy/action_category.h"
#include "error/error.h"
#include "json/json_reader.h"
#include "policy_flags/policy_flags.h"

namespace vesk {

inline constexpr std::string_view kActionPolicyEnv = "CORVANE_ACTION_POLICY";
/// The path shown for a policy rebuilt from a pending confirmation record.
inline constexpr std::string_view kConfirmationRecordPath = "<confirmation-record>";

enum class ActionDefault { allow, deny };
std::string_view action_default_word(ActionDefault value);

struct ActionPolicyStatus {
  bool enabled = false;
  std::string source;  ///< "default", "env", "flag" or "record"
  std::string env_var{kActionPolicyEnv};
  bool valid = true;
  std::optional<std::string> path;  ///< redacted text as written; absent when there is none
  std::string default_decision = "allow";
  std::vector<std::string> allow;  ///< ascending
  std::vector<std::string> deny;   ///< ascending
  std::string message;
  bool operator==(const ActionPolicyStatus&) const = default;
};

struct ActionPolicy {
  ActionPolicyStatus status;
  ActionCategorySet allow;
  ActionCategorySet deny;
  std::optional<ActionDefault> default_decision;  ///< none: no file active, everything allowed

  bool active() const { return default_decision.has_value(); }
};

/// The active policy as sent to the extension and kept in a pending confirmation record.
struct ActionPolicyRequestContext {
  bool enabled = true;
  std::string default_decision;  ///< "allow" or "deny" (as stored, when read back)
  std::vector<std::string> allow;
  std::vector<std::string> deny;
  bool operator==(const ActionPolicyRequestContext&) const = default;
};

/// The outcome word of an evaluation.
enum class ActionDecision { allow, deny, meta, not_available, unsupported };
std::string_view action_decision_word(ActionDecision decision);

struct ActionEvaluation {
  ActionDecision decision = ActionDecision::allow;
  std::optional<ActionCategory> category;  ///< none for batch, meta, not_available, unsupported
  bool operator==(const ActionEvaluation&) const = default;
};

/// Builds the policy from the flag value and the variable's value (nullopt: unset); the flag
/// wins and the variable is then not looked at. A file that fails to load is an error.
Result<ActionPolicy> build_action_policy(const std::optional<std::string>& env_value,
                                         const std::optional<std::string>& flag_value);
/// build_action_policy of `--action-policy`, reading CORVANE_ACTION_POLICY only without it.
Result<ActionPolicy> resolve_action_policy(const PolicyFlags& flags);

/// Classifies the line and applies the policy (deny wins over allow, then the default) to each
/// category the line is judged under: the first denied one, else "allow" with the line's own.
ActionEvaluation evaluate_action_policy(const ActionPolicy& policy,
                                        std::span<const std::string> words);
/// Fails with "ActionPolicyError: ..." when the line's category is denied.
Result<void> check_action_policy(const ActionPolicy& policy, std::span<const std::string> words);
/// check_action_policy on every policy sub-command in order; the first error is returned.
Result<void> check_action_policy_subcommands(const ActionPolicy& policy,
                                             std::span<const std::string> words);

/// None when no policy file is active.
std::optional<ActionPolicyRequestContext> action_policy_request_context(const ActionPolicy& policy);
nlohmann::json action_policy_request_context_to_value(const ActionPolicyRequestContext& context);
nlohmann::ordered_json action_policy_request_context_to_record(
    const ActionPolicyRequestContext& context);

/// Reads a context (object form, or the array [enabled, default, allow, deny]).
Result<ActionPolicyRequestContext> read_action_policy_request_context(const json::Node& node);

/// Rebuilds the policy recorded with a pending confirmation; reads no flag, variable or file.
Result<ActionPolicy> action_policy_from_record(
    const std::optional<ActionPolicyRequestContext>& context);

/// Statuses for `status` and `doctor`; a file that fails to load gives an invalid status.
ActionPolicyStatus action_policy_status_from_values(const std::optional<std::string>& env_value,
                                                    const std::optional<std::string>& flag_value);
ActionPolicyStatus action_policy_status_from_flags(const PolicyFlags& flags);
ActionPolicyStatus action_policy_status_from_env();

/// "Action policy: {message}".
std::string action_policy_status_line(const ActionPolicyStatus& status);
/// The status as a generic JSON value (keys ascending), "path" left out when absent.
nlohmann::json action_policy_status_to_value(const ActionPolicyStatus& status);
/// The status as a record, keys in declared order.
nlohmann::ordered_json action_policy_status_to_record(const ActionPolicyStatus& status);

}  // namespace vesk

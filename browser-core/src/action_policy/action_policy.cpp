/*
 * Turns a policy file named by the flag or the variable, or a context stored with a pending
 * confirmation, into an ActionPolicy, and judges command lines against it. loaded_policy fills
 * both the category sets used for decisions and the status shown to users. Without a path the
 * policy stays inactive with no default decision, and is_denied then denies nothing.
 * evaluate_action_policy classifies the words first and sends only plain category lines to the
 * deny, allow and default check; check_action_policy turns a deny into an error, and the
 * subcommands variant splits a batch first. The status helpers follow the same loading path but
 * turn a load failure into an invalid status instead of an error.
 */
#include "action_policy/action_policy.h"

#include <nlohmann/json.hpp>

#include "action_policy/action_policy_file.h"
#include "domain_policy/policy_json.h"
#include "platform/platform.h"
#include "redaction/redaction.h"

namespace vesk {

namespace {

// Message of the inactive status when neither the flag nor the variable names a file; both
// build_action_policy and the status path use it.
constexpr std::string_view kDisabledByDefault =
    "action policy is disabled by default; set CORVANE_ACTION_POLICY=policy.json to enable it";

// Builds a disabled status: enabled stays false, valid true, default "allow" and both lists empty
// from the struct's initial values, so inactive cases differ only in source and message.
ActionPolicyStatus inactive_status(std::string source, std::string message) {
  ActionPolicyStatus status;
  status.source = std::move(source);
  status.message = std::move(message);
  return status;
}

// Fills both the decision fields and the status from one set of values. Any word other than "deny"
// becomes ActionDefault::allow, so callers check default_word first, as the file loader and
// action_policy_from_record do.
ActionPolicy loaded_policy(std::string source, std::string path, const std::string& default_word,
                           ActionCategorySet allow, ActionCategorySet deny) {
  ActionPolicy policy;
  policy.default_decision = default_word == "deny" ? ActionDefault::deny : ActionDefault::allow;
  policy.status.enabled = true;
  // The message is built before source is moved into the status below; moving first would read a
  // moved-from string. Example: flag, deny, allow {click, get} gives "action policy is active from
  // flag: default=deny, allow=[click, get], deny=[]".
  policy.status.message = "action policy is active from " + source + ": default=" + default_word +
                          ", allow=[" + join_categories(allow) + "], deny=[" +
                          join_categories(deny) + "]";
  policy.status.source = std::move(source);
  policy.status.path = std::move(path);
  policy.status.default_decision = default_word;
  // The status lists are copied in set iteration order, which the header gives as ascending; the
  // sets are moved only after these copies.
  policy.status.allow.assign(allow.begin(), allow.end());
  policy.status.deny.assign(deny.begin(), deny.end());
  policy.allow = std::move(allow);
  policy.deny = std::move(deny);
  return policy;
}

// Load failures pass through unchanged; on success the status path is the redacted text as given,
// not the absolute path the loader resolves.
Result<ActionPolicy> load_as(std::string source, const std::string& path_text) {
  auto loaded = load_action_policy_file(path_text);
  if (!loaded) return fail(std::move(loaded.error()));
  return loaded_policy(std::move(source), redact_text(path_text), loaded->default_decision,
                       std::move(loaded->allow), std::move(loaded->deny));
}

// Shared by the value and record forms: nlohmann::json emits keys sorted, ordered_json keeps the
// order written here. "path" is left out, not null, when absent.
template <class Json>
Json status_json(const ActionPolicyStatus& status) {
  Json out = Json::object();
  out["enabled"] = status.enabled;
  out["source"] = status.source;
  out["envVar"] = status.env_var;
  out["valid"] = status.valid;
  if (status.path) out["path"] = *status.path;
  out["default"] = status.default_decision;
  out["allow"] = status.allow;
  out["deny"] = status.deny;
  out["message"] = status.message;
  return out;
}

template <class Json>
Json context_json(const ActionPolicyRequestContext& context) {
  Json out = Json::object();
  out["enabled"] = context.enabled;
  out["default"] = context.default_decision;
  out["allow"] = context.allow;
  out["deny"] = context.deny;
  return out;
}

// Deny wins over allow; a category in neither list takes the default.
bool is_denied(const ActionPolicy& policy, ActionCategory category) {
  // No default decision means no file is active, so nothing is denied whatever the sets hold.
  if (!policy.default_decision) return false;
  const std::string word(action_category_word(category));
  if (policy.deny.contains(word)) return true;
  if (policy.allow.contains(word)) return false;
  // Example: default deny with allow {navigate}: "navigate" is allowed, while "eval", in neither
  // set, falls to the default and is denied.
  return *policy.default_decision == ActionDefault::deny;
}

}  // namespace

std::string_view action_default_word(ActionDefault value) {
  return value == ActionDefault::deny ? "deny" : "allow";
}

std::string_view action_decision_word(ActionDecision decision) {
  switch (decision) {
    case ActionDecision::allow:
      return "allow";
    case ActionDecision::deny:
      return "deny";
    case ActionDecision::meta:
      return "meta";
    case ActionDecision::not_available:
      return "not_available";
    case ActionDecision::unsupported:
      return "unsupported";
  }
  return "";
}

Result<ActionPolicy> build_action_policy(const std::optional<std::string>& env_value,
                                         const std::optional<std::string>& flag_value) {
  // The flag is checked first; when it is set the variable's value is ignored, even if it names a
  // missing file.
  if (flag_value) return load_as("flag", *flag_value);
  if (env_value) return load_as("env", *env_value);
  ActionPolicy policy;
  policy.status = inactive_status("default", std::string(kDisabledByDefault));
  return policy;
}

Result<ActionPolicy> resolve_action_policy(const PolicyFlags& flags) {
  // The variable is only looked at when no flag was given.
  if (flags.action_policy) return build_action_policy(std::nullopt, flags.action_policy);
  // The variable is read only here, once the flag is known to be absent; an unset variable leaves
  // the policy inactive.
  return build_action_policy(platform::get_env_text(kActionPolicyEnv), std::nullopt);
}

ActionEvaluation evaluate_action_policy(const ActionPolicy& policy,
                                        std::span<const std::string> words) {
  const ActionClassification cls = classify_action_category(words);
  using ClassKind = ActionClassification::Kind;
  // Batch, meta, not-available and unsupported lines return before the policy is consulted, so
  // even a deny-all policy passes them here; batch sub-commands are judged through
  // check_action_policy_subcommands.
  switch (cls.kind) {
    case ClassKind::batch:
      return {ActionDecision::allow, std::nullopt};
    case ClassKind::meta:
      return {ActionDecision::meta, std::nullopt};
    case ClassKind::not_available:
      return {ActionDecision::not_available, std::nullopt};
    case ClassKind::unsupported:
      return {ActionDecision::unsupported, std::nullopt};
    case ClassKind::category:
      break;
  }
  // A line can be judged under several categories, and the first denied one is reported. Example:
  // `open --init-script s.js a.test` under default deny with only navigate allowed passes
  // navigate, then is denied on eval.
  for (ActionCategory category : judged_categories(words)) {
    if (is_denied(policy, category)) return {ActionDecision::deny, category};
  }
  // When nothing is denied the reported category is the classification's own, e.g. "allow
  // navigate" for the init-script line.
  return {ActionDecision::allow, cls.category};
}

Result<void> check_action_policy(const ActionPolicy& policy, std::span<const std::string> words) {
  const ActionEvaluation evaluation = evaluate_action_policy(policy, words);
  // Only a deny fails; a deny evaluation always carries the category set in the loop above, so the
  // dereference has a value.
  if (evaluation.decision == ActionDecision::deny) {
    return fail("ActionPolicyError: action category `" +
                std::string(action_category_word(*evaluation.category)) +
                "` is denied by the active action policy");
  }
  return {};
}

Result<void> check_action_policy_subcommands(const ActionPolicy& policy,
                                             std::span<const std::string> words) {
  // All sub-commands are split before any is checked, so a quoting error anywhere wins over a
  // denied sub-command before it.
  auto lines = policy_subcommands(words);
  if (!lines) return fail(std::move(lines.error()));
  // Checked in order, stopping at the first denial.
  for (const auto& line : *lines) {
    if (auto ok = check_action_policy(policy, line); !ok) return ok;
  }
  return {};
}

std::optional<ActionPolicyRequestContext> action_policy_request_context(
    const ActionPolicy& policy) {
  // An inactive policy gives no context, so a confirmation recorded without one is later rebuilt
  // as disabled.
  if (!policy.default_decision) return std::nullopt;
  return ActionPolicyRequestContext{
      true, std::string(action_default_word(*policy.default_decision)),
      std::vector<std::string>(policy.allow.begin(), policy.allow.end()),
      std::vector<std::string>(policy.deny.begin(), policy.deny.end())};
}

nlohmann::json action_policy_request_context_to_value(const ActionPolicyRequestContext& context) {
  return context_json<nlohmann::json>(context);
}

nlohmann::ordered_json action_policy_request_context_to_record(
    const ActionPolicyRequestContext& context) {
  return context_json<nlohmann::ordered_json>(context);
}

Result<ActionPolicyRequestContext> read_action_policy_request_context(const json::Node& node) {
  ActionPolicyRequestContext context;
  json::RecordReader reader("struct ActionPolicyRequestContext");
  // All four fields are required; per the header the reader also accepts the array form in this
  // order.
  reader.required("enabled", context.enabled)
      .required("default", context.default_decision)
      .required("allow", [&](const json::Node& n) { return read_string_list(n, context.allow); })
      .required("deny", [&](const json::Node& n) { return read_string_list(n, context.deny); });
  if (auto ok = reader.read(node); !ok) return fail(std::move(ok.error()));
  return context;
}

Result<ActionPolicy> action_policy_from_record(
    const std::optional<ActionPolicyRequestContext>& context) {
  // A missing context and one marked disabled both give an inactive policy without checking its
  // default or lists, so {false, "x"} still succeeds.
  if (!context || !context->enabled) {
    ActionPolicy policy;
    policy.status =
        inactive_status("record", "action policy was disabled when this confirmation was recorded");
    return policy;
  }
  // The stored default is checked here because loaded_policy would treat any other word as allow.
  if (context->default_decision != "allow" && context->default_decision != "deny") {
    return fail("invalid_args: stored action policy default is invalid: `" +
                context->default_decision + "`");
  }
  // Category words go through the same function the file loader uses, so unknown words fail with
  // the same "contains unknown category" message.
  auto allow = action_category_set(context->allow, "allow");
  if (!allow) return fail(std::move(allow.error()));
  auto deny = action_category_set(context->deny, "deny");
  if (!deny) return fail(std::move(deny.error()));
  // The path is the fixed record marker, since nothing is read from disk.
  return loaded_policy("record", std::string(kConfirmationRecordPath), context->default_decision,
                       std::move(*allow), std::move(*deny));
}

ActionPolicyStatus action_policy_status_from_values(const std::optional<std::string>& env_value,
                                                    const std::optional<std::string>& flag_value) {
  // Same precedence as build_action_policy: flag before variable.
  const std::optional<std::string>& path = flag_value ? flag_value : env_value;
  if (!path) return inactive_status("default", std::string(kDisabledByDefault));
  const std::string source = flag_value ? "flag" : "env";
  auto policy = load_as(source, *path);
  // A successful load returns the status it built, so status and build agree.
  if (policy) return policy->status;
  // On failure only the redacted outermost error message is kept; enabled stays false, valid
  // becomes false, and the redacted path shows which file failed.
  ActionPolicyStatus status = inactive_status(source, redact_text(policy.error().outermost()));
  status.valid = false;
  status.path = redact_text(*path);
  return status;
}

ActionPolicyStatus action_policy_status_from_flags(const PolicyFlags& flags) {
  // The variable is read only when the flag is absent, as in resolve_action_policy.
  if (flags.action_policy)
    return action_policy_status_from_values(std::nullopt, flags.action_policy);
  return action_policy_status_from_env();
}

ActionPolicyStatus action_policy_status_from_env() {
  return action_policy_status_from_values(platform::get_env_text(kActionPolicyEnv), std::nullopt);
}

std::string action_policy_status_line(const ActionPolicyStatus& status) {
  return "Action policy: " + status.message;
}

nlohmann::json action_policy_status_to_value(const ActionPolicyStatus& status) {
  return status_json<nlohmann::json>(status);
}

nlohmann::ordered_json action_policy_status_to_record(const ActionPolicyStatus& status) {
  return status_json<nlohmann::ordered_json>(status);
}

}  // namespace vesk

/*
 * Turns the confirmation settings into a policy, its status and request contexts.
 * build_confirmation_policy takes the category list from the flag, else from the actions variable,
 * and parses it into a lowered set. It then reads the interactive variable, combines it with the
 * flag, and picks the status by whether the set is empty. The status functions wrap the same build
 * and turn its error into an invalid status. Contexts and statuses are written through one key
 * list for each JSON kind.
 */
#include "confirmation_policy/confirmation_policy.h"

#include <nlohmann/json.hpp>

#include "domain_policy/policy_json.h"
#include "platform/platform.h"
#include "text/ascii.h"
#include "text/on_off.h"
#include "text/white_space.h"

namespace vesk {

namespace {

// Unset, or blank once trimmed, means no prompts. Otherwise the word is trimmed and lowered before
// read_on_off, so " YES " reads as on and " off" as off. Any other word fails, and the message
// quotes the lowered word: " Maybe " is reported as "maybe".
Result<bool> parse_interactive_value(const std::optional<std::string>& value) {
  if (!value) return false;
  const std::string word = ascii_lower(trim_white_space(*value));
  if (word.empty()) return false;
  const OnOff on_off = read_on_off(word, Blanks::kKept);
  if (on_off != OnOff::kNeither) return on_off == OnOff::kOn;
  return fail("invalid_args: CORVANE_CONFIRM_INTERACTIVE=" + word +
              " is not valid; expected one of 1/true/yes/on or 0/false/no/off");
}

// One key list serves both JSON kinds: nlohmann::json keeps object keys sorted, so the value form
// dumps them alphabetically, while ordered_json keeps the order assigned here, which the record
// form relies on.
template <class Json>
Json status_json(const ConfirmationPolicyStatus& status) {
  Json out = Json::object();
  out["enabled"] = status.enabled;
  out["source"] = status.source;
  out["envVar"] = status.env_var;
  out["interactiveEnvVar"] = status.interactive_env_var;
  out["valid"] = status.valid;
  out["categories"] = status.categories;
  out["interactive"] = status.interactive;
  out["ttlMs"] = status.ttl_ms;
  out["message"] = status.message;
  return out;
}

template <class Json>
Json context_json(const ConfirmationPolicyRequestContext& context) {
  Json out = Json::object();
  out["enabled"] = context.enabled;
  out["categories"] = context.categories;
  // The approved id is written only when present, so a fresh context dumps just enabled and
  // categories.
  if (context.approved_confirmation_id) {
    out["approvedConfirmationId"] = *context.approved_confirmation_id;
  }
  return out;
}

}  // namespace

// Splits at every comma and requires each trimmed piece to be non-empty, so empty text, blank
// text, a trailing comma or ",," all fail. Each piece is lowered and must name a known category.
// The set collapses duplicates, so " Eval, DOWNLOAD ,eval" gives download and eval. Only commas
// separate pieces: "eval;get" is one unknown word.
Result<ActionCategorySet> parse_confirmation_categories(std::string_view text) {
  ActionCategorySet set;
  size_t pos = 0;
  while (true) {
    const size_t comma = text.find(',', pos);
    // For the last piece the comma position is npos, and substr with an npos length takes the rest
    // of the text.
    const std::string_view piece =
        trim_white_space(text.substr(pos, comma == std::string_view::npos ? comma : comma - pos));
    if (piece.empty()) {
      return fail("invalid_args: CORVANE_CONFIRM_ACTIONS contains an empty action category");
    }
    std::string word = ascii_lower(piece);
    if (!action_category_from_word(word)) {
      return fail("invalid_args: unknown confirmation action category `" + word + "`");
    }
    set.insert(std::move(word));
    if (comma == std::string_view::npos) break;
    pos = comma + 1;
  }
  return set;
}

ConfirmationPolicyStatus enabled_confirmation_status(std::string source,
                                                     const ActionCategorySet& categories,
                                                     bool interactive) {
  ConfirmationPolicyStatus status;
  status.enabled = true;
  status.source = std::move(source);
  status.categories.assign(categories.begin(), categories.end());
  status.interactive = interactive;
  status.message =
      "confirmation is required for action categories [" + join_categories(categories) + "]";
  if (interactive) status.message += " with interactive prompts enabled";
  return status;
}

// Keeps the interactive choice even when nothing needs confirmation, so an interactive setting
// alone still shows in the status.
ConfirmationPolicyStatus disabled_confirmation_status(bool interactive) {
  ConfirmationPolicyStatus status;
  status.source = "default";
  status.interactive = interactive;
  status.message =
      "action confirmation is disabled by default; set CORVANE_CONFIRM_ACTIONS=eval,download to "
      "enable it";
  return status;
}

// Leaves enabled false, categories empty and interactive false; only the source, validity and
// message say what went wrong.
ConfirmationPolicyStatus invalid_confirmation_status(std::string source, std::string message) {
  ConfirmationPolicyStatus status;
  status.source = std::move(source);
  status.valid = false;
  status.message = std::move(message);
  return status;
}

Result<ConfirmationPolicy> build_confirmation_policy(
    const std::optional<std::string>& actions_env,
    const std::optional<std::string>& interactive_env, const PolicyFlags& flags) {
  ConfirmationPolicy policy;
  std::string source;
  // The flag's list replaces the variable's, and the variable is then never parsed, so a bad
  // variable cannot fail a command that gives the flag.
  if (flags.confirm_actions || actions_env) {
    source = flags.confirm_actions ? "flag" : "env";
    auto set = parse_confirmation_categories(flags.confirm_actions ? *flags.confirm_actions
                                                                   : *actions_env);
    if (!set) return fail(std::move(set.error()));
    policy.categories = std::move(*set);
  }
  // The variable is checked even when the flag already asks for prompts.
  auto from_env = parse_interactive_value(interactive_env);
  // Returning here only after the category check is what makes a bad category list win over a bad
  // interactive value.
  if (!from_env) return fail(std::move(from_env.error()));
  // Either source turns prompts on; the variable cannot turn off a flag's request for prompts.
  policy.interactive = flags.confirm_interactive || *from_env;
  // A successful parse is never empty, so the set is empty only when no list was given. The source
  // is then empty, but the disabled status sets its own.
  policy.status = policy.categories.empty()
                      ? disabled_confirmation_status(policy.interactive)
                      : enabled_confirmation_status(source, policy.categories, policy.interactive);
  return policy;
}

Result<ConfirmationPolicy> resolve_confirmation_policy(const PolicyFlags& flags) {
  return build_confirmation_policy(platform::get_env_text(kConfirmActionsEnv),
                                   platform::get_env_text(kConfirmInteractiveEnv), flags);
}

bool requires_confirmation(const ConfirmationPolicy& policy, std::string_view category) {
  // Stored words are lowered, so this exact lookup refuses "Eval" while accepting "eval".
  return policy.categories.contains(std::string(category));
}

std::optional<ConfirmationPolicyRequestContext> confirmation_request_context(
    const ConfirmationPolicy& policy) {
  // A disabled policy sends no context at all; an enabled one always sends enabled true and no
  // approved id.
  if (!policy.enabled()) return std::nullopt;
  return ConfirmationPolicyRequestContext{
      true, std::vector<std::string>(policy.categories.begin(), policy.categories.end()),
      std::nullopt};
}

std::optional<ConfirmationPolicyRequestContext> confirmation_request_context_approved(
    const ConfirmationPolicy& policy, std::string_view approved_id) {
  auto context = confirmation_request_context(policy);
  if (context) context->approved_confirmation_id = std::string(approved_id);
  return context;
}

// Keeps the stored enabled flag and categories as they were, not the current policy's, and
// replaces only the approved id.
std::optional<ConfirmationPolicyRequestContext> confirmation_request_context_from_record(
    const std::optional<ConfirmationPolicyRequestContext>& stored, std::string_view record_id) {
  if (!stored) return std::nullopt;
  ConfirmationPolicyRequestContext context = *stored;
  context.approved_confirmation_id = std::string(record_id);
  return context;
}

nlohmann::json confirmation_policy_request_context_to_value(
    const ConfirmationPolicyRequestContext& context) {
  return context_json<nlohmann::json>(context);
}

nlohmann::ordered_json confirmation_policy_request_context_to_record(
    const ConfirmationPolicyRequestContext& context) {
  return context_json<nlohmann::ordered_json>(context);
}

Result<ConfirmationPolicyRequestContext> read_confirmation_policy_request_context(
    const json::Node& node) {
  ConfirmationPolicyRequestContext context;
  // The reader's name appears in its error messages, for example "expected struct
  // ConfirmationPolicyRequestContext with 3 elements" for a short array.
  json::RecordReader reader("struct ConfirmationPolicyRequestContext");
  reader.required("enabled", context.enabled)
      .required("categories",
                [&](const json::Node& n) { return read_string_list(n, context.categories); })
      .optional("approvedConfirmationId", context.approved_confirmation_id);
  if (auto ok = reader.read(node); !ok) return fail(std::move(ok.error()));
  return context;
}

ConfirmationPolicyStatus confirmation_policy_status_from_flags(const PolicyFlags& flags) {
  auto policy = build_confirmation_policy(platform::get_env_text(kConfirmActionsEnv),
                                          platform::get_env_text(kConfirmInteractiveEnv), flags);
  // A bad setting becomes an invalid status, with source "flag/env" and the error's outermost
  // message, instead of an error for the caller.
  if (!policy) return invalid_confirmation_status("flag/env", policy.error().outermost());
  return policy->status;
}

ConfirmationPolicyStatus confirmation_policy_status_from_env_values(
    const std::optional<std::string>& actions_env,
    const std::optional<std::string>& interactive_env) {
  // Empty flags leave only the two variable values to decide the status.
  auto policy = build_confirmation_policy(actions_env, interactive_env, PolicyFlags{});
  if (!policy) return invalid_confirmation_status("env", policy.error().outermost());
  return policy->status;
}

ConfirmationPolicyStatus confirmation_policy_status_from_env() {
  return confirmation_policy_status_from_env_values(platform::get_env_text(kConfirmActionsEnv),
                                                    platform::get_env_text(kConfirmInteractiveEnv));
}

std::string confirmation_policy_status_line(const ConfirmationPolicyStatus& status) {
  return "Confirmation policy: " + status.message;
}

nlohmann::json confirmation_policy_status_to_value(const ConfirmationPolicyStatus& status) {
  return status_json<nlohmann::json>(status);
}

nlohmann::ordered_json confirmation_policy_status_to_record(
    const ConfirmationPolicyStatus& status) {
  return status_json<nlohmann::ordered_json>(status);
}

}  // namespace vesk

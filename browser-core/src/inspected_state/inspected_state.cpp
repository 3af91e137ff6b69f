/*
 * Decides whether a state load must carry a fresh inspection receipt, from the
 * VESK_BROWSER_REQUIRE_INSPECTED_STATE variable and an optional flag for one command, and checks
 * batch lines that import or load state. parse_inspected_state_value turns the raw variable into
 * unset, on, off or invalid; state_policy_status_from_env_value maps that to a status with its
 * message; decide_state_load_policy lets a flag decide first, adding a warning when
 * --no-require-inspected meets an enabled variable. The line checks find the "state import" or
 * "state load" sub-command through subcommand_position and refuse it by the current policy or the
 * domain allowlist. A status renders as a text line or as JSON in two key orders.
 */
#include "inspected_state/inspected_state.h"

#include "command_words/command_words.h"
#include "domain_policy/domain_url.h"
#include "platform/platform.h"
#include "state_file/state_file.h"
#include "text/on_off.h"

namespace vesk {

namespace {

using ValueKind = InspectedStateValue::Kind;

// The same wording serves the status of an invalid value and, behind an "invalid_args: " prefix,
// the error of a load without a flag; raw is quoted as set and untrimmed, so " Maybe\t" stays
// visible.
std::string invalid_message(std::string_view raw) {
  return "VESK_BROWSER_REQUIRE_INSPECTED_STATE=\"" + std::string(raw) +
         "\" is not a valid policy value; expected one of 1/true/yes/on or 0/false/no/off";
}

// Written once for both JSON types: nlohmann::json emits the keys sorted, ordered_json in the
// order they are set here, so the two public serializers differ only in key order.
template <class Json>
Json status_json(const StatePolicyStatus& status) {
  Json out = Json::object();
  out["requireInspectedStateLoads"] = status.require_inspected_state_loads;
  out["source"] = status.source;
  out["envVar"] = status.env_var;
  out["valid"] = status.valid;
  out["message"] = status.message;
  out["receiptTtlMs"] = status.receipt_ttl_ms;
  return out;
}

// Where the "import" of a "state" line stands; none for a line that imports no state.
std::optional<size_t> import_position(std::span<const std::string> line) {
  return subcommand_position(line, "state", "import");
}

}  // namespace

InspectedStateValue parse_inspected_state_value(const std::optional<std::string>& value) {
  // An absent variable is unset, which is not the same as an empty one: "" reaches read_on_off,
  // reads as neither and is kept as invalid.
  if (!value) return {ValueKind::unset, {}};
  switch (read_on_off(*value, Blanks::kTrimmed)) {
    case OnOff::kOn: return {ValueKind::on, {}};
    case OnOff::kOff: return {ValueKind::off, {}};
    case OnOff::kNeither: break;
  }
  // raw keeps the whole untrimmed value, so every message built from it shows exactly what was
  // set.
  return {ValueKind::invalid, *value};
}

StatePolicyStatus state_policy_status(bool require, std::string source, bool valid,
                                      std::string message) {
  StatePolicyStatus status;
  status.require_inspected_state_loads = require;
  status.source = std::move(source);
  status.valid = valid;
  status.message = std::move(message);
  return status;
}

StatePolicyStatus flag_state_policy_status(bool require, std::string message) {
  return state_policy_status(require, "flag", true, std::move(message));
}

// Never fails: an invalid value becomes a status with valid false and require false, so a status
// display can report it while decide_state_load_policy turns the same value into an error.
StatePolicyStatus state_policy_status_from_env_value(const std::optional<std::string>& value) {
  const InspectedStateValue parsed = parse_inspected_state_value(value);
  switch (parsed.kind) {
    case ValueKind::unset:
      return state_policy_status(false, "default", true,
                                 "state load does not require inspection receipts by default; set "
                                 "VESK_BROWSER_REQUIRE_INSPECTED_STATE=1 to require them");
    case ValueKind::on:
      return state_policy_status(
          true, "env", true,
          "state load requires a fresh `state inspect --record` receipt because "
          "VESK_BROWSER_REQUIRE_INSPECTED_STATE is enabled");
    case ValueKind::off:
      return state_policy_status(false, "env", true,
                                 "state load does not require inspection receipts because "
                                 "VESK_BROWSER_REQUIRE_INSPECTED_STATE is disabled");
    case ValueKind::invalid:
      break;
  }
  return state_policy_status(false, "env", false, invalid_message(parsed.raw));
}

StatePolicyStatus state_policy_status_from_env() {
  return state_policy_status_from_env_value(platform::get_env_text(kRequireInspectedStateEnv));
}

PolicyWarning state_policy_overridden_warning() {
  return PolicyWarning{
      "STATE_POLICY_OVERRIDDEN", "state load",
      "`--no-require-inspected` skipped the receipt requirement set by "
      "VESK_BROWSER_REQUIRE_INSPECTED_STATE; this is a cooperative operator override, not a "
      "sandbox boundary."};
}

Result<StateLoadPolicy> decide_state_load_policy(const std::optional<std::string>& value,
                                                 InspectedStateFlag flag) {
  const InspectedStateValue parsed = parse_inspected_state_value(value);
  StateLoadPolicy policy;
  // A flag decides before the variable is judged, so with Require or NoRequire even an invalid
  // value such as "maybe" raises no error.
  switch (flag) {
    case InspectedStateFlag::Require:
      policy.status = flag_state_policy_status(
          true,
          "`--require-inspected` requires a fresh `state inspect --record` receipt for this "
          "state load");
      policy.require = true;
      return policy;
    case InspectedStateFlag::NoRequire:
      policy.status = flag_state_policy_status(
          false,
          "`--no-require-inspected` disables the inspected-state receipt requirement for "
          "this state load");
      // Only an "on" variable draws the warning; with NoRequire and "off", unset or invalid,
      // warnings stays empty.
      if (parsed.kind == ValueKind::on)
        policy.warnings.push_back(state_policy_overridden_warning());
      return policy;
    case InspectedStateFlag::None:
      break;
  }
  // Checked before the status is built, because state_policy_status_from_env_value would report
  // this value as valid false and require false rather than fail; for example "2" fails with
  // "invalid_args: VESK_BROWSER_REQUIRE_INSPECTED_STATE=\"2\" is not a valid policy value; ...".
  if (parsed.kind == ValueKind::invalid)
    return fail("invalid_args: " + invalid_message(parsed.raw));
  policy.status = state_policy_status_from_env_value(value);
  // require mirrors the status field, so callers may read either.
  policy.require = policy.status.require_inspected_state_loads;
  return policy;
}

Result<StateLoadPolicy> resolve_state_load_policy(InspectedStateFlag flag) {
  return decide_state_load_policy(platform::get_env_text(kRequireInspectedStateEnv), flag);
}

Result<void> check_state_import(std::span<const std::string> line) {
  if (!import_position(line)) return {};
  // Judged as a load without a flag would be: the variable alone decides.
  auto policy = resolve_state_load_policy(InspectedStateFlag::None);
  if (!policy) return fail(std::move(policy.error()));
  if (policy->require) return fail(std::string(kInlineImportWithoutReceipt));
  return {};
}

Result<void> check_batch_state_load(std::span<const std::string> line) {
  // No policy is consulted here, so any line with this sub-command fails; whether to call this at
  // all is the caller's decision.
  if (subcommand_position(line, "state", "load")) return fail(std::string(kBatchStateLoad));
  return {};
}

Result<void> check_state_import_origin(const DomainPolicy& policy,
                                       std::span<const std::string> line) {
  const std::optional<size_t> import = import_position(line);
  // Without an active allowlist nothing is parsed, so even malformed JSON after "import" passes.
  if (!policy.active() || !import) return {};
  // Each word after "import" is read as one whole state file; a bad or disallowed file fails the
  // line even after allowed ones, and "state import" with no further words passes.
  for (const std::string& text : line.subspan(*import + 1)) {
    auto file = parse_state_file(text);
    if (!file) {
      return fail(
          std::move(file.error()).context("invalid_args: failed to parse state import JSON"));
    }
    // Validation runs before the domain check, so a source.origin that disagrees with source.url
    // is refused before the URL's host is judged.
    if (auto valid = validate_state_file(*file); !valid) return valid;
    if (auto allowed = check_domain_policy(policy, file->source.url); !allowed) return allowed;
  }
  return {};
}

std::string state_policy_status_line(const StatePolicyStatus& status) {
  return "State policy: " + status.message;
}

nlohmann::json state_policy_status_to_value(const StatePolicyStatus& status) {
  return status_json<nlohmann::json>(status);
}

nlohmann::ordered_json serialize_state_policy_status(const StatePolicyStatus& status) {
  return status_json<nlohmann::ordered_json>(status);
}

}  // namespace vesk

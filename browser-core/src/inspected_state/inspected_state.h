#pragma once
// Whether a state load needs a fresh inspection receipt: VESK_BROWSER_REQUIRE_INSPECTED_STATE
// for every load, --require-inspected / --no-require-inspected for one.

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "domain_policy/domain_policy.h"
#include "error/error.h"
#include "inspected_state/inspected_state_flag.h"
#include "policy_warning/policy_warning.h"
#include "state_file/receipts.h"  // RECEIPT_TTL_MS

namespace vesk {

inline constexpr std::string_view kRequireInspectedStateEnv =
    "VESK_BROWSER_REQUIRE_INSPECTED_STATE";

/// The parsed value of the variable.
struct InspectedStateValue {
  enum class Kind { unset, on, off, invalid };
  Kind kind = Kind::unset;
  std::string raw;  ///< invalid: the value exactly as set
  bool operator==(const InspectedStateValue&) const = default;
};

struct StatePolicyStatus {
  bool require_inspected_state_loads = false;
  std::string source;  ///< "default", "env" or "flag"
  std::string env_var{kRequireInspectedStateEnv};
  bool valid = true;
  std::string message;
  uint64_t receipt_ttl_ms = RECEIPT_TTL_MS;
  bool operator==(const StatePolicyStatus&) const = default;
};

/// The decision for one state load.
struct StateLoadPolicy {
  StatePolicyStatus status;
  std::vector<PolicyWarning> warnings;
  bool require = false;
};

/// 1/true/yes/on and 0/false/no/off, trimmed and ignoring ASCII case; anything else is invalid.
InspectedStateValue parse_inspected_state_value(const std::optional<std::string>& value);

/// A flag decides alone; without one the variable does, and an invalid value is an error.
Result<StateLoadPolicy> decide_state_load_policy(const std::optional<std::string>& value,
                                                 InspectedStateFlag flag);
/// decide_state_load_policy with the variable read now.
Result<StateLoadPolicy> resolve_state_load_policy(InspectedStateFlag flag);

/// The refusal of a line that imports state itself while loads need a receipt.
inline constexpr std::string_view kInlineImportWithoutReceipt =
    "invalid_args: an inline `state import` has no inspection receipt; save the state to a file, "
    "run `state inspect --record <path>` on it, then `state load <path>`";

/// A line that imports state itself (a batch's "state import" sub-command, which reaches the
/// browser as it stands; options may stand before "import") carries no inspection receipt.
/// While a load without a flag would need one, it fails with kInlineImportWithoutReceipt; an
/// invalid variable fails it with that load's error. Any other line passes without the variable
/// being read.
Result<void> check_state_import(std::span<const std::string> line);

/// While an allowlist is active, a line that imports state itself is judged by the origin of
/// the state it carries as a state file's is: each word after the "import" must read as a
/// valid state file whose source URL passes `check_domain_policy`. State that does not read has
/// no origin to judge and fails. Any other line, or no allowlist, passes.
Result<void> check_state_import_origin(const DomainPolicy& policy,
                                       std::span<const std::string> line);

/// The refusal of a batch's "state load" sub-command while a policy is active.
inline constexpr std::string_view kBatchStateLoad =
    "invalid_args: batch subcommand `state load` reads a state file whose origins and inspection "
    "receipt only a state load of its own checks; while a policy is active, run `vesk-browser "
    "state load <path>` on its own";

/// A batch's "state load" sub-command reaches the browser as it stands, around the checks of a
/// state load of its own (the file's origins, its inspection receipt): the caller refuses it
/// while a policy is active, with kBatchStateLoad. Any other line passes.
Result<void> check_batch_state_load(std::span<const std::string> line);

StatePolicyStatus state_policy_status(bool require, std::string source, bool valid,
                                      std::string message);
StatePolicyStatus flag_state_policy_status(bool require, std::string message);

/// The status of the variable's value alone; never fails.
StatePolicyStatus state_policy_status_from_env_value(const std::optional<std::string>& value);
StatePolicyStatus state_policy_status_from_env();

/// The warning raised when `--no-require-inspected` skips an enabled variable.
PolicyWarning state_policy_overridden_warning();

/// "State policy: {message}".
std::string state_policy_status_line(const StatePolicyStatus& status);
/// The status as a generic JSON value (keys ascending).
nlohmann::json state_policy_status_to_value(const StatePolicyStatus& status);
/// The status as a record, keys in declared order.
nlohmann::ordered_json serialize_state_policy_status(const StatePolicyStatus& status);

}  // namespace vesk

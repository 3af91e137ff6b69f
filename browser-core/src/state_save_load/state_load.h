#pragma once
// `state load <path>` and the `--state` preload: a state file's cookies and web storage sent to
// a session with ["state","import", <the file as compact JSON>], after the policies, the
// confirmation gate and (when required) the inspection receipt check; and the replay of a
// confirmed state load.

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "action_policy/action_policy.h"
#include "command_gate/command_gate.h"
#include "domain_policy/domain_policy.h"
#include "error/error.h"
#include "inspected_state/inspected_state.h"
#include "ipc/pipe_client.h"
#include "ipc/rpc.h"
#include "output/outcome.h"
#include "policy_flags/policy_flags.h"
#include "session_call/provisioning.h"
#include "session_target/session_target.h"
#include "state_file/state_file.h"
#include "state_file/state_file_io.h"

namespace vesk {

/// The command. `mode` carries the JSON switch and the ignored flags. A state load may launch the
/// target's profile at the saved page. Returns the exit code of what was printed (a report, a
/// stop for confirmation, the result), or an error nothing printed (a gate failure, a text-mode
/// report).
Result<int> run_state_load(ProvisioningServices& services, const PendingConfirmationTarget& target,
                           const OutputMode& mode, const PolicyFlags& flags, std::string_view path,
                           InspectedStateFlag flag);

/// The load that `--state` runs before its browser command, under the policies `command` was
/// checked with and the inspected-state requirement of the environment alone. Gives the state
/// load result unprinted, or ends the command (an error reported, a stop for confirmation).
Step<nlohmann::json> load_state_for_preload(ProvisioningServices& services,
                                            const PendingConfirmationTarget& target,
                                            const OutputMode& mode, const CheckedCommand& command,
                                            std::string_view path);

/// The load after its confirmation, under the allowlist restored from the record. A load that
/// needed an inspection receipt when it was recorded (`metadata`, replay_requires_receipt) needs
/// one for the file as it is now; others check none. Its local errors come back unprinted; an
/// extension error reply is printed and gives its exit code.
Result<int> replay_confirmed_state_load(ProvisioningServices& services,
                                        const PendingConfirmationTarget& target, bool json,
                                        const DomainPolicy& domain_policy,
                                        const ActionPolicy& action_policy, std::string_view path,
                                        const std::optional<nlohmann::json>& metadata);

/// The metadata that a state load stopped for confirmation keeps when it needs an inspection
/// receipt: {"requireInspectedState": true}.
nlohmann::json receipt_required_metadata();
/// Whether the replay of a state load with this recorded metadata needs an inspection receipt:
/// when the metadata holds "requireInspectedState" with any value but false. A record without
/// it (a load that needed none, or one recorded by an older version) needs none.
bool replay_requires_receipt(const std::optional<nlohmann::json>& metadata);

/// The import request: base_command_request of "state", "import" and an empty last word, in
/// whose place its line carries the file (state_import_line_writer).
Result<RpcRequest> state_import_request(const DomainPolicy& domain_policy);

/// A state file opened to be loaded, and its import request.
struct StateToLoad {
  LoadedStateFile loaded;
  RpcRequest request;
};
/// Opens the state file at `path` (open_state_file's errors) and makes its import request under
/// `domain_policy`. Refused, before the file's whole record is built, when the native message
/// that carries the request to the extension would pass the 1,048,576 bytes of one:
/// "invalid_args: state file {path} is {bytes} bytes; its import request would be {M} bytes,
/// over the 1048576-byte limit of one native message".
Result<StateToLoad> open_state_to_load(std::string_view path, const DomainPolicy& domain_policy);

/// " is {file_bytes} bytes; its import request would be {message_bytes} bytes, over the
/// 1048576-byte limit of one native message": what a load refused for the limit, and a save
/// that writes such a file, say after the file's path.
std::string state_import_size_text(uint64_t file_bytes, uint64_t message_bytes);

/// The import request's line, with `file` as compact JSON in place of the last word, written
/// straight to the pipe. `file` must outlive the writer.
PipeLineWriter state_import_line_writer(const RpcRequest& request,
                                        const ActiveOriginStateFile& file);

/// The bytes of the native message that carries `request`, the import request of `file`, to the
/// extension; with `collection_bytes` more, the embedded_collection_bytes of a file whose
/// cookies and storage `file` leaves out.
uint64_t state_import_message_bytes(const RpcRequest& request, const ActiveOriginStateFile& file,
                                    uint64_t collection_bytes = 0);

/// The state load result of the file and the import's reply result: "text", "path", "origin",
/// "displayUrl", "cookiesSet" (the reply's non-negative integer, else the file's cookie count),
/// "localStorageKeys", "sessionStorageKeys", "reloaded" (the reply's boolean, else false), and
/// the reply's "warnings" unchanged when it has any.
nlohmann::json state_load_output(const ActiveOriginStateFile& file, std::string_view path,
                                 const nlohmann::json& reply_result);

/// Sets the result's "statePolicy" to the status's generic value.
void add_state_policy_status(nlohmann::json& result, const StatePolicyStatus& status);

/// The STATE_INSPECTION_TOOL_VERSION_CHANGED warning of a receipt recorded by another version.
nlohmann::json tool_version_warning(std::string_view tool_version);

}  // namespace vesk

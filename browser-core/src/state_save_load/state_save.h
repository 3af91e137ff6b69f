#pragma once
// `state save <path>`: the origin state of the page a live session shows, asked of the extension
// with ["state","export"], written to a state file; and the replay of a confirmed state save.

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "action_policy/action_policy.h"
#include "domain_policy/domain_policy.h"
#include "error/error.h"
#include "output/outcome.h"
#include "path_syntax/path_syntax.h"
#include "policy_flags/policy_flags.h"
#include "session_call/provisioning.h"
#include "session_target/session_target.h"
#include "state_file/state_file.h"

namespace vesk {

/// The command: policies, the confirmation gate, the export from the target's live session (never
/// launched), the file written at `path` and the result printed. `mode` carries the JSON switch
/// and the ignored flags. Returns the exit code of what was printed (a report, a stop for
/// confirmation, the result), or an error nothing printed (a gate failure, a text-mode report).
Result<int> run_state_save(ProvisioningServices& services, const PendingConfirmationTarget& target,
                           const OutputMode& mode, const PolicyFlags& flags,
                           std::string_view path);

/// The save after its confirmation, under the policies restored from the record (the action
/// policy was judged already). Its local errors come back unprinted; an extension error reply is
/// printed and gives its exit code.
Result<int> replay_confirmed_state_save(ProvisioningServices& services,
                                        const PendingConfirmationTarget& target, bool json,
                                        const DomainPolicy& domain_policy,
                                        const ActionPolicy& action_policy, std::string_view path);

/// The profile name a saved file records: a profile-name target's own name, else the name the
/// launcher records give the listed session `session_id` (none when unknown).
Result<std::optional<std::string>> saved_profile_name(ProvisioningServices& services,
                                                      const PendingConfirmationTarget& target,
                                                      std::string_view session_id);

/// The state save result: "text", "path", "origin", "displayUrl", "cookies", "localStorageKeys",
/// "sessionStorageKeys", "bytesWritten".
nlohmann::json state_save_output(const ActiveOriginStateFile& file, std::string_view path,
                                 uint64_t bytes_written);

/// True when `path`, taken from the directory `current_dir` without resolving anything, lies in
/// that directory's ".vesk-state" folder.
bool is_inside_recommended_state_dir(std::string_view current_dir, std::string_view path,
                                     PathSyntax syntax);

/// Pushes the STATE_FILE_OUTSIDE_RECOMMENDED_DIR warning (the text stays as it is) unless `path`
/// lies inside the current directory's ".vesk-state" folder; also when the current directory
/// cannot be read.
void add_state_path_warning(nlohmann::json& result, std::string_view path);

/// Pushes the STATE_FILE_TOO_LARGE_TO_LOAD warning when the import request of the file written
/// at `path` could not fit one native message under `domain_policy` (the save's own, whose
/// patterns a load under it carries too), so that `state load` could not load the file back; in
/// text mode it is also appended to the text, as nothing else would tell the user.
Result<void> add_state_load_limit_warning(nlohmann::json& result, const ActiveOriginStateFile& file,
                                          const DomainPolicy& domain_policy,
                                          std::string_view path, uint64_t bytes_written,
                                          bool text_mode);

}  // namespace vesk

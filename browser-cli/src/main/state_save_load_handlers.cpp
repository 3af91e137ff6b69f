// `state save` and `state load`.

#include "handlers.h"
#include "state_save_load/state_load.h"
#include "state_save_load/state_save.h"

namespace vesk::handlers {

// Builds the output mode from the json flag and the ignored global flags, then passes the target,
// the policy and the path with the shared provisioning services to the state save routine.
Result<int> run_state_save(const CliCommand::StateSave& command, const Services& services) {
  return vesk::run_state_save(services.provisioning, command.target,
                              OutputMode{command.json, command.ignored_global_flags},
                              command.policy, command.path);
}

// Does the same for load, which also receives the command's inspected value.
Result<int> run_state_load(const CliCommand::StateLoad& command, const Services& services) {
  return vesk::run_state_load(services.provisioning, command.target,
                              OutputMode{command.json, command.ignored_global_flags},
                              command.policy, command.path, command.inspected);
}

}  // namespace vesk::handlers

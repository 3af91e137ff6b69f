// `upload`.

#include "handlers.h"
#include "upload/upload_command.h"

namespace vesk::handlers {

// Forwards the upload words, target and policy to the upload routine, with an output mode built
// from the json and ignored-flag fields.
Result<int> run_upload(const CliCommand::Upload& command, const Services& services) {
  return vesk::run_upload(services.provisioning, command.target,
                          OutputMode{command.json, command.ignored_global_flags}, command.policy,
                          command.args);
}

}  // namespace vesk::handlers

// `download` and `wait --download`.

#include "download/download_command.h"
#include "download/download_request.h"
#include "handlers.h"

namespace vesk::handlers {

// Builds the request from the raw args with download_command, then hands it to vesk::run_download.
// The call also gets the provisioning interface, the target, the policy flags and an output mode
// made from the JSON switch and the ignored global flags.
Result<int> run_download(const CliCommand::Download& command, const Services& services) {
  return vesk::run_download(services.provisioning, command.target,
                            OutputMode{command.json, command.ignored_global_flags},
                            command.policy, download_command(command.args));
}

// Same forwarding as run_download, except that the args go to vesk::run_wait_download unconverted.
Result<int> run_wait_download(const CliCommand::WaitDownload& command, const Services& services) {
  return vesk::run_wait_download(services.provisioning, command.target,
                                 OutputMode{command.json, command.ignored_global_flags},
                                 command.policy, command.args);
}

}  // namespace vesk::handlers

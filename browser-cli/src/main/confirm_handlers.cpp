#include "confirmations/confirm_command.h"
#include "handlers.h"

namespace vesk::handlers {

Result<int> run_confirm(const CliCommand::Confirm& command) {
  return run_confirm_command(command.id, command.json);
}

Result<int> run_deny(const CliCommand::Deny& command) {
  return run_deny_command(command.id, command.json);
}

}  // namespace vesk::handlers

// `confirm <id>` and `deny <id>`. Confirm consumes and judges the record, then runs the replay
// of its kind: the command kinds that own a replay of their own, or the replay of a plain browser
// command.

#include "cli/browser_checks.h"
#include "confirmations/confirmations_command.h"
#include "download/download_command.h"
#include "handlers.h"
#include "launch_command/launch_args.h"
#include "state_save_load/state_load.h"
#include "state_save_load/state_save.h"
#include "upload/upload_command.h"

namespace vesk::handlers {
namespace {

Result<int> replay(const ConfirmedCommand& command, const Services& services, bool json) {
  ProvisioningServices& provisioning = services.provisioning;
  const PendingConfirmation& record = command.record;
  const DomainPolicy& domain = command.domain_policy;
  const ActionPolicy& action = command.action_policy;
  const std::vector<std::string>& args = record.args;
  const ReplayKind kind = replay_kind(record);
  switch (kind) {
    case ReplayKind::Download:
      return replay_confirmed_download(provisioning, record, record.target, domain, action, json);
    case ReplayKind::StateSave:
    case ReplayKind::StateLoad:
      if (args.size() < 3) {
        return fail("invalid_args: pending confirmation record is missing state path");
      }
      if (kind == ReplayKind::StateSave) {
        return replay_confirmed_state_save(provisioning, record.target, json, domain, action,
                                           args[2]);
      }
      return replay_confirmed_state_load(provisioning, record.target, json, domain, action,
                                         args[2], record.metadata);
    case ReplayKind::Launch:
      return replay_confirmed_launch(provisioning, args, domain, action);
    case ReplayKind::Upload:
      return replay_confirmed_upload(provisioning, record, record.target, domain, action, json);
    case ReplayKind::BrowserCommand:
      break;
  }
  // A record may have been edited since it was held: its words pass the checks of a typed line.
  auto refused = cli::refuse_unavailable_or_unknown(args, OutputMode{json});
  if (!refused) return fail(std::move(refused.error()));
  if (*refused) return **refused;
  return replay_confirmed_browser_command(provisioning, command, json);
}

}  // namespace

Result<int> run_confirm(const CliCommand::Confirm& command, const Services& services) {
  auto record = take_pending_confirmation(command.id, command.json);
  if (!record) return std::move(record.error());
  // From here on the record's file is gone, and every local error goes to the entry unprinted.
  auto confirmed = prepare_confirmed_command(std::move(*record));
  if (!confirmed) return fail(std::move(confirmed.error()));
  return replay(*confirmed, services, command.json);
}

Result<int> run_deny(const CliCommand::Deny& command, const Services&) {
  return run_deny_command(command.id, command.json);
}

}  // namespace vesk::handlers

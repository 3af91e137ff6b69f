// `confirm <id>` and `deny <id>`. Confirm consumes and judges the record, then picks the replay
// by the first recorded word: the command kinds that own a replay of their own, or the replay of
// a plain browser command.

#include "action_policy/action_category.h"
#include "confirmations/confirm_command.h"
#include "handlers.h"

namespace vesk::handlers {
namespace {

Result<int> replay(const ConfirmedCommand& command, const Services& services, bool json) {
  const PendingConfirmation& record = command.record;
  const DomainPolicy& domain = command.domain_policy;
  const ActionPolicy& action = command.action_policy;
  ConfirmedReplays& replays = services.replays;
  const std::vector<std::string>& args = record.args;
  const std::string& root = args.front();
  if (root == "download" || (root == "wait" && has_download_flag(args))) {
    return replays.replay_confirmed_download(record, record.target, domain, action, json);
  }
  if (root == "state" && args.size() >= 2 && (args[1] == "save" || args[1] == "load")) {
    if (args.size() < 3) {
      return fail("invalid_args: pending confirmation record is missing state path");
    }
    if (args[1] == "save") {
      return replays.replay_confirmed_state_save(record.target, json, domain, action, args[2]);
    }
    return replays.replay_confirmed_state_load(record.target, json, domain, action, args[2]);
  }
  if (root == "launch") return replays.replay_confirmed_launch(args, domain, action);
  if (root == "upload") {
    return replays.replay_confirmed_upload(record, record.target, domain, action, json);
  }
  return replay_confirmed_browser_command(services.provisioning, command, json);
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

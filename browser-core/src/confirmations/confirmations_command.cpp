/*
 * Settles a held command. replay_kind classifies a record by its words; take_pending_confirmation
 * prunes, then consumes a record by id; prepare_confirmed_command restores its passwords and
 * judges its words again under the policies rebuilt from the record;
 * replay_confirmed_browser_command turns the prepared record into a request for the recorded
 * target. Confirm takes, prepares and replays in that order, while deny only takes the record and
 * prints.
 */
#include "confirmations/confirmations_command.h"

#include "action_policy/action_category.h"
#include "batch/batch.h"
#include "command_request/replay_request.h"
#include "confirmations/held_init_scripts.h"
#include "confirmations/secret_words.h"
#include "domain_policy/domain_url.h"
#include "domain_policy/navigation_url.h"
#include "inspected_state/inspected_state.h"
#include "output/errors.h"
#include "output/result.h"
#include "output/rpc_errors.h"
#include "platform/platform.h"
#include "session/data_dir.h"
#include "session_call/session_call.h"

namespace vesk {

ReplayKind replay_kind(const PendingConfirmation& record) {
  const std::vector<std::string>& words = record.args;
  if (words.empty()) return ReplayKind::BrowserCommand;
  const std::string& root = words.front();
  // The root is compared byte for byte, so "Upload" is a plain command. A "wait" counts as a
  // download only when has_download_flag finds the flag; the tests show that a joined
  // "--download=a.zip" word does not count.
  if (root == "download" || (root == "wait" && has_download_flag(words))) {
    return ReplayKind::Download;
  }
  // The size check keeps a bare "state" plain. A save or load with no path is still its own kind,
  // so it fails for the missing path instead of being replayed as a plain command.
  if (root == "state" && words.size() >= 2) {
    if (words[1] == "save") return ReplayKind::StateSave;
    if (words[1] == "load") return ReplayKind::StateLoad;
  }
  if (root == "launch") return ReplayKind::Launch;
  if (root == "upload") return ReplayKind::Upload;
  return ReplayKind::BrowserCommand;
}

nlohmann::json deny_result(const PendingConfirmation& record) {
  return nlohmann::json{
      {"category", record.category},
      {"confirmationId", record.id},
      {"denied", true},
      {"text",
       "Denied confirmation " + record.id + " for action category `" + record.category + "`"},
  };
}

// Prune and consume at one clock reading, so an expired record reads as not found.
Step<PendingConfirmation> take_pending_confirmation(std::string_view id, bool json) {
  const uint64_t now = now_ms();
  (void)prune_pending_confirmations(now);
  return value_or_report(consume_pending_confirmation(id, now), OutputMode{json});
}

Result<ConfirmedCommand> prepare_confirmed_command(PendingConfirmation record) {
  // Passwords are restored before any check, so every check below sees the words exactly as the
  // user wrote them. A restore failure, such as an altered protected word, stops everything.
  auto words = restore_secret_words(record.args);
  if (!words) return fail(std::move(words.error()));
  record.args = std::move(*words);

  auto domain_policy = domain_policy_from_record(record.domain_policy);
  if (!domain_policy) return fail(std::move(domain_policy.error()));
  auto action_policy = action_policy_from_record(record.action_policy);
  if (!action_policy) return fail(std::move(action_policy.error()));
  // The action policy judges each sub-command, so a batch holding a denied category fails even
  // when its first sub-command is allowed.
  if (auto allowed = check_action_policy_subcommands(*action_policy, record.args); !allowed) {
    return fail(std::move(allowed.error()));
  }
  // A held line was held under a policy, so it must read alike to every reader.
  if (auto alike = check_batch_reads_alike(record.args); !alike) {
    return fail(std::move(alike.error()));
  }
  // Every navigation URL of the whole line, `open` or `tab new` inside a batch or an auth `--url`,
  // must pass the recorded allowlist before the state imports are looked at.
  for (const std::string& url : navigation_urls_of(record.args)) {
    if (auto allowed = check_domain_policy(*domain_policy, url); !allowed) {
      return fail(std::move(allowed.error()));
    }
  }
  // State imports are judged per sub-command against the allowlist; a line that cannot be split
  // into sub-commands fails here.
  auto lines = policy_subcommands(record.args);
  if (!lines) return fail(std::move(lines.error()));
  for (const std::vector<std::string>& line : *lines) {
    if (auto allowed = check_state_import_origin(*domain_policy, line); !allowed) {
      return fail(std::move(allowed.error()));
    }
  }
  return ConfirmedCommand{std::move(record), std::move(*domain_policy), std::move(*action_policy)};
}

Result<int> replay_confirmed_browser_command(ProvisioningServices& services,
                                             const ConfirmedCommand& command, bool json) {
  const PendingConfirmation& record = command.record;
  const DomainPolicy& domain_policy = command.domain_policy;
  // Held init scripts are read again for the replay; an error stops it before any request is built
  // or sent.
  auto scripts = replayed_init_scripts(record);
  if (!scripts) return fail(std::move(scripts.error()));
  // The request carries the recorded domain, action and confirmation contexts, with the record's
  // id passed in alongside the confirmation policy.
  auto request = build_replay_request(
      record.args, record.domain_policy, record.action_policy,
      confirmation_request_context_from_record(record.confirmation_policy, record.id), *scripts);
  if (!request) return fail(std::move(request.error()));
  // With AfterLaunch::DefaultTarget, only the default target may trigger a launch before the call
  // is repeated; a named session that is not live gets no launch.
  auto reply = call_session_auto_launch(services, record.target, record.args, *request,
                                        domain_policy, AfterLaunch::DefaultTarget);
  if (!reply) return fail(std::move(reply.error()));
  // The allowlist's warnings travel with the output mode, so they appear whether the result is
  // printed or reported as an error.
  const OutputMode mode{json, {}, domain_policy.warnings};
  auto result = rpc_result_or_report(std::move(reply->response), mode);
  // An error reply has already been reported here; its exit code is returned as the command's
  // result.
  if (!result) return std::move(result.error());
  // print_answer may hand back a warning, which is added to the result before it is printed
  // together with the other warnings.
  return print_answer(record.args, *reply, json, [&](std::optional<nlohmann::json> warning) {
    if (warning) push_warning(*result, std::move(*warning));
    return print_result_with_warnings(std::move(*result), mode);
  });
}

// The record is consumed before printing, so a second deny of the same id reports
// confirmation_not_found.
Result<int> run_deny_command(std::string_view id, bool json) {
  auto record = take_pending_confirmation(id, json);
  if (!record) return std::move(record.error());
  return print_result(deny_result(*record), json);
}

}  // namespace vesk

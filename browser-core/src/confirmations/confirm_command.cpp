/*
 * Carries out `confirm <id>` and `deny <id>` for a command that the confirmation gate held back.
 * Both start with take_record, which prunes expired records and consumes the named one at a single
 * clock reading, so a record can be settled only once. `deny` renders deny_result and prints it.
 * `confirm` restores protected words, rebuilds the recorded domain and action policies, checks the
 * words against them again, and then picks a path by the first word. Download, state save/load,
 * launch and upload records go to the installed ConfirmedReplays object, held in the shared
 * g_replays pointer. Every other record goes through plain_replay, which sends an RPC request by
 * way of send_replay.
 */
#include "confirmations/confirm_command.h"

#include "command_request/replay_request.h"
#include "confirmations/secret_words.h"
#include "domain_policy/domain_url.h"
#include "domain_policy/navigation_url.h"
#include "output/errors.h"
#include "output/result.h"
#include "output/rpc_errors.h"
#include "platform/platform.h"
#include "session/data_dir.h"
#include "session/session_registry.h"
#include "session_call/provisioning.h"
#include "session_call/session_call.h"

namespace vesk {

namespace {

// The replay object installed by set_confirmed_replays. It is not owned, and while it is null
// confirmed_replays falls back to a function-local base object.
ConfirmedReplays* g_replays = nullptr;

// Builds the one error that every base-class replay returns, for example "replaying a confirmed
// upload is not available in this build yet".
Error not_available(std::string_view what) {
  return Error("replaying a confirmed " + std::string(what) +
               " is not available in this build yet");
}

// Prints `text` and a newline; the command then ends with 0.
Result<int> print_line(const std::string& text) {
  // A failed write becomes the command's error, so a line that did not get out is never reported
  // as exit code 0.
  if (auto ok = platform::write_stdout(text + "\n"); !ok) return fail(std::move(ok.error()));
  return 0;
}

// Prune and consume at one clock reading, so an expired record reads as not found.
Step<PendingConfirmation> take_record(std::string_view id, bool json) {
  // The prune result is ignored, so a failed prune does not block the consume. A consume failure,
  // such as a bad id or an unknown id, is reported through value_or_report in the caller's output
  // mode, and the caller only returns it.
  const uint64_t now = now_ms();
  (void)prune_pending_confirmations(now);
  return value_or_report(consume_pending_confirmation(id, now), OutputMode{json});
}

// Routes the request by the recorded target. A session id or a session name is called once, with
// no fallback. Only the Default target may auto-launch: after the first call fails, it prunes
// stale sessions, launches the default profile and tries exactly one more time.
Result<SessionReply> send_replay(const PendingConfirmation& record, const RpcRequest& request,
                                 const DomainPolicy& domain_policy) {
  switch (record.target.kind) {
    case PendingConfirmationTarget::Kind::SessionId:
      return call_session(record.target.value, request);
    case PendingConfirmationTarget::Kind::SessionName:
      return call_session_by_name(record.target.value, record.args, request, domain_policy);
    case PendingConfirmationTarget::Kind::Default:
      break;
  }
  auto reply = call_session(std::nullopt, request);
  // The first reply is returned as it stands when it succeeded, when the recorded args do not
  // allow an auto-launch, or when the failure is anything other than having no live extension.
  if (reply || !may_auto_launch(record.args) || !is_no_live_extension_error(reply.error())) {
    return reply;
  }
  // A failed prune of stale sessions ends the replay before anything is launched.
  if (auto pruned = prune_stale_sessions(now_ms()); !pruned) return fail(std::move(pruned.error()));
  ProvisioningServices& services = provisioning_services();
  // The start URL is checked against the recorded allowlist before launching. If no URL is given,
  // the check is skipped and the profile starts without one.
  const std::optional<std::string> url = services.auto_launch_url(record.args);
  if (url) {
    if (auto allowed = check_domain_policy(domain_policy, *url); !allowed) {
      return fail(std::move(allowed.error()));
    }
  }
  // This request names the default profile and passes the start URL when there is one. The third
  // field is always empty here.
  auto launched =
      services.launch_profile(LaunchRequest{std::string(kDefaultProfileName), url, std::nullopt});
  if (!launched) return fail(std::move(launched.error()));
  // This second call runs only after a successful launch, and its outcome is returned unchanged.
  return call_session(std::nullopt, request);
}

// Builds the request from the recorded args and policy contexts, plus a confirmation context made
// from the record's own policy and id. It then sends the request, converts the reply, adds domain
// warnings, renders the result and prints it.
Result<int> plain_replay(const PendingConfirmation& record, const DomainPolicy& domain_policy,
                         bool json) {
  auto request = build_replay_request(
      record.args, record.domain_policy, record.action_policy,
      confirmation_request_context_from_record(record.confirmation_policy, record.id));
  if (!request) return fail(std::move(request.error()));
  auto reply = send_replay(record, *request, domain_policy);
  if (!reply) return fail(std::move(reply.error()));
  auto result = rpc_result_or_report(std::move(reply->response),
                                     OutputMode{json, {}, domain_policy.warnings});
  // This error comes back without being wrapped in fail(). As the header says, an extension error
  // reply has already been printed and carries its own exit code.
  if (!result) return std::move(result.error());
  // The third argument is true only in text mode. The warnings are the ones from the rebuilt
  // domain policy.
  if (auto added = add_domain_policy_warnings(*result, domain_policy.warnings, !json); !added) {
    return fail(std::move(added.error()));
  }
  auto text = render_result(*result, json);
  if (!text) return fail(std::move(text.error()));
  auto printed = print_line(*text);
  if (!printed) return printed;
  // The reply's session is forgotten only after printing succeeded, so a failed print leaves the
  // registry untouched.
  forget_closed_session(record.args, reply->session_id);
  return printed;
}

}  // namespace

// Each base replay ignores its arguments and fails at once. A derived object installed with
// set_confirmed_replays is what actually carries these kinds out.
Result<int> ConfirmedReplays::replay_confirmed_download(const PendingConfirmation&,
                                                         const PendingConfirmationTarget&,
                                                         const DomainPolicy&, const ActionPolicy&,
                                                         bool) {
  return fail(not_available("download"));
}

Result<int> ConfirmedReplays::replay_confirmed_state_save(const PendingConfirmationTarget&, bool,
                                                           const DomainPolicy&, const ActionPolicy&,
                                                           std::string_view) {
  return fail(not_available("state save"));
}

Result<int> ConfirmedReplays::replay_confirmed_state_load(const PendingConfirmationTarget&, bool,
                                                           const DomainPolicy&, const ActionPolicy&,
                                                           std::string_view) {
  return fail(not_available("state load"));
}

Result<int> ConfirmedReplays::replay_confirmed_launch(std::span<const std::string>,
                                                       const DomainPolicy&, const ActionPolicy&) {
  return fail(not_available("launch"));
}

Result<int> ConfirmedReplays::replay_confirmed_upload(const PendingConfirmation&,
                                                       const PendingConfirmationTarget&,
                                                       const DomainPolicy&, const ActionPolicy&,
                                                       bool) {
  return fail(not_available("upload"));
}

// Returns the installed object when there is one; otherwise it returns the static base whose
// replays all fail.
ConfirmedReplays& confirmed_replays() {
  static ConfirmedReplays base;
  return g_replays ? *g_replays : base;
}

void set_confirmed_replays(ConfirmedReplays* replays) { g_replays = replays; }

// For id c_0a1b2c3d and category click, the text reads "Denied confirmation c_0a1b2c3d for action
// category `click`".
nlohmann::json deny_result(const PendingConfirmation& record) {
  return nlohmann::json{
      {"category", record.category},
      {"confirmationId", record.id},
      {"denied", true},
      {"text",
       "Denied confirmation " + record.id + " for action category `" + record.category + "`"},
  };
}

// The record is consumed before anything is printed, so a second deny of the same id gets
// confirmation_not_found.
Result<int> run_deny_command(std::string_view id, bool json) {
  auto record = take_record(id, json);
  if (!record) return std::move(record.error());
  auto text = render_result(deny_result(*record), json);
  if (!text) return fail(std::move(text.error()));
  return print_line(*text);
}

Result<int> run_confirm_command(std::string_view id, bool json) {
  auto taken = take_record(id, json);
  if (!taken) return std::move(taken.error());
  // The record is moved out so that its args can be replaced by the restored words.
  PendingConfirmation record = std::move(*taken);
  // Protected passwords are restored before any check. A record that has been altered fails here,
  // and it has already been consumed.
  auto words = restore_secret_words(record.args);
  if (!words) return fail(std::move(words.error()));
  record.args = std::move(*words);

  auto domain_policy = domain_policy_from_record(record.domain_policy);
  if (!domain_policy) return fail(std::move(domain_policy.error()));
  auto action_policy = action_policy_from_record(record.action_policy);
  if (!action_policy) return fail(std::move(action_policy.error()));
  // The restored words are judged again, subcommand by subcommand, under the recorded action
  // policy. For example, `batch "click #a"` fails if the recorded policy denies click.
  if (auto allowed = check_action_policy_subcommands(*action_policy, record.args); !allowed) {
    return fail(std::move(allowed.error()));
  }
  // Only words that carry a navigation URL are checked against the recorded domain allowlist.
  if (auto url = navigation_url_of(record.args)) {
    if (auto allowed = check_domain_policy(*domain_policy, *url); !allowed) {
      return fail(std::move(allowed.error()));
    }
  }

  ConfirmedReplays& replays = confirmed_replays();
  const std::vector<std::string>& args = record.args;
  const std::string& root = args.front();
  // `wait` belongs with download only when its words carry the download flag. A plain `wait 100`
  // falls through to plain_replay.
  if (root == "download" || (root == "wait" && has_download_flag(args))) {
    return replays.replay_confirmed_download(record, record.target, *domain_policy, *action_policy,
                                             json);
  }
  // Only `state save` and `state load` take this branch. Any other `state` subcommand falls
  // through to plain_replay.
  if (root == "state" && args.size() >= 2 && (args[1] == "save" || args[1] == "load")) {
    // The record is already consumed at this point, so a record with no path is lost together with
    // this error. Words after the path are ignored.
    if (args.size() < 3)
      return fail("invalid_args: pending confirmation record is missing state path");
    if (args[1] == "save") {
      return replays.replay_confirmed_state_save(record.target, json, *domain_policy,
                                                 *action_policy, args[2]);
    }
    return replays.replay_confirmed_state_load(record.target, json, *domain_policy, *action_policy,
                                               args[2]);
  }
  // Launch gets only the words. It receives no record and no target.
  if (root == "launch")
    return replays.replay_confirmed_launch(args, *domain_policy, *action_policy);
  if (root == "upload") {
    return replays.replay_confirmed_upload(record, record.target, *domain_policy, *action_policy,
                                           json);
  }
  // Every root not matched above, such as click, open, wait without the download flag, or
  // snapshot, is replayed as a single RPC.
  return plain_replay(record, *domain_policy, json);
}

}  // namespace vesk

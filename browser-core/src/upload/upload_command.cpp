/*
 * Runs the upload command and replays a stopped upload once it is confirmed. For a live run,
 * `run_upload` passes the command words to `check_command`. That gate calls back here to pick the
 * session and, only when the command will be recorded and not prompted, to read the files'
 * identities. After the gate, the files are read again, built into a request together with the
 * gate's policies, and handed to `send_upload_request`. A replay instead rebuilds the arguments
 * and policies from the pending record and re-checks the action and domain policies itself. It
 * sends nothing unless the files read now match the recorded identities field for field.
 */
#include "upload/upload_command.h"

#include <optional>
#include <utility>
#include <vector>

#include "command_gate/command_gate.h"
#include "confirmation_policy/confirmation_policy.h"
#include "domain_policy/domain_url.h"
#include "extension_commands/extension_commands.h"
#include "output/errors.h"
#include "output/result.h"
#include "output/rpc_errors.h"
#include "session_call/session_call.h"
#include "upload/upload_files.h"
#include "upload/upload_request.h"
#include "upload/upload_session.h"

namespace vesk {

Result<int> run_upload(ProvisioningServices& services, const PendingConfirmationTarget& target,
                       const OutputMode& plain, const PolicyFlags& flags, const UploadArgs& args) {
  // The same words go to the gate (for its checks and any record) and into the request, so both
  // see an identical command.
  const std::vector<std::string> words = extension::upload_request_args(args.target, args.files);
  // The session is chosen, and its active page judged, before any confirmation.
  std::optional<UploadSession> session;
  // Run by the gate as its own check after the action check; it fills `session`, which the
  // navigation URL lambda and the final send both dereference.
  const auto choose_session = [&](const DomainPolicy&) -> Step<void> {
    // A failure to resolve the session is reported in the plain output mode and then returned,
    // which ends the gate.
    auto chosen = value_or_report(resolve_upload_session(services, target), plain);
    if (!chosen) return std::unexpected(std::move(chosen.error()));
    session = std::move(*chosen);
    return {};
  };
  // Only a command that will be recorded reads its files twice: now for the record, and again
  // when it is confirmed.
  const auto metadata = [&](const ConfirmationPolicy& policy)
      -> Step<std::optional<nlohmann::json>> {
    // No metadata when `upload` is outside the confirmation categories, or when the policy is
    // interactive. The files are then read only once, below.
    if (!requires_confirmation(policy, "upload") || policy.interactive) return std::nullopt;
    // The recorded identities come from a full read with every size limit, so a file that is too
    // large fails here before anything is recorded.
    auto identities = value_or_report(upload_file_identities(args.files), plain);
    if (!identities) return std::unexpected(std::move(identities.error()));
    return upload_metadata(*identities);
  };
  // The navigation URL lambda dereferences `session` unchecked, so it relies on `choose_session`
  // having already run and succeeded.
  auto checked = check_command({.words = words,
                                .target = target,
                                .mode = plain,
                                .own_checks_at = OwnChecksAt::after_action_check,
                                .own_checks = choose_session,
                                .navigation_url = [&] { return session->active_page_url; },
                                .record_metadata = metadata},
                               flags);
  // A gate failure is returned unchanged, with no added context.
  if (!checked) return std::move(checked.error());

  // The files are read afresh after the gate, so an approval given at a prompt covers the bytes
  // that are actually sent.
  auto files = value_or_report(upload_file_payloads(args.files), plain);
  if (!files) return std::move(files.error());
  auto request =
      upload_request(words, checked->domain_policy, checked->action_policy,
                     checked->confirmation_policy, checked->approved_at_prompt, files->payloads);
  if (!request) return fail(std::move(request.error()));
  // The printed output follows the mode the gate's result derives from `plain`.
  return send_upload_request(session->session_id, checked->output(plain), *request);
}

Result<int> send_upload_request(const std::string& session_id, const OutputMode& output,
                                const PipeLineWriter& request) {
  // A failed session call is reported in `output` and its error returned. Otherwise the reply's
  // response goes on to the RPC check.
  auto reply = value_or_report(call_session(session_id, request), output);
  if (!reply) return std::move(reply.error());
  // An error reply is turned into a reported outcome here. Only a successful result reaches the
  // printer with the mode's warnings.
  auto result = rpc_result_or_report(std::move(reply->response), output);
  if (!result) return std::move(result.error());
  return print_result_with_warnings(std::move(*result), output);
}

Result<UploadArgs> upload_args_from_record(std::span<const std::string> args) {
  if (args.empty() || args[0] != "upload") {
    return fail("invalid_args: pending confirmation record is not an upload command");
  }
  // The two size checks give distinct messages: one word lacks the target, and two words lack any
  // file.
  if (args.size() < 2) return fail("invalid_args: pending upload is missing target");
  if (args.size() < 3) return fail("invalid_args: pending upload is missing file paths");
  return UploadArgs{args[1], std::vector<std::string>(args.begin() + 2, args.end())};
}

Result<int> replay_confirmed_upload(ProvisioningServices& services,
                                    const PendingConfirmation& record,
                                    const PendingConfirmationTarget& target,
                                    const DomainPolicy& domain_policy,
                                    const ActionPolicy& action_policy, bool json) {
  // The current action policy is applied to the recorded words before anything else is read or
  // resolved.
  if (auto ok = check_action_policy(action_policy, record.args); !ok) {
    return fail(std::move(ok.error()));
  }
  auto args = upload_args_from_record(record.args);
  if (!args) return fail(std::move(args.error()));
  // Missing or malformed metadata ends the replay before any session is touched.
  auto recorded = upload_identities_from_metadata(record.metadata);
  if (!recorded) return fail(std::move(recorded.error()));

  auto session = resolve_upload_session(services, target);
  if (!session) return fail(std::move(session.error()));
  // With no active page URL, the domain policy check is skipped and the replay goes on.
  if (session->active_page_url) {
    if (auto ok = check_domain_policy(domain_policy, *session->active_page_url); !ok) {
      return fail(std::move(ok.error()));
    }
  }

  // The files are read again here. `verify_upload_identities` then compares all five fields of
  // each file, in order, with the recorded list.
  auto files = upload_file_payloads(args->files);
  if (!files) return fail(std::move(files.error()));
  if (auto same = verify_upload_identities(*recorded, files->identities); !same) {
    return fail(std::move(same.error()));
  }
  // The words are rebuilt from the parsed arguments, so the request carries the same form that
  // `run_upload` builds.
  const std::vector<std::string> words = extension::upload_request_args(args->target, args->files);
  // The policy contexts come from the record, and the record's id becomes the approved
  // confirmation, not the policies passed in.
  auto request = upload_replay_request(
      words, record.domain_policy, record.action_policy,
      confirmation_request_context_from_record(record.confirmation_policy, record.id),
      files->payloads);
  if (!request) return fail(std::move(request.error()));
  // Output uses only the JSON switch and the current domain policy's warnings.
  return send_upload_request(session->session_id, OutputMode{json, {}, domain_policy.warnings},
                             *request);
}

}  // namespace vesk

#include "download/download_command.h"

#include <utility>
#include <vector>

#include "command_gate/command_gate.h"
#include "command_request/command_request.h"
#include "command_request/replay_request.h"
#include "confirmation_policy/confirmation_policy.h"
#include "download/finalize_download.h"
#include "download_staging/prune_downloads.h"
#include "output/errors.h"
#include "output/result.h"
#include "output/rpc_errors.h"
#include "session/data_dir.h"
#include "session/session_registry.h"
#include "session_call/session_call.h"

namespace vesk {
namespace {

// A managed profile's browser stages into the data directory, the user's own Firefox wherever it
// saves downloads. The session that answered runs in a managed profile when it was called by
// profile name or a launcher record names it, by its id or by its Firefox profile's.
Result<StagingOrigin> staging_origin(ProvisioningServices& services,
                                     const PendingConfirmationTarget& target,
                                     const std::string& session_id) {
  if (target.kind == PendingConfirmationTarget::Kind::SessionName) {
    return StagingOrigin::kManagedProfile;
  }
  auto sessions = list_sessions();
  if (!sessions) return fail(std::move(sessions.error()));
  // Only the launcher records tell: a profile name in the session file itself is none of ours.
  std::vector<SessionInfo> answered(1);
  answered[0].sessionId = session_id;
  for (const SessionInfo& session : *sessions) {
    if (session.sessionId == session_id) answered[0].profileId = session.profileId;
  }
  if (auto ok = services.annotate_session_profiles(answered); !ok) return fail(std::move(ok.error()));
  return answered[0].profileName ? StagingOrigin::kManagedProfile : StagingOrigin::kUsersFirefox;
}

// Sends the request and finalises the staged file the reply names. Local failures come back
// unprinted; an error reply is printed (with the mode's warnings) and ends the command.
Step<nlohmann::json> fetch_download(ProvisioningServices& services,
                                    const PendingConfirmationTarget& target,
                                    const OutputMode& output, const DomainPolicy& domain_policy,
                                    std::span<const std::string> request_args,
                                    const RpcRequest& request,
                                    const std::optional<std::string>& destination) {
  // A launched profile is called by its new session's id.
  auto reply = call_session_auto_launch(services, target, request_args, request, domain_policy,
                                        AfterLaunch::LaunchedSession);
  if (!reply) return end_command(std::move(reply.error()));
  auto result = rpc_result_or_report(std::move(reply->response), output);
  if (!result) return result;
  StagingOrigin origin = StagingOrigin::kUsersFirefox;  // asked of nothing without a destination
  if (destination) {
    auto found = staging_origin(services, target, reply->session.sessionId);
    if (!found) return end_command(std::move(found.error()));
    origin = *found;
  }
  auto finalized = finalize_download_reply(*result, destination, origin);
  if (!finalized) return end_command(std::move(finalized.error()));
  return std::move(*finalized);
}

}  // namespace

Result<int> run_download(ProvisioningServices& services, const PendingConfirmationTarget& target,
                         const OutputMode& plain, const PolicyFlags& flags,
                         const DownloadCommand& command) {
  // No navigation URL is judged: the allowlist only travels with the request. The destination's
  // folder is made before any confirmation.
  const auto check_destination = [&](const DomainPolicy&) -> Step<void> {
    if (auto ok = check_download_destination(command.destination); !ok) {
      return end_command(report_error(std::move(ok.error()), plain));
    }
    return {};
  };
  auto checked = check_command({.words = command.args,
                                .target = target,
                                .mode = plain,
                                .own_checks_at = OwnChecksAt::after_action_check,
                                .own_checks = check_destination},
                               flags);
  if (!checked) return std::move(checked.error());
  auto request = value_or_report(
      command_request(command.request_args, checked->domain_policy, checked->action_policy,
                      checked->confirmation_policy, checked->approved_at_prompt),
      plain);
  if (!request) return std::move(request.error());
  return perform_download(services, target, checked->output(plain), checked->domain_policy,
                          command.request_args, *request, command.destination);
}

Result<int> run_wait_download(ProvisioningServices& services,
                              const PendingConfirmationTarget& target, const OutputMode& plain,
                              const PolicyFlags& flags, const WaitDownloadArgs& args) {
  return run_download(services, target, plain, flags, wait_download_command(args));
}

Result<int> perform_download(ProvisioningServices& services,
                             const PendingConfirmationTarget& target, const OutputMode& output,
                             const DomainPolicy& domain_policy,
                             std::span<const std::string> request_args, const RpcRequest& request,
                             const std::optional<std::string>& destination) {
  if (auto pruned = prune_downloads(now_ms()); !pruned) {
    return report_error(std::move(pruned.error()), output);
  }
  auto result =
      fetch_download(services, target, output, domain_policy, request_args, request, destination);
  if (!result) {
    Result<int> end = std::move(result.error());
    if (!end) return report_error(std::move(end.error()), output);
    return end;
  }
  return print_result_with_warnings(std::move(*result), output);
}

Result<int> replay_confirmed_download(ProvisioningServices& services,
                                      const PendingConfirmation& record,
                                      const PendingConfirmationTarget& target,
                                      const DomainPolicy& domain_policy,
                                      const ActionPolicy& action_policy, bool json) {
  if (auto ok = check_action_policy(action_policy, record.args); !ok) {
    return fail(std::move(ok.error()));
  }
  auto command = download_command_from_record(record.args);
  if (!command) return fail(std::move(command.error()));
  if (auto ok = check_download_destination(command->destination); !ok) {
    return fail(std::move(ok.error()));
  }
  auto request = build_replay_request(
      command->request_args, record.domain_policy, record.action_policy,
      confirmation_request_context_from_record(record.confirmation_policy, record.id));
  if (!request) return fail(std::move(request.error()));
  // Unlike the first run, the replay leaves the staging folder unpruned.
  const OutputMode output{json, {}, domain_policy.warnings};
  auto result = fetch_download(services, target, output, domain_policy, command->request_args,
                               *request, command->destination);
  if (!result) return std::move(result.error());
  return print_result_with_warnings(std::move(*result), output);
}

}  // namespace vesk

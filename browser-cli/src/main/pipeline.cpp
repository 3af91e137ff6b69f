#include "pipeline.h"

#include <algorithm>
#include <utility>

#include "action_policy/action_policy.h"
#include "batch/batch.h"
#include "cli/browser_checks.h"
#include "command_request/command_request.h"
#include "confirmation_policy/confirmation_policy.h"
#include "confirmations/confirmation_gate.h"
#include "domain_policy/domain_policy.h"
#include "domain_policy/domain_url.h"
#include "domain_policy/navigation_url.h"
#include "handlers.h"
#include "output/errors.h"
#include "output/result.h"
#include "output/rpc_errors.h"
#include "platform/platform.h"
#include "session/data_dir.h"
#include "session/session_registry.h"
#include "session_call/session_call.h"
#include "text/utf8.h"

namespace vesk::pipeline {
namespace {

/// What one command carries through the steps after the policies are resolved.
struct Road {
  const CliCommand::Browser& command;
  const std::vector<std::string>& words;
  const DomainPolicy& domain_policy;
  OutputMode output;  ///< with the allowlist's warnings
  ProvisioningServices& provisioning;
};

// The call to the command's target; the default target launches "Default" when no extension
// answers, then is called once more. Errors are reported, except the prune's before the launch.
Step<SessionReply> send_to_target(const Road& road, const RpcRequest& request) {
  const PendingConfirmationTarget& target = road.command.target;
  Result<SessionReply> reply;
  switch (target.kind) {
    case PendingConfirmationTarget::Kind::SessionName:
      reply = call_session_by_name(road.provisioning, target.value, road.words, request,
                                   road.domain_policy);
      break;
    case PendingConfirmationTarget::Kind::SessionId:
      reply = call_session(target.value, request);
      break;
    case PendingConfirmationTarget::Kind::Default:
      reply = call_session(std::nullopt, request);
      if (!reply && may_auto_launch(road.words) && is_no_live_extension_error(reply.error())) {
        if (auto ok = prune_stale_sessions(now_ms()); !ok) {
          return end_command(std::move(ok.error()));
        }
        reply = launch_default_and_call(road.provisioning, road.words, request, road.domain_policy,
                                        AfterLaunch::DefaultTarget);
      }
      break;
  }
  if (!reply) return end_command(report_error(std::move(reply.error()), road.output));
  return std::move(*reply);
}

Result<int> print_reply(const Road& road, SessionReply reply,
                        std::span<const ConfigWarning> config_warnings) {
  // An error reply is printed here and ends the command with its code word's exit code.
  auto result = rpc_result_or_report(std::move(reply.response), road.output);
  if (!result) return std::move(result.error());
  const bool json = road.output.json;
  if (auto ok = add_domain_policy_warnings(*result, road.domain_policy.warnings, !json); !ok) {
    return fail(std::move(ok.error()));
  }
  add_ignored_flag_warnings(*result, road.output.ignored_flags);
  auto text = render_result(*result, json);
  if (!text) return fail(std::move(text.error()));
  (void)platform::write_stdout(*text + "\n");
  print_config_warnings(config_warnings);
  forget_closed_session(road.words, reply.session_id);
  return 0;
}

}  // namespace

Result<void> read_auth_password_stdin(std::vector<std::string>& words) {
  if (words.size() < 2 || words[0] != "auth" || words[1] != "save") return {};
  auto marker = std::ranges::find(words, "--password-stdin");
  if (marker == words.end()) return {};

  auto text = platform::read_stdin_all();
  if (text && !is_valid_utf8(*text)) text = fail("stream did not contain valid UTF-8");
  if (!text) {
    return fail(
        std::move(text.error()).context("invalid_args: failed to read auth password from stdin"));
  }
  if (std::ranges::find(words, "--password") != words.end()) {
    return fail("invalid_args: auth save cannot combine --password and --password-stdin");
  }
  std::string password = std::move(*text);
  while (!password.empty() && (password.back() == '\r' || password.back() == '\n')) {
    password.pop_back();
  }
  *marker = "--password";
  words.insert(marker + 1, std::move(password));
  return {};
}

Result<int> run_browser_command(const CliCommand::Browser& command,
                                const std::optional<std::string>& color_scheme,
                                std::span<const ConfigWarning> config_warnings,
                                ProvisioningServices& provisioning) {
  // Reports before the allowlist is resolved, and those of the action policy and the gate, carry
  // no allowlist warnings.
  const OutputMode plain{command.json, command.ignored_global_flags};
  std::vector<std::string> words = command.words;

  if (auto ok = read_auth_password_stdin(words); !ok) return fail(std::move(ok.error()));
  if (auto ok = read_batch_stdin(words); !ok) return fail(std::move(ok.error()));
  auto refused = cli::refuse_unavailable_or_unknown(words, plain);
  if (!refused) return fail(std::move(refused.error()));
  if (*refused) return **refused;

  auto domain_policy = resolve_domain_policy_or_report(command.policy, plain);
  if (!domain_policy) return std::move(domain_policy.error());
  const Road road{command, words, *domain_policy, plain.with_warnings(domain_policy->warnings),
                  provisioning};
  if (auto url = navigation_url_of(words)) {
    if (auto ok = check_domain_policy(*domain_policy, *url); !ok) {
      return report_error(std::move(ok.error()), road.output);
    }
  }
  auto action_policy = resolve_action_policy_or_report(command.policy, plain);
  if (!action_policy) return std::move(action_policy.error());
  if (auto ok = check_action_policy_subcommands(*action_policy, words); !ok) {
    return report_error(std::move(ok.error()), plain);
  }
  auto confirmation_policy = resolve_confirmation_policy_or_report(command.policy, plain);
  if (!confirmation_policy) return std::move(confirmation_policy.error());
  auto gate = confirm_subcommands_if_required(
      words, ConfirmationContext{command.target, std::nullopt, *confirmation_policy, *domain_policy,
                                 *action_policy, plain});
  if (!gate) return report_error(std::move(gate.error()), plain);
  if (gate->recorded) return kConfirmationRequiredExitCode;

  auto request = command_request(words, *domain_policy, *action_policy, *confirmation_policy,
                                 gate->approved_at_prompt);
  if (!request) return fail(std::move(request.error()));
  add_color_scheme(*request, color_scheme);

  auto reply = send_to_target(road, *request);
  if (!reply) return std::move(reply.error());
  return print_reply(road, std::move(*reply), config_warnings);
}

}  // namespace vesk::pipeline

namespace vesk::handlers {

Result<int> run_browser_pipeline(const CliCommand::Browser& command,
                                 const std::optional<std::string>& color_scheme,
                                 std::span<const ConfigWarning> config_warnings,
                                 const Services& services) {
  return pipeline::run_browser_command(command, color_scheme, config_warnings,
                                       services.provisioning);
}

}  // namespace vesk::handlers

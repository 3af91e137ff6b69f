/*
 * Runs one browser command from its words to its printed outcome. run_browser_command first
 * rewrites a copy of the words from standard input, then check_browser_command checks them.
 * send_checked_command builds the request and sends it, and print_reply prints the reply. A stage
 * that stops early does so through end_command, or returns an error from fail. The caller passes
 * that value up as it is: either the exit code of something already reported, or an error that
 * nothing printed yet. Only the default target gets a second call, after stale sessions are pruned
 * and "Default" is launched.
 */
#include "pipeline.h"

#include <algorithm>
#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

#include "batch/batch.h"
#include "cli/browser_checks.h"
#include "command_words/command_words.h"
#include "command_request/command_request.h"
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

// An error reply is printed by rpc_result_or_report. Otherwise print_answer calls the lambda,
// possibly with a warning, which is pushed onto the result before the result is printed.
Result<int> print_reply(SessionReply reply, std::span<const std::string> words,
                        const OutputMode& output, std::span<const ConfigWarning> config_warnings) {
  // An error reply is printed here and ends the command with its code word's exit code.
  auto result = rpc_result_or_report(std::move(reply.response), output);
  if (!result) return std::move(result.error());
  return print_answer(words, reply, output.json, [&](std::optional<nlohmann::json> warning) {
    if (warning) push_warning(*result, std::move(*warning));
    auto printed = print_result_with_warnings(std::move(*result), output);
    // Configuration warnings follow only a successful print, so a failed print leaves them out.
    if (printed) print_config_warnings(config_warnings);
    return printed;
  });
}

// The call to the command's target; the default target launches "Default" when no extension
// answers, then is called once more. Errors are reported, except the prune's before the launch:
// that is why the default target is not left to call_target.
Step<SessionReply> send_to_target(ProvisioningServices& provisioning,
                                  const PendingConfirmationTarget& target,
                                  std::span<const std::string> words, const RpcRequest& request,
                                  const DomainPolicy& domain_policy, const OutputMode& output) {
  // The launch plan is computed before the branch. Only the default branch uses it directly; other
  // targets pass it to call_target.
  const TargetLaunch launch =
      browser_command_launch(provisioning, words, domain_policy, AfterLaunch::DefaultTarget);
  Result<SessionReply> reply;
  if (target.kind != PendingConfirmationTarget::Kind::Default) {
    reply = call_target(provisioning, target, request, launch);
  } else {
    // The default target is called with no explicit session, std::nullopt.
    reply = call_session(std::nullopt, request);
    // The retry happens only when the launch plan came from the default and the error says no
    // extension is live. Any other error goes straight to the report below.
    if (!reply && launch.from_default && is_no_live_extension_error(reply.error())) {
      // A prune failure ends the command unreported, before "Default" is launched.
      if (auto ok = prune_stale_sessions(now_ms()); !ok) return end_command(std::move(ok.error()));
      reply = launch_default_and_call(launch, request);
    }
  }
  // Errors from either branch, including the retried call, are reported with output.
  if (!reply) return end_command(report_error(std::move(reply.error()), output));
  return std::move(*reply);
}

}  // namespace

Step<SessionReply> send_checked_command(ProvisioningServices& provisioning,
                                        const PendingConfirmationTarget& target,
                                        std::span<const std::string> words,
                                        const CheckedCommand& checked,
                                        const std::optional<std::string>& color_scheme,
                                        const OutputMode& output) {
  // The request carries the words, the three policies' contexts and whether approval was given at
  // a prompt. If it cannot be built, the command ends unreported.
  auto request = command_request(words, checked.domain_policy, checked.action_policy,
                                 checked.confirmation_policy, checked.approved_at_prompt);
  if (!request) return end_command(std::move(request.error()));
  // The colour scheme is added after the request is built.
  add_color_scheme(*request, color_scheme);
  return send_to_target(provisioning, target, words, *request, checked.domain_policy, output);
}

Step<CheckedCommand> check_browser_command(std::span<const std::string> words,
                                           const PendingConfirmationTarget& target,
                                           const PolicyFlags& flags, const OutputMode& plain) {
  // The refusal comes before the allowlist is resolved, so it carries no allowlist warning.
  auto refused = cli::refuse_unavailable_or_unknown(words, plain);
  if (!refused) return end_command(std::move(refused.error()));
  // A value here means a refusal was already reported, and its exit code ends the command. The
  // error case above ends with an unprinted error.
  if (*refused) return end_command(Result<int>(**refused));

  // With subcommands set to true, every sub-command in the words is judged as well as the command
  // itself.
  return check_command({.words = words, .target = target, .mode = plain, .subcommands = true},
                       flags);
}

Result<void> read_auth_password_stdin(std::vector<std::string>& words) {
  // Standard input is read only for `auth save` words that contain "--password-stdin". Otherwise
  // the words stay unchanged.
  if (!subcommand_position(words, "auth", "save")) return {};
  auto marker = std::ranges::find(words, "--password-stdin");
  if (marker == words.end()) return {};

  // Standard input is read before the "--password" conflict check, so a command using both flags
  // still consumes its input before it fails.
  auto text = platform::read_stdin_all();
  // Invalid UTF-8 is turned into an error here, so it gets the same context message as a read
  // failure.
  if (text && !is_valid_utf8(*text)) text = fail("stream did not contain valid UTF-8");
  if (!text) {
    return fail(
        std::move(text.error()).context("invalid_args: failed to read auth password from stdin"));
  }
  if (std::ranges::find(words, "--password") != words.end()) {
    return fail("invalid_args: auth save cannot combine --password and --password-stdin");
  }
  std::string password = std::move(*text);
  // Only trailing characters are removed. For example, "pw\r\n" becomes "pw", while a "\n" inside
  // the text is kept. Input made only of CR and LF leaves an empty password.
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
  const OutputMode plain{command.json, command.ignored_global_flags};
  // A copy of the words, so the stdin rewrites never touch command.words.
  std::vector<std::string> words = command.words;
  // The password is spliced in before the batch input is read, and both happen before any checks.
  if (auto ok = read_auth_password_stdin(words); !ok) return fail(std::move(ok.error()));
  if (auto ok = read_batch_stdin(words); !ok) return fail(std::move(ok.error()));
  auto checked = check_browser_command(words, command.target, command.policy, plain);
  if (!checked) return std::move(checked.error());

  // The rest of the command uses the output mode derived from the check, which may differ from
  // plain.
  const OutputMode output = checked->output(plain);
  auto reply =
      send_checked_command(provisioning, command.target, words, *checked, color_scheme, output);
  if (!reply) return std::move(reply.error());
  // The words passed here are the rewritten ones, including any password read from stdin.
  return print_reply(std::move(*reply), words, output, config_warnings);
}

}  // namespace vesk::pipeline

namespace vesk::handlers {

Result<int> run_browser_pipeline(const CliCommand::Browser& command,
                                 const std::optional<std::string>& color_scheme,
                                 std::span<const ConfigWarning> config_warnings,
                                 const Services& services) {
  // Only the provisioning interface from services reaches the pipeline.
  return pipeline::run_browser_command(command, color_scheme, config_warnings,
                                       services.provisioning);
}

}  // namespace vesk::handlers

// `--state <path> <browser command...>`: the browser command's checks, then the state load, then
// the command itself, whose printed result carries the load's result.

#include <string>
#include <utility>
#include <vector>

#include "batch/batch.h"
#include "handlers.h"
#include "output/errors.h"
#include "output/result.h"
#include "output/rpc_errors.h"
#include "pipeline.h"
#include "session_call/session_call.h"
#include "state_save_load/state_load.h"

namespace vesk::handlers {

Result<int> run_with_state_preload(const CliCommand::StatePreload& command,
                                   const std::optional<std::string>& color_scheme,
                                   const Services& services) {
  const OutputMode plain{command.json, command.ignored_global_flags};
  std::vector<std::string> words = command.words;
  if (auto ok = pipeline::read_auth_password_stdin(words); !ok) return fail(std::move(ok.error()));
  if (auto ok = read_batch_stdin(words); !ok) return fail(std::move(ok.error()));
  if (words.empty()) {
    return report_error(Error("invalid_args: --state requires a browser command"), plain);
  }
  if (closes_browser(words)) {
    return report_error(Error("invalid_args: --state cannot be combined with close/quit/exit"),
                        plain);
  }
  auto checked = pipeline::check_browser_command(words, command.target, command.policy, plain);
  if (!checked) return std::move(checked.error());

  // A failed load ends the command before its own request is sent.
  auto state_load = load_state_for_preload(services.provisioning, command.target, plain, *checked,
                                           command.state_path);
  if (!state_load) return std::move(state_load.error());

  const OutputMode output = checked->output(plain);
  auto reply = pipeline::send_checked_command(services.provisioning, command.target, words,
                                              *checked, color_scheme, output);
  if (!reply) return std::move(reply.error());
  auto result = rpc_result_or_report(std::move(reply->response), output);
  if (!result) return std::move(result.error());

  // A result that is not an object keeps its value as the text of one that can hold the load.
  make_result_object(*result);
  (*result)["stateLoad"] = std::move(*state_load);
  if (!command.json) {
    push_warning(*result, nlohmann::json{{"code", "STATE_PRELOAD_APPLIED"},
                                         {"feature", "--state"},
                                         {"message", "Loaded state from " + command.state_path +
                                                         " before running the browser command."}});
  }
  return print_result_with_warnings(std::move(*result), output);
}

}  // namespace vesk::handlers

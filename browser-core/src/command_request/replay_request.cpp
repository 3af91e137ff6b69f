/*
 * Rebuilds a "command" request for a replay from pieces the caller already holds. Unlike
 * command_request, it reads no files and derives nothing from policies: the words, scripts and the
 * three contexts go into params as given. Each call starts from a fresh new_command_request, so
 * the replay gets its own request id.
 */
#include "command_request/replay_request.h"

#include <vector>

#include "command_request/command_request.h"

namespace vesk {

Result<RpcRequest> build_replay_request(
    std::span<const std::string> words, const std::optional<DomainPolicyRequestContext>& domain,
    const std::optional<ActionPolicyRequestContext>& action,
    const std::optional<ConfirmationPolicyRequestContext>& confirmation,
    std::span<const InitScript> init_scripts) {
  auto request = new_command_request(std::vector<std::string>(words.begin(), words.end()));
  if (!request) return request;
  // An empty span, the default, leaves initScripts out of params.
  set_init_scripts(*request, init_scripts);
  if (domain) request->params["domainPolicy"] = domain_policy_request_context_to_value(*domain);
  if (action) request->params["actionPolicy"] = action_policy_request_context_to_value(*action);
  if (confirmation) {
    request->params["confirmationPolicy"] =
        confirmation_policy_request_context_to_value(*confirmation);
  }
  return request;
}

}  // namespace vesk

/*
 * Builds the "command" RPC request for one line of words. base_command_request makes the request
 * with new_command_request, reads the init scripts the line names through read_init_scripts and
 * read_init_script, and adds the domain-policy context. command_request adds the action and
 * confirmation contexts on top of that. When a script fails to read, its error is returned and no
 * request is built. add_color_scheme is applied to a request that is already finished.
 */
#include "command_request/command_request.h"

#include <vector>

#include "fileio/user_file.h"
#include "platform/platform.h"

namespace vesk {

Result<InitScript> read_init_script(std::string_view path) {
  const std::string shown(path);
  // One message serves both look_failed and read_failed, so a path that cannot be looked up and a
  // file that fails to read or to pass the UTF-8 check start with the same text.
  const std::string read_failed = "invalid_args: failed to read init script " + shown;
  auto code = read_user_file(
      platform::path_from_utf8(path),
      {.max_bytes = kMaxInitScriptBytes,
       .look_failed = read_failed,
       .not_a_file = "invalid_args: init script is not a file: " + shown,
       .too_large =
           [&shown](uint64_t) {
             // The limit is written out in the text; it equals kMaxInitScriptBytes (262,144) and
             // has to change along with it.
             return "invalid_args: init script is too large: " + shown + " (max 262144 bytes)";
           },
       .read_failed = read_failed,
       .utf8 = true});
  // The reader's error is passed on unchanged.
  if (!code) return fail(std::move(code.error()));
  // path keeps the path as the user wrote it, not the platform form, so the request echoes the
  // word from the line.
  return InitScript{shown, std::move(*code)};
}

Result<std::vector<InitScript>> read_init_scripts(std::span<const std::string> words) {
  // Each WordValue names a word and an offset into it. For example, if the offset is 14 in
  // "--init-script=b.js", the path read is "b.js".
  auto paths = init_script_paths(words);
  if (!paths) return fail(std::move(paths.error()));
  std::vector<InitScript> scripts;
  for (const WordValue& at : *paths) {
    auto script = read_init_script(std::string_view(words[at.word]).substr(at.offset));
    // Stops at the first script that fails and drops any scripts already read.
    if (!script) return fail(std::move(script.error()));
    scripts.push_back(std::move(*script));
  }
  return scripts;
}

void set_init_scripts(RpcRequest& request, std::span<const InitScript> scripts) {
  // With no scripts the key is left out, so params stays {"args": ...}, as the tests expect.
  if (scripts.empty()) return;
  nlohmann::json values = nlohmann::json::array();
  for (const InitScript& script : scripts) {
    values.push_back({{"code", script.code}, {"path", script.path}});
  }
  request.params["initScripts"] = std::move(values);
}

Result<RpcRequest> base_command_request(std::span<const std::string> words,
                                        const DomainPolicy& domain_policy) {
  // The words are copied into args; the original span, not the request, is then scanned for script
  // paths.
  auto request = new_command_request(std::vector<std::string>(words.begin(), words.end()));
  if (!request) return request;
  auto scripts = read_init_scripts(words);
  if (!scripts) return fail(std::move(scripts.error()));
  set_init_scripts(*request, *scripts);
  // The context is added only when domain_policy_request_context yields one.
  if (auto context = domain_policy_request_context(domain_policy)) {
    request->params["domainPolicy"] = domain_policy_request_context_to_value(*context);
  }
  return request;
}

Result<RpcRequest> command_request(std::span<const std::string> words,
                                   const DomainPolicy& domain_policy,
                                   const ActionPolicy& action_policy,
                                   const ConfirmationPolicy& confirmation_policy,
                                   bool approved_at_prompt) {
  auto request = base_command_request(words, domain_policy);
  if (!request) return request;
  if (auto context = action_policy_request_context(action_policy)) {
    request->params["actionPolicy"] = action_policy_request_context_to_value(*context);
  }
  // An approval at the prompt marks the context approved under the fixed id "interactive";
  // otherwise the context carries no approved id.
  auto confirmation =
      approved_at_prompt ? confirmation_request_context_approved(confirmation_policy, "interactive")
                         : confirmation_request_context(confirmation_policy);
  if (confirmation) {
    request->params["confirmationPolicy"] =
        confirmation_policy_request_context_to_value(*confirmation);
  }
  return request;
}

void add_color_scheme(RpcRequest& request, const std::optional<std::string>& color_scheme) {
  // Leaves the request alone when params is not a JSON object.
  if (color_scheme && request.params.is_object()) request.params["colorScheme"] = *color_scheme;
}

}  // namespace vesk

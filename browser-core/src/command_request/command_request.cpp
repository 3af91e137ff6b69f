#include "command_request/command_request.h"

#include <filesystem>
#include <vector>

#include "domain_policy/navigation_url.h"
#include "fileio/user_file.h"
#include "platform/platform.h"

namespace vesk {
namespace {

bool loads_a_page(std::span<const std::string> words) {
  return !words.empty() && (words[0] == "open" || words[0] == "goto" || words[0] == "navigate");
}

}  // namespace

Result<nlohmann::json> read_init_script(std::string_view path) {
  const std::string shown(path);
  const std::string read_failed = "invalid_args: failed to read init script " + shown;
  auto code = read_user_file(
      platform::path_from_utf8(path),
      {.max_bytes = kMaxInitScriptBytes,
       .look_failed = read_failed,
       .not_a_file = "invalid_args: init script is not a file: " + shown,
       .too_large =
           [&shown](uint64_t) {
             return "invalid_args: init script is too large: " + shown + " (max 262144 bytes)";
           },
       .read_failed = read_failed,
       .utf8 = true});
  if (!code) return fail(std::move(code.error()));
  return nlohmann::json{{"code", std::move(*code)}, {"path", shown}};
}

Result<std::vector<size_t>> init_script_path_positions(std::span<const std::string> words) {
  std::vector<size_t> positions;
  if (!loads_a_page(words)) return positions;
  for (size_t i = 1; i < words.size(); ++i) {
    if (words[i] != "--init-script") continue;
    if (i + 1 >= words.size()) return fail("invalid_args: --init-script requires <path>");
    positions.push_back(++i);
  }
  return positions;
}

Result<void> add_init_scripts(RpcRequest& request, std::span<const std::string> words) {
  auto positions = init_script_path_positions(words);
  if (!positions) return fail(std::move(positions.error()));
  if (positions->empty()) return {};
  if (!navigation_url_of(words)) return fail("invalid_args: open --init-script requires <url>");

  nlohmann::json scripts = nlohmann::json::array();
  for (size_t at : *positions) {
    auto script = read_init_script(words[at]);
    if (!script) return fail(std::move(script.error()));
    scripts.push_back(std::move(*script));
  }
  request.params["initScripts"] = std::move(scripts);
  return {};
}

Result<RpcRequest> base_command_request(std::span<const std::string> words,
                                        const DomainPolicy& domain_policy) {
  auto request = new_command_request(std::vector<std::string>(words.begin(), words.end()));
  if (!request) return request;
  if (auto ok = add_init_scripts(*request, words); !ok) return fail(std::move(ok.error()));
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
  if (color_scheme && request.params.is_object()) request.params["colorScheme"] = *color_scheme;
}

}  // namespace vesk

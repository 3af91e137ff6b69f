#pragma once
// The request of a browser command: its words and everything the extension must know to run
// them under the user's settings (init scripts, the three policies, the colour scheme).

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "action_policy/action_policy.h"
#include "confirmation_policy/confirmation_policy.h"
#include "domain_policy/domain_policy.h"
#include "error/error.h"
#include "ipc/rpc.h"

namespace vesk {

/// The largest init script accepted, in bytes.
inline constexpr uint64_t kMaxInitScriptBytes = 262'144;

/// One init script as a page load sends it: the path it was read at and its text.
struct InitScript {
  std::string path;
  std::string code;
  bool operator==(const InitScript&) const = default;
};

/// Reads one init script: a regular UTF-8 file of at most 262,144 bytes.
Result<InitScript> read_init_script(std::string_view path);

/// Reads the init scripts of a page load (`init_script_paths`), in order; none for other lines.
Result<std::vector<InitScript>> read_init_scripts(std::span<const std::string> words);

/// Sets params "initScripts" to the scripts as {"code", "path"}; nothing when there are none.
void set_init_scripts(RpcRequest& request, std::span<const InitScript> scripts);

/// A fresh "command" request of the words with their init scripts and the domain-policy context
/// (when an allowlist is active). No action or confirmation context.
Result<RpcRequest> base_command_request(std::span<const std::string> words,
                                        const DomainPolicy& domain_policy);

/// `base_command_request` with the action-policy context (when a policy file is active) and the
/// confirmation context (when categories are listed; approved "interactive" when
/// `approved_at_prompt`).
Result<RpcRequest> command_request(std::span<const std::string> words,
                                   const DomainPolicy& domain_policy,
                                   const ActionPolicy& action_policy,
                                   const ConfirmationPolicy& confirmation_policy,
                                   bool approved_at_prompt);

/// Sets params "colorScheme" when a scheme is given and params is an object.
void add_color_scheme(RpcRequest& request, const std::optional<std::string>& color_scheme);

}  // namespace vesk

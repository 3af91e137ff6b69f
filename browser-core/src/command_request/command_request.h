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

/// Reads one init script as {"code", "path"}: a regular UTF-8 file of at most 262,144 bytes.
Result<nlohmann::json> read_init_script(std::string_view path);

/// The positions of the path words of the "--init-script <path>" pairs of an "open", "goto" or
/// "navigate" line, in order; none for other lines. A last "--init-script" without its path is
/// "invalid_args: --init-script requires <path>".
Result<std::vector<size_t>> init_script_path_positions(std::span<const std::string> words);

/// For "open", "goto" and "navigate" with "--init-script <path>" pairs, reads every script and
/// sets params "initScripts"; other commands are left as they are. Nothing is set on failure.
Result<void> add_init_scripts(RpcRequest& request, std::span<const std::string> words);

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

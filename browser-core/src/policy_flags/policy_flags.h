#pragma once
// The policy options of one command line (flags or configuration keys), read later by the
// domain, action and confirmation policy resolvers.

#include <optional>
#include <string>

namespace vesk {

/// Policy settings given on the command line, read later by the policy resolvers.
struct PolicyFlags {
  std::optional<std::string> allowed_domains{};  ///< --allowed-domains, verbatim
  bool no_allowed_domains = false;               ///< --no-allowed-domains
  std::optional<std::string> action_policy{};    ///< --action-policy, verbatim
  std::optional<std::string> confirm_actions{};  ///< --confirm-actions, verbatim
  bool confirm_interactive = false;              ///< --confirm-interactive
  bool operator==(const PolicyFlags&) const = default;
};

}  // namespace vesk

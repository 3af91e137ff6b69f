#pragma once
// The warning a safety policy raises when an operator override skips it: the domain allowlist's
// "DOMAIN_POLICY_OVERRIDDEN" and the inspected-state requirement's "STATE_POLICY_OVERRIDDEN".

#include <string>

namespace vesk {

struct PolicyWarning {
  std::string code;
  std::string feature;
  std::string message;

  bool operator==(const PolicyWarning&) const = default;
};

}  // namespace vesk

#pragma once
// Judging one URL against the domain allowlist.

#include <string>
#include <string_view>

#include "domain_policy/domain_policy.h"
#include "error/error.h"

namespace vesk {

/// The judgement of one URL.
struct DomainUrlVerdict {
  enum class Kind { allowed, blocked, non_web, invalid };
  Kind kind = Kind::allowed;
  /// blocked: the host; non_web: the scheme; invalid: the message; allowed: empty.
  std::string detail;
  bool operator==(const DomainUrlVerdict&) const = default;
};

/// Judges `url` against the policy's patterns; an inactive policy allows anything unexamined.
DomainUrlVerdict evaluate_domain_url(const DomainPolicy& policy, std::string_view url);

/// Ok when the URL passes; otherwise a single-message "DomainPolicyError: ..." or
/// "invalid_args: ..." error. Prints nothing.
Result<void> check_domain_policy(const DomainPolicy& policy, std::string_view url);

/// The start URL that Firefox is handed for a URL the policy let pass. While an allowlist is
/// active, a URL without "://" becomes the "https://" URL it was judged as: Firefox would resolve
/// the bare text against its working folder, as a local file. Otherwise `url` unchanged.
std::string browser_start_url(const DomainPolicy& policy, std::string_view url);

}  // namespace vesk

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

/// Judges `url` against the policy's patterns, read as a URL parser reads it (`url_parser_text`;
/// "http:" or "https:" without "//" before its host included); an inactive policy allows
/// anything unexamined. An invalid URL's message names the text as it was read.
DomainUrlVerdict evaluate_domain_url(const DomainPolicy& policy, std::string_view url);

/// Ok when the URL passes; otherwise a single-message "DomainPolicyError: ..." or
/// "invalid_args: ..." error. Prints nothing.
Result<void> check_domain_policy(const DomainPolicy& policy, std::string_view url);

/// The start URL that Firefox is handed for `url`, refused as `check_domain_policy` refuses it.
/// While an allowlist is active it is the text the allowlist judged: `url` as a URL parser reads
/// it, a web URL without "//" given its "//", and "https://" before a text that holds no "://"
/// and names no non-web scheme; Firefox would read a text without a scheme, or one that begins
/// with a blank it does not trim, as a file of its working folder. Otherwise `url` unchanged.
Result<std::string> judged_start_url(const DomainPolicy& policy, std::string_view url);

}  // namespace vesk

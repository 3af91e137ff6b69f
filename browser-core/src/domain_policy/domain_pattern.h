#pragma once
// One entry of the domain allowlist and the parser of the allowlist's text form.

#include <string>
#include <string_view>
#include <vector>

#include "error/error.h"

namespace vesk {

/// The host named in the hint of a refused pattern.
inline constexpr std::string_view kExampleAllowedHost = "example.com";

struct DomainPattern {
  enum class Kind { exact, wildcard };
  Kind kind = Kind::exact;
  /// exact: the host; wildcard: the suffix without "*."; lower case either way.
  std::string text;

  /// The form used in messages, statuses and request contexts ("*.suffix" for a wildcard).
  std::string display() const;
  bool operator==(const DomainPattern&) const = default;
};

/// Parses a comma-separated allowlist, keeping the written order and duplicates. Every error is
/// a single "invalid_args: ..." message.
Result<std::vector<DomainPattern>> parse_domain_patterns(std::string_view text);

/// Checks a normalised host (or, for a wildcard, its suffix) against the host rules.
Result<void> validate_domain_pattern_host(std::string_view host, bool wildcard);

/// The display forms of the patterns, in list order.
std::vector<std::string> domain_pattern_strings(const std::vector<DomainPattern>& patterns);

/// The display forms joined by ", ".
std::string join_domain_patterns(const std::vector<DomainPattern>& patterns);

}  // namespace vesk

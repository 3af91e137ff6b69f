// libFuzzer target: the input's first line as a domain allowlist, the rest as a URL judged
// under it. Accepted patterns must survive their display form, the check must agree with the
// verdict, and the start URL handed on for a passing URL must pass unchanged.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "domain_policy/domain_pattern.h"
#include "domain_policy/domain_policy.h"
#include "domain_policy/domain_url.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t line_end = std::min(input.find('\n'), input.size());
  const std::string_view url = input.substr(std::min(line_end + 1, input.size()));
  auto patterns = vesk::parse_domain_patterns(input.substr(0, line_end));
  if (!patterns) return 0;
  auto again = vesk::parse_domain_patterns(vesk::join_domain_patterns(*patterns));
  if (!again || *again != *patterns) __builtin_trap();

  // The allowlist as a pending confirmation carries it, rebuilt as `confirm` does.
  auto policy = vesk::domain_policy_from_record(
      vesk::DomainPolicyRequestContext{true, vesk::domain_pattern_strings(*patterns)});
  if (!policy || policy->patterns != *patterns) __builtin_trap();
  const vesk::DomainUrlVerdict verdict = vesk::evaluate_domain_url(*policy, url);
  const bool passed = vesk::check_domain_policy(*policy, url).has_value();
  if (passed != (verdict.kind == vesk::DomainUrlVerdict::Kind::allowed)) __builtin_trap();
  // The start URL handed on for a URL that passed passes as it stands.
  if (passed) {
    auto start = vesk::judged_start_url(*policy, url);
    if (!start) __builtin_trap();
    auto rejudged = vesk::judged_start_url(*policy, *start);
    if (!rejudged || *rejudged != *start) __builtin_trap();
  }
  return 0;
}

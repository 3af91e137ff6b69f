/*
 * Decides the domain allowlist of a command and reports it. build_domain_policy applies the
 * precedence of --no-allowed-domains, --allowed-domains, the variable and the default, failing on
 * a list that does not parse, while the status functions apply the same precedence but turn a bad
 * list into an invalid status. The active list travels as a DomainPolicyRequestContext, which
 * domain_policy_from_record reparses into a policy.
 */
#include "domain_policy/domain_policy.h"

#include <nlohmann/json.hpp>

#include "domain_policy/policy_json.h"
#include "platform/platform.h"

namespace vesk {

namespace {

constexpr std::string_view kNoAllowedDomainsMessage =
    "`--no-allowed-domains` disables domain allowlist checks for this command";

std::string disabled_by_default_message() {
  return "domain allowlist is disabled by default; set CORVANE_ALLOWED_DOMAINS=" +
         std::string(kExampleAllowedHost) + " to enable it";
}

// valid stays true except when a status function reports a list that did not parse.
DomainPolicyStatus inactive_status(std::string source, std::string message, bool valid = true) {
  DomainPolicyStatus status;
  status.enabled = false;
  status.source = std::move(source);
  status.valid = valid;
  status.message = std::move(message);
  return status;
}

// patterns and message come from the same parsed list, so the status's display forms match the
// policy's patterns in order.
DomainPolicyStatus active_status(std::string source, std::string_view origin,
                                 const std::vector<DomainPattern>& patterns) {
  DomainPolicyStatus status;
  status.enabled = true;
  status.source = std::move(source);
  status.patterns = domain_pattern_strings(patterns);
  status.message = "domain allowlist is active from " + std::string(origin) + ": " +
                   join_domain_patterns(patterns);
  return status;
}

}  // namespace

PolicyWarning domain_policy_overridden_warning() {
  return PolicyWarning{
      "DOMAIN_POLICY_OVERRIDDEN", "domain allowlist",
      "`--no-allowed-domains` skipped the allowlist set by CORVANE_ALLOWED_DOMAINS; this is a "
      "cooperative operator override, not a sandbox boundary."};
}

Result<DomainPolicy> build_domain_policy(const std::optional<std::string>& env_value,
                                         const PolicyFlags& flags) {
  DomainPolicy policy;
  // The skip flag wins even over --allowed-domains, which is then not parsed at all.
  if (flags.no_allowed_domains) {
    policy.status = inactive_status("flag", std::string(kNoAllowedDomainsMessage));
    // The warning needs the variable to be set and to parse; an unset or broken variable is passed
    // over in silence, and the parsed list itself is thrown away.
    if (env_value && parse_domain_patterns(*env_value)) {
      policy.warnings.push_back(domain_policy_overridden_warning());
    }
    return policy;
  }
  // A flag list means the variable is never parsed, so a broken variable cannot fail this command.
  if (flags.allowed_domains) {
    auto patterns = parse_domain_patterns(*flags.allowed_domains);
    // A bad list is an error here, unlike in domain_policy_status_from_values; an empty-piece
    // message still names CORVANE_ALLOWED_DOMAINS even for the flag.
    if (!patterns) return fail(std::move(patterns.error()));
    policy.status = active_status("flag", "--allowed-domains", *patterns);
    policy.patterns = std::move(*patterns);
    return policy;
  }
  if (env_value) {
    auto patterns = parse_domain_patterns(*env_value);
    if (!patterns) return fail(std::move(patterns.error()));
    policy.status = active_status("env", kAllowedDomainsEnv, *patterns);
    policy.patterns = std::move(*patterns);
    return policy;
  }
  policy.status = inactive_status("default", disabled_by_default_message());
  return policy;
}

Result<DomainPolicy> resolve_domain_policy(const PolicyFlags& flags) {
  return build_domain_policy(platform::get_env_text(kAllowedDomainsEnv), flags);
}

DomainPolicyStatus domain_policy_status_from_values(const std::optional<std::string>& env_value,
                                                    const PolicyFlags& flags) {
  if (flags.no_allowed_domains) {
    return inactive_status("flag", std::string(kNoAllowedDomainsMessage));
  }
  // Both operands are lvalues of one type, so the reference binds to whichever optional is chosen.
  const std::optional<std::string>& list =
      flags.allowed_domains ? flags.allowed_domains : env_value;
  if (!list) return inactive_status("default", disabled_by_default_message());
  const bool from_flag = flags.allowed_domains.has_value();
  auto patterns = parse_domain_patterns(*list);
  if (!patterns) {
    // Only the outermost error message is shown, with valid false and no patterns.
    return inactive_status(from_flag ? "flag" : "env", patterns.error().outermost(), false);
  }
  return active_status(from_flag ? "flag" : "env",
                       from_flag ? std::string_view("--allowed-domains") : kAllowedDomainsEnv,
                       *patterns);
}

DomainPolicyStatus domain_policy_status_from_flags(const PolicyFlags& flags) {
  return domain_policy_status_from_values(platform::get_env_text(kAllowedDomainsEnv), flags);
}

DomainPolicyStatus domain_policy_status_from_env() {
  return domain_policy_status_from_values(platform::get_env_text(kAllowedDomainsEnv),
                                          PolicyFlags{});
}

std::string domain_policy_status_line(const DomainPolicyStatus& status) {
  return "Domain policy: " + status.message;
}

namespace {

// Shared by both serialisations: ordered_json keeps the keys in this insertion order, while
// nlohmann::json stores objects sorted by key.
template <class Json>
Json status_json(const DomainPolicyStatus& status) {
  Json out = Json::object();
  out["enabled"] = status.enabled;
  out["source"] = status.source;
  out["envVar"] = status.env_var;
  out["valid"] = status.valid;
  out["patterns"] = status.patterns;
  out["message"] = status.message;
  return out;
}

}  // namespace

nlohmann::ordered_json domain_policy_status_to_record(const DomainPolicyStatus& status) {
  return status_json<nlohmann::ordered_json>(status);
}

nlohmann::json domain_policy_status_to_value(const DomainPolicyStatus& status) {
  return status_json<nlohmann::json>(status);
}

std::optional<DomainPolicyRequestContext> domain_policy_request_context(
    const DomainPolicy& policy) {
  if (!policy.active()) return std::nullopt;
  // The context is made only for an active policy, so enabled is always true here.
  return DomainPolicyRequestContext{true, domain_pattern_strings(policy.patterns)};
}

nlohmann::ordered_json domain_policy_request_context_to_record(
    const DomainPolicyRequestContext& context) {
  nlohmann::ordered_json out;
  out["enabled"] = context.enabled;
  out["patterns"] = context.patterns;
  return out;
}

nlohmann::json domain_policy_request_context_to_value(const DomainPolicyRequestContext& context) {
  // Each two-element list with a string first becomes a key and value, so this builds an object.
  return nlohmann::json{{"enabled", context.enabled}, {"patterns", context.patterns}};
}

Result<DomainPolicyRequestContext> read_domain_policy_request_context(const json::Node& node) {
  DomainPolicyRequestContext context;
  json::RecordReader reader("struct DomainPolicyRequestContext");
  // Both fields must be present; patterns is read as a list of strings.
  reader.required("enabled", context.enabled).required("patterns", [&](const json::Node& n) {
    return read_string_list(n, context.patterns);
  });
  if (auto ok = reader.read(node); !ok) return fail(std::move(ok.error()));
  return context;
}

Result<DomainPolicy> domain_policy_from_record(
    const std::optional<DomainPolicyRequestContext>& context) {
  DomainPolicy policy;
  // An absent context and one with enabled false both restore an inactive policy, ignoring any
  // patterns it holds.
  if (!context || !context->enabled) {
    policy.status = inactive_status(
        "record", "domain allowlist was disabled when this confirmation was recorded");
    return policy;
  }
  // The display forms are joined with commas and reparsed, so a recorded pattern is held to the
  // same rules as a typed one; an empty list joins to "" and fails as an empty pattern.
  std::string joined;
  for (size_t i = 0; i < context->patterns.size(); ++i) {
    if (i > 0) joined += ',';
    joined += context->patterns[i];
  }
  auto patterns = parse_domain_patterns(joined);
  if (!patterns) return fail(std::move(patterns.error()));
  policy.status.enabled = true;
  policy.status.source = "record";
  policy.status.patterns = domain_pattern_strings(*patterns);
  policy.status.message =
      "domain allowlist restored from pending confirmation: " + join_domain_patterns(*patterns);
  policy.patterns = std::move(*patterns);
  return policy;
}

}  // namespace vesk

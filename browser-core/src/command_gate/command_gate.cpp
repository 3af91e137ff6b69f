/*
 * Runs the policy steps of a command that acts in the browser as one fixed sequence in Gate. Gate
 * fills a CheckedCommand as it goes, so each step reads the policies resolved by the steps before
 * it. Gate::run is templated over where the policies come from: FromFlags resolves them from the
 * flags and environment when asked, and FromChecked hands back a checked command's copies. A
 * step's failure holds either an exit code, once its report is printed, or an unprinted error; the
 * first failure stops the run and is returned as is.
 */
#include "command_gate/command_gate.h"

#include <utility>

#include "action_policy/line_reading.h"
#include "confirmations/confirmation_gate.h"
#include "domain_policy/domain_url.h"
#include "domain_policy/navigation_url.h"
#include "inspected_state/inspected_state.h"
#include "output/errors.h"
#include "output/print.h"
#include "output/warnings.h"

namespace vesk {
namespace {

// The policies resolved now from the flags and the environment.
struct FromFlags {
  const PolicyFlags& flags;
  Result<DomainPolicy> domain_policy() const { return resolve_domain_policy(flags); }
  Result<ActionPolicy> action_policy() const { return resolve_action_policy(flags); }
  Result<ConfirmationPolicy> confirmation_policy() const {
    return resolve_confirmation_policy(flags);
  }
};

// The policies of a command checked before.
struct FromChecked {
  const CheckedCommand& checked;
  Result<DomainPolicy> domain_policy() const { return checked.domain_policy; }
  Result<ActionPolicy> action_policy() const { return checked.action_policy; }
  Result<ConfirmationPolicy> confirmation_policy() const { return checked.confirmation_policy; }
};

class Gate {
 public:
  // plain_ keeps only the JSON switch and the ignored flags; reports that should carry the
  // allowlist's warnings add them through CheckedCommand::output.
  explicit Gate(const GateRequest& request)
      : request_(request), plain_{request.mode.json, request.mode.ignored_flags} {}

  // The steps in their order; the first that ends the command ends the rest.
  template <class Policies>
  Step<CheckedCommand> run(const Policies& policies) {
    CheckedCommand c;
    // Callers rely on this order. For example, with the own checks placed before the action check
    // and an unreadable action-policy file, resolving the action policy fails and the own checks
    // never run.
    const std::function<Step<void>()> steps[] = {
        [&] { return resolve(policies.domain_policy(), c.domain_policy); },
        [&] { return own_checks_at(OwnChecksAt::after_allowlist, c); },
        [&] { return resolve(policies.action_policy(), c.action_policy); },
        [&] { return own_checks_at(OwnChecksAt::before_action_check, c); },
        [&] { return judge_words(c); },
        [&] { return judge_state_imports(c); },
        [&] { return own_checks_at(OwnChecksAt::after_action_check, c); },
        [&] { return resolve(policies.confirmation_policy(), c.confirmation_policy); },
        [&] { return judge_reading(c); },
        [&] { return confirm(c); },
    };
    for (const auto& step : steps) {
      if (auto ok = step(); !ok) return std::unexpected(std::move(ok.error()));
    }
    return c;
  }

 private:
  Step<void> report(Error error, const OutputMode& mode) const {
    return end_command(report_error(std::move(error), mode));
  }

  template <class T>
  Step<void> resolve(Result<T> policy, T& into) const {
    // A policy that fails to resolve is reported in the plain mode, without the allowlist's
    // warnings.
    if (!policy) return report(std::move(policy.error()), plain_);
    into = std::move(*policy);
    return {};
  }

  Step<void> own_checks_at(OwnChecksAt at, const CheckedCommand& checked) const {
    if (request_.own_checks_at != at) return {};
    // The hook reports its own failures, so its result is returned untouched; the navigation URL
    // is asked for only after the hook passed.
    if (request_.own_checks) {
      if (auto ok = request_.own_checks(checked.domain_policy); !ok) return ok;
    }
    for (const std::string& url : judged_urls()) {
      if (auto ok = check_domain_policy(checked.domain_policy, url); !ok) {
        return report(std::move(ok.error()), checked.output(plain_));
      }
    }
    return {};
  }

  // A browser command's line is judged by the URLs in its words, the others by the one they name.
  std::vector<std::string> judged_urls() const {
    // For a browser command's line navigation_url is never called.
    if (request_.subcommands) return navigation_urls_of(request_.words);
    std::optional<std::string> url =
        request_.navigation_url ? request_.navigation_url() : std::nullopt;
    if (!url) return {};
    return {std::move(*url)};
  }

  Step<void> judge_words(const CheckedCommand& checked) const {
    if (request_.words.empty()) return {};
    auto ok = request_.subcommands
                  ? check_action_policy_subcommands(checked.action_policy, request_.words)
                  : check_action_policy(checked.action_policy, request_.words);
    if (ok) return {};
    // With state warnings the refusal carries them first and then the allowlist's; failing to turn
    // them into values ends the command with that failure instead.
    if (!request_.state_warnings) return report(std::move(ok.error()), plain_);
    auto warnings = warnings_to_values(*request_.state_warnings, checked.domain_policy.warnings);
    if (!warnings) return end_command(std::move(warnings.error()));
    return end_command(emit_error(std::move(ok.error()), plain_, *warnings));
  }

  // A browser command's sub-command that imports state goes around the state load, its origin
  // check and its receipt check.
  Step<void> judge_state_imports(const CheckedCommand& checked) const {
    if (!request_.subcommands) return {};
    auto lines = policy_subcommands(request_.words);
    if (!lines) return report(std::move(lines.error()), plain_);
    // Each line's import is checked against the allowlist before its receipt, so an import from an
    // outside origin is refused as outside.
    for (const std::vector<std::string>& line : *lines) {
      if (auto ok = check_state_import_origin(checked.domain_policy, line); !ok) {
        return report(std::move(ok.error()), checked.output(plain_));
      }
      if (auto ok = check_state_import(line); !ok) {
        return report(std::move(ok.error()), checked.output(plain_));
      }
    }
    return {};
  }

  // The browser splits a batch's sub-commands with a reader of its own, so while a policy judges
  // the lines, a line must read alike to every reader; and a batch's state load would go around
  // the checks of a load of its own.
  Step<void> judge_reading(const CheckedCommand& checked) const {
    if (!request_.subcommands || !any_policy_active(checked)) return {};
    // Only a batch line gets its state loads checked; every line is then checked for reading alike
    // to every reader.
    if (!request_.words.empty() && request_.words.front() == "batch") {
      auto lines = policy_subcommands(request_.words);
      if (!lines) return report(std::move(lines.error()), plain_);
      for (const std::vector<std::string>& line : *lines) {
        if (auto ok = check_batch_state_load(line); !ok) {
          return report(std::move(ok.error()), checked.output(plain_));
        }
      }
    }
    if (auto ok = check_lines_read_alike(request_.words); !ok) {
      return report(std::move(ok.error()), checked.output(plain_));
    }
    return {};
  }

  // Decides whether the reading checks run: any resolved policy being active, or the state-load
  // requirement read from the environment.
  static bool any_policy_active(const CheckedCommand& checked) {
    if (checked.domain_policy.active() || checked.action_policy.active() ||
        checked.confirmation_policy.enabled()) {
      return true;
    }
    // A receipt requirement that cannot be read counts as one.
    auto state = resolve_state_load_policy(InspectedStateFlag::None);
    return !state || state->require;
  }

  Step<void> confirm(CheckedCommand& checked) const {
    // Recorded words, when given, replace the judged ones for the gate; with neither there is
    // nothing to confirm.
    const std::span<const std::string> recorded =
        request_.recorded_words.empty() ? request_.words : request_.recorded_words;
    if (recorded.empty()) return {};
    std::optional<nlohmann::json> metadata;
    if (request_.record_metadata) {
      auto made = request_.record_metadata(checked.confirmation_policy);
      // The hook reports its own errors, so its failure is returned unreported.
      if (!made) return std::unexpected(std::move(made.error()));
      metadata = std::move(*made);
    }
    const ConfirmationContext context{request_.target, std::move(metadata),
                                      checked.confirmation_policy, checked.domain_policy,
                                      checked.action_policy};
    auto outcome =
        run_confirmation_gate(recorded, context, terminal_prompt(), request_.subcommands);
    // A recorded command prints its ConfirmationRequired output and ends with
    // kConfirmationRequiredExitCode; if that output cannot be built, the error is handled below
    // like any failed gate.
    if (outcome && outcome->recorded) {
      auto text = confirmation_required_output(*outcome->recorded, plain_, outcome->categories);
      if (text) {
        (void)print_stdout(*text);
        return end_command(Result<int>(kConfirmationRequiredExitCode));
      }
      outcome = fail(std::move(text.error()));  // ends the command as a failed gate does
    }
    if (!outcome) {
      // unreported_gate_errors leaves the error for the program's entry, unprinted even in JSON
      // mode.
      if (request_.unreported_gate_errors) return end_command(std::move(outcome.error()));
      return report(std::move(outcome.error()), plain_);
    }
    checked.approved_at_prompt = outcome->approved_at_prompt;
    return {};
  }

  const GateRequest& request_;
  const OutputMode plain_;
};

}  // namespace

Step<CheckedCommand> check_command(const GateRequest& request, const PolicyFlags& flags) {
  return Gate(request).run(FromFlags{flags});
}

// Nothing is resolved again here, so an environment change since the first check does not affect
// this run.
Step<CheckedCommand> check_command(const GateRequest& request, const CheckedCommand& checked) {
  return Gate(request).run(FromChecked{checked});
}

}  // namespace vesk

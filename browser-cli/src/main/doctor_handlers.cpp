// `doctor` / `install-status` (the installation's health) and `status` (the live sessions, how a
// login reaches the default profile, and the four safety policies as this command line sets them).

#include <utility>

#include "action_policy/action_policy.h"
#include "confirmation_policy/confirmation_policy.h"
#include "doctor/auth_handoff.h"
#include "doctor/doctor.h"
#include "domain_policy/domain_policy.h"
#include "handlers.h"
#include "inspected_state/inspected_state.h"
#include "json/json_reader.h"
#include "output/session_texts.h"
#include "print_outcome.h"
#include "session/data_dir.h"
#include "session/session_registry.h"

namespace vesk::handlers {

// Collects the installation report, then replaces its three flag-driven policy fields with the
// values from this command line. Text mode prints it directly. JSON mode serialises the report to
// text and parses it back into a value, which print_json_outcome accepts. Any failure returns
// through fail, unprinted.
Result<int> run_doctor(const CliCommand::Doctor& command, const Services&) {
  auto report = collect_doctor_report();
  if (!report) return fail(std::move(report.error()));
  // The policies that this command line sets count; the state policy has no flag.
  report->domainPolicy = domain_policy_status_from_flags(command.policy);
  report->actionPolicy = action_policy_status_from_flags(command.policy);
  report->confirmationPolicy = confirmation_policy_status_from_flags(command.policy);
  if (!command.json) return print_text_outcome(doctor_report_text(*report));
  auto text = doctor_report_json(*report);
  if (!text) return fail(std::move(text.error()));
  // The text from doctor_report_json is parsed back, so a parse failure also ends the command with
  // an unprinted error.
  auto value = json::parse_value(*text);
  if (!value) return fail(std::move(value.error()));
  return print_json_outcome(*value);
}

// Reports the live sessions, the default profile's auth handoff and four policy statuses. The
// first three policies come from this command's flags and the state policy comes from the
// environment.
Result<int> run_status(const CliCommand::Status& command, const Services& services) {
  // The clean-up's own listing gives the live sessions: one scan of the folder, not two.
  auto cleaned = cleanup_stale_sessions(now_ms());
  if (!cleaned) return fail(std::move(cleaned.error()));
  std::vector<SessionInfo>& sessions = cleaned->liveSessions;
  // Profile names are attached through the provisioning interface before anything is printed. If
  // that fails, the command ends with an unprinted error.
  if (auto ok = services.provisioning.annotate_session_profiles(sessions); !ok) {
    return fail(std::move(ok.error()));
  }
  auto handoff = default_auth_handoff();
  if (!handoff) return fail(std::move(handoff.error()));
  const ActionPolicyStatus action = action_policy_status_from_flags(command.policy);
  const DomainPolicyStatus domain = domain_policy_status_from_flags(command.policy);
  const ConfirmationPolicyStatus confirmation = confirmation_policy_status_from_flags(command.policy);
  const StatePolicyStatus state = state_policy_status_from_env();

  if (!command.json) {
    // Six parts joined by newlines, in this order: sessions, auth handoff, action, confirmation,
    // domain, state.
    return print_text_outcome(session_list_text(sessions) + "\n" + auth_handoff_text(*handoff) +
                              "\n" + action_policy_status_line(action) + "\n" +
                              confirmation_policy_status_line(confirmation) + "\n" +
                              domain_policy_status_line(domain) + "\n" +
                              state_policy_status_line(state));
  }
  nlohmann::json value = session_list_json(sessions);
  // The five extra keys are added only when session_list_json returns an object. Any other value
  // is printed as it is, without the handoff or the policies.
  if (value.is_object()) {
    auto handoff_value = auth_handoff_value(*handoff);
    if (!handoff_value) return fail(std::move(handoff_value.error()));
    value["authHandoff"] = std::move(*handoff_value);
    value["domainPolicy"] = domain_policy_status_to_value(domain);
    value["actionPolicy"] = action_policy_status_to_value(action);
    value["confirmationPolicy"] = confirmation_policy_status_to_value(confirmation);
    value["statePolicy"] = state_policy_status_to_value(state);
  }
  return print_json_outcome(value);
}

}  // namespace vesk::handlers

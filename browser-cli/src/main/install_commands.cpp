// `setup` / `install` (registering the native-messaging host) and `doctor` / `install-status`
// (the installation's health).

#include <utility>

#include "doctor/doctor.h"
#include "handlers.h"
#include "json/json_reader.h"
#include "print_outcome.h"
#include "setup/setup.h"

namespace vesk::handlers {

Result<int> run_setup(const CliCommand::Setup& command, const Services&) {
  auto outcome = vesk::run_setup(command.firefox_path);
  if (!outcome) return fail(std::move(outcome.error()));
  // The same text whatever the output mode: setup has no JSON form.
  return print_text_outcome(setup_outcome_text(*outcome));
}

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
  auto value = json::parse_value(*text);
  if (!value) return fail(std::move(value.error()));
  return print_json_outcome(*value);
}

}  // namespace vesk::handlers

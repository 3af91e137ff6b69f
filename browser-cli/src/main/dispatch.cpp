// The dispatch table of the local commands: which handler runs each parsed command, and where
// its outcome is printed.

#include <string>

#include "cli/unavailable.h"
#include "handlers.h"
#include "help/help.h"
#include "output/errors.h"
#include "output/print.h"
#include "platform/platform.h"
#include "redaction/redaction.h"
#include "run_cli.h"
#include "skills/skills.h"

namespace vesk {
namespace {

// A visitor for std::visit. Each alternative of command.value needs a matching operator(), or the
// call in dispatch_local_command does not compile. It holds only references, so it must not
// outlive the arguments given to dispatch_local_command.
struct LocalDispatch {
  // Only the StatePreload and Browser overloads pass color_scheme on. All the other handlers are
  // called without it.
  const std::optional<std::string>& color_scheme;
  const handlers::Services& services;

  // A known topic prints its text to stdout and returns 0. When help_text gives no value, the
  // topic is passed through redact_text and echoed on stderr, or an empty string if there is no
  // topic. The command then ends with the unsupported_command exit code.
  Result<int> operator()(const CliCommand::Help& c) const {
    if (auto text = help::help_text(c.topic)) {
      (void)print_stdout(std::string(*text) + "\n");
      return 0;
    }
    (void)platform::write_stderr("unsupported_command: No help topic for `" +
                                 redact_text(c.topic.value_or("")) +
                                 "`. Try `vesk-browser help`.\n");
    // This exit code is returned without any error value, so the caller sees a printed outcome,
    // not a failure.
    return exit_code_for("unsupported_command");
  }
  Result<int> operator()(const CliCommand::Setup& c) const {
    // `--windows` still runs the same setup. It only adds a deprecation line on stderr first.
    if (c.windows) {
      (void)platform::write_stderr(
          "Warning: `setup --windows` is deprecated; use `vesk-browser setup`.\n");
    }
    return handlers::run_setup(c, services);
  }
  // `doctor --fix` never runs a fix. It prints a not-available report and returns the
  // NotAvailableError exit code. The json switch chooses the report's form.
  Result<int> operator()(const CliCommand::DoctorFix& c) const {
    auto report = cli::print_not_available(
        "doctor --fix",
        "`doctor --fix` is not implemented yet; run `vesk-browser setup` or rebuild the "
        "extension manually based on doctor output.",
        OutputMode{c.json});
    // If the report cannot be built, that error is returned before anything is printed.
    if (!report) return std::unexpected(report.error());
    (void)print_stdout(*report + "\n");
    return exit_code_for("NotAvailableError");
  }
  Result<int> operator()(const CliCommand::SkillsList& c) const {
    return skills::run_skills_list(c.json);
  }
  Result<int> operator()(const CliCommand::SkillsCat& c) const {
    return skills::run_skills_cat(c.name, c.json);
  }
  Result<int> operator()(const CliCommand::StatePreload& c) const {
    return handlers::run_with_state_preload(c, color_scheme, services);
  }
  Result<int> operator()(const CliCommand::Browser& c) const {
    // The braces pass an empty span of config warnings, so no configuration warnings are printed
    // after this command.
    return handlers::run_browser_pipeline(c, color_scheme, {}, services);
  }

  // From here on, every overload forwards its command unchanged, with services, to the handler of
  // the same name.
  Result<int> operator()(const CliCommand::Launch& c) const {
    return handlers::run_launch(c, services);
  }
  Result<int> operator()(const CliCommand::Profiles& c) const {
    return handlers::run_profiles(c, services);
  }
  Result<int> operator()(const CliCommand::Doctor& c) const {
    return handlers::run_doctor(c, services);
  }
  Result<int> operator()(const CliCommand::Status& c) const {
    return handlers::run_status(c, services);
  }
  Result<int> operator()(const CliCommand::SessionList& c) const {
    return handlers::run_session_list(c, services);
  }
  Result<int> operator()(const CliCommand::SessionAttach& c) const {
    return handlers::run_session_attach(c, services);
  }
  Result<int> operator()(const CliCommand::SessionCleanup& c) const {
    return handlers::run_session_cleanup(c, services);
  }
  Result<int> operator()(const CliCommand::Download& c) const {
    return handlers::run_download(c, services);
  }
  Result<int> operator()(const CliCommand::StateSave& c) const {
    return handlers::run_state_save(c, services);
  }
  Result<int> operator()(const CliCommand::StateLoad& c) const {
    return handlers::run_state_load(c, services);
  }
  Result<int> operator()(const CliCommand::StateInspect& c) const {
    return handlers::run_state_inspect(c, services);
  }
  Result<int> operator()(const CliCommand::StateList& c) const {
    return handlers::run_state_list(c, services);
  }
  Result<int> operator()(const CliCommand::StateShow& c) const {
    return handlers::run_state_show(c, services);
  }
  Result<int> operator()(const CliCommand::StateRename& c) const {
    return handlers::run_state_rename(c, services);
  }
  Result<int> operator()(const CliCommand::StateClear& c) const {
    return handlers::run_state_clear(c, services);
  }
  Result<int> operator()(const CliCommand::StateClean& c) const {
    return handlers::run_state_clean(c, services);
  }
  Result<int> operator()(const CliCommand::WaitDownload& c) const {
    return handlers::run_wait_download(c, services);
  }
  Result<int> operator()(const CliCommand::Upload& c) const {
    return handlers::run_upload(c, services);
  }
  Result<int> operator()(const CliCommand::Confirm& c) const {
    return handlers::run_confirm(c, services);
  }
  Result<int> operator()(const CliCommand::Deny& c) const {
    return handlers::run_deny(c, services);
  }
};

}  // namespace

// Builds a fresh visitor on each call and returns the chosen handler's Result as it is. That
// Result is an exit code for an outcome already printed, or an error not yet printed.
Result<int> dispatch_local_command(const CliCommand& command,
                                   const std::optional<std::string>& color_scheme,
                                   const handlers::Services& services) {
  return std::visit(LocalDispatch{color_scheme, services}, command.value);
}

}  // namespace vesk

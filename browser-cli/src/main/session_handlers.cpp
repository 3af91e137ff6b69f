/*
 * Implements session list, attach and cleanup over the session registry. List and cleanup both run
 * the stale-session cleanup with the current time and work from the live sessions it returns,
 * while attach resolves a single session id. Each session is annotated with its managed profile
 * through the provisioning services before it is printed as text or JSON. The functions in the
 * handlers namespace adapt the common Services signature by passing on only its provisioning
 * member.
 */
#include "session_handlers.h"

#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "handlers.h"
#include "output/errors.h"
#include "output/session_texts.h"
#include "print_outcome.h"
#include "session/data_dir.h"
#include "session/session_registry.h"

namespace vesk::session_commands {

using handlers::print_json_outcome;
using handlers::print_text_outcome;

Result<int> run_session_list(const CliCommand::SessionList& command,
                             ProvisioningServices& provisioning) {
  // The clean-up's own listing gives the live sessions: one scan of the folder, not two.
  auto cleaned = cleanup_stale_sessions(now_ms());
  if (!cleaned) return fail(std::move(cleaned.error()));
  std::vector<SessionInfo>& sessions = cleaned->liveSessions;
  // Annotation edits the live sessions in place, so the printed list carries their profiles.
  if (auto ok = provisioning.annotate_session_profiles(sessions); !ok) {
    return fail(std::move(ok.error()));
  }
  if (command.json) return print_json_outcome(session_list_json(sessions));
  return print_text_outcome(session_list_text(sessions));
}

Result<int> run_session_attach(const CliCommand::SessionAttach& command,
                               ProvisioningServices& provisioning) {
  auto session = resolve_session(command.session_id);
  // An unresolved id goes through report_error in the command's output mode. Every other failure
  // here is returned as a plain error.
  if (!session) return report_error(std::move(session.error()), OutputMode{command.json});
  // This is a one-element vector because annotation works on a vector; front() is that same
  // session afterwards.
  std::vector<SessionInfo> one{std::move(*session)};
  if (auto ok = provisioning.annotate_session_profiles(one); !ok) {
    return fail(std::move(ok.error()));
  }
  if (command.json) return print_json_outcome(session_attach_json(one.front()));
  return print_text_outcome(session_attach_text(one.front()));
}

Result<int> run_session_cleanup(const CliCommand::SessionCleanup& command,
                                ProvisioningServices& provisioning) {
  // The report keeps both what was removed and the live sessions, and both end up in the printed
  // outcome.
  auto report = cleanup_stale_sessions(now_ms());
  if (!report) return fail(std::move(report.error()));
  if (auto ok = provisioning.annotate_session_profiles(report->liveSessions); !ok) {
    return fail(std::move(ok.error()));
  }
  if (command.json) return print_json_outcome(session_cleanup_json(*report));
  return print_text_outcome(session_cleanup_text(*report));
}

}  // namespace vesk::session_commands

namespace vesk::handlers {

Result<int> run_session_list(const CliCommand::SessionList& command, const Services& services) {
  return session_commands::run_session_list(command, services.provisioning);
}
Result<int> run_session_attach(const CliCommand::SessionAttach& command,
                               const Services& services) {
  return session_commands::run_session_attach(command, services.provisioning);
}
Result<int> run_session_cleanup(const CliCommand::SessionCleanup& command,
                                const Services& services) {
  return session_commands::run_session_cleanup(command, services.provisioning);
}

}  // namespace vesk::handlers

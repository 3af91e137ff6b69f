/*
 * Saves the origin state of a live session's page to a file. run_state_save passes the command
 * through check_command's gate, and replay_confirmed_state_save skips the gate. Both then call
 * export_and_write, which asks the target's session for ["state","export"], builds a state file
 * stamped with the answering session and its profile name, writes it, and prints the result. Each
 * written file gets two checks: whether its path lies in the recommended folder, and whether
 * `state load` could send it back under the same domain policy. The `report` flag decides whether
 * a local error is printed in `mode` or comes back unprinted.
 */
#include "state_save_load/state_save.h"

#include <utility>
#include <vector>

#include "command_gate/command_gate.h"
#include "command_request/command_request.h"
#include "extension_commands/extension_commands.h"
#include "output/errors.h"
#include "output/result.h"
#include "output/rpc_errors.h"
#include "platform/platform.h"
#include "session/constants.h"
#include "session/session_registry.h"
#include "state_file/display_url.h"
#include "state_file/state_file_io.h"
#include "state_save_load/state_load.h"
#include "state_save_load/state_target.h"

namespace vesk {
namespace {

// The steps after the gate, shared by the command and its replay. `mode` carries the allowlist's
// warnings. With `report` a local error is reported in `mode`; otherwise it comes back unprinted.
Result<int> export_and_write(ProvisioningServices& services,
                             const PendingConfirmationTarget& target, const OutputMode& mode,
                             const DomainPolicy& domain_policy, std::string_view path,
                             bool report) {
  // Every local failure goes through here, so the command (report=true) prints it in `mode` while
  // the replay hands it back unprinted for its caller to handle.
  auto end = [&](Error error) -> Result<int> {
    if (report) return report_error(std::move(error), mode);
    return fail(std::move(error));
  };
  auto request = base_command_request(extension::state_export_args(), domain_policy);
  if (!request) return end(std::move(request.error()));
  auto reply = call_session_for_state_save(services, target, *request);
  if (!reply) return end(std::move(reply.error()));
  // An extension error reply is handled in `mode` by rpc_result_or_report itself, so its outcome
  // skips `end` and is returned unchanged in both command and replay.
  auto result = rpc_result_or_report(std::move(reply->response), mode);
  if (!result) return std::move(result.error());
  // The profile is looked up for the session that actually answered. With a default target, that
  // session is only known from the reply.
  auto profile = saved_profile_name(services, target, reply->session.sessionId);
  if (!profile) return end(std::move(profile.error()));
  auto file = state_file_from_export(std::move(*result), reply->session.sessionId, std::move(*profile));
  if (!file) return end(std::move(file.error()));
  // `written` is the byte count of the file on disk; both the output's "bytesWritten" and the size
  // warning's text use it.
  auto written = write_state_file(path, *file);
  if (!written) return end(std::move(written.error()));

  nlohmann::json output = state_save_output(*file, path, *written);
  add_state_path_warning(output, path);
  // In text mode the size warning is also appended to the text; in JSON mode it appears only among
  // the warnings.
  if (auto added =
          add_state_load_limit_warning(output, *file, domain_policy, path, *written, !mode.json);
      !added) {
    return end(std::move(added.error()));
  }
  // Prints the output with the warnings `mode` carries, such as the allowlist's, next to the ones
  // pushed above.
  return print_result_with_warnings(std::move(output), mode);
}

}  // namespace

Result<int> run_state_save(ProvisioningServices& services, const PendingConfirmationTarget& target,
                           const OutputMode& mode, const PolicyFlags& flags,
                           std::string_view path) {
  // Keeps only the JSON switch and the ignored flags. The mode used afterwards comes from
  // checked->output(plain), once the gate has built the policies.
  const OutputMode plain{mode.json, mode.ignored_flags};
  // These words, with the path included, are what the gate checks and what a stop for confirmation
  // records.
  const std::vector<std::string> words = {"state", "save", std::string(path)};
  auto checked = check_command(
      {.words = words, .target = target, .mode = plain, .unreported_gate_errors = true}, flags);
  if (!checked) return std::move(checked.error());
  // Unlike the replay, the command prints its own local errors.
  return export_and_write(services, target, checked->output(plain), checked->domain_policy, path,
                          true);
}

Result<int> replay_confirmed_state_save(ProvisioningServices& services,
                                        const PendingConfirmationTarget& target, bool json,
                                        const DomainPolicy& domain_policy, const ActionPolicy&,
                                        std::string_view path) {
  // No ignored flags apply on replay; the allowlist warnings come from the restored domain policy.
  return export_and_write(services, target, OutputMode{json, {}, domain_policy.warnings},
                          domain_policy, path, false);
}

Result<std::optional<std::string>> saved_profile_name(ProvisioningServices& services,
                                                      const PendingConfirmationTarget& target,
                                                      std::string_view session_id) {
  // A profile-name target names its own profile, so no session list or launcher record is read.
  // The test confirms that annotate_session_profiles is never called in this case.
  if (target.kind == PendingConfirmationTarget::Kind::SessionName) return target.value;
  // Lists the sessions and fills in their profile names from the launcher records, then matches on
  // id. A failure to list or annotate is returned; a session missing from the list gives an empty
  // optional.
  auto sessions = list_sessions();
  if (!sessions) return fail(std::move(sessions.error()));
  if (auto annotated = services.annotate_session_profiles(*sessions); !annotated) {
    return fail(std::move(annotated.error()));
  }
  for (SessionInfo& session : *sessions) {
    if (session.sessionId == session_id) return std::move(session.profileName);
  }
  return std::optional<std::string>();
}

nlohmann::json state_save_output(const ActiveOriginStateFile& file, std::string_view path,
                                 uint64_t bytes_written) {
  const std::string url = display_url(file.source.url);
  const std::string shown(path);
  // With 3 cookies, 2 localStorage keys and no sessionStorage, the text ends "(3 cookie(s), 2
  // localStorage key(s), 0 sessionStorage key(s))".
  return nlohmann::json{
      {"text", "Saved active-origin state for " + file.source.origin + " (" + url + ") to " +
                   shown + " (" + std::to_string(file.cookies.size()) + " cookie(s), " +
                   std::to_string(file.localStorage.size()) + " localStorage key(s), " +
                   std::to_string(file.sessionStorage.size()) + " sessionStorage key(s))"},
      {"path", shown},
      {"origin", file.source.origin},
      {"displayUrl", url},
      {"cookies", file.cookies.size()},
      {"localStorageKeys", file.localStorage.size()},
      {"sessionStorageKeys", file.sessionStorage.size()},
      {"bytesWritten", bytes_written},
  };
}

bool is_inside_recommended_state_dir(std::string_view current_dir, std::string_view path,
                                     PathSyntax syntax) {
  // Both paths are joined to current_dir and compared as component lists, lexically, with nothing
  // resolved. Under POSIX syntax, "../work/.vesk-state/x.json" does not count as inside. Under
  // Windows syntax, ".vesk-state\..\x.json" does count as inside.
  return path_components_start_with(joined_path_components(current_dir, path, syntax),
                                    joined_path_components(current_dir, ".vesk-state", syntax));
}

void add_state_path_warning(nlohmann::json& result, std::string_view path) {
  // If the current directory cannot be read, the check is skipped and the warning is pushed.
  auto current = platform::current_dir();
  if (current &&
      is_inside_recommended_state_dir(path_text_as_is(*current), path, native_path_syntax())) {
    return;
  }
  // Goes into the warnings only; the test shows that "text" stays unchanged.
  push_warning(result,
               nlohmann::json{{"code", "STATE_FILE_OUTSIDE_RECOMMENDED_DIR"},
                              {"feature", "state save"},
                              {"message",
                               "State files contain cookies and Web Storage secrets. Prefer "
                               "`.vesk-state/<origin>-<purpose>.json`, which is gitignored by "
                               "this project."}});
}

Result<void> add_state_load_limit_warning(nlohmann::json& result, const ActiveOriginStateFile& file,
                                          const DomainPolicy& domain_policy,
                                          std::string_view path, uint64_t bytes_written,
                                          bool text_mode) {
  // Builds the same import request `state load` would send under this policy. An allowlist's
  // patterns travel in that message, so they count towards its size.
  auto request = state_import_request(domain_policy);
  if (!request) return fail(std::move(request.error()));
  const uint64_t message = state_import_message_bytes(*request, file);
  // A message of exactly kMaxNativeMessageBytes still loads; only a larger one triggers the
  // warning.
  if (message <= kMaxNativeMessageBytes) return {};
  constexpr std::string_view kCode = "STATE_FILE_TOO_LARGE_TO_LOAD";
  const std::string text = "State file " + std::string(path) +
                           state_import_size_text(bytes_written, message) +
                           ", so `state load` cannot load it back.";
  // In text mode the warnings are not otherwise shown, so the message also goes into the text.
  if (text_mode) append_warning_text(result, kCode, text);
  push_warning(result, nlohmann::json{{"code", kCode}, {"feature", "state save"}, {"message", text}});
  return {};
}

}  // namespace vesk

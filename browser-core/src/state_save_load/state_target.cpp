/*
 * Lets state loads and saves reach a session through call_target, each with its own TargetLaunch.
 * A load launches the profile, has it open the saved page's display URL, and may start from the
 * default target. A save's launch always fails with session_not_found, naming the profile and the
 * command that would start it.
 */
#include "state_save_load/state_target.h"

#include <utility>

#include "extension_commands/extension_commands.h"
#include "launch/launch_types.h"
#include "state_file/display_url.h"

namespace vesk {

Result<SessionInfo> launch_profile_for_state_load(ProvisioningServices& services,
                                                  std::string_view name, std::string_view url) {
  // The request carries the profile name and URL, with no third value.
  auto launched =
      services.launch_profile(LaunchRequest{std::string(name), std::string(url), std::nullopt});
  if (!launched) return fail(std::move(launched.error()));
  // A plain "open" request is sent, built without any policy context.
  auto request = new_command_request(extension::open_request_args(url));
  if (!request) return fail(std::move(request.error()));
  auto reply = call_launched_session(launched->session, *request);
  if (!reply) return fail(std::move(reply.error()));
  // Only an ok reply returns the session. On a refused "open", the browser stays up and the error
  // is returned.
  if (reply->response.ok) return std::move(launched->session);
  const auto& error = reply->response.error;
  return fail("browser_launch_failed: failed to open saved state URL before load: " +
              (error ? error->code + ": " + error->message : std::string("unknown open failure")));
}

Result<SessionReply> call_session_for_state_load(ProvisioningServices& services,
                                                 const PendingConfirmationTarget& target,
                                                 std::string_view saved_page_url,
                                                 const PipeLineWriter& write_line) {
  const std::string url = display_url(saved_page_url);
  const TargetLaunch at_saved_page{
      .launch = [&](const std::string& name) {
        return launch_profile_for_state_load(services, name, url);
      },
      .from_default = true};
  return call_target(services, target, write_line, at_saved_page);
}

Result<SessionReply> call_session_for_state_save(ProvisioningServices& services,
                                                 const PendingConfirmationTarget& target,
                                                 const RpcRequest& request) {
  // Used when the target has no live session; it returns this error instead of launching.
  const TargetLaunch never{.launch = [](const std::string& name) -> Result<SessionInfo> {
    return fail(
        "session_not_found: state save requires a live vesk-browser session for profile "
        "name `" +
        name + "`. Run `vesk-browser --session-name " + name + " open <url>` first.");
  }};
  return call_target(services, target, request, never);
}

}  // namespace vesk

#pragma once
// The sessions that state loads and saves talk to: a load may start the target's profile at the
// saved page first, a save never starts one.

#include <string>
#include <string_view>

#include "error/error.h"
#include "ipc/pipe_client.h"
#include "ipc/rpc.h"
#include "session_call/provisioning.h"
#include "session_call/session_call.h"
#include "session_target/session_target.h"

namespace vesk {

/// Launches the profile at `url` through `services`, then has its session open `url` (a plain
/// "open" request, no policy contexts) and returns the session. A refused "open" is
/// "browser_launch_failed: failed to open saved state URL before load: {code}: {message}" (or
/// "unknown open failure"); the browser stays up. Launch and pipe errors come back unchanged.
Result<SessionInfo> launch_profile_for_state_load(ProvisioningServices& services,
                                                  std::string_view name, std::string_view url);

/// Calls the target for a state load with the import request's line written by `write_line`. A
/// profile without a live session, or the default target when no extension answers, is launched
/// at the saved page's display URL (`launch_profile_for_state_load`), whatever the words.
Result<SessionReply> call_session_for_state_load(ProvisioningServices& services,
                                                 const PendingConfirmationTarget& target,
                                                 std::string_view saved_page_url,
                                                 const PipeLineWriter& write_line);

/// Calls the target for a state save; never launches.
Result<SessionReply> call_session_for_state_save(ProvisioningServices& services,
                                                 const PendingConfirmationTarget& target,
                                                 const RpcRequest& request);

}  // namespace vesk

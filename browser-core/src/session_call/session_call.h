#pragma once
// Calling a session: choose the target session, send one request over its pipe and return the
// reply with the id of the session that answered; the variants by profile name, for state load
// and save, for uploads; and the tests that decide whether a failed call may start Firefox.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "domain_policy/domain_policy.h"
#include "error/error.h"
#include "ipc/pipe_client.h"
#include "ipc/rpc.h"
#include "session_call/provisioning.h"
#include "session_target/session_target.h"

namespace vesk {

/// A reply and the `sessionId` of the session that gave it.
struct SessionReply {
  RpcResponse response;
  std::string session_id;
};

/// The session an upload goes to, and the URL of its active page when the session file has one.
struct UploadSession {
  std::string session_id;
  std::optional<std::string> active_page_url;
};

/// Sends `request` to the live session with `explicit_id`, or to the default session. A pipe
/// failure comes back under "failed talking to session {id}"; without an explicit id a vanished
/// pipe also deletes that session's file (a busy pipe does not). A reply that does not parse is
/// the reader's error without context.
Result<SessionReply> call_session(const std::optional<std::string>& explicit_id,
                                  const RpcRequest& request);
/// call_session with the request's line written by `write_line` straight to the pipe.
Result<SessionReply> call_session(const std::optional<std::string>& explicit_id,
                                  const PipeLineWriter& write_line);

/// True when the failure means no extension is reachable: no live session, or a session whose
/// pipe is gone. A busy pipe is a live session and gives false.
bool is_no_live_extension_error(const Error& error);

/// True when the failure is the pipe refusing a connection because it is serving someone else.
bool is_pipe_busy_error(const Error& error);

/// True when the first word is one of the command words that may start Firefox.
bool may_auto_launch(std::span<const std::string> args);

/// True when the first word is "close", "quit" or "exit".
bool is_close_command(std::span<const std::string> args);

/// After a successful "close", "quit" or "exit": forgets the answering session at once, so the
/// next command does not choose it (a host that lives on writes its file again), and pauses a
/// second while the browser goes. Other commands are left alone.
void forget_closed_session(std::span<const std::string> args, const std::string& session_id);

/// Calls the live session of a managed profile; without one, launches the profile when the
/// words allow it (after checking the auto-launch URL against the allowlist).
Result<SessionReply> call_session_by_name(ProvisioningServices& services,
                                          std::string_view profile_name,
                                          std::span<const std::string> args,
                                          const RpcRequest& request,
                                          const DomainPolicy& domain_policy);

/// Where a request goes once the profile "Default" was launched for the default target.
enum class AfterLaunch {
  DefaultTarget,    ///< the default session choice once more (browser commands, their replays)
  LaunchedSession,  ///< the launched session, by its id
};

/// The default target's launch, once a call found no live extension and stale sessions were
/// pruned: launches "Default" at the auto-launch URL of `args` (judged against the allowlist
/// first) and sends `request` to the session that `after` names.
Result<SessionReply> launch_default_and_call(ProvisioningServices& services,
                                             std::span<const std::string> args,
                                             const RpcRequest& request,
                                             const DomainPolicy& domain_policy, AfterLaunch after);

/// Calls the target; the default target launches the profile "Default" when no extension is
/// reachable and the words allow it (`launch_default_and_call`), then calls the session that
/// `after` names.
Result<SessionReply> call_session_auto_launch(ProvisioningServices& services,
                                              const PendingConfirmationTarget& target,
                                              std::span<const std::string> args,
                                              const RpcRequest& request,
                                              const DomainPolicy& domain_policy,
                                              AfterLaunch after);

/// Calls the target for a state load with the import request's line written by `write_line`;
/// may launch a profile at the saved page's display URL.
Result<SessionReply> call_session_for_state_load(ProvisioningServices& services,
                                                 const PendingConfirmationTarget& target,
                                                 std::string_view saved_page_url,
                                                 const PipeLineWriter& write_line);

/// Calls the target for a state save; never launches.
Result<SessionReply> call_session_for_state_save(ProvisioningServices& services,
                                                 const PendingConfirmationTarget& target,
                                                 const RpcRequest& request);

/// Chooses the session an upload goes to; sends nothing and never launches.
Result<UploadSession> resolve_upload_session(ProvisioningServices& services,
                                             const PendingConfirmationTarget& target);

}  // namespace vesk

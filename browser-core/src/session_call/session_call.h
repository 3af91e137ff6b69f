#pragma once
// Calling a session: choose the target session, send one request over its pipe and return the
// reply with the id of the session that answered; calling a command's target, which may start
// Firefox first; and the tests that decide whether a failed call may start Firefox.

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "domain_policy/domain_policy.h"
#include "error/error.h"
#include "ipc/pipe_client.h"
#include "ipc/rpc.h"
#include "launch/closed_browser.h"
#include "session/session_info.h"
#include "session_call/provisioning.h"
#include "session_target/session_target.h"

namespace vesk {

/// A reply and the session that gave it, as the call found that session before the request went
/// (its file may be gone since).
struct SessionReply {
  RpcResponse response;
  SessionInfo session;
  /// For a request that closes the browser: its close, under way since before the request went
  /// (`ClosingBrowser`), which `print_answer` awaits.
  std::shared_ptr<ClosingBrowser> closing;
};

/// Sends `request` to the live session with `explicit_id`, or to the default session. A pipe
/// failure comes back under "failed talking to session {id}"; without an explicit id a vanished
/// pipe also deletes that session's file, unless its host is known to run (`session_host_runs`)
/// or the pipe was busy. A pipe that no attempt found while its host runs is reported busy (the
/// host was between two clients each time). A reply that does not parse is the reader's error
/// without context. A request that closes the browser (`closes_browser` of its args) begins its
/// `ClosingBrowser` before it goes, and the reply carries it.
Result<SessionReply> call_session(const std::optional<std::string>& explicit_id,
                                  const RpcRequest& request);
/// call_session with the request's line written by `write_line` straight to the pipe.
Result<SessionReply> call_session(const std::optional<std::string>& explicit_id,
                                  const PipeLineWriter& write_line);

/// Sends `request` to a session that a launch gave, at its pipe (by its id when the record names
/// none) whatever its session file says: a host that answered the launch stands for a heartbeat
/// its file may lack. Errors as call_session's with an explicit id.
Result<SessionReply> call_launched_session(const SessionInfo& session, const RpcRequest& request);

/// True when the request reached no host: no live session, or a session whose pipe was not there
/// when it was opened. A busy pipe, and a failure after the request was written (the pipe ended,
/// no reply in time), give false: the request may have been taken, and is never sent again.
bool is_no_live_extension_error(const Error& error);

/// True when the failure is the pipe refusing a connection because it is serving someone else.
bool is_pipe_busy_error(const Error& error);

/// True when the first word is one of the command words that may start Firefox.
bool may_auto_launch(std::span<const std::string> args);

/// True when the first word is "close", "quit" or "exit".
bool is_close_command(std::span<const std::string> args);

/// True when the command closes the browser: it is "close", "quit" or "exit", or a batch with
/// such a line among its `command_lines`, at any depth.
bool closes_browser(std::span<const std::string> args);

/// Prints the answer of a command (`args`) that `reply` answered with success: `print` prints
/// the result, given a warning object to add to it or none. After a command that closes the
/// browser (`closes_browser`) the answering session is forgotten at once, so the next command does not choose it (a host that
/// lives on writes its file again), and its browser awaited (the reply's `closing`, else one
/// begun now with the session as the call found it): in text mode after the result, and when
/// the browser had not gone by the wait's bound "warning: {browser_not_closed_text}" is then
/// written on standard error; in JSON mode first, the warning {"code": "BROWSER_NOT_CLOSED",
/// "feature": the command word, "message"} then carried by the result.
Result<int> print_answer(std::span<const std::string> args, const SessionReply& reply, bool json,
                         const std::function<Result<int>(std::optional<nlohmann::json>)>& print);

/// How a call starts Firefox when its target has no live session, and which session it calls
/// after the launch.
struct TargetLaunch {
  /// Starts the managed profile it is given and returns its session, or the error the call
  /// returns (a refusal to start it too). Called for a named profile without a live session, and
  /// for "Default" when `from_default` holds.
  std::function<Result<SessionInfo>(const std::string& profile_name)> launch;
  /// The default target launches "Default" when its call finds no live extension.
  bool from_default = false;
  /// After that launch the default session choice is called once more, not the launched session
  /// (which is called when the default choice finds no live extension).
  bool default_choice_after = false;
};

/// Sends the request to the target. A session id is called as it is. A profile name has its name
/// checked and stale sessions pruned, then its live session is called (when that session's pipe
/// is not there and its host has ended, its file is deleted and the profile looked up once
/// more), or without one the session that `launch` gives (`call_launched_session`). The default
/// choice is called, and when no extension answers and `launch.from_default` holds, stale
/// sessions are pruned and `launch_default_and_call` follows; the first failure is then dropped.
/// Errors come back unchanged.
Result<SessionReply> call_target(ProvisioningServices& services,
                                 const PendingConfirmationTarget& target, const RpcRequest& request,
                                 const TargetLaunch& launch);
/// call_target with the request's line written by `write_line` straight to the pipe.
Result<SessionReply> call_target(ProvisioningServices& services,
                                 const PendingConfirmationTarget& target,
                                 const PipeLineWriter& write_line, const TargetLaunch& launch);

/// The default target's launch, once a call found no live extension and stale sessions were
/// pruned: launches "Default" through `launch` and sends `request` to the session that
/// `launch.default_choice_after` names.
Result<SessionReply> launch_default_and_call(const TargetLaunch& launch,
                                             const RpcRequest& request);

/// Where a browser command goes once "Default" was launched for the default target.
enum class AfterLaunch {
  DefaultTarget,    ///< the default session choice once more (browser commands, their replays)
  LaunchedSession,  ///< the launched session, by its id
};

/// How a browser command with `args` starts a profile. A named profile refuses for "close",
/// "quit" and "exit" and for words that may not auto-launch; otherwise the profile is launched at
/// the auto-launch URL of `args`, judged against the allowlist first. The default target launches
/// when the words may auto-launch, then calls the session that `after` names. The arguments must
/// outlive the result.
TargetLaunch browser_command_launch(ProvisioningServices& services,
                                    std::span<const std::string> args,
                                    const DomainPolicy& domain_policy, AfterLaunch after);

/// call_target with the launch of `browser_command_launch`.
Result<SessionReply> call_session_auto_launch(ProvisioningServices& services,
                                              const PendingConfirmationTarget& target,
                                              std::span<const std::string> args,
                                              const RpcRequest& request,
                                              const DomainPolicy& domain_policy,
                                              AfterLaunch after);

}  // namespace vesk

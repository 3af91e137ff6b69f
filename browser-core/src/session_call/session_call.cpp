#include "session_call/session_call.h"

#include <algorithm>
#include <array>
#include <functional>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "batch/batch.h"
#include "domain_policy/domain_url.h"
#include "ipc/pipe_client.h"
#include "launch/closed_browser.h"
#include "platform/platform.h"
#include "profiles/profile_name.h"
#include "session/data_dir.h"
#include "session/pipe_name.h"
#include "session/session_registry.h"

namespace vesk {
namespace {

// Matched as plain substrings of the whole chain, so "os error 2" also covers 231, 232, ...
constexpr std::array<std::string_view, 6> kPipeGoneTexts = {
    "The system cannot find the file specified",
    "The pipe has been ended",
    "All pipe instances are busy",
    "os error 2",
    "os error 109",
    "os error 231",
};

// clang-format off
constexpr std::array<std::string_view, 45> kAutoLaunchWords = {
    "is", "key", "get", "tab", "set", "open", "goto", "find",
    "fill", "type", "drag", "wait", "eval", "tabs", "back", "auth",
    "click", "press", "keyup", "hover", "focus", "mouse", "check", "frame",
    "batch", "select", "scroll", "reload", "window", "dialog", "keydown", "uncheck",
    "forward", "cookies", "storage", "navigate", "snapshot", "dblclick", "keyboard", "download",
    "clipboard", "screenshot", "addinitscript", "scrollintoview", "removeinitscript",
};
// clang-format on

bool has_pipe_gone_text(const std::string& text) {
  return std::ranges::any_of(kPipeGoneTexts,
                             [&](std::string_view t) { return text.find(t) != std::string::npos; });
}

Result<std::optional<SessionInfo>> lookup_profile_session(ProvisioningServices& services,
                                                          std::string_view name) {
  if (auto ok = validate_profile_name(name); !ok) return fail(std::move(ok.error()));
  if (auto ok = prune_stale_sessions(now_ms()); !ok) return fail(std::move(ok.error()));
  return services.find_profile_session(name);
}

// How a target's call reaches a session: `call` for the default choice or an id,
// `call_launched` for the session a launch gave.
struct SessionCall {
  std::function<Result<SessionReply>(const std::optional<std::string>& explicit_id)> call;
  std::function<Result<SessionReply>(const SessionInfo& launched)> call_launched;
};

Result<SessionReply> launch_default_through(const TargetLaunch& launch, const SessionCall& calls) {
  auto launched = launch.launch(std::string(kDefaultProfileName));
  if (!launched) return fail(std::move(launched.error()));
  if (!launch.default_choice_after) return calls.call_launched(*launched);
  auto reply = calls.call(std::nullopt);
  // A browser reused because its host answered may have no live session file yet.
  if (reply || !is_no_live_extension_error(reply.error())) return reply;
  return calls.call_launched(*launched);
}

// The profile's live session, called; when its pipe is not there though its heartbeat is recent
// and its host is not known to run (the browser's extension has moved to a new host), its file
// goes and the profile is looked up once more. A failure after the request was written is
// returned as it is, the file kept. None: the profile has no live session.
std::optional<Result<SessionReply>> call_profile_session(ProvisioningServices& services,
                                                         const std::string& name,
                                                         const SessionCall& calls) {
  for (int look = 0;; ++look) {
    auto found = lookup_profile_session(services, name);
    if (!found) return fail(std::move(found.error()));
    if (!*found) return std::nullopt;
    auto reply = calls.call((*found)->sessionId);
    if (reply || look > 0 || !is_no_live_extension_error(reply.error())) return reply;
    (void)remove_session_file((*found)->sessionId);
  }
}

Result<SessionReply> call_target_through(ProvisioningServices& services,
                                         const PendingConfirmationTarget& target,
                                         const TargetLaunch& launch, const SessionCall& calls) {
  using Kind = PendingConfirmationTarget::Kind;
  if (target.kind == Kind::SessionId) return calls.call(target.value);
  if (target.kind == Kind::SessionName) {
    if (auto reply = call_profile_session(services, target.value, calls)) return std::move(*reply);
    auto launched = launch.launch(target.value);
    if (!launched) return fail(std::move(launched.error()));
    return calls.call_launched(*launched);
  }
  auto first = calls.call(std::nullopt);
  if (first || !launch.from_default || !is_no_live_extension_error(first.error())) return first;
  if (auto ok = prune_stale_sessions(now_ms()); !ok) return fail(std::move(ok.error()));
  return launch_default_through(launch, calls);
}

std::string no_profile_session_text(const std::string& name) {
  return "session_not_found: no live vesk-browser session found for profile name `" + name + "`. ";
}

// How a request goes: `send` writes it to the pipe it is given and reads the reply; `closes`
// when it tells the browser to close.
struct PipeSend {
  std::function<PipeReply(std::string_view pipe_name)> send;
  bool closes = false;
};

bool is_closing_request(const RpcRequest& request) {
  if (request.method != "command" || !request.params.is_object()) return false;
  auto args = request.params.find("args");
  if (args == request.params.end() || !args->is_array()) return false;
  std::vector<std::string> words;
  for (const nlohmann::json& word : *args) {
    if (!word.is_string()) return false;
    words.push_back(word.get<std::string>());
  }
  return closes_browser(std::span<const std::string>(words));
}

// A request written in pieces is a large one (a state, files): never a close.
bool is_closing_request(const PipeLineWriter&) { return false; }

// Sends `request` (an RpcRequest, or a PipeLineWriter of its line) to the pipe it is given;
// `request` must outlive the sender.
template <class Request>
PipeSend sender_of(const Request& request) {
  return {.send = [&request](std::string_view pipe_name) {
            return send_rpc_request(pipe_name, request);
          },
          .closes = is_closing_request(request)};
}

// One exchange with `session`.
Result<SessionReply> exchange_with(SessionInfo session, bool explicit_id, const PipeSend& send) {
  // Before the request goes: a launch of the profile that came once the browser had answered
  // would find its host still there while the browser quits.
  std::shared_ptr<ClosingBrowser> closing;
  if (send.closes) closing = std::make_shared<ClosingBrowser>(session);
  auto reply = send.send(session.pipeName);
  if (!reply) {
    Error error = std::move(reply.error());
    if (has_pipe_gone_text(error.to_string())) {
      // A pipe that failed says nothing of its host's end: a starved host may make no instance
      // in all of the attempts, or drop a client that stalled. A host that runs keeps its file,
      // and is busy; a busy pipe too belongs to a live host.
      if (session_host_runs(session)) {
        if (is_pipe_not_found(error)) error = pipe_busy_error(session.pipeName);
      } else if (!explicit_id && !is_pipe_busy_error(error)) {
        (void)remove_session_file(session.sessionId);
      }
    }
    return fail(std::move(error).context("failed talking to session " + session.sessionId));
  }
  if (!*reply) return fail(std::move(reply->error()));
  return SessionReply{std::move(**reply), std::move(session), std::move(closing)};
}

// One exchange with the chosen session.
Result<SessionReply> exchange_with_session(const std::optional<std::string>& explicit_id,
                                           const PipeSend& send) {
  auto session = resolve_session(explicit_id);
  if (!session) return fail(std::move(session.error()));
  return exchange_with(std::move(*session), explicit_id.has_value(), send);
}

// One exchange with the session a launch gave, at its pipe whatever its file says: the host
// that answered the launch stands for a heartbeat its file may lack.
Result<SessionReply> exchange_with_launched(SessionInfo session, const PipeSend& send) {
  auto pipe = session_pipe_name(session);
  if (!pipe) return fail(std::move(pipe.error()));
  session.pipeName = std::move(*pipe);
  return exchange_with(std::move(session), true, send);
}

}  // namespace

Result<SessionReply> call_session(const std::optional<std::string>& explicit_id,
                                  const RpcRequest& request) {
  return exchange_with_session(explicit_id, sender_of(request));
}

Result<SessionReply> call_session(const std::optional<std::string>& explicit_id,
                                  const PipeLineWriter& write_line) {
  return exchange_with_session(explicit_id, sender_of(write_line));
}

bool is_pipe_busy_error(const Error& error) {
  return error.os_code() == platform::kPipeBusy ||
         error.to_string().find("All pipe instances are busy") != std::string::npos;
}

bool is_no_live_extension_error(const Error& error) {
  const std::string text = error.to_string();
  if (text.find("extension_disconnected: no live Firefox extension session found") !=
      std::string::npos) {
    return true;
  }
  // A request that was written may have been taken: sent again, it would act twice.
  return text.find("failed talking to session") != std::string::npos && is_pipe_not_found(error);
}

bool may_auto_launch(std::span<const std::string> args) {
  if (args.empty()) return false;
  return std::ranges::find(kAutoLaunchWords, std::string_view(args[0])) != kAutoLaunchWords.end();
}

bool is_close_command(std::span<const std::string> args) {
  return !args.empty() && (args[0] == "close" || args[0] == "quit" || args[0] == "exit");
}

bool closes_browser(std::span<const std::string> args) {
  // A batch that does not split is never sent.
  auto lines = command_lines(args);
  return lines && std::ranges::any_of(*lines, [](const std::vector<std::string>& line) {
           return is_close_command(line);
         });
}

namespace {

// Forgets the session that answered a close at once, so the next command does not choose it (a
// host that lives on writes its file again), and waits while its browser goes; the launcher
// record of a browser that has gone goes with it. The text of `browser_not_closed_text` when the
// browser had not gone by the wait's bound.
std::optional<std::string> forget_closed_session(const SessionReply& reply) {
  (void)remove_session_file(reply.session.sessionId);
  // The session as found before the request: the host may have ended and taken its file along
  // since, and its launch id is what names a browser whose record names no session. Standard
  // output is unbuffered: nothing to flush first.
  std::shared_ptr<ClosingBrowser> closing = reply.closing;
  if (!closing) closing = std::make_shared<ClosingBrowser>(reply.session);
  auto not_closed = closing->wait_for_closed_browser();
  if (!not_closed) return std::nullopt;
  return browser_not_closed_text(*not_closed);
}

nlohmann::json browser_not_closed_warning(std::string_view word, const std::string& message) {
  return {{"code", "BROWSER_NOT_CLOSED"}, {"feature", word}, {"message", message}};
}

}  // namespace

Result<int> print_answer(std::span<const std::string> args, const SessionReply& reply, bool json,
                         const std::function<Result<int>(std::optional<nlohmann::json>)>& print) {
  if (!closes_browser(args)) return print(std::nullopt);
  if (json) {
    auto not_closed = forget_closed_session(reply);
    if (!not_closed) return print(std::nullopt);
    return print(browser_not_closed_warning(args[0], *not_closed));
  }
  auto printed = print(std::nullopt);
  if (!printed) return printed;
  if (auto not_closed = forget_closed_session(reply)) {
    (void)platform::write_stderr("warning: " + *not_closed + "\n");
  }
  return printed;
}

Result<SessionReply> call_launched_session(const SessionInfo& session, const RpcRequest& request) {
  return exchange_with_launched(session, sender_of(request));
}

namespace {

template <class Request>
SessionCall calls_of(const Request& request) {
  return {.call = [&request](const std::optional<std::string>& id) {
            return exchange_with_session(id, sender_of(request));
          },
          .call_launched = [&request](const SessionInfo& s) {
            return exchange_with_launched(s, sender_of(request));
          }};
}

}  // namespace

Result<SessionReply> call_target(ProvisioningServices& services,
                                 const PendingConfirmationTarget& target, const RpcRequest& request,
                                 const TargetLaunch& launch) {
  return call_target_through(services, target, launch, calls_of(request));
}

Result<SessionReply> call_target(ProvisioningServices& services,
                                 const PendingConfirmationTarget& target,
                                 const PipeLineWriter& write_line, const TargetLaunch& launch) {
  return call_target_through(services, target, launch, calls_of(write_line));
}

Result<SessionReply> launch_default_and_call(const TargetLaunch& launch,
                                             const RpcRequest& request) {
  return launch_default_through(launch, calls_of(request));
}

TargetLaunch browser_command_launch(ProvisioningServices& services,
                                    std::span<const std::string> args,
                                    const DomainPolicy& domain_policy, AfterLaunch after) {
  // The default target reaches the launch only with auto-launch words, so it never refuses.
  auto launch = [&services, args, &domain_policy](const std::string& name) -> Result<SessionInfo> {
    if (is_close_command(args)) {
      return fail(no_profile_session_text(name) + "`--session-name " + name +
                  " close` does not launch Firefox; run `vesk-browser session list` to inspect "
                  "live sessions.");
    }
    if (!may_auto_launch(args)) {
      return fail(no_profile_session_text(name) + "Run `vesk-browser --session-name " + name +
                  " open <url>` to launch it or `vesk-browser session list` to inspect live "
                  "sessions.");
    }
    std::optional<std::string> url;
    if (auto page = services.auto_launch_url(args)) {
      auto judged = judged_start_url(domain_policy, *page);
      if (!judged) return fail(std::move(judged.error()));
      url = std::move(*judged);
    }
    auto launched = services.launch_profile(LaunchRequest{name, std::move(url), std::nullopt});
    if (!launched) return fail(std::move(launched.error()));
    return std::move(launched->session);
  };
  return TargetLaunch{.launch = std::move(launch),
                      .from_default = may_auto_launch(args),
                      .default_choice_after = after == AfterLaunch::DefaultTarget};
}

Result<SessionReply> call_session_auto_launch(ProvisioningServices& services,
                                              const PendingConfirmationTarget& target,
                                              std::span<const std::string> args,
                                              const RpcRequest& request,
                                              const DomainPolicy& domain_policy,
                                              AfterLaunch after) {
  return call_target(services, target, request,
                     browser_command_launch(services, args, domain_policy, after));
}

}  // namespace vesk

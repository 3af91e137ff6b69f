#include "session_call/session_call.h"

#include <algorithm>
#include <array>
#include <functional>
#include <utility>

#include "domain_policy/domain_url.h"
#include "ipc/pipe_client.h"
#include "platform/platform.h"
#include "profiles/profile_name.h"
#include "session/data_dir.h"
#include "session/session_registry.h"
#include "state_file/display_url.h"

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

// The default target found no live extension, and a command with these words may start Firefox.
bool may_launch_after(const Result<SessionReply>& first, std::span<const std::string> args) {
  return !first && may_auto_launch(args) && is_no_live_extension_error(first.error());
}

// Launches the profile at the auto-launch URL of `args`, judged against the allowlist first, and
// sends `request` to the session that `after` names.
Result<SessionReply> launch_profile_and_call(ProvisioningServices& services,
                                             std::string profile_name,
                                             std::span<const std::string> args,
                                             const RpcRequest& request,
                                             const DomainPolicy& domain_policy, AfterLaunch after) {
  auto url = services.auto_launch_url(args);
  if (url) {
    if (auto ok = check_domain_policy(domain_policy, *url); !ok) return fail(std::move(ok.error()));
  }
  auto launched =
      services.launch_profile(LaunchRequest{std::move(profile_name), std::move(url), std::nullopt});
  if (!launched) return fail(std::move(launched.error()));
  if (after == AfterLaunch::DefaultTarget) return call_session(std::nullopt, request);
  return call_session(launched->session.sessionId, request);
}

// One exchange with the chosen session; `send` writes the request to the pipe it is given and
// reads the reply.
Result<SessionReply> exchange_with_session(
    const std::optional<std::string>& explicit_id,
    const std::function<PipeReply(std::string_view pipe_name)>& send) {
  auto session = resolve_session(explicit_id);
  if (!session) return fail(std::move(session.error()));
  auto reply = send(session->pipeName);
  if (!reply) {
    Error error = std::move(reply.error());
    // A busy pipe belongs to a live host that is answering someone else: keep its file.
    if (!explicit_id && !is_pipe_busy_error(error) && has_pipe_gone_text(error.to_string())) {
      (void)remove_session_file(session->sessionId);
    }
    return fail(std::move(error).context("failed talking to session " + session->sessionId));
  }
  if (!*reply) return fail(std::move(reply->error()));
  return SessionReply{std::move(**reply), std::move(session->sessionId)};
}

}  // namespace

Result<SessionReply> call_session(const std::optional<std::string>& explicit_id,
                                  const RpcRequest& request) {
  return exchange_with_session(explicit_id, [&](std::string_view pipe_name) {
    return send_rpc_request(pipe_name, request);
  });
}

Result<SessionReply> call_session(const std::optional<std::string>& explicit_id,
                                  const PipeLineWriter& write_line) {
  return exchange_with_session(explicit_id, [&](std::string_view pipe_name) {
    return send_rpc_request(pipe_name, write_line);
  });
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
  if (is_pipe_busy_error(error)) return false;
  return text.find("failed talking to session") != std::string::npos && has_pipe_gone_text(text);
}

bool may_auto_launch(std::span<const std::string> args) {
  if (args.empty()) return false;
  return std::ranges::find(kAutoLaunchWords, std::string_view(args[0])) != kAutoLaunchWords.end();
}

bool is_close_command(std::span<const std::string> args) {
  return !args.empty() && (args[0] == "close" || args[0] == "quit" || args[0] == "exit");
}

void forget_closed_session(std::span<const std::string> args, const std::string& session_id) {
  if (!is_close_command(args)) return;
  (void)remove_session_file(session_id);
  platform::sleep_ms(1000);  // standard output is unbuffered: nothing to flush first
}

Result<SessionReply> call_session_by_name(ProvisioningServices& services,
                                          std::string_view profile_name,
                                          std::span<const std::string> args,
                                          const RpcRequest& request,
                                          const DomainPolicy& domain_policy) {
  auto found = lookup_profile_session(services, profile_name);
  if (!found) return fail(std::move(found.error()));
  if (*found) return call_session((*found)->sessionId, request);

  const std::string name(profile_name);
  if (is_close_command(args)) {
    return fail("session_not_found: no live vesk-browser session found for profile name `" + name +
                "`. `--session-name " + name +
                " close` does not launch Firefox; run `vesk-browser session list` to inspect live "
                "sessions.");
  }
  if (!may_auto_launch(args)) {
    return fail("session_not_found: no live vesk-browser session found for profile name `" + name +
                "`. Run `vesk-browser --session-name " + name +
                " open <url>` to launch it or `vesk-browser session list` to inspect live "
                "sessions.");
  }
  return launch_profile_and_call(services, name, args, request, domain_policy,
                                 AfterLaunch::LaunchedSession);
}

Result<SessionReply> launch_default_and_call(ProvisioningServices& services,
                                             std::span<const std::string> args,
                                             const RpcRequest& request,
                                             const DomainPolicy& domain_policy, AfterLaunch after) {
  return launch_profile_and_call(services, std::string(kDefaultProfileName), args, request,
                                 domain_policy, after);
}

Result<SessionReply> call_session_auto_launch(ProvisioningServices& services,
                                              const PendingConfirmationTarget& target,
                                              std::span<const std::string> args,
                                              const RpcRequest& request,
                                              const DomainPolicy& domain_policy,
                                              AfterLaunch after) {
  using Kind = PendingConfirmationTarget::Kind;
  if (target.kind == Kind::SessionId) return call_session(target.value, request);
  if (target.kind == Kind::SessionName) {
    return call_session_by_name(services, target.value, args, request, domain_policy);
  }
  auto first = call_session(std::nullopt, request);
  if (!may_launch_after(first, args)) return first;
  if (auto ok = prune_stale_sessions(now_ms()); !ok) return fail(std::move(ok.error()));
  return launch_default_and_call(services, args, request, domain_policy, after);
}

Result<SessionReply> call_session_for_state_load(ProvisioningServices& services,
                                                 const PendingConfirmationTarget& target,
                                                 std::string_view saved_page_url,
                                                 const PipeLineWriter& write_line) {
  using Kind = PendingConfirmationTarget::Kind;
  if (target.kind == Kind::SessionId) return call_session(target.value, write_line);
  if (target.kind == Kind::SessionName) {
    auto found = lookup_profile_session(services, target.value);
    if (!found) return fail(std::move(found.error()));
    if (*found) return call_session((*found)->sessionId, write_line);
    auto id = services.launch_profile_for_state_load(target.value, display_url(saved_page_url));
    if (!id) return fail(std::move(id.error()));
    return call_session(*id, write_line);
  }
  auto first = call_session(std::nullopt, write_line);
  if (first || !is_no_live_extension_error(first.error())) return first;
  if (auto ok = prune_stale_sessions(now_ms()); !ok) return fail(std::move(ok.error()));
  auto id =
      services.launch_profile_for_state_load(kDefaultProfileName, display_url(saved_page_url));
  if (!id) return fail(std::move(id.error()));
  return call_session(*id, write_line);
}

Result<SessionReply> call_session_for_state_save(ProvisioningServices& services,
                                                 const PendingConfirmationTarget& target,
                                                 const RpcRequest& request) {
  using Kind = PendingConfirmationTarget::Kind;
  if (target.kind == Kind::Default) return call_session(std::nullopt, request);
  if (target.kind == Kind::SessionId) return call_session(target.value, request);
  auto found = lookup_profile_session(services, target.value);
  if (!found) return fail(std::move(found.error()));
  if (*found) return call_session((*found)->sessionId, request);
  return fail(
      "session_not_found: state save requires a live vesk-browser session for profile "
      "name `" +
      target.value + "`. Run `vesk-browser --session-name " + target.value + " open <url>` first.");
}

Result<UploadSession> resolve_upload_session(ProvisioningServices& services,
                                             const PendingConfirmationTarget& target) {
  using Kind = PendingConfirmationTarget::Kind;
  if (auto ok = prune_stale_sessions(now_ms()); !ok) return fail(std::move(ok.error()));
  std::optional<SessionInfo> session;
  if (target.kind == Kind::SessionName) {
    if (auto ok = validate_profile_name(target.value); !ok) return fail(std::move(ok.error()));
    auto found = services.find_profile_session(target.value);
    if (!found) return fail(std::move(found.error()));
    if (!*found) {
      return fail(
          "session_not_found: upload requires a live vesk-browser session for profile "
          "name `" +
          target.value + "`. Run `vesk-browser --session-name " + target.value +
          " open <url>` first.");
    }
    session = std::move(*found);
  } else {
    auto chosen = resolve_session(
        target.kind == Kind::SessionId ? std::optional<std::string>(target.value) : std::nullopt);
    if (!chosen) return fail(std::move(chosen.error()));
    session = std::move(*chosen);
  }
  std::optional<std::string> url;
  if (session->activePage) url = session->activePage->url;
  return UploadSession{std::move(session->sessionId), std::move(url)};
}

}  // namespace vesk

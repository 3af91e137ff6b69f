/*
 * Chooses the session an upload targets without sending to it. Stale session records are pruned
 * first; a profile-name target is validated and looked up through the provisioning services, while
 * a session id or the default target goes to resolve_session. Only the session id and, when
 * recorded, the active page's URL are kept.
 */
#include "upload/upload_session.h"

#include <utility>

#include "profiles/profile_name.h"
#include "session/data_dir.h"
#include "session/session_registry.h"

namespace vesk {

Result<UploadSession> resolve_upload_session(ProvisioningServices& services,
                                             const PendingConfirmationTarget& target) {
  using Kind = PendingConfirmationTarget::Kind;
  if (auto ok = prune_stale_sessions(now_ms()); !ok) return fail(std::move(ok.error()));
  std::optional<SessionInfo> session;
  if (target.kind == Kind::SessionName) {
    if (auto ok = validate_profile_name(target.value); !ok) return fail(std::move(ok.error()));
    auto found = services.find_profile_session(target.value);
    if (!found) return fail(std::move(found.error()));
    // The lookup succeeded but found no live session; the message names the command that opens
    // one.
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

#pragma once
// The session an upload goes to, chosen before its request exists: the request is built only
// after the confirmation gate, which judges the chosen session's active page.

#include <optional>
#include <string>

#include "error/error.h"
#include "session_call/provisioning.h"
#include "session_target/session_target.h"

namespace vesk {

/// The session an upload goes to, and the URL of its active page when the session file has one.
struct UploadSession {
  std::string session_id;
  std::optional<std::string> active_page_url;
};

/// Chooses the session an upload goes to, stale sessions pruned first; sends nothing and never
/// launches. A profile name without a live session fails with "session_not_found: upload
/// requires a live vesk-browser session for profile name `{name}`. ...".
Result<UploadSession> resolve_upload_session(ProvisioningServices& services,
                                             const PendingConfirmationTarget& target);

}  // namespace vesk

#pragma once
// What a launch does with the browser that a profile's launcher record names, when no live
// session file belongs to it: reuse it through a host that answers, leave it be and fail, end
// it, or start anew because it has gone.

#include <cstdint>
#include <optional>
#include <vector>

#include "launcher_record/launcher_record.h"
#include "platform/process.h"
#include "session/session_info.h"

namespace vesk {

/// How long a launch looks for a host of a browser that has connected. Its extension reconnects
/// through a new host in about a second after its host ended; longer on a busy machine.
inline constexpr uint64_t kConnectedBrowserWaitMs = 5'000;
/// How long the hosts that may be a never-connected browser's are given to answer.
inline constexpr uint64_t kUnconnectedBrowserWaitMs = 1'000;

struct RecordedBrowser {
  enum class Step {
    kStartAnew,  ///< nothing of the record runs (any more): the record goes, a launch starts
    kReuse,      ///< `host` is a host of the browser that answered
    kEnd,        ///< the browser never connected: `launcher` may be ended, then a launch starts
    kLeaveBe,    ///< the browser has connected but no host of it answered: fail, end nothing
  };
  Step step = Step::kStartAnew;
  std::optional<SessionInfo> host;
  std::optional<platform::OpenedProcess> launcher;
};

/// A command never ends a browser that has connected.
///
/// A browser has connected when its launcher record names a session, when any session file
/// (live or stale; `files` is the listing taken before stale files were pruned) carries the
/// record's launch id, or when a host answers with it. Only a live recorded launcher whose
/// browser never connected may be ended: the recovery from a launch that never came up.
///
/// For any other, the hosts of its browser are looked for until one deadline
/// (`kConnectedBrowserWaitMs`), reading the session files and listing the pipes anew each
/// round: the record's session, the sessions whose files the record names
/// (`record_names_session`), then every other pipe of the user that no file gives to another
/// browser. The first host that answers "host_status" as the browser's is reused. A pipe that
/// stays busy or silent tells nothing of its host. The search ends early when the launcher ends
/// (the launch then starts anew). A record without a launch id (an earlier version's) knows its
/// browser only by its session files, never by a pipe's answer of profile id.
RecordedBrowser find_recorded_browser(const LauncherMetadata& record,
                                      const std::vector<SessionInfo>& files);

}  // namespace vesk

#pragma once
// What a launch does with the browser that a profile's launcher record names: reuse it through a
// host that answers, leave it be and fail, end it, or start anew because it has gone.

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
/// How long the hosts that may be a never-connected browser's are given to answer, before its
/// launcher is ended.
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

/// A command never ends a browser that has connected, and reuses only a host that answered.
///
/// A browser has connected when its launcher record names a session, when any session file
/// (live or stale; `files` is the listing taken before stale files were pruned) carries the
/// record's launch id, when a host of the launch has left its mark (`launch_has_connected`,
/// which no prune reaches), or when a host answers with it. Only a live recorded launcher whose
/// browser never connected may be ended, once the pipes that may be its hosts have had their
/// full `kUnconnectedBrowserWaitMs`: the recovery from a launch that never came up.
///
/// The hosts of the browser are asked "host_status" until one deadline (`kConnectedBrowserWaitMs`
/// for a browser that has connected), in rounds of a fixed interval that read the session files
/// and list the pipes anew: the record's session, the sessions whose files the record names
/// (`record_names_session`), then every other pipe of the user that no file gives to another
/// browser. The first host that answers as the browser's is reused; a live file is never taken
/// at its word. A pipe that stays busy or silent tells nothing of its host. Once the launcher
/// has ended (or was gone from the start, when a live file still names the browser), the search
/// ends as soon as no host that a file or the record names is awaited, and the launch starts
/// anew. A record without a launch id (an earlier version's) knows its browser only by its
/// session files, never by a pipe's answer of profile id.
RecordedBrowser find_recorded_browser(const LauncherMetadata& record,
                                      const std::vector<SessionInfo>& files);

}  // namespace vesk

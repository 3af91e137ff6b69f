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
    kReuse,      ///< `host` is a host of the browser that answered, or that is busy
                 ///< while its file is live
    kEnd,        ///< the browser never connected: `launcher` may be ended, then a launch starts
    kLeaveBe,    ///< the browser has connected but no host of it answered: fail, end nothing
  };
  Step step = Step::kStartAnew;
  std::optional<SessionInfo> host;
  std::optional<platform::OpenedProcess> launcher;
};

/// A command never ends a browser that has connected, and never starts a second one beside it.
///
/// | launcher | connected | the browser's hosts, within the deadline    | step                  |
/// |----------|-----------|---------------------------------------------|-----------------------|
/// | either   | either    | one answers "host_status" as the browser's  | kReuse                |
/// | either   | either    | one named by a live file is busy            | kReuse (its file)     |
/// | either   | yes       | one takes the call and never answers (*)    | kLeaveBe, at deadline |
/// | running  | yes       | none answers (gone, or not back yet)        | kLeaveBe, at deadline |
/// | ended    | yes       | none answers, and no pipe of them is left   | kStartAnew, at deadline |
/// | running  | no        | none                                        | kEnd, after its second |
/// | ended    | no        | none                                        | kStartAnew, at once   |
///
/// (*) or is busy without a live file.
///
/// The browser's hosts are the record's session, the sessions whose files the record names
/// (`record_names_session`), and the hosts that answer with the record's launch id. Every other
/// pipe of the user is asked too (a host of the browser may have no file yet), but a host of
/// another browser never counts, whatever it answers or however it stays busy or silent, and
/// never extends a deadline. A busy pipe is one whose every instance serves a client: a host
/// relays one command at a time.
///
/// A browser has connected when its launcher record names a session, when any session file
/// (live or stale; `files` is the listing taken before stale files were pruned) carries the
/// record's launch id or is live and named by the record, when a host of the launch has left
/// its mark (`launch_has_connected`, which no prune reaches), or when a host answers with it.
/// The deadline is `kConnectedBrowserWaitMs` from the start for a browser that has connected,
/// else `kUnconnectedBrowserWaitMs`; a browser found to have connected during the search gets
/// the longer one, and the mark is looked at once more right before a launcher is ended.
///
/// The hosts are asked "host_status" in rounds of a fixed interval that read the session files
/// and list the pipes anew; a live file is never taken at its word, and no pipe's answer is
/// awaited past the round. A record without a launch id (an earlier version's) knows its
/// browser only by its session files, never by a pipe's answer of profile id.
RecordedBrowser find_recorded_browser(const LauncherMetadata& record,
                                      const std::vector<SessionInfo>& files);

}  // namespace vesk

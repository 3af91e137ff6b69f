#pragma once
// What a launch does with the browser that a profile's launcher record names: reuse it through a
// host that answers, leave it be and fail, end it, or start anew because it has gone.

#include <cstdint>
#include <filesystem>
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
    kStartAnew,  ///< no browser holds the profile or answers, and no launcher of the record
                 ///< runs: the record goes, a launch starts
    kReuse,      ///< `host` is a host of the browser that answered, or that is busy
                 ///< while its file is live
    kEnd,        ///< `launcher` runs, and no browser holds the profile or answers, or its
                 ///< browser never connected: it is ended with its tree, then a launch starts
                 ///< once the profile is free
    kLeaveBe,    ///< a browser holds the profile and no host of it answered: fail, end nothing
  };
  Step step = Step::kStartAnew;
  std::optional<SessionInfo> host;
  /// For kEnd, and for kLeaveBe while it runs: the record's launcher.
  std::optional<platform::OpenedProcess> launcher;
  /// For kLeaveBe once the record's launcher has ended: the process that holds the profile's
  /// lock, where the system names it.
  std::optional<uint32_t> holder;
};

/// A command never ends a browser that has connected, and never starts a second browser on a
/// profile: Firefox's own lock of the profile folder `profile_dir` (`firefox_profile_lock`)
/// tells whether one runs there, whatever started it, and a host of the browser that answers
/// tells so even where the lock does not (its file removed while the browser runs, or let go for
/// a moment by a Firefox that restarts itself).
///
/// | lock   | launcher | connected | the browser's hosts                        | step                  |
/// |--------|----------|-----------|--------------------------------------------|-----------------------|
/// | either | either   | either    | one answers "host_status" as the browser's | kReuse                |
/// | either | either   | either    | one named by a live file is busy           | kReuse (its file)     |
/// | free   | running  | either    | none answers in a round of the free lock   | kEnd                  |
/// | free   | ended    | either    | none answers in a round of the free lock   | kStartAnew            |
/// | held   | either   | yes       | none answers (gone, stopped, not back yet) | kLeaveBe, at deadline |
/// | held   | running  | no        | none answers                               | kEnd, at deadline     |
/// | held   | ended    | no        | none answers                               | kLeaveBe, at deadline |
///
/// The lock is read at the start and again after each round of the search. A round that begins
/// with the lock free ends once every pipe that the record or a file gives to the browser has
/// answered or ended, by the deadline at the latest: at once where there is no pipe to ask, after
/// one interval at most for the other pipes. A lock that reads free before and after such a round
/// decides; one taken again meanwhile is searched on as held. The search ends at the first row
/// that decides; the row is then mapped to its step in one place.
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
/// the longer one. The mark is looked at in every round, the last right before a launcher is
/// ended.
///
/// The hosts are asked "host_status" in rounds of a fixed interval (while the lock is held) that
/// read the session files and list the pipes anew; a live file is never taken at its word, and no
/// pipe's answer is awaited past the round. A record without a launch id (an earlier version's)
/// knows its browser only by its session files, never by a pipe's answer of profile id.
RecordedBrowser find_recorded_browser(const LauncherMetadata& record,
                                      const std::vector<SessionInfo>& files,
                                      const std::filesystem::path& profile_dir);

}  // namespace vesk

#pragma once
// A browser told to close: the command returns once that browser has gone, launcher and all, so
// that the next command neither hands a closing host a request it will not finish nor finds the
// profile still held by a browser or a launcher on its way out; and no launch of its profile
// meanwhile takes the closing browser for a live one.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "launcher_record/launcher_record.h"
#include "platform/file_lock.h"
#include "session/session_info.h"

namespace vesk {

/// The least a close waits, whatever it closed.
inline constexpr uint64_t kClosePauseMs = 1'000;
/// The most a close waits for a managed profile's browser to go.
inline constexpr uint64_t kClosedBrowserWaitMs = 10'000;
/// The most a close waits for its profile's launch lock before its request goes. A launch holds
/// the lock while it decides about the profile's browser (seconds), and one that starts a browser
/// for its whole launch time-out: past this, the close goes on without the lock.
inline constexpr uint64_t kCloseLockWaitMs = 10'000;

/// A close of the browser of a session, from before its request goes until its browser has gone.
/// For the browser of a managed profile it holds that profile's launch lock throughout, so that a
/// launch of the profile meanwhile waits until the browser and its record have gone, and then
/// starts anew; and it marks the record (`LauncherMetadata::closing`), so that a launch that
/// comes once the close has let go of the lock, its browser still there, never reuses it.
class ClosingBrowser {
 public:
  /// Before a request that closes the browser goes to `session` (as the command found it): finds
  /// the launcher record that names the session (`record_names_session`) and takes its
  /// profile's launch lock, waiting at most `kCloseLockWaitMs`; past that, or where the lock file
  /// cannot be made, it goes on without the lock and leaves the record unmarked. A record that no
  /// longer names the session once the lock is had (a launch replaced it) leaves the session one
  /// of no managed profile. With the lock, the record is marked closing.
  explicit ClosingBrowser(SessionInfo session);
  /// A close whose browser was never awaited (its request failed, or the browser answered with
  /// an error) was no close: the mark it set is taken back, then the lock let go of.
  ~ClosingBrowser();
  ClosingBrowser(const ClosingBrowser&) = delete;
  ClosingBrowser& operator=(const ClosingBrowser&) = delete;

  /// After the session answered with success (its file may be gone by now). For a managed
  /// profile's browser: waits until Firefox has let go of the profile (`firefox_profile_lock`)
  /// and the record's launcher has ended, then removes the record and its marks
  /// (`remove_launcher_record`), so that the next command starts anew at once; a record changed
  /// meanwhile, or, without the launch lock, a launch of the profile under way, keeps the record.
  /// Then lets go of the lock. At least `kClosePauseMs`, at most `kClosedBrowserWaitMs`; past
  /// that bound the record stays, marked closing (its browser still runs). For a session of no
  /// managed profile, the pause alone. Gives the record's profile name when its browser had not
  /// gone by the bound, else none.
  std::optional<std::string> wait_for_closed_browser();

 private:
  SessionInfo session_;
  std::optional<LauncherMetadata> record_;  ///< as it is on disk, with the close's mark
  std::filesystem::path record_path_;
  std::optional<platform::FileLock> lock_;
  bool took_mark_ = false;  ///< this close marked the record, and takes the mark back on failure
};

/// Whether the record's browser has gone by the monotonic time `until`: its launcher has ended
/// and Firefox has let go of `profile_dir`.
bool await_browser_gone(const LauncherMetadata& record, const std::filesystem::path& profile_dir,
                        uint64_t until);

/// What a close says of a browser that had not gone by its bound.
std::string browser_not_closed_text(std::string_view profile_name);

}  // namespace vesk

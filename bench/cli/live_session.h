#pragma once
// A live session to run commands against, for the start-up bench and the link-order training:
// the real host under the fake extension, which answers every request at once, with a scratch
// folder as the programs' local app data and a working folder holding one state file of 100 KB.
// A second session, of another build's programs, can run beside the first with local app data of
// its own, so that commands without --session find only their own build's host.

#include <filesystem>
#include <string>
#include <thread>

#include "platform/process.h"

namespace vesk::bench {

class LiveSession {
 public:
  /// Starts the host from `bin` and makes this process's working folder and local app data the
  /// session's; exits the process with a message when the host does not come up. With `beside`,
  /// the process keeps both: the session's programs are to run with `local_app_data()`, in the
  /// working folder of the session it runs beside.
  explicit LiveSession(const std::filesystem::path& bin, bool beside = false);
  ~LiveSession();
  LiveSession(const LiveSession&) = delete;
  LiveSession& operator=(const LiveSession&) = delete;

  /// The working folder: ".vesk-state/app.json" (100 KB) is there.
  const std::filesystem::path& work() const { return work_; }
  /// What LOCALAPPDATA must be for the session's programs to find it.
  const std::filesystem::path& local_app_data() const { return root_; }
  /// The Unix socket behind the session's pipe.
  const std::string& socket_path() const { return socket_path_; }

 private:
  bool beside_;
  std::filesystem::path root_;
  std::filesystem::path work_;
  std::string socket_path_;
  platform::Process extension_;
  std::thread drain_;
};

[[noreturn]] void die(const std::string& what);

}  // namespace vesk::bench

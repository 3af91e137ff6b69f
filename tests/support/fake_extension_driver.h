#pragma once
// Drives the fake extension program, which starts the real host under it, and reads the event
// lines it reports.

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/process.h"
#include "support/program_run.h"

namespace vesk::testing {

struct FakeExtensionOptions {
  /// The built host program the fake starts, and the arguments it gets.
  std::string host = "vesk-browser-host";
  std::vector<std::string> host_args{};
  /// The fake's script, written to a new file in `script_dir`; without one the fake answers every
  /// request with {"ok": true}.
  std::optional<nlohmann::json> script{};
  std::filesystem::path script_dir{};
  /// Changes to the environment the fake and the host inherit.
  Env env{};
};

/// One run of the fake extension with the host under it. Construction returns once the fake has
/// reported the host's status (the session is live from then on); destruction closes the fake's
/// input and waits for it to end.
class FakeExtension {
 public:
  /// Throws std::runtime_error when the fake cannot be started.
  explicit FakeExtension(const FakeExtensionOptions& options);
  ~FakeExtension();
  FakeExtension(const FakeExtension&) = delete;
  FakeExtension& operator=(const FakeExtension&) = delete;

  /// The next event line, or null (and a test failure) when none comes within 30 s.
  nlohmann::json next_event();
  /// Skips events until one named `name` comes; null when the events run out.
  nlohmann::json next(const std::string& name);
  /// The params of the next request the extension received.
  nlohmann::json next_request();
  /// True when no request has arrived (yet) among the events not taken.
  bool no_request();

  /// Sends one control line to the fake.
  void control(const std::string& line);
  /// Has the fake send `message` to the host.
  void send(const nlohmann::json& message);
  /// Closes the host's input and returns its exit event.
  nlohmann::json finish();

  nlohmann::json status;  ///< the first event: the host's status
  std::string session_id;
  std::string pipe_name;

 private:
  void read_events();

  platform::Process fake_;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<nlohmann::json> events_;
  bool ended_ = false;
};

}  // namespace vesk::testing

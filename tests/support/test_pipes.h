#pragma once
// The far ends of a pipe for tests of its clients: a server that answers one client, and clients
// that keep a pipe busy.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ipc/pipe_line.h"
#include "platform/pipe.h"
#include "platform/platform.h"

namespace vesk::testing {

/// Serves one client of the pipe `name` on its own thread: reads its request line into
/// `request`, lets `answer` act on the connection, waits until the client has read everything
/// and closes its end.
class OneShotServer {
 public:
  OneShotServer(const std::string& name, std::function<void(const platform::PipeHandle&)> answer) {
    using namespace std::chrono_literals;
    auto sid = platform::current_user_sid().value();
    auto security =
        platform::pipe_security_from_sddl("D:P(A;;GA;;;SY)(A;;GA;;;BA)(A;;GA;;;" + sid + ")");
    auto instance = platform::create_pipe_instance(name, security.value());
    EXPECT_TRUE(instance) << instance.error().to_string();
    thread_ = std::thread([this, security = std::move(*security), pipe = std::move(*instance),
                           answer = std::move(answer)]() mutable {
      (void)platform::connect_pipe(pipe);
      request = read_pipe_line(pipe, 5s).value_or("<no request>");
      answer(pipe);
      (void)platform::flush_pipe(pipe);
      pipe.close();
    });
  }
  /// Answers with the line `reply`.
  OneShotServer(const std::string& name, std::string reply)
      : OneShotServer(name, [reply = std::move(reply)](const platform::PipeHandle& pipe) {
          (void)write_all_to_handle(pipe, reply + "\n");
        }) {}
  ~OneShotServer() { thread_.join(); }
  OneShotServer(const OneShotServer&) = delete;
  OneShotServer& operator=(const OneShotServer&) = delete;

  std::string request;

 private:
  std::thread thread_;
};

/// Opens clients until the pipe reports busy: one of them is then being served, and stays so
/// while the returned handles are open.
inline std::vector<platform::PipeHandle> occupy(const std::string& pipe) {
  std::vector<platform::PipeHandle> held;
  for (int i = 0; i < 500; ++i) {
    auto opened = platform::open_pipe(pipe);
    if (opened) {
      held.push_back(std::move(*opened));
    } else if (opened.error().error.os_code() == platform::kPipeBusy) {
      return held;
    }
    platform::sleep_ms(10);
  }
  ADD_FAILURE() << "the pipe never became busy";
  return held;
}

}  // namespace vesk::testing

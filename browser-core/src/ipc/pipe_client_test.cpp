/*
 * Tests send_pipe_request against real named pipes. The cases cover a one-shot server that
 * replies, one that replies in part or not at all, a missing pipe timed against the retry
 * schedule, and a host whose one instance keeps appearing and vanishing. Each test makes its own
 * randomly named pipe.
 */
#include "ipc/pipe_client.h"

#include <atomic>
#include <chrono>
#include <random>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "ipc/pipe_line.h"
#include "platform/pipe.h"
#include "platform/platform.h"
#include "support/load_baseline.h"
#include "support/test_pipes.h"

namespace vesk {
namespace {

using namespace std::chrono_literals;
using testing::OneShotServer;

// A random suffix keeps each test, and each concurrent run, from meeting a pipe that another one
// still serves.
std::string test_pipe_name() {
  return "\\\\.\\pipe\\vesk-browser-ipc-test-" + std::to_string(std::random_device{}());
}

TEST(SendPipeRequest, WritesOneLineAndReturnsTheReplyLine) {
  const std::string name = test_pipe_name();
  std::string reply;
  {
    OneShotServer server(name, [](const platform::PipeHandle& pipe) {
      (void)write_all_to_handle(pipe, "{\"id\":\"a\",\"ok\":true}\nnot part of the reply");
    });
    auto got = send_pipe_request(name, R"({"id":"a","method":"host_status","params":null})");
    ASSERT_TRUE(got) << got.error().to_string();
    reply = *got;
  }
  // Only the bytes before the first line feed make the reply; the text the server wrote after it
  // is never returned.
  EXPECT_EQ(reply, R"({"id":"a","ok":true})");
}

TEST(SendPipeRequest, ReplyCutShortOrMissing) {
  const std::string name = test_pipe_name();
  {
    OneShotServer server(name, [](const platform::PipeHandle& pipe) {
      (void)write_all_to_handle(pipe, "{\"id\":");
    });
    // A reply with no line feed still counts once the server closes after sending at least one
    // byte. The server saw the request line as "{}".
    EXPECT_EQ(send_pipe_request(name, "{}").value_or("<error>"), "{\"id\":");
    EXPECT_EQ(server.request, "{}");
  }
  {
    // A server that closes without writing makes the first peek fail on a broken pipe. The client
    // reports that failure under the timeout context, like every other read failure.
    OneShotServer server(name, [](const platform::PipeHandle&) {});
    auto got = send_pipe_request(name, "{}");
    ASSERT_FALSE(got);
    const std::string text = got.error().to_string();
    EXPECT_TRUE(text.starts_with("timed out waiting for response from " + name + ": ")) << text;
    EXPECT_TRUE(text.ends_with("The pipe has been ended. (os error 109)")) << text;
  }
}

// Twenty attempts 50 ms apart leave 19 waits, so the failure takes at least 19 × 50 = 950 ms. The
// load baseline widens only the upper bound.
TEST(SendPipeRequest, MissingPipeFailsAfterTwentyAttempts) {
  const std::string name = test_pipe_name();
  const testing::LoadBaseline load;
  const auto start = std::chrono::steady_clock::now();
  auto got = send_pipe_request(name, "{}");
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().to_string(), "failed to connect to vesk-browser pipe " + name +
                                         ": The system cannot find the file specified. (os error 2)");
  // The OS code survives the added context, so callers can test the code rather than the text.
  EXPECT_EQ(got.error().os_code(), 2u);
  EXPECT_GE(took, 950ms);
  EXPECT_LT(took, 950ms + std::chrono::milliseconds(load.room_ms()));
}

TEST(SendPipeRequest, APipeFoundBusyInAnyAttemptIsBusyThoughItWasMissingLast) {
  // A host that is busy, then for a moment has no instance, over and over (a host closes one
  // instance before it makes the next): the attempts see both, and must not call it gone.
  const std::string name = test_pipe_name();
  // The instance's security descriptor is built around the current user's SID, so this process's
  // own client can open it.
  const std::string sid = platform::current_user_sid().value();
  auto security =
      platform::pipe_security_from_sddl("D:P(A;;GA;;;SY)(A;;GA;;;BA)(A;;GA;;;" + sid + ")").value();
  std::atomic<bool> stop = false;
  std::thread blinking([&] {
    while (!stop) {
      {
        auto instance = platform::create_pipe_instance(name, security);
        auto holder = platform::open_pipe(name);  // takes the one instance
        // When the holder failed to open the pipe, send_pipe_request took the instance first and
        // is served a reply.
        if (instance && !holder) {
          // The call came first, and is served as a host serves whoever comes.
          (void)platform::connect_pipe(*instance);
          (void)read_pipe_line(*instance, 5s);
          (void)write_all_to_handle(*instance, "{}\n");
          (void)platform::flush_pipe(*instance);
        }
        // The instance stays held for 80 ms, so attempts then find it busy. For the next 160 ms no
        // instance exists. A 240 ms cycle set against roughly 950 ms of attempts means some
        // attempt sees the busy instance.
        std::this_thread::sleep_for(80ms);
      }
      std::this_thread::sleep_for(160ms);
    }
  });
  for (int i = 0; i < 4; ++i) {
    auto got = send_pipe_request(name, "{}");
    if (got) continue;  // it came in the moment before the instance was taken
    EXPECT_EQ(got.error().to_string(), "failed to connect to vesk-browser pipe " + name +
                                           ": All pipe instances are busy. (os error 231)");
    EXPECT_EQ(got.error().os_code(), platform::kPipeBusy);
    // Even when the last attempt found nothing, one busy sighting decides the verdict.
    EXPECT_FALSE(is_pipe_not_found(got.error()));
  }
  // The thread finishes its current cycle before join returns.
  stop = true;
  blinking.join();
}

}  // namespace
}  // namespace vesk

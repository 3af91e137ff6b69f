#include "ipc/pipe_client.h"

#include <chrono>
#include <functional>
#include <random>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "ipc/pipe_line.h"
#include "platform/pipe.h"
#include "platform/platform.h"

namespace vesk {
namespace {

using namespace std::chrono_literals;

std::string test_pipe_name() {
  return "\\\\.\\pipe\\vesk-browser-ipc-test-" + std::to_string(std::random_device{}());
}

// Serves one client on its own thread: reads the request line, lets `answer` act on the
// connection, waits until the client has read everything and closes its end.
class OneShotServer {
 public:
  OneShotServer(const std::string& name,
                std::function<void(const platform::PipeHandle&)> answer) {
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
  ~OneShotServer() { thread_.join(); }
  std::string request;

 private:
  std::thread thread_;
};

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
  EXPECT_EQ(reply, R"({"id":"a","ok":true})");
}

TEST(SendPipeRequest, ReplyCutShortOrMissing) {
  const std::string name = test_pipe_name();
  {
    OneShotServer server(name, [](const platform::PipeHandle& pipe) {
      (void)write_all_to_handle(pipe, "{\"id\":");
    });
    EXPECT_EQ(send_pipe_request(name, "{}").value_or("<error>"), "{\"id\":");
    EXPECT_EQ(server.request, "{}");
  }
  {
    OneShotServer server(name, [](const platform::PipeHandle&) {});
    auto got = send_pipe_request(name, "{}");
    ASSERT_FALSE(got);
    const std::string text = got.error().to_string();
    EXPECT_TRUE(text.starts_with("timed out waiting for response from " + name + ": ")) << text;
    EXPECT_TRUE(text.ends_with("The pipe has been ended. (os error 109)")) << text;
  }
}

TEST(SendPipeRequest, MissingPipeFailsAfterTwentyAttempts) {
  const std::string name = test_pipe_name();
  const auto start = std::chrono::steady_clock::now();
  auto got = send_pipe_request(name, "{}");
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().to_string(), "failed to connect to vesk-browser pipe " + name +
                                         ": The system cannot find the file specified. (os error 2)");
  EXPECT_EQ(got.error().os_code(), 2u);
  EXPECT_GE(took, 950ms);
  EXPECT_LT(took, 10s);
}

}  // namespace
}  // namespace vesk

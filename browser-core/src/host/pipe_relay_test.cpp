/*
 * Drives handle_pipe_request with a HostShared whose native output either records frames or fails
 * every write. It runs in a temporary home so the host log can be read back. The cases cover
 * replies the host makes itself, a failed write, a real answer fed through run_main_loop on
 * another thread, and a time-out. Each relayed case also checks that no waiter is left in
 * shared.pending.
 */
#include "host/pipe_relay.h"

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "host/host_log.h"
#include "host/host_main.h"
#include "platform/platform.h"
#include "session/data_dir.h"
#include "support/temp_home.h"

namespace vesk {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The extension's side of standard output: keeps what the host writes, or fails every write.
class RecordingOutput : public NativeOutput {
 public:
  explicit RecordingOutput(bool broken) : broken_(broken) {}
  Result<void> write(std::string_view bytes) override {
    // Every write fails, which sends relay down its write-failure path.
    if (broken_) return fail(platform::os_error(platform::kNoData));
    data += bytes;
    return {};
  }
  Result<void> flush() override { return {}; }
  std::string data;

 private:
  bool broken_;
};

// Standard input holding whole frames.
class FramesInput : public NativeInput {
 public:
  explicit FramesInput(const std::vector<std::string>& bodies) {
    for (const auto& body : bodies) {
      const auto n = static_cast<uint32_t>(body.size());
      bytes_ += std::string{static_cast<char>(n & 0xff), static_cast<char>(n >> 8 & 0xff),
                            static_cast<char>(n >> 16 & 0xff), static_cast<char>(n >> 24 & 0xff)};
      bytes_ += body;
    }
  }
  // Hands out everything left in one read, then 0, which read_native_message treats as end of
  // input.
  Result<size_t> read(std::span<char> out) override {
    const size_t n = std::min(out.size(), bytes_.size() - pos_);
    std::copy_n(bytes_.data() + pos_, n, out.data());
    pos_ += n;
    return n;
  }

 private:
  std::string bytes_;
  size_t pos_ = 0;
};

class PipeRelayTest : public testing::TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    locate_host_log();
    shared.session_record = std::make_shared<LockedSession>();
    // The ids s and p show up in the logged request line checked below.
    shared.session_record->info.sessionId = "s";
    shared.session_record->info.profileId = "p";
  }
  // The returned reference stays valid while shared owns the output.
  RecordingOutput& use_output(bool broken) {
    auto out = std::make_unique<RecordingOutput>(broken);
    RecordingOutput& ref = *out;
    shared.native_out.output = std::move(out);
    return ref;
  }
  std::string host_log() { return platform::read_file(data_dir().value() / "host.log").value_or(""); }

  HostShared shared;
};

TEST_F(PipeRelayTest, AnswersTheHostsOwnCases) {
  RecordingOutput& out = use_output(false);
  // "hello" is not JSON, so the id becomes "invalid" and the log records 5 received bytes.
  const std::string invalid = handle_pipe_request(shared, "hello");
  EXPECT_TRUE(invalid.starts_with(
      R"({"id":"invalid","ok":false,"error":{"code":"invalid_request","message":"failed to parse request JSON: )"))
      << invalid;

  const std::string status = handle_pipe_request(shared, R"({"id":"a","method":"host_status"})");
  const auto reply = parse_rpc_response(status).value();
  EXPECT_EQ(reply.id, "a");
  EXPECT_EQ(*reply.result, serialize_session_info(shared.session_record->info));
  // A host that a launch's Firefox started says which launch: the session file's last key.
  shared.session_record->info.launchId = "6a1f3c2e-9b8d-4e7f-a6c5-b4d3e2f1a0b9";
  // Once launchId is set it is added to the host_status result, and that result still parses back
  // to the same session info.
  auto launched = parse_rpc_response(handle_pipe_request(shared, R"({"id":"b","method":"host_status"})"));
  EXPECT_EQ((*launched->result)["launchId"], "6a1f3c2e-9b8d-4e7f-a6c5-b4d3e2f1a0b9");
  EXPECT_EQ(parse_session_info(launched->result->dump()).value(), shared.session_record->info);
  EXPECT_TRUE(out.data.empty());  // nothing went to the extension

  const std::string log = host_log();
  EXPECT_NE(log.find(" pipe request received bytes=5\n"), std::string::npos);
  EXPECT_NE(log.find(" pipe response id=invalid ok=false duration_ms="), std::string::npos);
  EXPECT_NE(log.find(" pipe request id=a method=host_status command_root= session_id=s profile_id=p\n"),
            std::string::npos);
}

TEST_F(PipeRelayTest, FailedWriteToTheExtension) {
  use_output(true);
  const std::string text =
      handle_pipe_request(shared, R"({"id":"w","method":"command","params":{"args":["open"]}})");
  EXPECT_EQ(text, R"({"id":"w","ok":false,"error":{"code":"extension_disconnected",)"
                  R"("message":"failed to write to Firefox extension: failed to write native message length"}})");
  // The waiter registered before the write was erased again.
  EXPECT_TRUE(shared.pending.waiters.empty());
  EXPECT_NE(host_log().find(" native outbound write failed: failed to write native message length\n"),
            std::string::npos);
}

TEST_F(PipeRelayTest, AnswerFromTheMainLoopAndTheTransferSteps) {
  RecordingOutput& out = use_output(false);
  // The main loop hands answers to the waiting request; a result naming a missing transfer turns
  // into the host's own error, replacing the extension's.
  std::thread main_loop([&] {
    // The request is written after its waiter is registered. Should it never come, the answer
    // below finds no waiter and the request ends in its time-out, which the test reports.
    auto forwarded = [&] {
      // Reads out.data under the same lock relay writes under, so the check does not race the
      // write.
      std::lock_guard guard(shared.native_out.lock);
      return !out.data.empty();
    };
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!forwarded() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(1ms);
    }
    FramesInput input({R"({"type":"response","id":"q","ok":true,"result":{"largeResult":)"
                       R"({"transferId":"gone","mimeType":"x","byteLength":1,"sha256":"0"}}})"});
    // The frame names transfer "gone", which does not exist, so the large-result step fails and
    // relay returns its own error in place of ok true. join waits for run_main_loop to return.
    run_main_loop(input, shared, *shared.session_record);
  });
  const std::string text = handle_pipe_request(shared, R"({"id":"q","method":"command"})", 10s);
  main_loop.join();
  EXPECT_EQ(text, R"({"id":"q","ok":false,"error":{"code":"large_result_reassembly_failed",)"
                  R"("message":"missing screenshot transfer gone"}})");
  EXPECT_TRUE(shared.pending.waiters.empty());
}

TEST_F(PipeRelayTest, TimeOutForgetsTheWaiter) {
  use_output(false);
  // With a 50 ms limit and no answer, the receive times out and the waiter is erased.
  const std::string text = handle_pipe_request(shared, R"({"id":"t","method":"command"})", 50ms);
  EXPECT_EQ(text, R"({"id":"t","ok":false,"error":{"code":"timeout","message":"timed out waiting for Firefox extension response"}})");
  EXPECT_TRUE(shared.pending.waiters.empty());
}

}  // namespace
}  // namespace vesk

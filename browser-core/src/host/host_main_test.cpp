/*
 * Tests run_main_loop inside a temporary data home, checking what happens when the session folders
 * or file are damaged between two messages. SteppedInput hands out length-prefixed frames and runs
 * one test step before each frame. Each step can remove or replace files, so it sees the disk
 * exactly as the previous message left it. HostMainLoopTest writes the session file once during
 * SetUp, as start-up does. Each test then runs the loop to the end of its input and checks the
 * profile id in the file and the lines in the host log.
 */
#include "host/host_main.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/host_log.h"
#include "platform/platform.h"
#include "session/data_dir.h"
#include "support/temp_home.h"

namespace vesk {
namespace {

namespace fs = std::filesystem;

// Standard input whose frames come one at a time, each after a step of the test has run.
class SteppedInput : public NativeInput {
 public:
  struct Frame {
    std::function<void()> before;
    std::string body;
  };
  explicit SteppedInput(std::vector<Frame> frames) : frames_(std::move(frames)) {}
  // When the current frame is used up, takes the next one, runs its step, and builds a 4-byte
  // little-endian length followed by the body; for example, a 300-byte body gets the prefix bytes
  // 0x2c 0x01 0x00 0x00. Returning 0 after the last frame is what read_native_message treats as
  // end of input.
  Result<size_t> read(std::span<char> out) override {
    if (pos_ == bytes_.size()) {
      if (next_ == frames_.size()) return size_t{0};
      Frame& frame = frames_[next_++];
      if (frame.before) frame.before();
      const auto n = static_cast<uint32_t>(frame.body.size());
      bytes_ = std::string{static_cast<char>(n & 0xff), static_cast<char>(n >> 8 & 0xff),
                           static_cast<char>(n >> 16 & 0xff), static_cast<char>(n >> 24 & 0xff)} +
               frame.body;
      pos_ = 0;
    }
    // Copies no more than `out` holds, so one frame may take several reads; read_exactly in the
    // reader keeps calling until it has all the bytes it asked for.
    const size_t n = std::min(out.size(), bytes_.size() - pos_);
    std::copy_n(bytes_.data() + pos_, n, out.data());
    pos_ += n;
    return n;
  }

 private:
  std::vector<Frame> frames_;
  size_t next_ = 0;
  std::string bytes_;
  size_t pos_ = 0;
};

class HostMainLoopTest : public testing::TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    // Run after TempHome::SetUp so that the log path is worked out from this test's data
    // directory.
    locate_host_log();
    shared.session_record = std::make_shared<LockedSession>();
    session().info.sessionId = "s1";
    session().info.profileId = "pending";
    // This first write makes the session folders and sets SessionFile's flag. Later writes skip
    // making folders unless a publish reports a missing path, which is what the second test relies
    // on.
    ASSERT_TRUE(session().file.write(session().info));  // as at start-up
  }
  LockedSession& session() { return *shared.session_record; }
  fs::path file() { return session_file_path("s1").value(); }
  std::string written_profile() {
    auto text = platform::read_file(file());
    if (!text) return "(no file)";
    // The marker `"profileId": "` is 14 characters long; the profile id is the text from there to
    // the next quote. The method returns "?" when the key is absent and "(no file)" when the file
    // cannot be read.
    const size_t at = text->find("\"profileId\": \"");
    return at == std::string::npos ? "?" : text->substr(at + 14, text->find('"', at + 14) - at - 14);
  }
  std::string host_log() { return platform::read_file(data_dir().value() / "host.log").value_or(""); }

  HostShared shared;
};

const std::string kEvent = R"({"type":"event","name":"tick","data":{"profileId":"p2"}})";

// The response has no waiter. It still leads save_if_unsaved to write the record again, because
// the write after the event failed; that later write is how the file ends up holding p2.
TEST_F(HostMainLoopTest, FailedSessionFileWriteIsLoggedAndWrittenAgainAtTheNextMessage) {
  SteppedInput input({
      // The new file cannot be moved into place: a folder holds its name.
      {[&] {
         fs::remove(file());
         fs::create_directory(file());
       },
       kEvent},
      {[&] {
         EXPECT_TRUE(fs::is_empty(file()));
         fs::remove(file());
       },
       R"({"type":"response","id":"nobody waits","ok":true})"},
  });
  run_main_loop(input, shared, session());
  EXPECT_EQ(written_profile(), "p2");
  const std::string log = host_log();
  EXPECT_NE(log.find(" session file write failed: failed to publish " + platform::path_to_utf8(file()) + ": "),
            std::string::npos)
      << log;
}

// The event write after the first step still finds the sessions folder, so it makes no folders;
// the second step checks this. After the second step removes the sessions folder, the publish
// reports not-found, and the rewrite makes every session folder again, including native-messaging.
// That retry succeeds, so nothing is logged as a failure.
TEST_F(HostMainLoopTest, HeartbeatsMakeNoFoldersUntilAWriteFindsThemGone) {
  SteppedInput input({
      {[&] { fs::remove_all(data() / "native-messaging"); }, kEvent},
      {[&] {
         EXPECT_FALSE(fs::exists(data() / "native-messaging"));
         fs::remove_all(data() / "sessions");
       },
       R"({"type":"event","name":"tick","data":{"profileId":"p3"}})"},
  });
  run_main_loop(input, shared, session());
  EXPECT_EQ(written_profile(), "p3");
  EXPECT_TRUE(fs::exists(data() / "native-messaging"));
  EXPECT_FALSE(host_log().contains("session file write failed"));
}

}  // namespace
}  // namespace vesk

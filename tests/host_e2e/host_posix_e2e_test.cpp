// The host end to end where only the POSIX stand-in shows it: the folder of the pipe's socket
// files, and the signals that ask the host to end.

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <random>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ipc/pipe_client.h"
#include "platform/platform.h"
#include "platform/process.h"
#include "session/data_dir.h"
#include "support/fake_extension_driver.h"
#include "support/temp_home.h"

namespace vesk {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::FakeExtension;

class HostPosixE2eTest : public testing::TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    saved_runtime_ = platform::get_env_text("XDG_RUNTIME_DIR");
  }
  void TearDown() override {
    platform::set_env("XDG_RUNTIME_DIR", saved_runtime_);
    std::error_code ignored;
    for (const fs::path& dir : runtime_dirs_) fs::remove_all(dir, ignored);
    TempHome::TearDown();
  }

  // A new runtime folder whose path has exactly `length` characters, for this process and the
  // programs it starts.
  std::string runtime_dir(size_t length) {
    std::string dir = "/tmp/vr" + std::to_string(std::random_device{}());
    dir.resize(length, 'x');
    fs::create_directories(dir);
    runtime_dirs_.emplace_back(dir);
    platform::set_env("XDG_RUNTIME_DIR", dir);
    return dir;
  }
  FakeExtension host(const testing::Env& env = {}) {
    const json answer = {{"respond", {{"ok", true}, {"result", {{"text", "https://a.test/"}}}}}};
    const json rule = {{"match", {{"command", "get"}}}, {"actions", json::array({answer})}};
    return FakeExtension(
        {.script = json{{"replies", json::array({rule})}}, .script_dir = root(), .env = env});
  }
  bool session_file_exists(const std::string& id) { return fs::exists(session_file_path(id).value()); }
  std::string host_log() { return platform::read_file(data() / "host.log").value_or(""); }

  std::vector<fs::path> runtime_dirs_;
  std::optional<std::string> saved_runtime_;
};

TEST_F(HostPosixE2eTest, LongRuntimeFoldersServeEndToEnd) {
  // The host's pipe name is 62 bytes and a socket address holds 107: a runtime folder of 21
  // characters leaves room for the pipe's socket but not for a helper name 6 bytes longer; one
  // of 44 leaves room for neither.
  for (size_t length : {size_t{21}, size_t{44}}) {
    const std::string runtime = runtime_dir(length);
    FakeExtension run = host();
    const auto out = run_cli({"--session", run.session_id, "get", "url"});
    EXPECT_EQ(out.code, 0u) << length << ": " << out.err;
    EXPECT_EQ(out.out, "https://a.test/\n") << length;
    EXPECT_EQ(run.finish()["code"], 0) << length;
  }
}

TEST_F(HostPosixE2eTest, CommandsReachAHostWhoseRuntimeFolderSettingDiffers) {
  // Firefox and a command run from cron, ssh or `sudo -u` may not agree on XDG_RUNTIME_DIR.
  const std::string runtime = runtime_dir(24);
  auto reaches = [&](const testing::Env& host_env, const testing::Env& command_env) {
    FakeExtension run = host(host_env);
    const auto out = run_cli({"--session", run.session_id, "get", "url"}, command_env);
    EXPECT_EQ(out.code, 0u) << out.err;
    EXPECT_EQ(out.out, "https://a.test/\n");
    EXPECT_TRUE(session_file_exists(run.session_id));
    EXPECT_EQ(run.finish()["code"], 0);
  };
  // The host in the short folder, the command with a runtime folder of its own.
  reaches({{"XDG_RUNTIME_DIR", std::nullopt}}, {{"XDG_RUNTIME_DIR", runtime}});

  // The host in the system's runtime folder for the user, the command without the variable.
  const fs::path user_runtime = "/run/user/" + std::to_string(::getuid());
  const fs::path pipes = user_runtime / "vesk-browser-pipes";
  std::error_code ec;
  const bool made_runtime = !fs::exists(user_runtime, ec) && ::geteuid() == 0 &&
                            fs::create_directory(user_runtime, ec) &&
                            ::chmod(user_runtime.c_str(), 0700) == 0;
  const bool made_pipes = !fs::exists(pipes, ec);
  struct stat st{};
  if (::stat(user_runtime.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) {
    GTEST_SKIP() << user_runtime << " is not a folder of this user and cannot be made";
  }
  reaches({{"XDG_RUNTIME_DIR", user_runtime.string()}}, {{"XDG_RUNTIME_DIR", std::nullopt}});
  // Only what the test made goes, and only while nothing else put files there.
  if (made_pipes) fs::remove(pipes, ec);
  if (made_runtime) fs::remove(user_runtime, ec);
}

TEST_F(HostPosixE2eTest, HostThatCannotMakeItsPipeSaysWhyAndEnds) {
  // Someone else's folder where the pipe's files go (a link to one of ours when the test cannot
  // give a folder away).
  const std::string runtime = runtime_dir(24);
  const std::string pipes = runtime + "/vesk-browser-pipes";
  if (::geteuid() == 0) {
    fs::create_directory(pipes);
    ASSERT_EQ(::chown(pipes.c_str(), 65534, 65534), 0);
  } else {
    fs::create_directory(runtime + "/elsewhere");
    fs::create_directory_symlink(runtime + "/elsewhere", pipes);
  }
  FakeExtension run = host();
  const json exit = run.next("host_exit");
  const std::string reason = "failed to create named pipe: invalid Windows handle: pipe folder " + pipes +
                             " is not a folder of the current user: Access is denied. (os error 5)";
  EXPECT_EQ(exit["code"], 1);
  EXPECT_EQ(exit["stderr"], "vesk-browser-host pipe error: " + reason + "\n");
  EXPECT_NE(host_log().find(" pipe error: " + reason + "\n"), std::string::npos) << host_log();
  EXPECT_FALSE(session_file_exists(run.session_id));
}

TEST_F(HostPosixE2eTest, HostThatCannotWriteItsFirstMessageLeavesNoSessionFile) {
  // A session that the extension never hears of is unreachable: a file of it left behind would
  // make every command without a named session choose among "pending" sessions for a while.
  // The shell opens the device: our own opens take regular files alone.
  platform::ProcessOptions options;
  options.program = "/bin/sh";
  options.args = {"-c", "exec \"$0\" </dev/null >/dev/full",
                  platform::path_to_utf8(testing::program("vesk-browser-host"))};
  options.std_in = platform::Stdio::null();
  options.std_out = platform::Stdio::null();
  options.std_err = platform::Stdio::pipe();
  auto host = platform::start_process(options);
  ASSERT_TRUE(host) << host.error().to_string();
  const auto output = host->read_output().value();
  EXPECT_EQ(host->wait(20'000).value(), 1u);
  EXPECT_TRUE(output.err.starts_with("failed to write native message length: ")) << output.err;
  std::error_code ec;
  EXPECT_TRUE(fs::is_empty(data() / "sessions", ec)) << ec.message();
}

TEST_F(HostPosixE2eTest, SignalsEndTheHostAsTheEndOfItsInputDoes) {
  const std::string runtime = runtime_dir(24);
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    FakeExtension run = host();
    ASSERT_TRUE(send_pipe_request(run.pipe_name, R"({"id":"a","method":"host_status"})"));  // serving
    ASSERT_TRUE(session_file_exists(run.session_id));
    ASSERT_EQ(::kill(run.status["host_pid"].get<pid_t>(), sig), 0);
    EXPECT_EQ(run.next("host_exit")["code"], 0) << sig;
    EXPECT_FALSE(session_file_exists(run.session_id)) << sig;
    EXPECT_TRUE(fs::is_empty(runtime + "/vesk-browser-pipes")) << sig;
  }
}

}  // namespace
}  // namespace vesk

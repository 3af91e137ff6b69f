// The host end to end where only the POSIX stand-in shows it: the folder of the pipe's socket
// files, what a host ended by a signal leaves there, and the signals that ask the host to end.

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ipc/pipe_client.h"
#include "platform/platform.h"
#include "platform/posix/pipe_folders.h"
#include "platform/process.h"
#include "session/data_dir.h"
#include "support/fake_extension_driver.h"
#include "support/random_name.h"
#include "support/squatted_pipe_folder_posix.h"
#include "support/temp_home.h"

namespace vesk {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::Env;
using testing::FakeExtension;

std::string text(const fs::path& p) { return platform::path_to_utf8(p); }

// The files the stand-in keeps for a pipe: its socket, its lock file and its spare listener's.
std::vector<fs::path> pipe_files(const std::string& pipe_name) {
  const std::string leaf = pipe_name.substr(pipe_name.rfind('\\') + 1);
  const fs::path dir = platform::detail::pipe_dirs(leaf).front();
  return {dir / leaf, dir / ("." + leaf + ".lock"), dir / ("." + platform::sha256_hex(leaf).substr(0, 24))};
}
bool any_exists(const std::vector<fs::path>& files) {
  return std::ranges::any_of(files, [](const fs::path& f) { return fs::exists(f); });
}

class HostPosixE2eTest : public testing::TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    runtime_ = fs::path("/tmp/vr" + testing::random_hex());
    fs::create_directory(runtime_);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(runtime_, ignored);
    TempHome::TearDown();
  }

  // A host whose extension answers "get" with `answer`.
  FakeExtension host(const Env& env = {}, const std::string& answer = "https://a.test/") {
    const json reply = {{"respond", {{"ok", true}, {"result", {{"text", answer}}}}}};
    const json rule = {{"match", {{"command", "get"}}}, {"actions", json::array({reply})}};
    return FakeExtension(
        {.script = json{{"replies", json::array({rule})}}, .script_dir = root(), .env = env});
  }
  bool session_file_exists(const std::string& id) { return fs::exists(session_file_path(id).value()); }
  std::string host_log() { return platform::read_file(data() / "host.log").value_or(""); }

  // A runtime folder of this test's own, which a shell of the user might have or not.
  fs::path runtime_;
};

TEST_F(HostPosixE2eTest, HostsAndCommandsMeetWhateverTheirRuntimeFolders) {
  const Env with = {{"XDG_RUNTIME_DIR", text(runtime_)}};
  const Env without = {{"XDG_RUNTIME_DIR", std::nullopt}};
  for (const auto& [host_env, command_env] : {std::pair{with, without}, std::pair{without, with}}) {
    FakeExtension run = host(host_env, "A Title");
    const auto out = run_cli({"--session", run.session_id, "get", "title"}, command_env);
    EXPECT_EQ(out.code, 0u) << out.err;
    EXPECT_EQ(out.out, "A Title\n");
    EXPECT_TRUE(session_file_exists(run.session_id));
    EXPECT_EQ(run.finish()["code"], 0);
  }
  EXPECT_TRUE(fs::is_empty(runtime_));
}

TEST_F(HostPosixE2eTest, HostThatCannotMakeItsPipeSaysWhyAndEnds) {
  if (::geteuid() != 0 || !fs::exists("/usr/bin/setpriv")) {
    GTEST_SKIP() << "needs root and setpriv to run the host as a user whose pipe folder is taken";
  }
  // The host runs as a made-up user whose pipe folder someone else made first.
  const testing::SquattedPipeFolder squatted;
  ASSERT_FALSE(squatted.folder().empty());
  // It can reach its copy of the host and write its data folder, wherever the build lies.
  const std::string uid = std::to_string(squatted.uid());
  fs::permissions(root(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  fs::copy_file(testing::program("vesk-browser-host"), root() / "vesk-browser-host");
  ASSERT_EQ(::chown(local_app_data().c_str(), squatted.uid(), squatted.uid()), 0);
  FakeExtension run({.host = "/usr/bin/setpriv",
                     .host_args = {"--reuid=" + uid, "--regid=" + uid, "--clear-groups",
                                   text(root() / "vesk-browser-host")},
                     .script = json::object(),
                     .script_dir = root()});
  const json exit = run.next("host_exit");
  const std::string reason = "failed to create named pipe: invalid Windows handle: pipe folder " +
                             squatted.folder().string() +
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
  for (int sig : {0, SIGTERM, SIGINT, SIGHUP}) {  // 0: the end of its input
    FakeExtension run = host();
    ASSERT_TRUE(send_pipe_request(run.pipe_name, R"({"id":"a","method":"host_status"})"));  // serving
    ASSERT_TRUE(session_file_exists(run.session_id));
    ASSERT_TRUE(fs::exists(pipe_files(run.pipe_name)[0]));
    json exit;
    if (sig == 0) {
      exit = run.finish();
    } else {
      ASSERT_EQ(::kill(run.status["host_pid"].get<pid_t>(), sig), 0);
      exit = run.next("host_exit");
    }
    EXPECT_EQ(exit["code"], 0) << sig;
    EXPECT_FALSE(session_file_exists(run.session_id)) << sig;
    EXPECT_FALSE(any_exists(pipe_files(run.pipe_name))) << sig;
  }
}

TEST_F(HostPosixE2eTest, AKilledHostsFilesGoWithTheNextHostOrCommandThatFindsThem) {
  FakeExtension live = host();
  // A host killed while it serves; the next host that starts in the folder removes its files.
  auto serve_and_kill = [&](FakeExtension& run) {
    ASSERT_TRUE(send_pipe_request(run.pipe_name, R"({"id":"a","method":"host_status"})"));
    ASSERT_EQ(::kill(run.status["host_pid"].get<pid_t>(), SIGKILL), 0);
    run.next("host_exit");
  };
  FakeExtension first = host();
  serve_and_kill(first);
  FakeExtension second = host();
  ASSERT_TRUE(send_pipe_request(second.pipe_name, R"({"id":"a","method":"host_status"})"));  // up
  EXPECT_FALSE(any_exists(pipe_files(first.pipe_name)));
  // A command that finds a host's pipe dead removes its files too.
  serve_and_kill(second);
  const auto out = run_cli({"--session", second.session_id, "get", "url"});
  EXPECT_EQ(out.code, 1u) << out.out;
  EXPECT_FALSE(any_exists(pipe_files(second.pipe_name)));
  // And no live host's files go.
  EXPECT_TRUE(fs::exists(pipe_files(live.pipe_name)[0]));
  const auto reached = run_cli({"--session", live.session_id, "get", "url"});
  EXPECT_EQ(reached.out, "https://a.test/\n") << reached.err;
}

}  // namespace
}  // namespace vesk

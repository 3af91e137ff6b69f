#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "platform/pipe.h"
#include "platform/platform.h"

namespace vesk::platform {
namespace {

class PipesPosix : public ::testing::Test {
 protected:
  void SetUp() override {
    std::array<uint8_t, 8> r;
    ASSERT_TRUE(random_bytes(r));
    std::string suffix;
    for (uint8_t b : r) suffix += "0123456789abcdef"[b & 15];
    runtime_ = std::filesystem::temp_directory_path() / ("vesk-pipes-posix-" + suffix);
    ASSERT_TRUE(create_dirs(runtime_));
    saved_ = get_env("XDG_RUNTIME_DIR");
    set_env("XDG_RUNTIME_DIR", runtime_.string());
    dir_ = runtime_ / "vesk-browser-pipes";
    leaf_ = "vesk-test-" + suffix;
    name_ = "\\\\.\\pipe\\" + leaf_;
    sd_ = std::move(*pipe_security_from_sddl("D:P(A;;GA;;;SY)"));
  }
  void TearDown() override {
    set_env("XDG_RUNTIME_DIR", saved_ ? saved_->utf8 : std::nullopt);
    std::error_code ec;
    std::filesystem::remove_all(runtime_, ec);
  }
  // A socket bound at the pipe's path, not listening.
  int bind_socket() {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string path = (dir_ / leaf_).string();
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    return fd;
  }

  std::optional<EnvValue> saved_;
  std::filesystem::path runtime_, dir_;
  std::string leaf_, name_;
  PipeSecurity sd_;
};

TEST_F(PipesPosix, SocketAndFolderModesAndFirstInstanceOnly) {
  auto inst = create_pipe_instance(name_, sd_);
  ASSERT_TRUE(inst) << inst.error().to_string();
  auto perms = [](const std::filesystem::path& p) {
    return std::filesystem::symlink_status(p).permissions() & std::filesystem::perms::all;
  };
  EXPECT_EQ(perms(dir_), std::filesystem::perms::owner_all);
  EXPECT_EQ(perms(dir_ / leaf_), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  auto second = create_pipe_instance(name_, sd_);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().os_code(), kAccessDenied);
  inst->close();
  EXPECT_FALSE(std::filesystem::exists(dir_ / leaf_));
  EXPECT_TRUE(create_pipe_instance(name_, sd_));
}

TEST_F(PipesPosix, PromisedNextInstanceTakesTheNextClient) {
  auto inst = create_pipe_instance(name_, sd_);
  ASSERT_TRUE(inst);
  auto first = open_pipe(name_);
  ASSERT_TRUE(first);
  ASSERT_TRUE(connect_pipe(*inst));
  EXPECT_EQ(open_pipe(name_).error().error.os_code(), kPipeBusy);

  // Once promised, the next client is queued for the next instance, one at a time.
  open_next_instance_early(*inst);
  auto second = open_pipe(name_);
  ASSERT_TRUE(second) << second.error().error.to_string();
  EXPECT_EQ(open_pipe(name_).error().error.os_code(), kPipeBusy);
  ASSERT_EQ(write_pipe(*second, "hi\n").value_or(0), 3u);
  inst->close();
  EXPECT_TRUE(std::filesystem::exists(dir_ / leaf_));

  auto next = create_pipe_instance(name_, sd_);
  ASSERT_TRUE(next) << next.error().to_string();
  ASSERT_TRUE(connect_pipe(*next));
  char buf[3];
  ASSERT_EQ(read_pipe(*next, buf).value_or(0), 3u);
  EXPECT_EQ(std::string_view(buf, 3), "hi\n");

  // Retiring the name turns away a client queued for an instance that will not come.
  open_next_instance_early(*next);
  auto third = open_pipe(name_);
  ASSERT_TRUE(third);
  next->close();
  retire_pipe_name(name_);
  EXPECT_FALSE(std::filesystem::exists(dir_ / leaf_));
  EXPECT_FALSE(std::filesystem::exists(dir_ / ("." + leaf_ + ".lock")));
  ASSERT_TRUE(wait_pipe_readable(*third, 5000).value_or(false));
  EXPECT_EQ(peek_pipe(*third).error().os_code(), kBrokenPipe);
}

TEST_F(PipesPosix, AnyRuntimeFolderServesTheHostsPipeNames) {
  // The host's pipe names are 62 bytes and a socket address holds 107: up to a runtime folder
  // of 25 characters the pipe's files fit under it; beyond, server and client both take the
  // short per-user folder.
  struct Case {
    size_t runtime_length;
    bool in_runtime_folder;
  };
  for (const Case& c : {Case{21, true}, Case{25, true}, Case{26, false}, Case{44, false}}) {
    std::string runtime = "/tmp/" + leaf_.substr(leaf_.size() - 16);
    runtime.resize(c.runtime_length, 'x');
    ASSERT_TRUE(create_dirs(runtime));
    set_env("XDG_RUNTIME_DIR", runtime);
    const std::string hex = leaf_.substr(leaf_.size() - 16);
    const std::string leaf = "vesk-browser-0a1b2c3d4e5f-" + hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-4" +
                             hex.substr(12, 3) + "-8000-00000000000" + std::to_string(c.runtime_length % 10);
    ASSERT_EQ(leaf.size(), 62u);
    const std::string name = "\\\\.\\pipe\\" + leaf;

    auto inst = create_pipe_instance(name, sd_);
    ASSERT_TRUE(inst) << c.runtime_length << ": " << inst.error().to_string();
    auto client = open_pipe(name);
    ASSERT_TRUE(client) << c.runtime_length << ": " << client.error().error.to_string();
    ASSERT_TRUE(connect_pipe(*inst));
    open_next_instance_early(*inst);  // binds the spare listener
    ASSERT_EQ(write_pipe(*inst, "ok\n").value_or(0), 3u);
    char buf[3];
    ASSERT_EQ(read_pipe(*client, buf).value_or(0), 3u);
    const std::filesystem::path dir = c.in_runtime_folder
                                          ? std::filesystem::path(runtime) / "vesk-browser-pipes"
                                          : std::filesystem::path("/tmp/vesk-browser-pipes-" + std::to_string(::getuid()));
    EXPECT_TRUE(std::filesystem::exists(dir / leaf)) << c.runtime_length;
    inst->close();
    retire_pipe_name(name);
    EXPECT_FALSE(std::filesystem::exists(dir / leaf)) << c.runtime_length;
    std::error_code ec;
    std::filesystem::remove_all(runtime, ec);
  }
}

TEST_F(PipesPosix, SocketLeftByAnEndedServerIsNoServer) {
  ASSERT_TRUE(create_dirs(dir_));
  ::close(bind_socket());  // the file stays, nobody listens, nobody holds the lock
  auto r = open_pipe(name_);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().error.os_code(), kFileNotFound);
  auto inst = create_pipe_instance(name_, sd_);
  ASSERT_TRUE(inst) << inst.error().to_string();
  EXPECT_TRUE(open_pipe(name_));
}

TEST_F(PipesPosix, ServerOfAnotherUserIsRefused) {
  if (::getuid() != 0) GTEST_SKIP() << "needs root to run a server as another user";
  ASSERT_TRUE(create_dirs(dir_));
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Bind as root in the folder, then listen as "nobody": the peer credentials are the
    // listener's.
    int fd = bind_socket();
    if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) ::_exit(1);
    ::listen(fd, 1);
    char c = 1;
    (void)::write(ready[1], &c, 1);
    ::pause();
    ::_exit(0);
  }
  ::close(ready[1]);
  char c;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  auto r = open_pipe(name_);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ::close(ready[0]);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().error.to_string(),
            "the pipe server does not run as the current user: Access is denied. (os error 5)");
}

TEST_F(PipesPosix, FolderOfAnotherUserIsRefused) {
  if (::getuid() != 0) GTEST_SKIP() << "needs root to give the folder to another user";
  ASSERT_TRUE(create_dirs(dir_));
  ASSERT_EQ(::chown(dir_.c_str(), 65534, 65534), 0);
  auto inst = create_pipe_instance(name_, sd_);
  ASSERT_FALSE(inst);
  EXPECT_EQ(inst.error().os_code(), kAccessDenied);
  EXPECT_NE(inst.error().to_string().find("is not a folder of the current user"), std::string::npos);
}

}  // namespace
}  // namespace vesk::platform

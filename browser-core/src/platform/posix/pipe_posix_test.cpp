#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/pipe.h"
#include "platform/platform.h"
#include "platform/posix/pipe_folders.h"
#include "support/runtime_folder.h"

namespace vesk::platform {
namespace {

class PipesPosix : public ::testing::Test {
 protected:
  void SetUp() override {
    std::array<uint8_t, 8> r;
    ASSERT_TRUE(random_bytes(r));
    std::string suffix;
    for (uint8_t b : r) suffix += "0123456789abcdef"[b & 15];
    dir_ = runtime_.path() / "vesk-browser-pipes";
    leaf_ = "vesk-test-" + suffix;
    name_ = "\\\\.\\pipe\\" + leaf_;
    sd_ = std::move(*pipe_security_from_sddl("D:P(A;;GA;;;SY)"));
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

  vesk::testing::RuntimeFolder runtime_;
  std::filesystem::path dir_;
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

TEST_F(PipesPosix, ClientsLookInTheRuntimeFolderThenInTheShortOne) {
  const std::string uid = std::to_string(::getuid());
  const std::string short_dir = "/tmp/vesk-browser-pipes-" + uid;
  const std::string user_dir = "/run/user/" + uid + "/vesk-browser-pipes";
  const std::string leaf = "vesk-browser-" + std::string(49, 'p');  // as long as the host's
  struct Case {
    std::optional<std::string> runtime;
    std::vector<std::string> client;
    std::string server;
  };
  const Case cases[] = {
      {"/r/un", {"/r/un/vesk-browser-pipes", short_dir}, "/r/un/vesk-browser-pipes"},
      {std::nullopt, {user_dir, short_dir}, short_dir},
      {"relative", {user_dir, short_dir}, short_dir},
      // Where the pipe's files would not fit a socket address, both take the short folder.
      {"/" + std::string(25, 'r'), {short_dir}, short_dir},
  };
  for (const Case& c : cases) {
    set_env("XDG_RUNTIME_DIR", c.runtime);
    EXPECT_EQ(detail::pipe_client_dirs(leaf), c.client) << c.runtime.value_or("(unset)");
    EXPECT_EQ(detail::pipe_server_dir(leaf), c.server) << c.runtime.value_or("(unset)");
  }
}

TEST_F(PipesPosix, OnlyAPipeNotFoundSendsTheClientToTheOtherFolder) {
  // A server without a runtime folder, a client with one: found in the short folder.
  const std::string runtime = runtime_.path().string();
  set_env("XDG_RUNTIME_DIR", std::nullopt);
  auto in_short = create_pipe_instance(name_, sd_);
  ASSERT_TRUE(in_short) << in_short.error().to_string();
  set_env("XDG_RUNTIME_DIR", runtime);
  auto client = open_pipe(name_);
  ASSERT_TRUE(client) << client.error().error.to_string();
  ASSERT_TRUE(connect_pipe(*in_short));

  // A busy pipe in the runtime folder is the answer, though the short folder holds one free.
  auto in_runtime = create_pipe_instance(name_, sd_);
  ASSERT_TRUE(in_runtime) << in_runtime.error().to_string();
  auto first = open_pipe(name_);
  ASSERT_TRUE(first);
  ASSERT_TRUE(connect_pipe(*in_runtime));
  client->close();
  in_short->close();
  set_env("XDG_RUNTIME_DIR", std::nullopt);
  in_short = create_pipe_instance(name_, sd_);
  ASSERT_TRUE(in_short) << in_short.error().to_string();
  set_env("XDG_RUNTIME_DIR", runtime);
  EXPECT_EQ(open_pipe(name_).error().error.os_code(), kPipeBusy);

  // Found nowhere: not found.
  in_runtime->close();
  in_short->close();
  EXPECT_EQ(open_pipe(name_).error().error.os_code(), kFileNotFound);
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

  // A client passes over it while it holds no pipe, and refuses it once it holds one.
  EXPECT_EQ(open_pipe(name_).error().error.os_code(), kFileNotFound);
  const int fd = bind_socket();
  ASSERT_EQ(::listen(fd, 1), 0);
  auto r = open_pipe(name_);
  ::close(fd);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().error.to_string(), "pipe folder " + dir_.string() +
                                             " is not a folder of the current user: Access is "
                                             "denied. (os error 5)");
}

}  // namespace
}  // namespace vesk::platform

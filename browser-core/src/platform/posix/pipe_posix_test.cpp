#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/pipe.h"
#include "platform/platform.h"
#include "platform/posix/pipe_folders.h"
#include "support/random_name.h"
#include "support/squatted_pipe_folder_posix.h"

namespace vesk::platform {
namespace {

namespace fs = std::filesystem;

// A socket bound at `path`, not listening: what a server leaves when it is killed.
int bind_socket(const fs::path& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.string().size() + 1);
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << path;
  return fd;
}

// An instance's lock file, open, and locked as a live instance holds it when `held`.
int lock_file(const fs::path& path, bool held) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  EXPECT_GE(fd, 0) << path;
  struct flock fl{};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  if (held) {
    EXPECT_EQ(::fcntl(fd, F_OFD_SETLK, &fl), 0) << path;
  }
  return fd;
}

// The files of the instance of `leaf`: its socket, its lock file and its spare listener's.
std::vector<fs::path> instance_files(const fs::path& dir, const std::string& leaf) {
  return {dir / leaf, dir / ("." + leaf + ".lock"), dir / ("." + sha256_hex(leaf).substr(0, 24))};
}

// What a server killed while it served leaves: its socket and its spare with nobody listening,
// and its lock file with nobody holding it.
void leave_dead_instance(const fs::path& dir, const std::string& leaf) {
  const auto files = instance_files(dir, leaf);
  ::close(bind_socket(files[0]));
  ::close(lock_file(files[1], false));
  ::close(bind_socket(files[2]));
}

std::set<std::string> entries_of(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}

// The pipe folder is every test's and every program's of the user: a test touches its own names
// only.
class PipesPosix : public ::testing::Test {
 protected:
  void SetUp() override {
    leaf_ = "vesk-test-" + testing::random_hex<8>();
    name_ = "\\\\.\\pipe\\" + leaf_;
    dir_ = detail::pipe_dirs(leaf_).front();
    ASSERT_TRUE(::mkdir(dir_.c_str(), 0700) == 0 || errno == EEXIST) << dir_;
    sd_ = std::move(*pipe_security_from_sddl("D:P(A;;GA;;;SY)"));
  }
  void TearDown() override {
    std::error_code ec;
    for (const fs::path& file : instance_files(dir_, leaf_)) fs::remove(file, ec);
  }

  fs::path dir_;
  std::string leaf_, name_;
  PipeSecurity sd_;
};

TEST_F(PipesPosix, SocketAndFolderModesAndFirstInstanceOnly) {
  auto inst = create_pipe_instance(name_, sd_);
  ASSERT_TRUE(inst) << inst.error().to_string();
  auto perms = [](const fs::path& p) { return fs::symlink_status(p).permissions() & fs::perms::all; };
  EXPECT_EQ(perms(dir_), fs::perms::owner_all);
  EXPECT_EQ(perms(dir_ / leaf_), fs::perms::owner_read | fs::perms::owner_write);
  auto second = create_pipe_instance(name_, sd_);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().os_code(), kAccessDenied);
  inst->close();
  EXPECT_FALSE(fs::exists(dir_ / leaf_));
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
  EXPECT_TRUE(fs::exists(dir_ / leaf_));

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
  EXPECT_FALSE(fs::exists(dir_ / leaf_));
  EXPECT_FALSE(fs::exists(dir_ / ("." + leaf_ + ".lock")));
  ASSERT_TRUE(wait_pipe_readable(*third, 5000).value_or(false));
  EXPECT_EQ(peek_pipe(*third).error().os_code(), kBrokenPipe);
}

TEST_F(PipesPosix, TheFolderFollowsTheUserAlone) {
  // The host's pipe names are 62 bytes and a socket address holds 107: under a runtime folder of
  // up to 25 characters they fit; a shorter name still needs room for the spare listener's 25.
  const std::string short_dir = "/tmp/vesk-browser-pipes-" + std::to_string(::getuid());
  const fs::path root = "/tmp/vp" + testing::random_hex();
  ASSERT_TRUE(fs::create_directory(root));
  auto folder = [&](size_t length) {
    std::string path = (root / "").string();
    path.resize(length, 'x');
    fs::create_directory(path);
    return path;
  };
  ASSERT_TRUE(write_file(root / "file", ""));
  fs::create_directory_symlink(folder(25), root / "link");
  const std::string host_leaf(62, 'h');
  struct Case {
    std::string runtime, leaf;
    bool users_own;
  };
  std::vector<Case> cases = {
      {folder(25), host_leaf, true},
      {folder(26), host_leaf, false},
      {folder(62), "x", true},
      {folder(63), "x", false},
      {(root / "missing").string(), host_leaf, false},
      {(root / "file").string(), host_leaf, false},
      {(root / "link").string(), host_leaf, true},  // as the folder it leads to
  };
  if (::getuid() == 0) {
    const std::string others = (root / "others").string();
    fs::create_directory(others);
    ASSERT_EQ(::chown(others.c_str(), 65534, 65534), 0);
    cases.push_back({others, host_leaf, false});
  }
  for (const Case& c : cases) {
    const std::vector<std::string> expected =
        c.users_own ? std::vector<std::string>{c.runtime + "/vesk-browser-pipes", short_dir}
                    : std::vector<std::string>{short_dir};
    EXPECT_EQ(detail::pipe_dirs_under(c.runtime, c.leaf), expected) << c.runtime << " " << c.leaf;
  }
  fs::remove_all(root);
}

TEST_F(PipesPosix, ServerAndClientMeetWhateverTheirRuntimeFolders) {
  const std::optional<std::string> saved = get_env_text("XDG_RUNTIME_DIR");
  const fs::path runtime = "/tmp/vr" + testing::random_hex();
  ASSERT_TRUE(fs::create_directory(runtime));
  const std::optional<std::string> set = runtime.string();
  for (const auto& [server, client] : {std::pair{set, std::optional<std::string>()}, std::pair{std::optional<std::string>(), set}}) {
    set_env("XDG_RUNTIME_DIR", server);
    auto inst = create_pipe_instance(name_, sd_);
    ASSERT_TRUE(inst) << inst.error().to_string();
    set_env("XDG_RUNTIME_DIR", client);
    auto opened = open_pipe(name_);
    EXPECT_TRUE(opened) << opened.error().error.to_string();
    EXPECT_TRUE(fs::exists(dir_ / leaf_));
  }
  EXPECT_TRUE(fs::is_empty(runtime));
  set_env("XDG_RUNTIME_DIR", saved);
  fs::remove_all(runtime);
}

TEST_F(PipesPosix, FilesOfAKilledServerGoWhenAClientFindsThem) {
  leave_dead_instance(dir_, leaf_);
  auto r = open_pipe(name_);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().error.os_code(), kFileNotFound);
  for (const fs::path& file : instance_files(dir_, leaf_)) EXPECT_FALSE(fs::exists(file)) << file;

  // A socket whose lock is held is an instance's that serves a client: busy, and it stays.
  ::close(bind_socket(dir_ / leaf_));
  const int held = lock_file(dir_ / ("." + leaf_ + ".lock"), true);
  EXPECT_EQ(open_pipe(name_).error().error.os_code(), kPipeBusy);
  EXPECT_TRUE(fs::exists(dir_ / leaf_));
  ::close(held);

  // The next server of the name starts over what is left.
  auto inst = create_pipe_instance(name_, sd_);
  ASSERT_TRUE(inst) << inst.error().to_string();
  EXPECT_TRUE(open_pipe(name_));
}

TEST_F(PipesPosix, DeadInstancesAreSweptAndLiveOnesKept) {
  // A folder of the test's own: "a" killed while serving, "b" killed before it listened (its
  // lock file alone), "c" alive (its lock held, here by the test).
  const fs::path dir = "/tmp/vp" + testing::random_hex();
  ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
  leave_dead_instance(dir, "a");
  ::close(lock_file(dir / ".b.lock", false));
  ::close(bind_socket(dir / "c"));
  const int held = lock_file(dir / ".c.lock", true);
  detail::remove_dead_instances(dir.string());
  EXPECT_EQ(entries_of(dir), (std::set<std::string>{"c", ".c.lock"}));
  ::close(held);
  fs::remove_all(dir);

  // A real instance keeps its files while it serves a client (no listener then) and once it
  // has promised the next instance (a spare listener too).
  auto inst = create_pipe_instance(name_, sd_);
  ASSERT_TRUE(inst);
  auto first = open_pipe(name_);
  ASSERT_TRUE(first);
  ASSERT_TRUE(connect_pipe(*inst));
  detail::remove_dead_instances(dir_.string());
  EXPECT_TRUE(fs::exists(dir_ / leaf_));
  open_next_instance_early(*inst);
  ASSERT_EQ(write_pipe(*inst, "ok\n").value_or(0), 3u);
  (void)flush_pipe(*inst, 0);  // makes the spare while the client has not read
  for (const fs::path& file : instance_files(dir_, leaf_)) ASSERT_TRUE(fs::exists(file)) << file;
  detail::remove_dead_instances(dir_.string());
  for (const fs::path& file : instance_files(dir_, leaf_)) EXPECT_TRUE(fs::exists(file)) << file;
  auto second = open_pipe(name_);
  EXPECT_TRUE(second) << second.error().error.to_string();
  inst->close();
  retire_pipe_name(name_);
}

TEST_F(PipesPosix, ListsTheLiveInstancesInTheUsersOwnFolders) {
  auto inst = create_pipe_instance(name_, sd_);
  ASSERT_TRUE(inst);
  leave_dead_instance(dir_, leaf_ + "-dead");
  EXPECT_EQ(list_pipes(leaf_).value(), std::vector<std::string>{name_});
  for (const fs::path& file : instance_files(dir_, leaf_ + "-dead")) EXPECT_FALSE(fs::exists(file)) << file;

  // A folder that is not the user's own (a link here) is passed over, though its pipe lives.
  const fs::path link = "/tmp/vp" + testing::random_hex();
  fs::create_directory_symlink(dir_, link);
  EXPECT_EQ(detail::list_pipes_in({dir_.string()}, leaf_), std::vector<std::string>{leaf_});
  EXPECT_EQ(detail::list_pipes_in({link.string()}, leaf_), std::vector<std::string>{});
  fs::remove(link);
}

TEST_F(PipesPosix, ServerOfAnotherUserIsRefused) {
  if (::getuid() != 0) GTEST_SKIP() << "needs root to run a server as another user";
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Bind as root in the folder, then listen as "nobody": the peer credentials are the
    // listener's.
    int fd = bind_socket(dir_ / leaf_);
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
  if (::getuid() != 0) GTEST_SKIP() << "needs root to make a pipe folder for another user";
  const testing::SquattedPipeFolder squatted;
  ASSERT_FALSE(squatted.folder().empty());
  // The folder holds a pipe of the name, open to all.
  const int listener = bind_socket(squatted.folder() / leaf_);
  ASSERT_EQ(::chmod((squatted.folder() / leaf_).c_str(), 0777), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(report[0]);
    const uid_t uid = squatted.uid();
    if (::setresgid(uid, uid, uid) != 0 || ::setresuid(uid, uid, uid) != 0) ::_exit(1);
    // The server refuses the folder; a client passes over it while it holds no pipe of the name
    // and refuses it once it holds one.
    std::string out;
    auto inst = create_pipe_instance(name_, sd_);
    out += (inst ? "made" : inst.error().to_string()) + "\n";
    auto none = open_pipe(name_ + "-none");
    out += (none ? "opened" : std::to_string(none.error().error.os_code())) + "\n";
    auto found = open_pipe(name_);
    out += found ? "opened" : found.error().error.to_string();
    (void)::write(report[1], out.data(), out.size());
    ::_exit(0);
  }
  ::close(report[1]);
  std::string out;
  char buf[512];
  for (ssize_t n; (n = ::read(report[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
  ::close(report[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(listener);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const std::string refused = "pipe folder " + squatted.folder().string() +
                              " is not a folder of the current user: Access is denied. (os error 5)";
  EXPECT_EQ(out, refused + "\n2\n" + refused);
}

}  // namespace
}  // namespace vesk::platform

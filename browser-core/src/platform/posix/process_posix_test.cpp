// What the POSIX stand-in does in place of Windows' handle lists, access lists and batch scripts.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "platform/native_install.h"
#include "platform/platform.h"
#include "platform/process.h"
#include "support/process_state.h"
#include "support/temp_folder.h"
#include "support/wait_until.h"

namespace vesk::platform {
namespace {

using PosixProcess = testing::TempFolder;

TEST_F(PosixProcess, ChildrenGetOnlyTheStandardStreams) {
  // A descriptor left inheritable by mistake (no close-on-exec) still does not reach a child,
  // detached or not.
  const int leaked = ::open((dir_ / "leak").c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(leaked, 3);
  for (bool detached : {false, true}) {
    ProcessOptions o;
    o.program = "/bin/sh";
    o.args = {"-c", "[ -e /proc/self/fd/" + std::to_string(leaked) + " ] && exit 3; exit 0"};
    o.std_in = o.std_out = o.std_err = Stdio::null();
    o.detached = detached;
    auto child = start_process(o);
    ASSERT_TRUE(child) << child.error().to_string();
    EXPECT_EQ(child->wait(30000).value(), std::optional<uint32_t>(0)) << detached;
  }
  ::close(leaked);
}

TEST_F(PosixProcess, FoldersForTheUserAloneAndScriptNames) {
  ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
  ASSERT_TRUE(restrict_folder_to_user(dir_, current_user_sid().value()));
  struct stat st;
  ASSERT_EQ(::stat(dir_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_EQ(restrict_folder_to_user(dir_ / "missing", "S-1-22-1-0").error().os_code(),
            kFileNotFound);

  EXPECT_EQ(native_script_name("npx.cmd"), "npx");
  EXPECT_EQ(native_script_name("RUN.BAT"), "RUN");
  EXPECT_EQ(native_script_name("node.exe"), "node.exe");
}

TEST(PosixProcessEnd, AProcessWhoseFirstThreadEndedRunsWhileAnotherThreadDoes) {
  // What a killed process looks like for a moment: its first thread a zombie, another thread
  // still running and still holding the process's files.
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    pthread_t other;
    ::pthread_create(&other, nullptr, [](void*) -> void* {
      for (;;) ::pause();
    }, nullptr);
    ::syscall(SYS_exit, 0);  // this thread only
  }
  struct Reaped {
    pid_t pid;
    ~Reaped() {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  } reaped{pid};
  EXPECT_TRUE(testing::wait_until(
      [&] { return testing::process_state(static_cast<uint32_t>(pid)) == 'Z'; }));
  EXPECT_TRUE(is_process_alive(static_cast<uint32_t>(pid)));
  auto opened = open_process(static_cast<uint32_t>(pid));
  ASSERT_TRUE(opened);
  EXPECT_TRUE(opened->running());

  ::kill(pid, SIGKILL);
  EXPECT_TRUE(opened->wait_ended(30000));
  EXPECT_FALSE(is_process_alive(static_cast<uint32_t>(pid)));
}

TEST(PosixInstall, DebiansFirefoxEsrIsAmongTheInstallPlaces) {
  const std::filesystem::path debian = "/usr/lib/firefox-esr/firefox-esr";
  if (!file_info(debian)) GTEST_SKIP() << "firefox-esr is not installed here";
  const auto places = firefox_install_paths();
  EXPECT_NE(std::find(places.begin(), places.end(), debian), places.end());
}

}  // namespace
}  // namespace vesk::platform

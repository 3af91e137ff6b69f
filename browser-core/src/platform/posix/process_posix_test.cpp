// What the POSIX stand-in does in place of Windows' handle lists, access lists and batch scripts.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "platform/native_install.h"
#include "platform/platform.h"
#include "platform/process.h"
#include "platform/temp_folder_fixture.h"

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

TEST(PosixInstall, DebiansFirefoxEsrIsAmongTheInstallPlaces) {
  const std::filesystem::path debian = "/usr/lib/firefox-esr/firefox-esr";
  if (!file_info(debian)) GTEST_SKIP() << "firefox-esr is not installed here";
  const auto places = firefox_install_paths();
  EXPECT_NE(std::find(places.begin(), places.end(), debian), places.end());
}

}  // namespace
}  // namespace vesk::platform

/*
 * Checks Windows-specific pipe behaviour: a second instance of a name is refused, a file opened as
 * a pipe is refused and closed, and malformed SDDL fails with an OS code.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <array>

#include "platform/pipe.h"
#include "platform/platform.h"
#include "support/temp_folder.h"

namespace vesk::platform {
namespace {

bool under_wine() {
  // Detected by an ntdll export that only Wine provides.
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

std::string unique_suffix() {
  // Eight random bytes give eight hex digits, one per byte from its low four bits. For example,
  // byte 0x3c gives 12, which is 'c'.
  std::array<uint8_t, 8> r;
  EXPECT_TRUE(random_bytes(r));
  std::string s;
  for (uint8_t b : r) s += "0123456789abcdef"[b & 15];
  return s;
}

TEST(PipesWin32, SecondInstanceOfANameIsRefused) {
  if (under_wine()) GTEST_SKIP() << "Wine 8 ignores FILE_FLAG_FIRST_PIPE_INSTANCE";
  // The descriptor includes the current user's SID.
  auto sd = pipe_security_from_sddl("D:P(A;;GA;;;SY)(A;;GA;;;BA)(A;;GA;;;" + current_user_sid().value() + ")");
  ASSERT_TRUE(sd);
  // A random suffix keeps instances from other runs from clashing.
  std::string name = "\\\\.\\pipe\\vesk-platform-test-" + unique_suffix();
  auto first = create_pipe_instance(name, *sd);
  ASSERT_TRUE(first) << first.error().to_string();
  auto second = create_pipe_instance(name, *sd);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().os_code(), kAccessDenied);
}

using PipesWin32InFolder = vesk::testing::TempFolder;

TEST_F(PipesWin32InFolder, ClientRefusesAnObjectThatIsNotAPipe) {
  auto path = dir_ / "not-a-pipe";
  ASSERT_TRUE(write_file(path, "x"));
  auto r = open_pipe(path_to_utf8(path));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().error.to_string(), "the opened object is not a pipe: Access is denied. (os error 5)");
  // The removal succeeding shows that open_pipe closed the handle it refused.
  EXPECT_TRUE(remove_file(path));  // the refused handle was closed
}

TEST(PipesWin32, BadSecurityDescriptorText) {
  auto sd = pipe_security_from_sddl("D:P(A;;GA;;;not-a-sid)");
  ASSERT_FALSE(sd);
  // Only checks that some OS code is set and appears in the message text; the exact code is not
  // fixed.
  EXPECT_NE(sd.error().os_code(), 0u);
  EXPECT_TRUE(sd.error().to_string().ends_with("(os error " + std::to_string(sd.error().os_code()) + ")"));
}

TEST(PipesWin32, ServerOfAnotherUser) {
  GTEST_SKIP() << "needs a second Windows account to run the server; the check compares the "
                  "server process's token user with current_user_sid";
}

}  // namespace
}  // namespace vesk::platform

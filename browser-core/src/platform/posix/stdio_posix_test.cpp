/*
 * Checks that process_args accepts UTF-8 arguments and names the first one that is not UTF-8.
 */
#include <gtest/gtest.h>

#include "platform/platform.h"

namespace vesk::platform {
namespace {

TEST(ProcessArgs, BytesThatAreNotUtf8AreRefused) {
  char prog[] = "prog", ok[] = "caf\xC3\xA9", bad[] = "x\xFFy";
  char* good_argv[] = {prog, ok, nullptr};
  auto good = process_args(2, good_argv);
  ASSERT_TRUE(good);
  EXPECT_EQ(*good, (std::vector<std::string>{"prog", "caf\xC3\xA9"}));

  // The bad argument is third, after "prog" (0) and "café" (1), so the error names argument 2.
  char* bad_argv[] = {prog, ok, bad, nullptr};
  auto r = process_args(3, bad_argv);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(), "command-line argument 2 is not valid Unicode");
}

}  // namespace
}  // namespace vesk::platform

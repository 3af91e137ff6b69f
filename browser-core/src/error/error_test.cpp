/*
 * Tests that context messages print before their cause while the OS code stays, and that
 * with_context changes only failed results.
 */
#include "error/error.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

TEST(Error, ChainPrintsOutermostFirst) {
  // The OS code given with the innermost message must survive the context that is added later.
  Error e("The system cannot find the file specified. (os error 2)", 2);
  e.context("failed to create sessions directory");
  EXPECT_EQ(e.to_string(),
            "failed to create sessions directory: The system cannot find the file specified. (os "
            "error 2)");
  EXPECT_EQ(e.outermost(), "failed to create sessions directory");
  EXPECT_EQ(e.os_code(), 2u);
}

TEST(Error, WithContextLeavesSuccessAlone) {
  Result<int> ok = 5;
  EXPECT_EQ(*with_context(ok, "x"), 5);
  Result<int> bad = fail("inner");
  EXPECT_EQ(with_context(bad, "outer").error().to_string(), "outer: inner");
}

}  // namespace
}  // namespace vesk

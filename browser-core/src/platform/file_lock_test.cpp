#include "platform/file_lock.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/platform.h"
#include "support/temp_folder.h"

namespace vesk::platform {
namespace {

using FileLockTest = testing::TempFolder;

TEST_F(FileLockTest, OneHolderAtATimeAndWaitersServedInTime) {
  const auto path = dir_ / "launch.lock";
  auto first = lock_file_exclusive(path, 0);
  ASSERT_TRUE(first && *first) << (first ? "timed out" : first.error().to_string());

  // Another open of the file waits out its time and gets nothing.
  uint64_t t0 = monotonic_ms();
  auto gave_up = lock_file_exclusive(path, 300);
  ASSERT_TRUE(gave_up);
  EXPECT_FALSE(gave_up->has_value());
  EXPECT_GE(monotonic_ms() - t0, 290u);

  // A waiter gets it as soon as the holder lets go: before its own time is out, as nothing but
  // the release wakes it. The one that gave up, still waiting in the system, lets go of it at
  // once should it get it first.
  std::thread release([&] {
    sleep_ms(300);
    first->reset();
  });
  auto waited = lock_file_exclusive(path, 30000);
  release.join();
  ASSERT_TRUE(waited && *waited);
  waited->reset();
  auto again = lock_file_exclusive(path, 30000);
  EXPECT_TRUE(again && *again);

  EXPECT_TRUE(is_not_found(lock_file_exclusive(dir_ / "missing" / "x.lock", 0).error()));
}

}  // namespace
}  // namespace vesk::platform

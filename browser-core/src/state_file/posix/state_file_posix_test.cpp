#include <sys/stat.h>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "support/temp_home.h"
#include "state_file/receipts.h"
#include "state_file/state_file_io.h"

namespace vesk {
namespace {

using StateFilePosix = testing::TempHome;

// A FIFO would block a plain read until some writer came; it is refused without being opened.
TEST_F(StateFilePosix, FifoIsNotAStateFileNorAReceipt) {
  const auto fifo = local_app_data() / "pipe.json";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto opened = open_state_file(fifo, "pipe.json");
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().to_string(), "invalid_args: state file path is not a file: pipe.json");

  auto dir = receipts_dir();
  ASSERT_TRUE(dir);
  ASSERT_TRUE(platform::create_dirs(*dir));
  ASSERT_EQ(::mkfifo((*dir / "x.json").c_str(), 0600), 0);
  EXPECT_TRUE(sweep_expired_receipts(UINT64_MAX));
  EXPECT_TRUE(platform::file_info(*dir / "x.json"));
}

}  // namespace
}  // namespace vesk

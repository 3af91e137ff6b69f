#include "session/connected_launch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/temp_home.h"

namespace vesk {
namespace {

namespace fs = std::filesystem;
using ConnectedLaunch = testing::TempHome;

constexpr char kLaunch[] = "6a1f3c2e-9b8d-4e7f-a6c5-b4d3e2f1a0b9";

TEST_F(ConnectedLaunch, AMarkStaysUntilItIsForgotten) {
  EXPECT_FALSE(launch_has_connected(kLaunch));
  ASSERT_TRUE(mark_launch_connected(kLaunch));
  ASSERT_TRUE(mark_launch_connected(kLaunch));  // a second host of the launch
  EXPECT_TRUE(fs::exists(data() / "connected-launches" / kLaunch));
  EXPECT_TRUE(launch_has_connected(kLaunch));
  EXPECT_FALSE(launch_has_connected("0a1f3c2e-9b8d-4e7f-a6c5-b4d3e2f1a0b9"));
  forget_connected_launch(kLaunch);
  EXPECT_FALSE(launch_has_connected(kLaunch));
  forget_connected_launch(kLaunch);  // nothing left to forget
}

TEST_F(ConnectedLaunch, OnlyALaunchIdNamesAMark) {
  // The id comes from the environment and from record files: none may name another file.
  for (const std::string id : {"", "..", "../sessions/x", "6A1F3C2E-9B8D-4E7F-A6C5-B4D3E2F1A0B9",
                               "6a1f3c2e-9b8d-4e7f-a6c5-b4d3e2f1a0b9/..", "pending"}) {
    EXPECT_EQ(connected_launch_path(id).error().to_string(), "invalid launch id `" + id + "`");
    EXPECT_FALSE(mark_launch_connected(id));
    EXPECT_FALSE(launch_has_connected(id));
  }
  EXPECT_FALSE(fs::exists(data()));
}

}  // namespace
}  // namespace vesk

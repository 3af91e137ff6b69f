// The packed extension's copy in a profile.

#include "launch/extension_source.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "platform/platform.h"
#include "session/constants.h"
#include "support/temp_home.h"

namespace vesk {
namespace {

namespace fs = std::filesystem;

class InstallXpi : public testing::TempHome {
 protected:
  fs::path packed() const { return root() / "vesk-browser.xpi"; }
  fs::path profile() const { return root() / "profile"; }
  fs::path installed() const {
    return profile() / "extensions" / (std::string(kExtensionId) + ".xpi");
  }
  auto installed_at() const { return fs::last_write_time(installed()).time_since_epoch().count(); }
  // Dates the profile's copy back, so that any new write of it shows.
  auto date_back_installed() const {
    fs::last_write_time(installed(), fs::last_write_time(installed()) - std::chrono::hours(48));
    return installed_at();
  }
};

TEST_F(InstallXpi, CopiesOnlyWhenTheBytesDiffer) {
  ASSERT_TRUE(platform::write_file(packed(), "packed v1"));
  ASSERT_TRUE(install_xpi(profile(), packed()));
  EXPECT_EQ(platform::read_file(installed()).value(), "packed v1");

  // Firefox would take a new copy of the same bytes for an update.
  auto dated = date_back_installed();
  ASSERT_TRUE(install_xpi(profile(), packed()));
  EXPECT_EQ(installed_at(), dated);

  // New bytes of the same size, then of another size.
  for (const std::string bytes : {"packed v2", "packed v3, larger"}) {
    ASSERT_TRUE(platform::write_file(packed(), bytes));
    dated = date_back_installed();
    ASSERT_TRUE(install_xpi(profile(), packed()));
    EXPECT_EQ(platform::read_file(installed()).value(), bytes);
    EXPECT_NE(installed_at(), dated) << bytes;
  }
}

}  // namespace
}  // namespace vesk

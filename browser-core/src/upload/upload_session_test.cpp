/*
 * Checks resolve_upload_session in a temporary home whose session directories exist. A profile
 * name with no live session is refused with the exact message, and a single session file on disk
 * is chosen for the default target with its active page URL carried over.
 */
#include "upload/upload_session.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/platform.h"
#include "session/data_dir.h"
#include "session/session_info.h"
#include "support/refusing_launch.h"
#include "support/temp_home.h"

namespace vesk {
namespace {

class UploadSessionChoice : public testing::TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    ASSERT_TRUE(ensure_session_dirs());
  }
  testing::RefusingLaunch services;
};

TEST_F(UploadSessionChoice, AProfileWithoutLiveSessionIsRefused) {
  auto upload = resolve_upload_session(services, PendingConfirmationTarget::session_name("Work"));
  EXPECT_EQ(upload.error().to_string(),
            "session_not_found: upload requires a live vesk-browser session for profile name "
            "`Work`. Run `vesk-browser --session-name Work open <url>` first.");
}

TEST_F(UploadSessionChoice, CarriesTheActivePage) {
  SessionInfo s;
  s.sessionId = "s1";
  s.profileId = "profile-s1";
  s.pipeName = "\\\\.\\pipe\\vesk-browser-upload-session-test";
  s.extensionId = "ext";
  s.extensionVersion = "1";
  // Current times keep the record from being pruned as stale when it is resolved.
  s.startedAt = now_ms();
  s.lastHeartbeatAt = now_ms();
  s.activePage =
      ActivePageInfo{"agent", std::nullopt, std::nullopt, std::string("https://a.test/x"), 1, 1, 1};
  ASSERT_TRUE(platform::write_file(session_file_path("s1").value(),
                                   write_session_info_pretty(s).value()));
  // The default target goes to resolve_session with no id; s1 is the only session on disk.
  auto chosen = resolve_upload_session(services, PendingConfirmationTarget::default_target());
  ASSERT_TRUE(chosen) << chosen.error().to_string();
  EXPECT_EQ(chosen->session_id, "s1");
  EXPECT_EQ(chosen->active_page_url, "https://a.test/x");
}

}  // namespace
}  // namespace vesk

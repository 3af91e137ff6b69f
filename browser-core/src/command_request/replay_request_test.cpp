#include "command_request/replay_request.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/temp_home.h"

namespace vesk {
namespace {

using Words = std::vector<std::string>;
using ReplayRequest = testing::TempHome;

TEST(ReplayRequestParams, ContextsAsGivenAndAFreshId) {
  auto bare = build_replay_request(Words{"click", "#a"}, std::nullopt, std::nullopt, std::nullopt);
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->method, "command");
  EXPECT_EQ(bare->params, (nlohmann::json{{"args", {"click", "#a"}}}));
  auto again = build_replay_request(Words{"click", "#a"}, std::nullopt, std::nullopt, std::nullopt);
  EXPECT_NE(again->id, bare->id);

  const ConfirmationPolicyRequestContext stored{true, {"click"}, "c_99999999"};
  auto full =
      build_replay_request(Words{"click", "#a"}, DomainPolicyRequestContext{true, {"example.com"}},
                           ActionPolicyRequestContext{true, "deny", {"click"}, {}},
                           confirmation_request_context_from_record(stored, "c_0a1b2c3d"));
  ASSERT_TRUE(full);
  EXPECT_EQ(full->params, nlohmann::json::parse(R"({
    "args": ["click", "#a"],
    "domainPolicy": {"enabled": true, "patterns": ["example.com"]},
    "actionPolicy": {"enabled": true, "default": "deny", "allow": ["click"], "deny": []},
    "confirmationPolicy": {"enabled": true, "categories": ["click"],
                           "approvedConfirmationId": "c_0a1b2c3d"}
  })"));
}

TEST_F(ReplayRequest, InitScriptsAreReadAtReplayTime) {
  const std::filesystem::path script = root() / "init.js";
  ASSERT_TRUE(platform::write_file(script, "window.a = 1;"));
  const Words words = {"open", "https://example.com", "--init-script",
                       platform::path_to_utf8(script)};
  ASSERT_TRUE(platform::write_file(script, "window.a = 2;"));
  auto request = build_replay_request(words, std::nullopt, std::nullopt, std::nullopt);
  ASSERT_TRUE(request) << request.error().to_string();
  EXPECT_EQ(request->params["initScripts"][0]["code"], "window.a = 2;");

  std::filesystem::remove(script);
  auto gone = build_replay_request(words, std::nullopt, std::nullopt, std::nullopt);
  ASSERT_FALSE(gone);
  EXPECT_TRUE(gone.error().outermost().starts_with("invalid_args: failed to read init script"));
}

}  // namespace
}  // namespace vesk

/*
 * Checks that build_replay_request sends only args when given no contexts, gives every call a new
 * request id, and puts each given context into params unchanged.
 */
#include "command_request/replay_request.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vesk {
namespace {

using Words = std::vector<std::string>;

TEST(ReplayRequestParams, ContextsAsGivenAndAFreshId) {
  auto bare = build_replay_request(Words{"click", "#a"}, std::nullopt, std::nullopt, std::nullopt);
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->method, "command");
  EXPECT_EQ(bare->params, (nlohmann::json{{"args", {"click", "#a"}}}));
  auto again = build_replay_request(Words{"click", "#a"}, std::nullopt, std::nullopt, std::nullopt);
  // Two requests for the same words must still differ in id.
  EXPECT_NE(again->id, bare->id);

  // The record's stored id "c_99999999" does not reach the request.
  // confirmation_request_context_from_record sets "c_0a1b2c3d" as the approved id, and that is
  // what params carries.
  const ConfirmationPolicyRequestContext stored{true, {"click"}, "c_99999999"};
  auto full =
      build_replay_request(Words{"click", "#a"}, DomainPolicyRequestContext{true, {"example.com"}},
                           ActionPolicyRequestContext{true, "deny", {"click"}, {}},
                           confirmation_request_context_from_record(stored, "c_0a1b2c3d"));
  ASSERT_TRUE(full);
  // The whole params object is compared, so any extra key fails the test.
  EXPECT_EQ(full->params, nlohmann::json::parse(R"({
    "args": ["click", "#a"],
    "domainPolicy": {"enabled": true, "patterns": ["example.com"]},
    "actionPolicy": {"enabled": true, "default": "deny", "allow": ["click"], "deny": []},
    "confirmationPolicy": {"enabled": true, "categories": ["click"],
                           "approvedConfirmationId": "c_0a1b2c3d"}
  })"));
}

}  // namespace
}  // namespace vesk

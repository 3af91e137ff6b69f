#include "output/rpc_errors.h"

#include <gtest/gtest.h>

#include "output/result.h"

namespace vesk {
namespace {

using nlohmann::json;

const std::string kHint =
    "\nHint: quote refs in PowerShell, for example `click '@e4'`; if the ref is stale, rerun "
    "`snapshot -i` or `find`.";

TEST(RpcErrorText, HintOnlyForTheExactPairAndRedacted) {
  const struct {
    std::string code, message, expected;
  } cases[] = {
      {"invalid_args", "target is required", "invalid_args: target is required" + kHint},
      {"invalid_args", "target is required.", "invalid_args: target is required."},
      {"InvalidArgumentError", "target is required", "InvalidArgumentError: target is required"},
      {"ElementNotFound", "no match for ?token=abc", "ElementNotFound: no match for ?token=[REDACTED]"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rpc_error_text(RpcError{c.code, c.message, std::nullopt}), c.expected) << c.message;
  }
}

TEST(RpcErrorText, ReportAddsUnredactedWarningLines) {
  const std::vector<json> warnings = {json{{"code", "STATE_POLICY_OVERRIDDEN"}, {"message", "token=1"}},
                                      json{{"feature", "f"}}};
  EXPECT_EQ(rpc_error_report_text(RpcError{"not_found", "password=x", std::nullopt}, warnings),
            "not_found: password=[REDACTED]\nWarning [STATE_POLICY_OVERRIDDEN]: token=1"
            "\nWarning [POLICY_WARNING]: ");
}

TEST(RpcResultOrExit, OkRepliesReturnTheResult) {
  RpcResponse with_result{"1", true, json{{"text", "clicked"}}, RpcError{"x", "ignored", std::nullopt}};
  EXPECT_EQ(*rpc_result_or_exit(with_result, false, {}, {}), (json{{"text", "clicked"}}));
  RpcResponse without_result{"1", true, std::nullopt, std::nullopt};
  EXPECT_EQ(*rpc_result_or_exit_with_values(without_result, true, {}, {}), ok_result());
  RpcResponse null_result{"1", true, json(nullptr), std::nullopt};
  EXPECT_EQ(*rpc_result_or_exit(null_result, true, {}, {}), ok_result());
}

TEST(RpcResultOrExit, MissingErrorIsUnknownError) {
  const RpcError error = reply_error(RpcResponse{"1", false, json{{"text", "x"}}, std::nullopt});
  EXPECT_EQ(error, (RpcError{"unknown_error", "unknown extension error", std::nullopt}));
}

TEST(RpcResultOrExitDeathTest, FailedRepliesPrintAndExitWithTheExtensionCode) {
  const std::vector<PolicyWarning> domain = {
      {"DOMAIN_POLICY_OVERRIDDEN", "domain allowlist", "skipped"}};
  auto reply = [](std::optional<RpcError> error) {
    return RpcResponse{"1", false, std::nullopt, std::move(error)};
  };
  EXPECT_EXIT((void)rpc_result_or_exit(reply(RpcError{"ElementNotFound", "gone", std::nullopt}),
                                       false, {}, domain),
              testing::ExitedWithCode(44), "ElementNotFound: gone\nWarning \\[DOMAIN_POLICY_OVERRIDDEN\\]: skipped");
  EXPECT_EXIT((void)rpc_result_or_exit(reply(std::nullopt), false, {}, {}),
              testing::ExitedWithCode(1), "unknown_error: unknown extension error");
  EXPECT_EXIT((void)rpc_result_or_exit(reply(RpcError{"Timeout", "slow", std::nullopt}), true, {},
                                       domain),
              testing::ExitedWithCode(1), "");
  EXPECT_EXIT((void)rpc_result_or_exit_with_values(
                  reply(RpcError{"TimeoutError", "slow", json{{"token", 1}}}), true, {}, {}),
              testing::ExitedWithCode(124), "");
  EXPECT_EXIT((void)rpc_result_or_exit_with_values(
                  reply(RpcError{"ConfirmationRequired", "confirm", std::nullopt}), false, {}, {}),
              testing::ExitedWithCode(75), "ConfirmationRequired: confirm");
}

}  // namespace
}  // namespace vesk

/*
 * Tests the extension-error texts and both reply handlers, capturing standard output and standard
 * error to check where each path prints and the exit code it ends with. Text mode must leave
 * standard output empty and JSON mode standard error.
 */
#include "output/rpc_errors.h"

#include <gtest/gtest.h>

#include "output/errors.h"
#include "output/result.h"

namespace vesk {
namespace {

using nlohmann::json;

// The hint rpc_error_text appends for invalid_args with exactly "target is required".
const std::string kHint =
    "\nHint: quote refs in PowerShell, for example `click '@e4'`; if the ref is stale, rerun "
    "`snapshot -i` or `find`.";

TEST(RpcErrorText, HintOnlyForTheExactPairAndRedacted) {
  // The last case shows redaction replacing the token value in the message.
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
  // The second object has neither code nor message, giving the line "Warning [POLICY_WARNING]: "
  // with an empty message.
  const std::vector<json> warnings = {json{{"code", "STATE_POLICY_OVERRIDDEN"}, {"message", "token=1"}},
                                      json{{"feature", "f"}}};
  EXPECT_EQ(rpc_error_report_text(RpcError{"not_found", "password=x", std::nullopt}, warnings),
            "not_found: password=[REDACTED]\nWarning [STATE_POLICY_OVERRIDDEN]: token=1"
            "\nWarning [POLICY_WARNING]: ");
}

TEST(RpcResultOrReport, OkRepliesReturnTheResult) {
  // An ok reply carrying an error body still returns its result.
  RpcResponse with_result{"1", true, json{{"text", "clicked"}}, RpcError{"x", "ignored", std::nullopt}};
  EXPECT_EQ(*rpc_result_or_report(with_result, OutputMode{}), (json{{"text", "clicked"}}));
  RpcResponse without_result{"1", true, std::nullopt, std::nullopt};
  // A missing and a null result both become ok_result().
  EXPECT_EQ(*rpc_result_or_report_with_values(without_result, OutputMode{true}, {}), ok_result());
  RpcResponse null_result{"1", true, json(nullptr), std::nullopt};
  EXPECT_EQ(*rpc_result_or_report(null_result, OutputMode{true}), ok_result());
}

TEST(RpcResultOrReport, MissingErrorIsUnknownError) {
  // A failed reply without an error body is reported as unknown_error even though it carries a
  // result.
  const RpcError error = reply_error(RpcResponse{"1", false, json{{"text", "x"}}, std::nullopt});
  EXPECT_EQ(error, (RpcError{"unknown_error", "unknown extension error", std::nullopt}));
}

TEST(RpcResultOrReport, FailedRepliesArePrintedAndEndWithTheExtensionCode) {
  const std::vector<PolicyWarning> domain = {
      {"DOMAIN_POLICY_OVERRIDDEN", "domain allowlist", "skipped"}};
  const OutputMode text{.domain_warnings = domain};
  const OutputMode json_mode{true, {}, domain};
  auto reply = [](std::optional<RpcError> error) {
    return RpcResponse{"1", false, std::nullopt, std::move(error)};
  };
  struct Printed {
    int code;
    std::string out, err;
  };
  // Runs `report` and returns its exit code with what it printed.
  auto run = [](auto report) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    Step<json> step = report();
    Printed printed{-1, testing::internal::GetCapturedStdout(),
                    testing::internal::GetCapturedStderr()};
    // A reported error ends the command, so the step must hold no value.
    EXPECT_FALSE(step);
    // The code stays -1 unless the step's error dereferences to an exit code.
    if (!step && step.error()) printed.code = *step.error();
    return printed;
  };

  Printed p = run([&] {
    return rpc_result_or_report(reply(RpcError{"ElementNotFound", "gone", std::nullopt}), text);
  });
  // 44, 1, 124 and 75 are exit_code_for of the codes used here; unknown_error and Timeout both map
  // to 1.
  EXPECT_EQ(p.code, 44);
  EXPECT_EQ(p.out, "");
  EXPECT_EQ(p.err, "ElementNotFound: gone\nWarning [DOMAIN_POLICY_OVERRIDDEN]: skipped\n");

  p = run([&] { return rpc_result_or_report(reply(std::nullopt), OutputMode{}); });
  EXPECT_EQ(p.code, 1);
  EXPECT_EQ(p.err, "unknown_error: unknown extension error\n");

  p = run([&] {
    return rpc_result_or_report(reply(RpcError{"Timeout", "slow", std::nullopt}), json_mode);
  });
  EXPECT_EQ(p.code, 1);
  EXPECT_EQ(p.err, "");
  const std::vector<json> domain_values = {
      json{{"code", "DOMAIN_POLICY_OVERRIDDEN"}, {"feature", "domain allowlist"}, {"message", "skipped"}}};
  // JSON mode prints the envelope with the domain warning in its object form and no ignored flags,
  // plus one newline.
  EXPECT_EQ(p.out, *error_envelope_text(ErrorRecord{"Timeout", "slow", std::nullopt}, {},
                                        domain_values) +
                       "\n");

  p = run([&] {
    return rpc_result_or_report_with_values(
        reply(RpcError{"TimeoutError", "slow", json{{"token", 1}}}), OutputMode{true}, {});
  });
  EXPECT_EQ(p.code, 124);
  EXPECT_EQ(p.err, "");
  // Only the error code is checked in this printed envelope.
  EXPECT_NE(p.out.find("\"code\": \"TimeoutError\""), std::string::npos);

  p = run([&] {
    return rpc_result_or_report_with_values(
        reply(RpcError{"ConfirmationRequired", "confirm", std::nullopt}), OutputMode{}, {});
  });
  EXPECT_EQ(p.code, 75);
  EXPECT_EQ(p.out, "");
  // Text mode with no warnings prints the bare error line on standard error.
  EXPECT_EQ(p.err, "ConfirmationRequired: confirm\n");
}

}  // namespace
}  // namespace vesk

/*
 * Checks error reporting case by case. It covers how texts are classified and which exit code each
 * class gets, whole envelope texts with their redaction and warning order, and the text and JSON
 * paths of `emit_error` and `report_error`, including an envelope that cannot be serialised.
 */
#include "output/errors.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

using nlohmann::json;

TEST(ClassifyError, FirstNeedleWinsCaseSensitively) {
  struct Case {
    std::string text;
    std::string_view code;
    std::string_view phase;
    int json_exit;
  };
  // The first two texts mention a timeout but lack the exact "extension session" or "extension
  // response" wording, so they fall to "command_failed". "Invalid_args" and the colon-less variant
  // show that matching is case- and punctuation-exact. "DomainPolicyError: blocked;
  // multiple_sessions" shows the earlier list entry winning.
  const Case cases[] = {
      {"failed talking to session s1: timed out waiting for vesk-browser pipe response",
       "command_failed", "runtime", 1},
      {"timed out waiting for response from \\\\.\\pipe\\vesk-x", "command_failed", "runtime", 1},
      {"timed out waiting for vesk-browser extension session after 30000 ms; run doctor", "timeout",
       "connect", 124},
      {"timed out waiting for Firefox extension response", "timeout", "connect", 124},
      {"failed: the extension_disconnected in the middle", "extension_disconnected", "session", 1},
      {"no live Firefox extension session found", "extension_disconnected", "session", 1},
      {"invalid_args: x; session_not_found: y", "session_not_found", "session", 1},
      {"invalid_args: state file does not exist: a.json", "invalid_args", "parse", 2},
      {"Invalid_args: x", "command_failed", "runtime", 1},
      {"invalid_args without the colon", "command_failed", "runtime", 1},
      {"DomainPolicyError: blocked; multiple_sessions", "DomainPolicyError", "policy", 2},
      {"ActionPolicyError: denied", "ActionPolicyError", "policy", 2},
      {"ConfirmationRequired: click needs confirmation", "ConfirmationRequired", "policy", 75},
      {"ConfirmationDenied: no", "ConfirmationDenied", "policy", 2},
      {"ConfirmationExpired: late", "ConfirmationExpired", "policy", 2},
      {"confirmation_not_found: c_0123abcd", "confirmation_not_found", "policy", 2},
      {"web-ext exited before vesk-browser connected (exit code 1)", "browser_launch_failed",
       "launch", 1},
      {"npx exited before vesk-browser connected", "command_failed", "runtime", 1},
      {"failed to start web-ext: The system cannot find the file specified. (os error 2)",
       "browser_launch_failed", "launch", 1},
      {"could not discover Firefox; pass --firefox", "browser_launch_failed", "launch", 1},
      {"multiple_sessions: pick one", "multiple_sessions", "session", 1},
      {"", "command_failed", "runtime", 1},
  };
  for (const Case& c : cases) {
    const ErrorClass cls = classify_error(c.text);
    EXPECT_EQ(cls.code, c.code) << c.text;
    EXPECT_EQ(cls.phase, c.phase) << c.text;
    // Ties each class to the exit code a JSON-mode report would return, e.g. "timeout" to 124 and
    // every "launch" class to 1.
    EXPECT_EQ(exit_code_for(cls.code), c.json_exit) << c.text;
  }
}

TEST(ExitCodeFor, ExactWords) {
  // Includes near misses, such as "Timeout" and "session_not_found", and the empty word, all of
  // which must give 1.
  const std::pair<std::string_view, int> cases[] = {
      {"timeout", 124},           {"TimeoutError", 124},        {"Timeout", 1},
      {"not_found", 44},          {"ref_stale", 44},            {"not_enabled", 44},
      {"ElementNotFound", 44},    {"ambiguous_locator", 44},    {"invalid_args", 2},
      {"InvalidArgumentError", 2}, {"DomainPolicyError", 2},    {"ActionPolicyError", 2},
      {"ConfirmationDenied", 2},  {"ConfirmationExpired", 2},   {"confirmation_not_found", 2},
      {"ConfirmationRequired", 75}, {"NotAvailableError", 78},  {"session_not_found", 1},
      {"unsupported_command", 1}, {"unknown_error", 1},         {"", 1},
  };
  for (const auto& [code, exit] : cases) EXPECT_EQ(exit_code_for(code), exit) << code;
}

// The message the envelope test expects in the warning for an ignored --headed flag.
const std::string kHeadedMessage =
    "--headed is accepted for corvane CLI compatibility but is not applied to the current Firefox "
    "WebExtension session.";

TEST(ErrorEnvelope, WholeTexts) {
  struct Case {
    ErrorRecord record;
    std::vector<std::string> flags;
    std::vector<json> warnings;
    std::string expected;
  };
  // The first case shows "password=x" redacted in the message. The second shows null data, the
  // flag's warning placed before the given one, and given warnings kept unredacted ("token=kept").
  // The third shows data keys sorted, a whole value under "token" replaced, and a bearer value
  // masked.
  const Case cases[] = {
      {{"invalid_args", "invalid_args: bad password=x", json{{"phase", "parse"}}},
       {},
       {},
       R"({
  "error": {
    "code": "invalid_args",
    "data": {
      "phase": "parse"
    },
    "message": "invalid_args: bad password=[REDACTED]"
  },
  "success": false,
  "warnings": []
})"},
      {{"unsupported_command", "unsupported_command: frob", std::nullopt},
       {"--headed"},
       {json{{"code", "DOMAIN_POLICY_OVERRIDDEN"}, {"feature", "domain allowlist"},
             {"message", "token=kept"}}},
       R"({
  "error": {
    "code": "unsupported_command",
    "data": null,
    "message": "unsupported_command: frob"
  },
  "success": false,
  "warnings": [
    {
      "code": "IGNORED_GLOBAL_FLAG",
      "feature": "--headed",
      "message": ")" + kHeadedMessage + R"("
    },
    {
      "code": "DOMAIN_POLICY_OVERRIDDEN",
      "feature": "domain allowlist",
      "message": "token=kept"
    }
  ]
})"},
      {{"ElementNotFound", "no element",
        json{{"token", json{{"x", 1}}}, {"detail", "Bearer abc"}, {"n", 3}}},
       {},
       {},
       R"({
  "error": {
    "code": "ElementNotFound",
    "data": {
      "detail": "Bearer [REDACTED]",
      "n": 3,
      "token": "[REDACTED]"
    },
    "message": "no element"
  },
  "success": false,
  "warnings": []
})"},
  };
  for (const Case& c : cases) {
    auto text = error_envelope_text(c.record, c.flags, c.warnings);
    ASSERT_TRUE(text) << c.record.message;
    // Compares the full text, so key order, indentation and the absence of a final newline all
    // count.
    EXPECT_EQ(*text, c.expected);
  }
}

TEST(EmitError, TextModeReturnsErrorForTheEntry) {
  Error chained = Error("inner failure", 5).context("outer");
  const std::vector<std::string> flags = {"--headed"};
  // `OutputMode{false, flags}` is text mode, so the ignored flags add nothing and the error must
  // come back with its chain and OS code 5.
  auto plain = emit_error(chained, OutputMode{false, flags}, {});
  EXPECT_EQ(plain.error().chain(), chained.chain());
  EXPECT_EQ(plain.error().os_code(), 5u);

  // The second and third objects have non-string members or are not objects, so each yields
  // "Warning [POLICY_WARNING]: " with an empty message; "token=1" stays unredacted in text mode.
  const std::vector<json> warnings = {json{{"code", "C"}, {"message", "m token=1"}},
                                      json{{"code", 7}, {"message", 3}}, json("not an object")};
  auto flattened = emit_error(chained, OutputMode{}, warnings);
  EXPECT_EQ(flattened.error().chain(),
            std::vector<std::string>{"outer: inner failure\nWarning [C]: m token=1"
                                     "\nWarning [POLICY_WARNING]: \nWarning [POLICY_WARNING]: "});

  const std::vector<PolicyWarning> domain = {
      {"DOMAIN_POLICY_OVERRIDDEN", "domain allowlist", "skipped"}};
  // `report_error` turns the domain warning into a warning object whose code and message show up
  // as a text line.
  auto with_domain = report_error(Error("invalid_args: x"), OutputMode{.domain_warnings = domain});
  EXPECT_EQ(with_domain.error().to_string(),
            "invalid_args: x\nWarning [DOMAIN_POLICY_OVERRIDDEN]: skipped");
}

TEST(EmitError, JsonModePrintsTheEnvelopeAndGivesTheClassifiedExitCode) {
  const std::pair<std::string, int> cases[] = {
      {"invalid_args: bad", 2},
      {"timed out waiting for vesk-browser extension session", 124},
      {"ConfirmationRequired: click", 75},
      {"plain failure", 1},
  };
  const std::vector<std::string> flags = {"--headless"};
  for (const auto& [text, code] : cases) {
    testing::internal::CaptureStdout();
    // JSON mode with an ignored flag: the printed envelope must equal one built here from the same
    // classification, plus a newline.
    auto reported = report_error(Error(text), OutputMode{true, flags});
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(reported) << text;
    EXPECT_EQ(*reported, code) << text;
    const ErrorClass cls = classify_error(text);
    const ErrorRecord record{std::string(cls.code), text, json{{"phase", std::string(cls.phase)}}};
    // The empty warnings span here shows that the ignored flag alone supplies the envelope's
    // warning.
    EXPECT_EQ(out, *error_envelope_text(record, flags, {}) + "\n") << text;
  }
}

TEST(EmitError, JsonModeReturnsASerialisationFailure) {
  testing::internal::CaptureStdout();
  // The invalid UTF-8 byte makes serialisation fail. Nothing may reach standard output, and the
  // returned error must carry the serialisation context.
  auto failed = report_error(Error("bad \xFF byte"), OutputMode{true});
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_NE(failed.error().to_string().find("failed to serialize JSON output"), std::string::npos);
}

}  // namespace
}  // namespace vesk

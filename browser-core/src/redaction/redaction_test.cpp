/*
 * Table tests pin the exact output of each redaction pass, including inputs that pass through
 * unchanged. Further tests cover the accept and reject lists of is_sensitive_key, whole-member
 * JSON masking, token splitting, URL path masking and cookie header lines.
 */
#include "redaction/redaction.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace vesk {
namespace {

struct TextCase {
  std::string input;
  std::string expected;
};

TEST(RedactText, Table) {
  // Each row runs through all five passes, so an expected value shows their combined effect.
  // "aaaaaaa.bbbbbbbb.cccccccc" survives because its first part has only 7 characters, and
  // "sessionId=abc123" survives because its key is not sensitive.
  const TextCase cases[] = {
      // Untouched texts; only line breaks are normalised.
      {"", ""},
      {"plain words, nothing; secret here", "plain words, nothing; secret here"},
      {"a\r\nb\r\n", "a\nb"},
      {"a\rb\r", "a\rb\r"},
      {"\n\nx\n", "\n\nx"},
      {"sessionId=abc123 monkey=banana author:me cookies=1",
       "sessionId=abc123 monkey=banana author:me cookies=1"},
      // Cookie header lines: pass 1 masks the value, pass 4 then masks after the name's colon.
      {"  Cookie: sid=abc; theme=dark", "  Cookie:[REDACTED] [REDACTED]"},
      {"ok\nsEt-CoOkIe: a=b\nnext", "ok\nsEt-CoOkIe:[REDACTED] [REDACTED]\nnext"},
      {"Cookies: a", "Cookies: a"},
      {"X-Cookie: a", "X-Cookie:[REDACTED] a"},  // not a header line, but a sensitive key
      // Bearer tokens.
      {"Authorization: Bearer abc.def", "Authorization:[REDACTED] Bearer [REDACTED]"},
      {"ends with bearer ", "ends with bearer [REDACTED]"},
      {"bearer  visible", "bearer [REDACTED] visible"},
      {"bearer\tvisible", "bearer\tvisible"},
      {"(BEARER abc) \"bearer x\"", "(BEARER [REDACTED]) \"bearer [REDACTED]\""},
      {"bearer abc\xE3\x80\x80" "def", "bearer [REDACTED]\xE3\x80\x80" "def"},
      // Query parameters.
      {"see https://x.test/cb?code=abc123&state=ok#frag",
       "see https://x.test/cb?code=[REDACTED]&state=ok#frag"},
      {"/p?foo&token=abc&x=1", "/p?foo&token=[REDACTED]&x=1"},
      {"a ? b=c & =d", "a ? b=c & =d"},
      {"<a href=\"/x?password=pw\">", "<a href=\"/x?password=[REDACTED]\">"},
      // key=value and key:value tokens.
      {"{\"password\":\"hunter2\"}", "{\"password\":[REDACTED]\"}"},
      {"password=", "password=[REDACTED]"},
      {"api_key='s3cr3t'", "api_key=[REDACTED]'"},
      {"user=bob,password=x;otp=123", "user=bob,password=[REDACTED];otp=[REDACTED]"},
      {"[token=abc]", "[token=[REDACTED]]"},
      {"password=abc\xC2\xA0next", "password=[REDACTED]\xC2\xA0next"},
      {"password=\xFF\xFE x", "password=[REDACTED] x"},
      // JWT-like tokens.
      {"jwt eyJhbGci.eyJzdWIi.SflKxwRJ", "jwt [REDACTED]"},
      {"(aaaaaaaa.bbbbbbbb.cc_c-ccc)", "([REDACTED])"},
      {"'aaaaaaaa.bbbbbbbb.cccccccc',", "'[REDACTED]',"},
      {"aaaaaaa.bbbbbbbb.cccccccc", "aaaaaaa.bbbbbbbb.cccccccc"},
      {"aaaaaaaa.bbbb+bbb.cccccccc", "aaaaaaaa.bbbb+bbb.cccccccc"},
      {"aaaaaaaa.bbbbbbbb.cccccc==", "aaaaaaaa.bbbbbbbb.cccccc=="},
      {"aaaaaaaa.bbbbbbbb.cccccccc.dddddddd", "aaaaaaaa.bbbbbbbb.cccccccc.dddddddd"},
  };
  for (const TextCase& c : cases) EXPECT_EQ(redact_text(c.input), c.expected) << c.input;
}

// Each value-ending scan stops before the mask's closing ']'. On the second run each pass masks
// "[REDACTED" and keeps the "]", which yields "]]". "eee.fff.ggg" is never masked, because its
// parts are shorter than 8.
TEST(RedactText, SecondRunAddsBracketAfterMasks) {
  const std::string once = redact_text("password=x bearer y https://a/?token=z eee.fff.ggg");
  EXPECT_EQ(once, "password=[REDACTED] bearer [REDACTED] https://a/?token=[REDACTED] eee.fff.ggg");
  EXPECT_EQ(redact_text(once),
            "password=[REDACTED]] bearer [REDACTED]] https://a/?token=[REDACTED]] eee.fff.ggg");
}

// "oauth" matches through the 4-character suffix "auth". "myotp" and "monkey" are rejected because
// "otp" and "key" have only 3 characters and need a '_' before them; "" and "__" trim to nothing
// and are rejected.
TEST(IsSensitiveKey, Table) {
  for (const char* key :
       {"zipcode", "passcode", "oauth", "myToken", "csrftoken", "X-Api-Key", "my_otp", "key", "otp",
        "\"password\"", "__token__", "API-KEY", "apiKey", "set-cookie", "Authorization",
        "client-secret", "one-time-code", "[session]"}) {
    EXPECT_TRUE(is_sensitive_key(key)) << key;
  }
  for (const char* key : {"monkey", "myotp", "author", "cookies", "sessionId", "session_id", "keys",
                          "tokens", "", "__", "state"}) {
    EXPECT_FALSE(is_sensitive_key(key)) << key;
  }
}

// "token" holds an object and is still replaced whole. "sessionId" is not a sensitive key and its
// string has nothing to mask; numbers, null and true come back as they went in.
TEST(RedactJson, MasksSensitiveMembersWholeAndRedactsStrings) {
  nlohmann::json value = nlohmann::json::parse(R"({
    "token": {"a": 1},
    "sessionId": "0c1f-abc",
    "nested": [{"Password": 5, "ok": "bearer xyz"}, "see ?otp=1", 3, null, true],
    "count": 2
  })");
  redact_json(value);
  EXPECT_EQ(value, nlohmann::json::parse(R"({
    "token": "[REDACTED]",
    "sessionId": "0c1f-abc",
    "nested": [{"Password": "[REDACTED]", "ok": "bearer [REDACTED]"}, "see ?otp=[REDACTED]", 3,
               null, true],
    "count": 2
  })"));
}

// Two ';' in a row give two one-character tokens, and the two-byte U+00A0 is a single token.
TEST(SplitRedactionTokens, SeparatorsStandAlone) {
  const std::vector<std::string_view> expected = {"a", ",", " ", "b", ";", ";", "c", "\xC2\xA0", "d"};
  EXPECT_EQ(split_redaction_tokens("a, b;;c\xC2\xA0" "d"), expected);
  EXPECT_TRUE(split_redaction_tokens("").empty());
}

// "monkey", "Author" and "barcode" contain key, auth and code as substrings. The empty segments
// from "//" and from the trailing slash survive as they are.
TEST(RedactUrlPath, SegmentsContainingWordsAreMasked) {
  EXPECT_EQ(redact_url_path_segments("/api/monkey/Author/barcode/ok//x/"),
            "/api/[REDACTED]/[REDACTED]/[REDACTED]/ok//x/");
  EXPECT_EQ(redact_url_path_segments(""), "");
  EXPECT_EQ(redact_url_path_segment("AccessToken.png"), "[REDACTED]");
  EXPECT_EQ(redact_url_path_segment("report.pdf"), "report.pdf");
}

// The first ':' ends the kept name, so " COOKIE: x: y" loses everything after it. The output
// always has ": ", even when the input had no space after the colon.
TEST(RedactCookieHeaderLine, OnlyHeaderNamesMatch) {
  EXPECT_EQ(redact_cookie_header_line(" COOKIE: x: y"), " COOKIE: [REDACTED]");
  EXPECT_EQ(redact_cookie_header_line("\tset-cookie:a"), "\tset-cookie: [REDACTED]");
  EXPECT_EQ(redact_cookie_header_line("Cookies: x"), "Cookies: x");
}

}  // namespace
}  // namespace vesk

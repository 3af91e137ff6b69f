#include "redaction/redaction.h"

#include <gtest/gtest.h>

#include "redaction/white_space.h"

namespace vesk {
namespace {

struct TextCase {
  std::string input;
  std::string expected;
};

TEST(RedactText, Table) {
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

TEST(RedactText, SecondRunAddsBracketAfterMasks) {
  const std::string once = redact_text("password=x bearer y https://a/?token=z eee.fff.ggg");
  EXPECT_EQ(once, "password=[REDACTED] bearer [REDACTED] https://a/?token=[REDACTED] eee.fff.ggg");
  EXPECT_EQ(redact_text(once),
            "password=[REDACTED]] bearer [REDACTED]] https://a/?token=[REDACTED]] eee.fff.ggg");
}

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

TEST(SplitRedactionTokens, SeparatorsStandAlone) {
  const std::vector<std::string_view> expected = {"a", ",", " ", "b", ";", ";", "c", "\xC2\xA0", "d"};
  EXPECT_EQ(split_redaction_tokens("a, b;;c\xC2\xA0" "d"), expected);
  EXPECT_TRUE(split_redaction_tokens("").empty());
}

TEST(RedactUrlPath, SegmentsContainingWordsAreMasked) {
  EXPECT_EQ(redact_url_path_segments("/api/monkey/Author/barcode/ok//x/"),
            "/api/[REDACTED]/[REDACTED]/[REDACTED]/ok//x/");
  EXPECT_EQ(redact_url_path_segments(""), "");
  EXPECT_EQ(redact_url_path_segment("AccessToken.png"), "[REDACTED]");
  EXPECT_EQ(redact_url_path_segment("report.pdf"), "report.pdf");
}

TEST(RedactCookieHeaderLine, OnlyHeaderNamesMatch) {
  EXPECT_EQ(redact_cookie_header_line(" COOKIE: x: y"), " COOKIE: [REDACTED]");
  EXPECT_EQ(redact_cookie_header_line("\tset-cookie:a"), "\tset-cookie: [REDACTED]");
  EXPECT_EQ(redact_cookie_header_line("Cookies: x"), "Cookies: x");
}

TEST(WhiteSpace, UnicodeSet) {
  for (char32_t c : {0x09, 0x0D, 0x20, 0x85, 0xA0, 0x1680, 0x2000, 0x200A, 0x2028, 0x2029, 0x202F,
                     0x205F, 0x3000}) {
    EXPECT_TRUE(is_white_space(c)) << static_cast<uint32_t>(c);
  }
  for (char32_t c : {0x08, 0x0E, 0x1F, 0x200B, 0xFEFF, 0x180E, 0x61}) {
    EXPECT_FALSE(is_white_space(c)) << static_cast<uint32_t>(c);
  }
  EXPECT_EQ(trim_start_white_space("\xE2\x80\xAF x "), "x ");
  EXPECT_FALSE(contains_white_space("\xC2"));  // truncated sequence is not white space
}

TEST(TrimWhiteSpace, UnicodeWhiteSpaceAtBothEnds) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {" \t\r\n", ""},
      {"\xc2\xa0 a b\xe3\x80\x80", "a b"},  // no-break space, ideographic space
      {"\xe2\x80\x8b"
       "a",
       "\xe2\x80\x8b"
       "a"},  // zero-width space is not White_Space
      {"\x85"
       "a\xa0",
       "\x85"
       "a\xa0"},           // lone bytes never count as white space
      {"a\xc2", "a\xc2"},  // a cut sequence stays
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(trim_white_space(text), expected) << testing::PrintToString(text);
  }
}

TEST(DecodeUtf8, BytesThatDoNotDecodeStandForThemselves) {
  EXPECT_EQ(decode_utf8("a\xc3\xa9\xff"), (std::u32string{U'a', U'\u00e9', 0xFF}));
}

}  // namespace
}  // namespace vesk

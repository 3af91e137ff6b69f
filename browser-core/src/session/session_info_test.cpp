/*
 * Pins the session record's JSON text and reader rules with exact strings: the pretty session-file
 * text, round trips through it, the file-only launchId and host keys, the ascending-key generic
 * value, a table of accepted and refused inputs, and the one-line page text. sample() gives a full
 * record that each test edits as its base.
 */
#include "session/session_info.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

namespace vesk {
namespace {

// Fills every required field and leaves profileName and label absent, so the expected text shows
// that absent optionals are left out.
SessionInfo sample() {
  SessionInfo s;
  s.sessionId = "0b9c2f7e-1d2a-4c3b-8e4f-5a6b7c8d9e0f";
  s.profileId = "p1";
  s.pipeName = R"(\\.\pipe\vesk-browser-S-1-5-21-0b9c)";
  s.extensionId = "browser-bridge@vesk.dev";
  s.extensionVersion = "1.2.3";
  s.startedAt = 1;
  // The largest uint64_t, to check that the full 64-bit range is written and read back as an
  // integer.
  s.lastHeartbeatAt = 18446744073709551615u;
  s.lastFocusedAt = 3;
  ActivePageInfo page;
  page.agentId = "t1";
  // Non-ASCII UTF-8 bytes plus double quotes: the pretty text keeps the bytes as they are and
  // escapes the quotes.
  page.title = "Caf\xC3\xA9 \"quoted\"";
  page.url = "https://example.com/";
  page.tabId = 7;
  page.windowId = 8;
  page.updatedAt = 9;
  s.activePage = page;
  return s;
}

// The fields in declared order, as the array form gives them.
const char kArrayForm[] =
    R"(["s",null,"p","\\\\.\\pipe\\x","e","v",1,2,3,["t1",null,null,null,4,5,6]])";

// pipeName's backslashes double in JSON, keys follow declared order, the page nests one level
// deeper, and the text ends on the closing brace with no newline.
TEST(SessionInfo, SessionFileText) {
  EXPECT_EQ(*write_session_info_pretty(sample()),
            "{\n"
            "  \"sessionId\": \"0b9c2f7e-1d2a-4c3b-8e4f-5a6b7c8d9e0f\",\n"
            "  \"profileId\": \"p1\",\n"
            "  \"pipeName\": \"\\\\\\\\.\\\\pipe\\\\vesk-browser-S-1-5-21-0b9c\",\n"
            "  \"extensionId\": \"browser-bridge@vesk.dev\",\n"
            "  \"extensionVersion\": \"1.2.3\",\n"
            "  \"startedAt\": 1,\n"
            "  \"lastHeartbeatAt\": 18446744073709551615,\n"
            "  \"lastFocusedAt\": 3,\n"
            "  \"activePage\": {\n"
            "    \"agentId\": \"t1\",\n"
            "    \"title\": \"Caf\xC3\xA9 \\\"quoted\\\"\",\n"
            "    \"url\": \"https://example.com/\",\n"
            "    \"tabId\": 7,\n"
            "    \"windowId\": 8,\n"
            "    \"updatedAt\": 9\n"
            "  }\n"
            "}");
}

TEST(SessionInfo, RoundTripsThroughTheSessionFile) {
  SessionInfo with_name = sample();
  with_name.profileName = "work";
  with_name.activePage->label = "main";
  SessionInfo launched = sample();
  launched.launchId = "6a1f3c2e-9b8d-4e7f-a6c5-b4d3e2f1a0b9";
  // 4'294'967'295 is the largest uint32_t, the top of what read_u32 accepts for hostPid.
  launched.hostPid = 4'294'967'295u;
  launched.hostStart = "boot/42";
  // Each variant is written, parsed and compared as a whole struct. A field that is written but
  // not read back, such as label or hostPid, fails the equality.
  for (const SessionInfo& s : {sample(), with_name, launched}) {
    auto text = write_session_info_pretty(s);
    ASSERT_TRUE(text);
    auto back = parse_session_info(*text);
    ASSERT_TRUE(back) << back.error().to_string();
    EXPECT_EQ(*back, s);
  }
  SessionInfo bad = sample();
  // A lone 0xFF byte is not valid UTF-8, so encoding the file text fails.
  bad.profileId = "\xFF";
  EXPECT_FALSE(write_session_info_pretty(bad));
}

TEST(SessionInfo, TheLaunchIdAndTheHostProcessAreTheSessionFilesAlone) {
  SessionInfo s = sample();
  s.activePage.reset();
  s.launchId = "6a1f3c2e-9b8d-4e7f-a6c5-b4d3e2f1a0b9";
  s.hostPid = 4321;
  s.hostStart = "boot/42";
  const std::string text = write_session_info_pretty(s).value();
  // With activePage reset, the last declared key is lastFocusedAt, and the three file-only keys
  // must follow it in this order.
  EXPECT_TRUE(text.ends_with(",\n  \"launchId\": \"6a1f3c2e-9b8d-4e7f-a6c5-b4d3e2f1a0b9\",\n"
                             "  \"hostPid\": 4321,\n  \"hostStart\": \"boot/42\"\n}"))
      << text;
  // What the host answers and what is printed stay as they were.
  for (const char* key : {"launchId", "hostPid", "hostStart"}) {
    EXPECT_FALSE(serialize_session_info(s).contains(key)) << key;
    EXPECT_FALSE(session_info_ordered(s).contains(key)) << key;
  }
  // Only values of their types are taken, and nothing else is damage; the array form has no
  // place for them.
  const std::string fields =
      R"("sessionId":"s","profileId":"p","pipeName":"x","extensionId":"e","extensionVersion":"v",)"
      R"("startedAt":1,"lastHeartbeatAt":2,"lastFocusedAt":3)";
  // .value() throws on a failed parse, so each call below also checks that an odd value of these
  // keys never makes the record unreadable.
  const auto read = [&](const std::string& extra) {
    return parse_session_info("{" + fields + "," + extra + "}").value();
  };
  EXPECT_EQ(read(R"("launchId":"l")").launchId, "l");
  EXPECT_EQ(read(R"("launchId":7)").launchId, std::nullopt);
  EXPECT_EQ(read(R"("hostPid":4294967295,"hostStart":"b/1")").hostPid, 4'294'967'295u);
  EXPECT_EQ(read(R"("hostPid":4294967295,"hostStart":"b/1")").hostStart, "b/1");
  // Too big for u32, negative, fractional, a string, or null: each one leaves hostPid absent.
  for (const char* pid : {"4294967296", "-1", "1.5", "\"7\"", "null"}) {
    EXPECT_EQ(read(std::string(R"("hostPid":)") + pid).hostPid, std::nullopt) << pid;
  }
  EXPECT_EQ(read(R"("hostStart":7)").hostStart, std::nullopt);
  // The array form holds only the ten declared fields, so the file-only keys stay absent there.
  EXPECT_EQ(parse_session_info(kArrayForm).value().launchId, std::nullopt);
  EXPECT_EQ(parse_session_info(kArrayForm).value().hostPid, std::nullopt);
}

TEST(SessionInfo, GenericValueHasAscendingKeysAndOmissions) {
  SessionInfo s = sample();
  // Without a title, the nested page's sorting shows: url falls between updatedAt and windowId.
  s.activePage->title.reset();
  EXPECT_EQ(serialize_session_info(s).dump(),
            R"({"activePage":{"agentId":"t1","tabId":7,"updatedAt":9,"url":"https://example.com/","windowId":8},)"
            R"("extensionId":"browser-bridge@vesk.dev","extensionVersion":"1.2.3","lastFocusedAt":3,)"
            R"("lastHeartbeatAt":18446744073709551615,"pipeName":"\\\\.\\pipe\\vesk-browser-S-1-5-21-0b9c",)"
            R"("profileId":"p1","sessionId":"0b9c2f7e-1d2a-4c3b-8e4f-5a6b7c8d9e0f","startedAt":1})");
  s.activePage.reset();
  EXPECT_FALSE(serialize_session_info(s).contains("activePage"));
  EXPECT_FALSE(serialize_session_info(s).contains("profileName"));
}

// Builds a session object with every required key except lastHeartbeatAt, so each case supplies
// that key itself. An empty member leaves it missing and the text unreadable.
std::string with_member(const std::string& member) {
  return R"({"sessionId":"s","profileId":"p","pipeName":"x","extensionId":"e",)"
         R"("extensionVersion":"v","startedAt":1,"lastFocusedAt":3)" +
         std::string(member.empty() ? "" : ",") + member + "}";
}

TEST(SessionInfo, ReaderRules) {
  struct Case {
    std::string text;
    bool accepted;
  };
  const std::string hb = R"("lastHeartbeatAt":2)";
  // Cases cover duplicate keys (refused) and case-sensitive names ("SessionId" is an unknown key
  // and is skipped). They also cover the u64 range with integer-only numbers, null allowed only
  // for optionals, the page's required tabId, and the exact element counts of both array forms.
  // Finally they check a leading byte order mark, invalid UTF-8, and trailing whitespace versus
  // trailing text.
  const Case cases[] = {
      {with_member(hb), true},
      {with_member(hb + R"(,"note":1)"), true},
      {with_member(hb + R"(,"profileName":null,"activePage":null)"), true},
      {with_member(hb + R"(,"sessionId":"s")"), false},
      {with_member(hb + R"(,"SessionId":"s")"), true},
      {with_member(R"("lastHeartbeatAt":18446744073709551615)"), true},
      {with_member(R"("lastHeartbeatAt":-1)"), false},
      {with_member(R"("lastHeartbeatAt":1.5)"), false},
      {with_member(R"("lastHeartbeatAt":1e3)"), false},
      {with_member(R"("lastHeartbeatAt":"2")"), false},
      {with_member(R"("lastHeartbeatAt":18446744073709551616)"), false},
      {with_member(R"("lastHeartbeatAt":null)"), false},
      {with_member(""), false},
      {with_member(hb + R"(,"profileId":null)"), false},
      {with_member(hb + R"(,"activePage":{"agentId":"t","windowId":1,"updatedAt":1})"), false},
      {with_member(hb + R"(,"activePage":{"agentId":"t","tabId":1,"windowId":1,"updatedAt":1,"label":null})"), true},
      {with_member(hb + R"(,"activePage":["t",null,null,null,1,1,1])"), true},
      {with_member(hb + R"(,"activePage":["t",null,null,null,1,1])"), false},
      {with_member(hb + R"(,"activePage":"t1")"), false},
      {kArrayForm, true},
      {R"(["s",null,"p","x","e","v",1,2,3])", false},
      {R"(["s",null,"p","x","e","v",1,2,3,null,null])", false},
      {"\xEF\xBB\xBF" + with_member(hb), false},
      {with_member(hb + ",\"profileName\":\"\xC3\x28\""), false},
      {with_member(hb) + "\r\n", true},
      {with_member(hb) + "x", false},
      {"", false},
      {"[]", false},
      {"\"s\"", false},
      {"{\"sessionId\":", false},
  };
  for (const Case& c : cases) {
    auto r = parse_session_info(c.text);
    EXPECT_EQ(r.has_value(), c.accepted) << c.text << "\n" << (r ? "" : r.error().to_string());
  }
}

TEST(SessionInfo, ReadValuesAndAbsentOptionals) {
  // The stray "SessionId" must not overwrite sessionId, and a null profileName must read as absent
  // and so stay out of the written text.
  auto s = parse_session_info(with_member(R"("lastHeartbeatAt":2,"profileName":null,"SessionId":"X")"));
  ASSERT_TRUE(s);
  EXPECT_EQ(s->sessionId, "s");
  EXPECT_EQ(s->lastHeartbeatAt, 2u);
  EXPECT_EQ(s->profileName, std::nullopt);
  EXPECT_FALSE(write_session_info_pretty(*s)->contains("profileName"));

  auto a = parse_session_info(kArrayForm);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->pipeName, R"(\\.\pipe\x)");
  ASSERT_TRUE(a->activePage);
  EXPECT_EQ(a->activePage->updatedAt, 6u);

  // Errors name the duplicate key or the expected element count, followed by a line and column.
  EXPECT_EQ(parse_session_info(with_member(R"("lastHeartbeatAt":2,"sessionId":"s")")).error().to_string(),
            "duplicate field `sessionId` at line 1 column 152");
  EXPECT_EQ(parse_session_info(R"(["s"])").error().to_string(),
            "invalid length 1, expected struct SessionInfo with 10 elements at line 1 column 5");
}

TEST(ActivePage, OneLineText) {
  struct Case {
    std::optional<std::string> label, title, url;
    std::string expected;
  };
  // Each row traces active_page_line: the title shows when it is non-empty, else the url; " - url"
  // follows only when the url differs from what was shown.
  const Case cases[] = {
      {std::nullopt, "Home", "https://a/", "t1 Home - https://a/"},
      {std::nullopt, std::nullopt, "https://a/", "t1 https://a/"},
      {std::nullopt, "", "https://a/", "t1 https://a/"},
      {std::nullopt, std::nullopt, std::nullopt, "t1"},
      {"main", "Home", std::nullopt, "t1 (main) Home"},
      {"main", "", "", "t1 (main)"},
      {std::nullopt, "same", "same", "t1 same"},
  };
  for (const Case& c : cases) {
    ActivePageInfo p;
    p.agentId = "t1";
    p.label = c.label;
    p.title = c.title;
    p.url = c.url;
    EXPECT_EQ(active_page_line(p), c.expected);
  }
}

}  // namespace
}  // namespace vesk

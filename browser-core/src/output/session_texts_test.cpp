/*
 * Tests the session texts and JSON values against full expected strings. A helper fixes every
 * session field except id, focus time and profile name, so each listing line is predictable.
 */
#include "output/session_texts.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace vesk {
namespace {

using nlohmann::json;

// profileId and pipeName derive from the id, heartbeat is fixed at 5000 and startedAt at 100; of
// these, only profileId and heartbeat appear in the listing lines.
SessionInfo session(std::string id, uint64_t focused, std::optional<std::string> name = {}) {
  SessionInfo s;
  s.sessionId = std::move(id);
  s.profileName = std::move(name);
  s.profileId = "p-" + s.sessionId;
  s.pipeName = "vesk-" + s.sessionId;
  s.extensionId = "browser-bridge@vesk.dev";
  s.extensionVersion = "1.2.0";
  s.startedAt = 100;
  s.lastHeartbeatAt = 5000;
  s.lastFocusedAt = focused;
  return s;
}

TEST(QuoteIfWhitespace, QuotesOnlyWhitespace) {
  EXPECT_EQ(quote_if_whitespace(""), "");
  EXPECT_EQ(quote_if_whitespace("work"), "work");
  EXPECT_EQ(quote_if_whitespace("my work"), "'my work'");
  // The value has no ASCII space yet comes back quoted, so contains_white_space counts its
  // multibyte sequence as white space; the apostrophe stays unescaped.
  EXPECT_EQ(quote_if_whitespace("it's\xE3\x80\x80x"), "'it's\xE3\x80\x80x'");
}

TEST(SessionList, NoSessions) {
  EXPECT_EQ(session_list_text({}),
            "No live vesk-browser Firefox sessions. Run `vesk-browser open <url>` to auto-launch "
            "the default profile or `vesk-browser launch` to start Firefox.");
  // dump(2) lists keys alphabetically; an empty listing is not ambiguous and has a null default.
  EXPECT_EQ(session_list_json({}).dump(2),
            "{\n  \"ambiguousDefault\": false,\n  \"defaultSessionId\": null,\n"
            "  \"liveSessions\": []\n}");
}

TEST(SessionList, DefaultTargetAndLines) {
  SessionInfo a = session("aaa", 11000, "my work");
  a.activePage = ActivePageInfo{"t1", "main", "Example", "https://example.test/", 4, 2, 9};
  const SessionInfo b = session("bbb", 10000);
  EXPECT_EQ(session_list_text({a, b}),
            "2 live vesk-browser session(s):\nDefault target: aaa"
            "\n- aaa name=my work profile=p-aaa extension=1.2.0 heartbeat=5000 focused=11000"
            "\n  active: t1 (main) Example - https://example.test/"
            "\n- bbb profile=p-bbb extension=1.2.0 heartbeat=5000 focused=10000");
  EXPECT_EQ(session_list_json({a, b}),
            (json{{"ambiguousDefault", false},
                  {"defaultSessionId", "aaa"},
                  {"liveSessions", {serialize_session_info(a), serialize_session_info(b)}}}));

  // Focus 10999 leads bbb by 999, below the margin that a lead of 1000 meets.
  const SessionInfo close = session("ccc", 10999);
  EXPECT_EQ(session_list_text({close, b}),
            "2 live vesk-browser session(s):"
            "\nDefault target: ambiguous; use `--session <id>` with one of the sessions below."
            "\n- ccc profile=p-ccc extension=1.2.0 heartbeat=5000 focused=10999"
            "\n- bbb profile=p-bbb extension=1.2.0 heartbeat=5000 focused=10000");
  const json ambiguous = session_list_json({close, b});
  EXPECT_EQ(ambiguous["ambiguousDefault"], true);
  EXPECT_EQ(ambiguous["defaultSessionId"], nullptr);
  // An older first session (out of order) saturates to a zero lead: ambiguous too.
  EXPECT_EQ(session_list_json({b, a})["defaultSessionId"], nullptr);

  // One session is the default whatever its focus time.
  const json single = session_list_json({b});
  EXPECT_EQ(single["defaultSessionId"], "bbb");
  EXPECT_EQ(single["ambiguousDefault"], false);
}

TEST(SessionAttach, TextAndJson) {
  const SessionInfo named = session("aaa", 1, "my work");
  // A profile name with a space is quoted in both the text and namedCommandPrefix.
  EXPECT_EQ(session_attach_text(named),
            "Attached session aaa.\nUse: vesk-browser --session aaa <command>"
            "\nReusable profile: vesk-browser --session-name 'my work' <command>");
  EXPECT_EQ(session_attach_json(named),
            (json{{"commandPrefix", "vesk-browser --session aaa"},
                  {"namedCommandPrefix", "vesk-browser --session-name 'my work'"},
                  {"session", serialize_session_info(named)}}));

  // A name without white space stays unquoted.
  const SessionInfo plain = session("bbb", 1, "work");
  EXPECT_EQ(session_attach_text(plain),
            "Attached session bbb.\nUse: vesk-browser --session bbb <command>"
            "\nReusable profile: vesk-browser --session-name work <command>");

  const SessionInfo unnamed = session("ccc", 1);
  EXPECT_EQ(session_attach_text(unnamed),
            "Attached session ccc.\nUse: vesk-browser --session ccc <command>");
  // Without a profile name the key namedCommandPrefix is absent, not null.
  EXPECT_EQ(session_attach_json(unnamed),
            (json{{"commandPrefix", "vesk-browser --session ccc"},
                  {"session", serialize_session_info(unnamed)}}));
}

TEST(SessionCleanup, TextAndJson) {
  // The report is {removed count, removed ids, live sessions}; a count of 1 gives the singular
  // "file.".
  EXPECT_EQ(session_cleanup_text({1, {"old"}, {}}),
            "Removed 1 stale session file.\nNo live vesk-browser Firefox sessions remain.");
  const SessionInfo live = session("aaa", 1);
  // A count of 0 takes the plural, and the live listing follows with its default target line.
  EXPECT_EQ(session_cleanup_text({0, {}, {live}}),
            "Removed 0 stale session files.\n1 live vesk-browser session(s):\nDefault target: aaa"
            "\n- aaa profile=p-aaa extension=1.2.0 heartbeat=5000 focused=1");
  // Compact dump with keys in alphabetical order and the serialized session embedded as is.
  EXPECT_EQ(session_cleanup_json({2, {"x", "y"}, {live}}).dump(),
            "{\"liveSessions\":[" + serialize_session_info(live).dump() +
                "],\"removedSessionIds\":[\"x\",\"y\"],\"removedStaleSessions\":2}");
}

}  // namespace
}  // namespace vesk

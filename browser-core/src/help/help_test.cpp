/*
 * Checks the help lookup against a golden copy of the main usage, exact wording for a few topics,
 * a layout rule that every table text must keep, and how the lookup treats case and white space.
 * The layout test walks topic_table itself, so a text added to the table is held to that rule
 * without a new case.
 */
#include "help/help.h"

#include <gtest/gtest.h>

#include <string>

#include "help/help_texts.h"
#include "support/golden.h"

namespace vesk::help {
namespace {

TEST(HelpText, NoTopicOrEmptyTopicGivesTheMainUsageWhole) {
  // The golden copy is the program's whole output: the text and its line feed.
  const std::string expected(testing::golden_main_usage());
  // The golden copy is compared with the text plus one line feed, so the trimmed text must differ
  // from the golden copy only by that final line feed.
  EXPECT_EQ(std::string(main_usage_text()) + "\n", expected);
  // value_or("") turns a missing text into "\n", which fails the comparison instead of throwing.
  EXPECT_EQ(std::string(help_text(std::nullopt).value_or("")) + "\n", expected);
  EXPECT_EQ(std::string(help_text("").value_or("")) + "\n", expected);
}

// Texts that are fixed word for word, compared whole.
TEST(HelpText, FixedTopicTextsAreExact) {
  // Each case compares an optional view with a plain view, so a word that names no topic fails as
  // nullopt rather than crashing.
  struct Case {
    std::string_view word;
    std::string_view text;
  };
  const Case cases[] = {
      {"status",
       "Usage:\n  vesk-browser status [--json]\n\n"
       "Shows live Firefox extension sessions, the session default commands will target,\n"
       "the active page when Firefox has reported one, and advisory policy diagnostics."},
      {"install",
       "Usage:\n  vesk-browser install [--firefox-path <path>]\n\n"
       "Corvane-style alias for setup. Registers the Firefox Native Messaging host\n"
       "for the current user. Use `vesk-browser doctor` for read-only diagnostics."},
      {"skills",
       "Usage:\n  vesk-browser skills list [--json]\n  vesk-browser skills cat core [--json]\n\n"
       "Lists or prints installed agent skill guidance. The `skill` root is accepted as\n"
       "a compatibility alias, but public docs prefer `skills`."},
      {"window",
       "Usage:\n  vesk-browser window new\n\n"
       "Opens a separate Firefox window in the active managed session. To follow a user\n"
       "request such as \"open a new window and go to a site\", run `vesk-browser window\n"
       "new`, then `vesk-browser open <url>`."},
      {"click",
       "Usage:\n  vesk-browser click '@e4'\n  vesk-browser click \"#submit\"\n\n"
       "Clicks a ref or selector. If a ref is stale, rerun snapshot -i or find."},
      {"screenshot",
       "Usage:\n  vesk-browser screenshot out.png\n"
       "  vesk-browser screenshot --screenshot-dir screenshots out.png\n\n"
       "Captures the visible viewport of the active Firefox tab."},
      {"drag",
       "Usage:\n  vesk-browser drag <src> <dst>\n\n"
       "Dispatches same-frame page-level pointer, mouse, dragstart, dragenter,\n"
       "dragover, drop, and dragend events. This is a Firefox WebExtension\n"
       "compatibility path, not native OS drag control."},
  };
  // The word is streamed after a failure so the failing topic can be told apart.
  for (const Case& c : cases) EXPECT_EQ(help_text(c.word), c.text) << c.word;
}

// Every topic text: "Usage:", usage lines indented by two spaces, a blank line, then prose; no
// white space at either end.
TEST(HelpText, EveryTopicTextHasTheUsageLayout) {
  // The loop runs over table entries, not distinct texts, so a text shared by several alias words
  // is checked once for each of them.
  for (const texts::TopicEntry& entry : texts::topic_table()) {
    const auto text = help_text(entry.word);
    ASSERT_TRUE(text) << entry.word;
    EXPECT_TRUE(text->starts_with("Usage:\n  ")) << entry.word;
    // The first "\n\n" marks the end of the usage lines. Every text needs one, so a missing blank
    // line stops this entry at once.
    const size_t blank = text->find("\n\n");
    ASSERT_NE(blank, std::string_view::npos) << entry.word;
    // Each line break before the blank line must be followed by two spaces. For the click text the
    // breaks after "Usage:" and after the first usage line are checked; the break at the blank
    // line itself ends the loop.
    for (size_t at = text->find('\n'); at < blank; at = text->find('\n', at + 1)) {
      EXPECT_EQ(text->substr(at + 1, 2), "  ") << entry.word;
    }
    // Exactly one blank line separates usage from prose. The substr here cannot throw, because
    // blank + 2 is at most the text's size.
    EXPECT_NE(text->substr(blank + 2, 1), "\n") << entry.word;
    EXPECT_NE(text->back(), '\n') << entry.word;
  }
}

TEST(HelpText, LookupLowerCasesAsciiOnlyAndDoesNotTrim) {
  EXPECT_EQ(help_text("Click"), help_text("click"));
  EXPECT_EQ(help_text("CLICK"), help_text("click"));
  // The table holds "--config" as a word of its own, so the dashes are kept and only the letters
  // are lower-cased.
  EXPECT_EQ(help_text("--Config"), help_text("config"));
  EXPECT_EQ(help_text("Sessions"), help_text("session"));
  // Near misses, padded words and "help" must all give nullopt, because the lookup never trims and
  // "help" is not a table word. The last word has non-ASCII bytes, which ASCII lower-casing leaves
  // as they are, so it cannot match either.
  const std::string_view none[] = {"clicks", "clic", " ", "click ", " click", "help", "c\xC3\x9click"};
  for (std::string_view word : none) EXPECT_FALSE(help_text(word)) << '"' << word << '"';
}

}  // namespace
}  // namespace vesk::help

#include "help/help.h"

#include <gtest/gtest.h>

#include <string>

#include "help/help_texts.h"

namespace vesk::help {
namespace {

constexpr std::string_view kExpectedMain =
    R"(vesk-browser controls the user's Firefox browser through a local WebExtension.

Usage:
  vesk-browser <command> [args]
  vesk-browser help [topic]
  vesk-browser <command> --help

Common commands:
  status [--json]                 Show live Firefox sessions and default target
  install [--firefox-path <path>]  Register the Firefox Native Messaging host
  doctor [--json] [--offline]     Check setup health and PATH/install hints
  --config ./ci-config.json open <url>
  open <url> [--label <name>]      Open a URL, auto-launching Firefox if needed
  open <url> --headers '{"Authorization":"Bearer token"}'
  --allow-file-access open file:///path/to/page.html
  snapshot -i                     Inspect the active page and print refs
  click '@e4'                     Click a ref from snapshot/find output
  fill '@e2' "text"               Fill a ref from snapshot/find output
  find label "Email" fill "user@example.com"   Find by semantic locator and act
  wait --selector "#done"         Wait for page state
  set viewport 1280 720           Approximate the active page viewport
  mouse move 80 80                Dispatch page mouse events at viewport coords
  drag '@e1' '@e2'                Dispatch page drag/drop events
  batch "open <url>" "snapshot -i" Run multiple commands in one invocation
  addinitscript <js>              Register a document-start init script
  removeinitscript init1          Remove a runtime init script
  download '@e4' out.txt          Click a target and save a download
  wait --download out.txt         Wait for a recent/new download and save it
  upload '#file' ./fixture.txt    Assign a small local file to a file input
  auth login app                  Open a saved login form and submit it
  clipboard read                  Read text from the system clipboard
  skills list                     List installed agent skills
  skills cat core                 Print the version-matched core agent skill
  state save .vesk-state/app.json Save active-origin cookies and web storage
  state list [--json]             List .vesk-state files
  state inspect .vesk-state/app.json
  state inspect --record .vesk-state/app.json
  --action-policy ./policy.json snapshot
  --confirm-actions eval eval "document.title"
  confirm c_8f3a1234             Approve a pending confirmation
  deny c_8f3a1234                Deny a pending confirmation
  --allowed-domains "example.com" open <url>
  --session work open <url>       Reuse or launch a named Firefox profile
  --session-name work open <url>  Explicit named Firefox profile spelling
  --profile Work open <url>       Corvane-style profile alias
  profiles [--json]               List managed Firefox profiles
  session list                    List live Firefox sessions
  screenshot out.png              Capture the visible viewport
  tab new <url>                   Open a new tab and switch to it
  tabs list                       List tracked tabs
  window new                      Open a separate Firefox window

PowerShell note:
  Quote refs such as '@e4' so PowerShell does not treat @ as syntax.)";

TEST(HelpText, NoTopicOrEmptyTopicGivesTheMainUsageWhole) {
  EXPECT_EQ(main_usage_text(), kExpectedMain);
  EXPECT_EQ(help_text(std::nullopt), kExpectedMain);
  EXPECT_EQ(help_text(""), kExpectedMain);
}

// Texts that are fixed word for word, compared whole.
TEST(HelpText, FixedTopicTextsAreExact) {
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
  for (const Case& c : cases) EXPECT_EQ(help_text(c.word), c.text) << c.word;
}

// Every topic text: "Usage:", usage lines indented by two spaces, a blank line, then prose; no
// white space at either end.
TEST(HelpText, EveryTopicTextHasTheUsageLayout) {
  for (const texts::TopicEntry& entry : texts::topic_table()) {
    const auto text = help_text(entry.word);
    ASSERT_TRUE(text) << entry.word;
    EXPECT_TRUE(text->starts_with("Usage:\n  ")) << entry.word;
    const size_t blank = text->find("\n\n");
    ASSERT_NE(blank, std::string_view::npos) << entry.word;
    for (size_t at = text->find('\n'); at < blank; at = text->find('\n', at + 1)) {
      EXPECT_EQ(text->substr(at + 1, 2), "  ") << entry.word;
    }
    EXPECT_NE(text->substr(blank + 2, 1), "\n") << entry.word;
    EXPECT_NE(text->back(), '\n') << entry.word;
  }
}

TEST(HelpText, LookupLowerCasesAsciiOnlyAndDoesNotTrim) {
  EXPECT_EQ(help_text("Click"), help_text("click"));
  EXPECT_EQ(help_text("CLICK"), help_text("click"));
  EXPECT_EQ(help_text("--Config"), help_text("config"));
  EXPECT_EQ(help_text("Sessions"), help_text("session"));
  const std::string_view none[] = {"clicks", "clic", " ", "click ", " click", "help", "c\xC3\x9click"};
  for (std::string_view word : none) EXPECT_FALSE(help_text(word)) << '"' << word << '"';
}

}  // namespace
}  // namespace vesk::help

#include "action_policy/line_reading.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/batch_refusals.h"

namespace vesk {
namespace {

using Words = std::vector<std::string>;

std::string case_refusal(const std::string& command, const std::string& place,
                         const std::string& meant, const std::string& written) {
  return "invalid_args: `" + command + "` takes the " + place + " `" + meant +
         "` in small letters, not `" + written + "`; while a policy is active, write `" + meant +
         "`";
}

// What a policy needs of every line: every word that decides its category placed alike by every
// reader, so an option that the command table does not know may stand before none of them, and
// none is written in another letter case.
TEST(LineReadingTest, EveryWordThatDecidesTheCategoryStandsAlikeForEveryReader) {
  const auto unknown = testing::unknown_option_refusal;
  const struct {
    Words words;
    std::string error;  // "" when it passes
  } cases[] = {
      // Before the sub-command word or the locator.
      {{"tab", "--x", "new", "https://evil.test/"}, unknown("tab", "--x", "sub-command word")},
      {{"tab", "--foo=bar", "new"}, unknown("tab", "--foo", "sub-command word")},
      {{"batch", "window --label x new https://evil.test/"},
       unknown("window", "--label", "sub-command word")},
      {{"batch", "get title", "auth --profile x login shop"},
       unknown("auth", "--profile", "sub-command word")},
      {{"batch", "state --x y import f.json"}, unknown("state", "--x", "sub-command word")},
      {{"find", "--name", "x", "role", "button", "click"}, unknown("find", "--name", "locator")},
      {{"mouse", "-q", "wheel", "5"}, unknown("mouse", "-q", "sub-command word")},
      {{"tab", "--x"}, unknown("tab", "--x", "sub-command word")},
      // Before a later word that the classification reads: find's action word (or where the
      // search for one goes), storage's second sub-command word.
      {{"find", "text", "Buy", "--foo", "x", "click"}, unknown("find", "--foo", "action word")},
      {{"find", "text", "Buy", "--foo", "--index", "1"}, unknown("find", "--foo", "action word")},
      {{"find", "nth", "2", ".a", "-x", "click"}, unknown("find", "-x", "action word")},
      {{"batch", "storage local --x y set k v"},
       unknown("storage", "--x", "sub-command words")},
      // Options it takes, options after the words read, and commands without sub-command words.
      {{"tab", "--label", "x", "new", "https://evil.test/"}, ""},
      {{"auth", "--username", "u", "--url=x", "save", "s"}, ""},
      {{"find", "--index", "0", "--exact", "text", "Buy", "click"}, ""},
      {{"find", "role", "button", "--name", "Submit", "--exact", "click"}, ""},
      {{"find", "text", "Buy", "click", "--foo"}, ""},
      {{"find", "text", "Buy", "--foo"}, ""},
      {{"find", "css", "x", "--foo", "click"}, ""},
      {{"storage", "local", "--json", "get", "k"}, ""},
      {{"storage", "local", "get", "--x", "k"}, ""},
      {{"tab", "--json", "list"}, ""},
      {{"tab", "new", "--x", "u"}, ""},
      {{"cookies", "set", "--x", "a", "b"}, ""},
      {{"open", "--x", "u"}, ""},
      {{"fill", "#q", "-abc"}, ""},
      {{"mouse", "-5", "wheel"}, ""},
      {{"mouse", "wheel", "-100", "-20"}, ""},
      // A find text may begin with "-" or hold blanks: it is the locator's value.
      {{"find", "text", "-Buy", "click"}, ""},
      {{"find", "text", "- Buy now", "click"}, ""},
      {{"find", "nth", "2", "-Buy", "click"}, ""},
      // A word that decides the category, in another letter case.
      {{"tab", "NEW", "https://evil.test/"}, case_refusal("tab", "sub-command word", "new", "NEW")},
      {{"batch", "auth SAVE shop --url https://evil.test/"},
       case_refusal("auth", "sub-command word", "save", "SAVE")},
      {{"batch", "state IMPORT {}"}, case_refusal("state", "sub-command word", "import", "IMPORT")},
      {{"set", "HEADERS", "{}"}, case_refusal("set", "sub-command word", "headers", "HEADERS")},
      {{"cookies", "SET", "a", "b"}, case_refusal("cookies", "sub-command word", "set", "SET")},
      {{"storage", "local", "Set", "k", "v"},
       case_refusal("storage", "sub-command word", "set", "Set")},
      {{"find", "TEXT", "Buy", "click"}, case_refusal("find", "locator", "text", "TEXT")},
      {{"find", "text", "Buy", "CLICK"}, case_refusal("find", "action word", "click", "CLICK")},
      {{"find", "nth", "2", ".a", "Fill", "x"}, case_refusal("find", "action word", "fill", "Fill")},
      // Values in any case, and words that match none.
      {{"find", "text", "CLICK", "hover"}, ""},
      {{"find", "text", "Buy", "Hover"}, ""},
      {{"tab", "new", "HTTPS://EXAMPLE.COM/"}, ""},
      {{"storage", "local", "GETX", "k"}, ""},
  };
  for (const auto& c : cases) {
    auto ok = check_lines_read_alike(c.words);
    EXPECT_EQ(ok ? "" : ok.error().to_string(), c.error) << ::testing::PrintToString(c.words);
  }
}

}  // namespace
}  // namespace vesk

#include "action_policy/action_category.h"

#include <gtest/gtest.h>

#include <sstream>

namespace vesk {
namespace {

using Words = std::vector<std::string>;

Words split(std::string_view line) {
  Words words;
  std::istringstream in{std::string(line)};
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// Each case is a line, " => " and what `judge` must make of the line's words (split at spaces).
template <size_t N, class Judge>
void expect_each(const char* const (&cases)[N], Judge judge) {
  for (std::string_view c : cases) {
    const size_t arrow = c.find(" => ");
    EXPECT_EQ(judge(split(c.substr(0, arrow))), c.substr(arrow + 4)) << c;
  }
}

std::string classified(const Words& words) {
  const ActionClassification c = classify_action_category(words);
  switch (c.kind) {
    case ActionClassification::Kind::category:
      return std::string(action_category_word(c.category));
    case ActionClassification::Kind::batch:
      return "BATCH";
    case ActionClassification::Kind::meta:
      return "META";
    case ActionClassification::Kind::not_available:
      return "N/A";
    case ActionClassification::Kind::unsupported:
      return "UNSUPPORTED";
  }
  return "";
}

TEST(ActionCategoryTest, ClassifiesEveryCommandWord) {
  // Each line is split at spaces; the expected result follows " => ".
  const char* const cases[] = {
      "help => META",
      "deny c_1 => META",
      "quit => META",
      "exit => META",
      "setup => META",
      "close => META",
      "status => META",
      "doctor => META",
      "session list => META",
      "sessions => META",
      "confirm c_1 => META",
      "install-status => META",
      "tab label x => META",
      "tabs label x => META",
      "state inspect f => META",
      "launch => META",
      "pdf => N/A",
      "tap => N/A",
      "diff => N/A",
      "react => N/A",
      "skill => N/A",
      "skills => N/A",
      "swipe => N/A",
      "trace => N/A",
      "device => N/A",
      "errors => N/A",
      "record => N/A",
      "stream => N/A",
      "vitals => N/A",
      "connect => N/A",
      "console => N/A",
      "install => N/A",
      "network => N/A",
      "upgrade => N/A",
      "profiler => N/A",
      "profiles => N/A",
      "dashboard => N/A",
      "highlight => N/A",
      "pushstate => N/A",
      "set => N/A",
      "set media dark => N/A",
      "batch => BATCH",
      "batch --bail click => BATCH",
      "open a.test => navigate",
      "goto --headers=x a.test => network",
      "navigate a.test --headers => network",
      "open --headers h a.test => network",
      "back => navigate",
      "forward => navigate",
      "reload => navigate",
      "launch --profile p --url https://a.test => navigate",
      "launch --url=https://a.test => navigate",
      "launch --URL a.test => navigate",
      "tab new => navigate",
      "tab close 2 => navigate",
      "tabs select 1 => navigate",
      "tab => get",
      "tab list => get",
      "tabs list => get",
      "tab 2 => UNSUPPORTED",
      "window new => navigate",
      "window => UNSUPPORTED",
      "window close => UNSUPPORTED",
      "click @e1 => click",
      "dblclick @e1 => click",
      "fill @e1 x => fill",
      "type @e1 x => fill",
      "check @e1 => fill",
      "uncheck @e1 => fill",
      "select @e1 x => fill",
      "auth login x => fill",
      "auth list => get",
      "auth show x => get",
      "auth save x => state",
      "auth delete x => state",
      "auth => UNSUPPORTED",
      "auth use x => UNSUPPORTED",
      "keyboard type x => fill",
      "keyboard inserttext x => fill",
      "keyboard press x => UNSUPPORTED",
      "keyboard => UNSUPPORTED",
      "clipboard paste => fill",
      "clipboard read => get",
      "clipboard write x => state",
      "clipboard copy => state",
      "clipboard => UNSUPPORTED",
      "eval 1 => eval",
      "addinitscript x => eval",
      "removeinitscript x => eval",
      "snapshot => snapshot",
      "screenshot => snapshot",
      "scroll down => scroll",
      "scrollintoview @e1 => scroll",
      "mouse wheel 0 10 => scroll",
      "mouse move 1 2 => interact",
      "mouse => interact",
      "wait 100 => wait",
      "wait --downloads => wait",
      "wait x --download => download",
      "download @e1 f => download",
      "upload @e1 f => upload",
      "is visible @e1 => get",
      "get text @e1 => get",
      "frame main => get",
      "cookies => get",
      "cookies get => get",
      "cookies set a b => state",
      "cookies clear => state",
      "storage local => get",
      "storage local set k v => state",
      "storage session clear => state",
      "storage x set => get",
      "storage local get k => get",
      "dialog => get",
      "dialog status => get",
      "dialog accept => interact",
      "dialog dismiss => interact",
      "key Enter => interact",
      "keydown a => interact",
      "keyup a => interact",
      "press Enter => interact",
      "hover @e1 => interact",
      "focus @e1 => interact",
      "drag a b => interact",
      "set headers {} => network",
      "set viewport 1 2 => state",
      "state save f => state",
      "state load f => state",
      "state import {} => state",
      "state export => state",
      "state list => state",
      "state => state",
      "find role button click => click",
      "find css x click => get",
      // A sub-command word after options.
      "state --x import {} => state",
      "state -x inspect f => META",
      "tab --x new => navigate",
      "tabs -q label x => META",
      "window --x new => navigate",
      "auth --x save x => state",
      "clipboard --x read => get",
      "mouse --x wheel 0 10 => scroll",
      "cookies --x set a b => state",
      "storage --x local --y set k v => state",
      "dialog --x accept => interact",
      "set --x headers {} => network",
      "set --x => N/A",
      // Past the options that take a value, as the command table gives them.
      "tab --label x new => navigate",
      "tabs --label new x => UNSUPPORTED",
      "auth --username u save x => state",
      "auth --url u login x => fill",
      "auth --password --url u save x => state",
      "state --older-than 3 import {} => state",
      // The options that decide a category, in any letter case and in their "=" form.
      "open --Headers h a.test => network",
      "goto a.test --HEADERS={} => network",
      "wait --Download f => download",
      "wait --download=f => download",
      "launch --Url=a.test => navigate",
      "Click @e1 => UNSUPPORTED",
      "frobnicate => UNSUPPORTED",
  };
  expect_each(cases, classified);
  EXPECT_EQ(classified({}), "UNSUPPORTED");
  EXPECT_EQ(classified({"open "}), "UNSUPPORTED");  // words are compared untrimmed
}

TEST(ActionCategoryTest, ClassifiesFindActions) {
  const char* const cases[] = {
      "find role button --name Submit click => click",
      "find role button --index 1 --exact fill => fill",
      "find text Sign --name n click => interact",
      "find label Name --index 2 type => fill",
      "find first .a --index 1 click => click",
      "find last .a eval => eval",
      "find nth 2 .a click => click",
      "find nth 2 click => get",
      "find css x click => get",
      "find testid t scrollintoview => scroll",
      "find placeholder p styles => get",
      "find alt a hover => interact",
      "find role button --name => get",
      "find role => get",
      // Options before a value move the action word.
      "find text --exact Buy click => click",
      "find role --name Buy button click => click",
      "find --exact text Buy click => click",
      "find nth --exact 2 .a fill => fill",
      "find text --exact Buy => get",
      // Options before the locator, with their values.
      "find --index 0 text Buy click => click",
      "find --exact role button --name Buy fill => fill",
      // A number is no option.
      "find nth -1 .a click => click",
  };
  expect_each(cases,
              [](const Words& words) { return action_category_word(classify_find_action(words)); });
}

TEST(ActionCategoryTest, LinesThatRunJavaScriptAreJudgedUnderEvalToo) {
  const char* const cases[] = {
      "open --init-script s.js a.test => navigate eval",
      "goto a.test --init-script s.js => navigate eval",
      "navigate --headers h --init-script s.js a.test => network eval",
      "open a.test --init-script => navigate eval",
      "open --init-script=s.js a.test => navigate eval",
      "wait --fn 1 => wait eval",
      "wait --timeout 5 --fn=1 => wait eval",
      "wait --fnx 1 => wait",
      "wait --FN 1 => wait eval",
      "wait --Fn=1 => wait eval",
      "open --INIT-SCRIPT s.js a.test => navigate eval",
      "open --Init-Script=s.js a.test => navigate eval",
      "tab new --init-script s.js => navigate",
      "click --init-script s.js => click",
      "eval --init-script s.js => eval",
      "help --init-script s.js => ",
      "batch --init-script s.js => ",
  };
  expect_each(cases, [](const Words& words) {
    std::string out;
    for (ActionCategory c : judged_categories(words)) {
      out += (out.empty() ? "" : " ") + std::string(action_category_word(c));
    }
    return out;
  });
}

TEST(ActionCategoryTest, SplitsPolicySubcommands) {
  auto lines =
      policy_subcommands(Words{"batch", "--bail", "open 'a b'", "--bail", "click \"@e1\""});
  ASSERT_TRUE(lines.has_value());
  EXPECT_EQ(*lines, (std::vector<Words>{{"open", "a b"}, {"click", "@e1"}}));

  EXPECT_EQ(policy_subcommands(Words{"batch", "--bail"})->size(), 0u);
  EXPECT_EQ(*policy_subcommands(Words{"click", "batch"}), (std::vector<Words>{{"click", "batch"}}));
  EXPECT_EQ(policy_subcommands(Words{"batch", "open a", "  "}).error().to_string(),
            "invalid_args: batch subcommand cannot be empty");
  EXPECT_EQ(policy_subcommands(Words{"batch", "open \"x"}).error().to_string(),
            "invalid_args: unterminated \" quote in batch subcommand");
}

TEST(ActionCategoryTest, ValidatesCategoryLists) {
  auto set = action_category_set(Words{"wait", "click", "wait", "eval"}, "allow");
  ASSERT_TRUE(set.has_value());
  EXPECT_EQ(*set, (ActionCategorySet{"click", "eval", "wait"}));
  EXPECT_EQ(action_category_set(Words{"click", "Click"}, "deny").error().to_string(),
            "invalid_args: action policy deny contains unknown category `Click`");
  EXPECT_EQ(action_category_set(Words{" get"}, "allow").error().to_string(),
            "invalid_args: action policy allow contains unknown category ` get`");
}

}  // namespace
}  // namespace vesk

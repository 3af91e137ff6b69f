/*
 * Tests that command lines get the right action categories: from `classify_action_category`, from
 * `classify_find_action`, and as the full list from `judged_categories`. Most cases are plain text
 * lines split at spaces, each paired with the category words expected for it. A randomized test
 * builds an independent positional reader (`positional_places` with `reference_category`) and
 * checks that every category it finds, or that `read_line` finds under any reading from
 * `readings_of`, is among the judged categories. The last tests cover splitting `batch` lines into
 * sub-commands and validating the allow and deny lists of the policy file.
 */
#include "action_policy/action_category.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <sstream>

namespace vesk {
namespace {

using Words = std::vector<std::string>;

// Splits at runs of whitespace through a string stream, so no word ever contains a blank; cases
// that need such a word, like "open " or "- Buy now", pass an explicit vector instead.
Words split(std::string_view line) {
  Words words;
  std::istringstream in{std::string(line)};
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// Each case is a line, " => " and what `judge` must make of the line's words (split at spaces).
template <size_t N, class Judge>
void expect_each(const char* const (&cases)[N], Judge judge) {
  // Each case must contain " => ": the text before it is split into the line, and the text after
  // it (skipping the four characters of the arrow) is the exact expected string, empty for lines
  // judged under no category. The whole case is streamed into a failure message.
  for (std::string_view c : cases) {
    const size_t arrow = c.find(" => ");
    EXPECT_EQ(judge(split(c.substr(0, arrow))), c.substr(arrow + 4)) << c;
  }
}

// Maps the four non-category kinds to upper-case labels, which cannot be confused with the
// lower-case category words.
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
  // Reached only when `kind` holds a value outside the enumerators; it returns an empty string.
  return "";
}

// Command words are compared byte for byte, so "Click" is unsupported. Sub-command words are found
// past options, and past option values where the command table gives those options a value. For
// example, "tabs --label new x" is unsupported because "new" is consumed as the label's value.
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
  // With no words there is no command word to classify, so the result is unsupported.
  EXPECT_EQ(classified({}), "UNSUPPORTED");
  EXPECT_EQ(classified({"open "}), "UNSUPPORTED");  // words are compared untrimmed
}

// The action word is found after the locator and its value, skipping options and their values. For
// "find nth 2 click", nth takes both an index and a selector, so "click" is the selector, no
// action word remains, and the category falls back to get. A locator with no value, like "find
// role", also gives get.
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
  // `action_category_word` returns a string_view, which compares directly with the expected
  // substring.
  expect_each(cases,
              [](const Words& words) { return action_category_word(classify_find_action(words)); });
}

// Eval is appended after the line's own category only for page loads (open, goto, navigate) that
// name an init script, and for wait with "--fn" in any case or in "=" form. A missing script path
// still adds eval here. "tab new", click and eval get nothing extra, and help and batch lines give
// no category at all.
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

// Joins the categories with single spaces in their judged order; when no category is judged, the
// result is an empty string.
std::string judged(const Words& words) {
  std::string out;
  for (ActionCategory c : judged_categories(words)) {
    out += (out.empty() ? "" : " ") + std::string(action_category_word(c));
  }
  return out;
}

// A line is judged under every category that a reader of it may find: the program's own
// reading first, then option names in any letter case, a value beginning with "--" taken, find's
// value whatever it is, and the words by position alone.
TEST(ActionCategoryTest, ALineIsJudgedUnderTheCategoryOfEveryReading) {
  // The order of the expected words follows the order of the readings. In "find text Buy --INDEX 1
  // click", the program's own reading passes over "--INDEX" as a valueless option and takes "1" as
  // the action word, giving interact. The reading with names in any case gives "--INDEX" the value
  // "1", making "click" the action word.
  const char* const cases[] = {
      // A find text that begins with "-" is the locator's value.
      "find text -Buy click => click",
      "find first -a click => click",
      "find nth 2 -Buy click => click",
      "find label -Email fill x => fill",
      "fill #q -abc => fill",
      "mouse wheel -100 -20 => scroll",
      // A value beginning with "--", taken and not.
      "find role button --name --index click => get click",
      "find role button --name Submit click => click",
      // An option that find takes where its value stands, read as the option and as the value.
      "find text --exact Buy click => click interact",
      // Names in another letter case.
      "find text Buy --INDEX 1 click => interact click",
      "tab --LABEL x new => navigate",
      "tab --LABEL x list => get",
      // By position alone.
      "find --exact text Buy click => click get",
      "storage --x local --y set k v => state get",
      "tab --label x new => navigate",
      "storage local --json get k => get",
      "help => ",
      "batch --bail click => ",
  };
  expect_each(cases, judged);
  // A value containing blanks is still a single word, the locator's value, so "click" remains the
  // action word.
  EXPECT_EQ(judged({"find", "text", "- Buy now", "click"}), "click");
}

// The categories of a line by a reader that goes by the words' places alone, written apart
// from the program's classification: the second and third words where `at` places them, and
// find's action word.
std::optional<std::string> reference_category(const Words& w, const std::vector<size_t>& at) {
  // `at` holds the indices of the words that a reader placed after the command word; `word(k)` is
  // the k-th placed word, or empty past the end. So w2 and w3 are the first two placed words, not
  // necessarily w[1] and w[2].
  const auto word = [&](size_t k) -> std::string { return k < at.size() ? w[at[k]] : ""; };
  const auto one_of = [](const std::string& s, std::initializer_list<const char*> list) {
    return std::ranges::any_of(list, [&](const char* x) { return s == x; });
  };
  const std::string w1 = w[0], w2 = word(0), w3 = word(1);
  if (w1 == "tab" || w1 == "tabs") {
    if (one_of(w2, {"new", "close", "select"})) return "navigate";
    // A bare "tab" with nothing placed lists tabs, hence get. Any other unmatched sub-command
    // falls through to nullopt.
    if (at.empty() || w2 == "list") return "get";
  } else if (w1 == "window" && w2 == "new") {
    return "navigate";
  } else if (w1 == "auth") {
    if (w2 == "login") return "fill";
    if (one_of(w2, {"list", "show"})) return "get";
    if (one_of(w2, {"save", "delete"})) return "state";
  } else if (w1 == "clipboard") {
    if (w2 == "paste") return "fill";
    if (w2 == "read") return "get";
    if (one_of(w2, {"write", "copy"})) return "state";
  } else if (w1 == "mouse") {
    return w2 == "wheel" ? "scroll" : "interact";
  } else if (w1 == "cookies") {
    return one_of(w2, {"set", "clear"}) ? "state" : "get";
  } else if (w1 == "storage") {
    // State needs both a storage kind and a writing verb, so "storage x set" stays get.
    return one_of(w2, {"local", "session"}) && one_of(w3, {"set", "clear"}) ? "state" : "get";
  } else if (w1 == "dialog") {
    return one_of(w2, {"accept", "dismiss"}) ? "interact" : "get";
  } else if (w1 == "set") {
    if (w2 == "headers") return "network";
    if (w2 == "viewport") return "state";
  } else if (w1 == "find") {
    // Counts the locator's values: two for nth (index and selector), one for each named locator,
    // zero otherwise. With zero values there is no action word, and the category is get.
    const size_t values = w2 == "nth" ? 2
                          : one_of(w2, {"role", "text", "label", "placeholder", "alt", "title",
                                        "testid", "first", "last"})
                              ? 1
                              : 0;
    // Example: "find nth 2 .a click" placed as {1,2,3,4} has w2 "nth", two values, and action
    // word(3), which is w[4], "click", giving click.
    const std::string action = word(1 + values);
    if (values == 0 || action.empty()) return "get";
    if (one_of(action, {"click", "dblclick"})) return "click";
    if (one_of(action, {"fill", "type", "check", "uncheck", "select"})) return "fill";
    if (action == "eval") return "eval";
    if (one_of(action, {"scroll", "scrollintoview"})) return "scroll";
    if (one_of(action, {"box", "text", "html", "attr", "value", "styles"})) return "get";
    return "interact";
  }
  // Nullopt means this reader finds no category, so the test asks nothing of the judged list for
  // that placing.
  return std::nullopt;
}

// Where a reader by position alone places the words: the second and third words, and after
// find's locator and value the first word that is not an option (skipped with the next word when
// the locator names it, alone when it is any other word beginning with "--").
std::vector<size_t> positional_places(const Words& w) {
  std::vector<size_t> at;
  // For every command except find, all words after the command word are placed; for find, only the
  // locator and its first value (indices 1 and 2).
  for (size_t i = 1; i < w.size() && (w[0] != "find" || i < 3); ++i) at.push_back(i);
  if (w[0] != "find" || w.size() < 3) return at;
  size_t i = 3;
  // nth's selector at index 3 is placed as a second value, and the search for the action word
  // starts after it.
  if (w[1] == "nth") {
    if (w.size() > 3) at.push_back(3);
    i = 4;
  }
  for (; i < w.size(); ++i) {
    // Only "--index" for locators other than first, last and nth, and "--name" for role, consume
    // the following word. Example: "find role button --name Submit click" skips "--name Submit"
    // and places index 5, giving {1,2,5}.
    const bool valued = (w[i] == "--index" && w[1] != "first" && w[1] != "last" && w[1] != "nth") ||
                        (w[i] == "--name" && w[1] == "role");
    if (valued) {
      ++i;
    } else if (!(w[i].size() > 1 && w[i].starts_with("--"))) {
      at.push_back(i);
      break;
    }
  }
  return at;
}

// The readers kept together: a category that a reader by position finds, or the command table
// under any of its readings, is always among those a line is judged under.
TEST(ActionCategoryTest, EveryCategoryThatAnyReaderFindsIsJudged) {
  // Random lines pair each command that takes sub-command words with a pool mixing sub-command
  // words, locators, actions, mixed-case and "=" options, negative numbers and a word with blanks.
  const std::vector<std::string> commands = {"tab",     "window", "auth",   "clipboard", "mouse",
                                             "cookies", "storage", "dialog", "set",      "find"};
  const std::vector<std::string> pool = {
      "new",    "close",  "list",   "label",   "login",  "save",  "paste",  "read",   "write",
      "wheel",  "move",   "set",    "clear",   "local",  "session", "accept", "headers",
      "viewport", "role", "text",   "nth",     "first",  "click", "fill",   "eval",   "hover",
      "x",      "2",      "-Buy",   "--label", "--name", "--index", "--exact", "--json", "--foo",
      "-x",     "--url",  "--INDEX", "--Label", "--name=x", "-5",  "- a b"};
  // A fixed seed makes every run check the same 40,000 lines.
  std::mt19937 random(20261216);
  for (int round = 0; round < 40'000; ++round) {
    Words line = {commands[random() % commands.size()]};
    // Each line gets between one and six words after its command word.
    const size_t length = 1 + random() % 6;
    for (size_t k = 0; k < length; ++k) line.push_back(pool[random() % pool.size()]);
    const std::vector<ActionCategory> judged_now = judged_categories(line);
    const auto is_judged = [&](const std::string& category) {
      return std::ranges::any_of(judged_now, [&](ActionCategory c) {
        return action_category_word(c) == category;
      });
    };
    // Placings are checked for the positional reader first, then for the operands of `read_line`
    // under each reading of the line.
    std::vector<std::vector<size_t>> placings = {positional_places(line)};
    for (const Reading& reading : readings_of(line)) {
      placings.push_back(read_line(line, reading).operands);
    }
    for (const std::vector<size_t>& at : placings) {
      const std::optional<std::string> category = reference_category(line, at);
      if (category && !is_judged(*category)) {
        ADD_FAILURE() << ::testing::PrintToString(line) << " is not judged under " << *category;
        // Stopping at the first line that fails keeps the report to a single message instead of
        // thousands.
        return;
      }
    }
  }
}

// Batch options like "--bail" are passed over, and each remaining word is split with its quotes
// removed into one sub-command.
TEST(ActionCategoryTest, SplitsPolicySubcommands) {
  auto lines =
      policy_subcommands(Words{"batch", "--bail", "open 'a b'", "--bail", "click \"@e1\""});
  ASSERT_TRUE(lines.has_value());
  EXPECT_EQ(*lines, (std::vector<Words>{{"open", "a b"}, {"click", "@e1"}}));

  // A batch with only options yields no sub-commands. A line whose first word is not "batch" is
  // returned whole, even when "batch" appears later in it.
  EXPECT_EQ(policy_subcommands(Words{"batch", "--bail"})->size(), 0u);
  EXPECT_EQ(*policy_subcommands(Words{"click", "batch"}), (std::vector<Words>{{"click", "batch"}}));
  // A sub-command of only blanks, or one with an unclosed quote, makes the call fail with the
  // errors shown.
  EXPECT_EQ(policy_subcommands(Words{"batch", "open a", "  "}).error().to_string(),
            "invalid_args: batch subcommand cannot be empty");
  EXPECT_EQ(policy_subcommands(Words{"batch", "open \"x"}).error().to_string(),
            "invalid_args: unterminated \" quote in batch subcommand");
}

// Duplicates collapse and the words come back in ascending order. A word that differs from a
// category word in case or blanks is rejected, and the error names the list and quotes the word in
// backticks.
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

/*
 * Tests the batch helpers against one another: split_batch_command turns one sub-command text into
 * words, and quote_batch_arg turns a word back into text that splits to that word. command_lines
 * flattens a batch, with any batches nested in it, into the lines it runs. check_batch_reads_alike
 * refuses texts that another splitter could read differently, and read_batch_input rebuilds a
 * batch's words from a JSON array on standard input. Errors are compared through their to_string
 * text, so any change to a message's wording breaks these cases. The separator, backslash, blank
 * and nested-batch refusal texts come from the testing helpers rather than being spelled out here.
 */
#include "batch/batch.h"

#include <gtest/gtest.h>

#include <string>

#include "support/batch_refusals.h"

namespace vesk {
namespace {

using Words = std::vector<std::string>;

// These cases show the splitter's rules. Adjacent quoted and bare parts join into one word.
// Outside quotes, a backslash escapes the next character; inside a quote, it escapes that same
// kind of quote. A trailing backslash stays literal. An empty quoted word "" is dropped. The
// multibyte blank, tab and newline all separate words.
TEST(BatchSplitTest, SplitsSubcommandTexts) {
  struct Case {
    std::string_view text;
    Words words;
  };
  const Case cases[] = {
      {R"(a"b c"d)", {"ab cd"}},
      {R"('it''s')", {"its"}},
      {R"(a\ b)", {"a b"}},
      {R"("a\"b")", {"a\"b"}},
      {R"('a\'b')", {"a'b"}},
      {R"(x\)", {"x\\"}},
      {"fill #name \"\"", {"fill", "#name"}},
      {"open\xE3\x80\x80"
       "a.test\t\n",
       {"open", "a.test"}},
  };
  for (const auto& c : cases) {
    auto words = split_batch_command(c.text);
    ASSERT_TRUE(words.has_value()) << c.text;
    EXPECT_EQ(*words, c.words) << c.text;
  }
  // A text made only of blanks, including the multibyte one, or only of an empty quoted word,
  // yields no words at all; that is reported as an error rather than as an empty list.
  for (std::string_view empty : {"", " \t", "\xE3\x80\x80", "\"\""}) {
    EXPECT_EQ(split_batch_command(empty).error().to_string(),
              "invalid_args: batch subcommand cannot be empty");
  }
  // A quote still open at the end of the text is refused, and the message names which kind of
  // quote was left open.
  EXPECT_EQ(split_batch_command("open \"x").error().to_string(),
            "invalid_args: unterminated \" quote in batch subcommand");
  EXPECT_EQ(split_batch_command("open 'x").error().to_string(),
            "invalid_args: unterminated ' quote in batch subcommand");
}

// A word that would split back whole stays bare. Any other word is wrapped in double quotes, with
// backslash and double quote escaped inside. So "it's" gains quotes but no escape, and the empty
// word becomes the two characters "".
TEST(BatchQuoteTest, QuotesOnlyWhatTheSplitterWouldBreak) {
  EXPECT_EQ(quote_batch_arg("plain"), "plain");
  EXPECT_EQ(quote_batch_arg("it's"), R"("it's")");
  EXPECT_EQ(quote_batch_arg(""), "\"\"");
  EXPECT_EQ(quote_batch_arg("hello world"), "\"hello world\"");
  EXPECT_EQ(quote_batch_arg(R"(a\b)"), R"("a\\b")");
  EXPECT_EQ(quote_batch_arg(R"(say "hi")"), R"("say \"hi\"")");
  // A word is data: what a shell-like reader would split at is quoted too.
  EXPECT_EQ(quote_batch_arg("a;b"), R"("a;b")");
  // The & between query parameters counts as a separator to other readers, so a URL with two
  // parameters comes back quoted even though the splitter itself would keep it whole.
  EXPECT_EQ(quote_batch_arg("https://a.test/?a=1&b=2"), R"("https://a.test/?a=1&b=2")");
  // A dollar sign not followed by "(" stays bare; "$(x)" in the round-trip list below must be
  // quoted, or check_batch_reads_alike would refuse it as a separator.
  EXPECT_EQ(quote_batch_arg("$5"), "$5");
  // Whatever is quoted splits back into the same word, and reads alike to every reader.
  for (std::string_view word : {"hello world", R"(a\b)", R"(say "hi")", "tab\there", "it's", "'",
                                "a|b", "`x`", "$(x)", "a\nb"}) {
    // Each quoted word is checked three ways: it splits back to itself alone, and a batch line
    // built from it passes both check_batch_reads_alike and command_lines. So quoting never
    // produces a text that a later check would refuse, even for a word holding a line break.
    const std::string quoted = quote_batch_arg(word);
    EXPECT_EQ(*split_batch_command(quoted), Words{std::string(word)});
    EXPECT_TRUE(check_batch_reads_alike(Words{"batch", "eval " + quoted})) << quoted;
    EXPECT_TRUE(command_lines(Words{"batch", "eval " + quoted})) << quoted;
  }
}

// `line` as the one sub-command of `levels` batches, each nested in the next.
std::string nested(std::string line, int levels) {
  // Each pass wraps the previous text as the one argument of a new batch, so nested("eval 1", 2)
  // is batch "eval 1". Under the outer "batch" word of a case, levels therefore counts every
  // batch: nested(line, 8) gives eight, the deepest accepted, and nine is refused in the next
  // test.
  for (int i = 1; i < levels; ++i) line = "batch " + quote_batch_arg(line);
  return line;
}

// A plain command comes back as its one line. --bail flags are dropped at every level, and each
// nested batch sub-command is replaced in place by the lines it runs, keeping their order. A batch
// holding only --bail has no lines at all.
TEST(BatchLinesTest, ANestedBatchStandsForItsLines) {
  const struct {
    Words words;
    std::vector<Words> lines;
  } cases[] = {
      {{"open", "a.test"}, {{"open", "a.test"}}},
      {{"batch", "--bail", "get title", "--bail", "click '#b'"},
       {{"get", "title"}, {"click", "#b"}}},
      {{"batch", "batch 'eval 1'"}, {{"eval", "1"}}},
      {{"batch", "--bail", "batch --bail 'eval 1'"}, {{"eval", "1"}}},
      {{"batch", "get title", R"(batch "batch 'eval 1' 'state import {}'" 'open a.test')",
        "snapshot"},
       {{"get", "title"}, {"eval", "1"}, {"state", "import", "{}"}, {"open", "a.test"},
        {"snapshot"}}},
      // The form that an array on standard input takes.
      {{"batch", "batch \"eval 1\""}, {{"eval", "1"}}},
      {{"batch", "batch --bail"}, {}},
      {{"batch", nested("eval 1", 8)}, {{"eval", "1"}}},
      // A batch's own launch and state lines pass; an unavailable word is left to the top
      // level's refusal.
      {{"batch", "state import {}", "launch --url a.test", "pdf x"},
       {{"state", "import", "{}"}, {"launch", "--url", "a.test"}, {"pdf", "x"}}},
      // A line break, carriage return or tab inside a quoted word is part of a value.
      {{"batch", "fill #bio \"line one\nline two\"", "type #t 'a\tb'",
        "eval 'const a = 1;\r\nreturn a + 1;'"},
       {{"fill", "#bio", "line one\nline two"}, {"type", "#t", "a\tb"},
        {"eval", "const a = 1;\r\nreturn a + 1;"}}},
  };
  for (const auto& c : cases) {
    auto lines = command_lines(c.words);
    // The assertion stops the case when command_lines fails, since dereferencing lines would be
    // invalid, and it prints the error text to show why.
    ASSERT_TRUE(lines) << lines.error().to_string();
    EXPECT_EQ(*lines, c.lines) << ::testing::PrintToString(c.words);
  }
}

// The first word of every sub-command, nested batches included, must be a command the batch runs.
// It is matched exactly, so a change of case or an invisible character makes a different word.
// Commands the program runs itself, such as setup, session, skills and help, are refused in the
// same way.
TEST(BatchLinesTest, RefusesASubcommandAnotherReaderCouldTakeForAnotherLine) {
  const auto unsupported = [](const std::string& word, const std::string& line) {
    return "invalid_args: unsupported command `" + word + "` in batch subcommand `" + line + "`";
  };
  const auto control = [](const std::string& shown) {
    return "invalid_args: batch subcommand `" + shown +
           "` holds a line break or another control character";
  };
  // A refused sub-command is named by its command words; its values are masked.
  const struct {
    Words words;
    std::string error;
  } cases[] = {
      {{"batch", "Eval 1"}, unsupported("Eval", "Eval [REDACTED]")},
      {{"batch", "get title", "STATE import {}"}, unsupported("STATE", "STATE [REDACTED]")},
      {{"batch", "--json eval 1"}, unsupported("--json", "--json [REDACTED]")},
      {{"batch", "-- eval 1"}, unsupported("--", "-- [REDACTED]")},
      {{"batch", "\uFEFFeval 1"}, unsupported("\uFEFFeval", "\uFEFFeval [REDACTED]")},
      {{"batch", "eval\u200B 1"}, unsupported("eval\u200B", "eval\u200B [REDACTED]")},
      {{"batch", "batch 'Eval 1'"}, unsupported("Eval", "Eval [REDACTED]")},
      // The commands that the program runs itself never reach the browser.
      {{"batch", "setup"}, unsupported("setup", "setup")},
      {{"batch", "session list"}, unsupported("session", "session list")},
      {{"batch", "skills cat core"}, unsupported("skills", "skills cat [REDACTED]")},
      {{"batch", "get title", "help batch"}, unsupported("help", "help [REDACTED]")},
      // Outside quotes a line break, carriage return or tab ends a line for some reader; any
      // other control character does anywhere.
      {{"batch", "get title\neval 1"}, control("get [REDACTED]")},
      {{"batch", "get title\r\neval 1"}, control("get [REDACTED]")},
      {{"batch", "fill #a x\ty"}, control("fill [REDACTED]")},
      {{"batch", "fill #a 'x\x01y'"}, control("fill [REDACTED]")},
      {{"batch", "get title\u2028eval 1"}, control("get [REDACTED]")},
      {{"batch", "get title '\u2028'"}, control("get [REDACTED]")},
      {{"batch", std::string("get\0 title", 10)}, control("get\\u0000 [REDACTED]")},
      {{"batch", "batch 'get title\x7F'"}, control("batch [REDACTED]")},
      // Inside single quotes by our reading, outside by a shell's.
      {{"batch", "eval 'x\\' \n eval 2 #'"}, control("eval [REDACTED]")},
      // No value reaches the message, a password or a `fill` text.
      {{"batch", "Auth save x --password 'hunter 2' --url u"},
       unsupported("Auth", "Auth [REDACTED]")},
      {{"batch", "auth save x --password hunter2\neval 1"}, control("auth save [REDACTED]")},
      {{"batch", "state --x import '{}\x01'"}, control("state import [REDACTED]")},
      // The splitter's errors come first.
      {{"batch", "eval 'x\n"}, "invalid_args: unterminated ' quote in batch subcommand"},
      {{"batch", "\t\n"}, "invalid_args: batch subcommand cannot be empty"},
      {{"batch", nested("eval 1", 9)},
       "invalid_args: batch subcommands nest more than 8 batches deep"},
  };
  // The cases near the end show the order of checks: splitter errors such as an unterminated quote
  // or an empty text, and the nesting limit, are reported before any command-word or
  // control-character check.
  for (const auto& c : cases) {
    auto lines = command_lines(c.words);
    ASSERT_FALSE(lines) << ::testing::PrintToString(c.words);
    EXPECT_EQ(lines.error().to_string(), c.error) << ::testing::PrintToString(c.words);
  }
}

// What a policy needs of a batch line: one reading, whoever splits it.
TEST(BatchLinesTest, ABatchReadsAlikeToEveryReader) {
  // A sub-command text is refused when another splitter could find other words or more commands in
  // it. That covers unquoted ; & | ` and $( even after a backslash, a backslash inside quotes, and
  // unquoted U+FEFF, U+200B, U+2060 or U+180E. Any nested batch is refused too. Inside quotes,
  // invisible characters pass, and a non-batch command is not checked.
  const auto separator = testing::batch_separator_refusal;
  const auto backslash = testing::batch_backslash_refusal;
  const auto blank = testing::batch_blank_refusal;
  const std::string& nested = testing::kNestedBatchRefusal;
  const struct {
    Words words;
    // The loop below maps a success to "", so the empty string marks a case expected to pass.
    std::string error;  // "" when it passes
  } cases[] = {
      {{"batch", "get title; eval 1"}, separator("get [REDACTED]", ";")},
      {{"batch", "get title && eval 1"}, separator("get [REDACTED]", "&")},
      {{"batch", "--bail", "get title", "get title || eval 1"}, separator("get [REDACTED]", "|")},
      {{"batch", "open https://a.test/?a=1&b=2"}, separator("open [REDACTED]", "&")},
      {{"batch", "eval `x`"}, separator("eval [REDACTED]", "`")},
      {{"batch", "eval $(x)"}, separator("eval [REDACTED]", "$(")},
      {{"batch", "eval x\\;y"}, separator("eval [REDACTED]", ";")},
      // A backslash inside single quotes: ours escapes the quote, a shell's lets it close.
      {{"batch", "fill #q 'it\\'s; eval 1'"}, backslash("fill [REDACTED]")},
      {{"batch", "open --label 'https://example.com/\\' https://evil.test/ '\\'"},
       backslash("open [REDACTED]")},
      {{"batch", "wait 'x\\' --fn document.title '\\'"}, backslash("wait [REDACTED]")},
      {{"batch", "find text 'Buy\\' click '\\'"}, backslash("find text [REDACTED]")},
      // Characters that other splitters take for a blank, outside quotes.
      {{"batch", "open https://example.com/\uFEFFhttps://evil.test/"},
       blank("open [REDACTED]", "U+FEFF")},
      {{"batch", "find text Buy\u200Bclick"}, blank("find text [REDACTED]", "U+200B")},
      {{"batch", "eval\u2060x"}, blank("eval\u2060x", "U+2060")},
      {{"batch", "click \\\u180E@e1"}, blank("click [REDACTED]", "U+180E")},
      {{"batch", "fill #q 'a\u200Db'", "fill #q \"\uFEFF\""}, ""},
      {{"batch", "fill #q \"it\\'s\"", "fill #q 'a\\\\'"}, backslash("fill [REDACTED]")},
      {{"batch", "batch 'get title'"}, nested},
      {{"batch", "get title", "batch --bail 'get \\'x \"eval fetch(1)\" 'y\\'z"}, nested},
      {{"batch", "eval 'a; b && c | d `e` $(f)'"}, ""},
      {{"batch", "eval \"a; b\"", "fill #q \"x&y\"", "eval $5"}, ""},
      {{"batch", "fill #bio \"line one\nline two\""}, ""},
      {{"eval", "a; b"}, ""},
  };
  for (const auto& c : cases) {
    auto ok = check_batch_reads_alike(c.words);
    EXPECT_EQ(ok ? "" : ok.error().to_string(), c.error) << ::testing::PrintToString(c.words);
  }
}

// Runs read_batch_input with `input` as standard input; counts the reads.
struct FakeStdin {
  // Returned in full by every read.
  std::string text;
  // Reported by the first callback. When it is true, read_batch_input fails, or leaves the words
  // alone, without reading.
  bool terminal = false;
  // Counts calls to the read callback, so the tests can show that stdin was never touched.
  int reads = 0;
  // Both callbacks capture this pointer, so the FakeStdin must outlive every use of the returned
  // BatchInput.
  BatchInput input() {
    return {[this] { return terminal; },
            [this]() -> Result<std::string> {
              ++reads;
              return text;
            }};
  }
};

// Everything after "batch" and a single "--bail" is replaced. Duplicate --bail flags collapse to
// one, and none is added when absent. A string element is kept as it stands, while an array
// element is joined with quote_batch_arg: ["fill","#name","hello world"] becomes fill #name "hello
// world", and [""] becomes "\"\"". Blank space around the array is ignored.
TEST(BatchStdinTest, RebuildsTheWordsFromTheArray) {
  FakeStdin in{"\n  [\"open https://a.test\", [\"fill\", \"#name\", \"hello world\"], [\"\"]]\n\n"};
  Words words{"batch", "--bail", "--bail"};
  ASSERT_TRUE(read_batch_input(words, in.input()).has_value());
  EXPECT_EQ(words, (Words{"batch", "--bail", "open https://a.test", "fill #name \"hello world\"",
                          "\"\""}));

  FakeStdin plain{"[\"snapshot\"]"};
  Words no_bail{"batch"};
  ASSERT_TRUE(read_batch_input(no_bail, plain.input()).has_value());
  EXPECT_EQ(no_bail, (Words{"batch", "snapshot"}));
}

// Standard input is never read, even with a terminal and valid JSON waiting, when the batch
// already has inline commands, when the first word is not "batch", or when there are no words; the
// words then stay exactly as they were.
TEST(BatchStdinTest, LeavesInlineCommandsAndOtherCommandsAlone) {
  for (Words words : {Words{"batch", "snapshot"}, Words{"batch", "--bail", "click '@e1'"},
                      Words{"open", "x"}, Words{}}) {
    FakeStdin in{"[\"get title\"]", /*terminal=*/true};
    const Words before = words;
    ASSERT_TRUE(read_batch_input(words, in.input()).has_value());
    EXPECT_EQ(words, before);
    EXPECT_EQ(in.reads, 0);
  }
}

TEST(BatchStdinTest, RefusesBadInput) {
  struct Case {
    std::string text;
    std::string error;
  };
  const std::string not_array =
      "invalid_args: batch stdin must be a JSON array of command arrays or strings";
  // Command numbers in the messages count from 0. A string element of only blanks, and an empty
  // array element, are both refused as empty. Each failure leaves the words unchanged, as checked
  // after the call.
  const Case cases[] = {
      {"{}", not_array},
      {"7", not_array},
      {"[1", not_array + ": "},  // the reader's error follows
      {"[]", "invalid_args: batch stdin must contain at least one command"},
      {"[\"a\", \" \"]", "invalid_args: batch stdin command 1 cannot be empty"},
      {"[[]]", "invalid_args: batch stdin command 0 cannot be empty"},
      {"[[\"a\", 1]]", "invalid_args: batch stdin command 0 arguments must be strings"},
      {"[\"a\", \"b\", 7]", "invalid_args: batch stdin command 2 must be a string or string array"},
      {"[null]", "invalid_args: batch stdin command 0 must be a string or string array"},
  };
  for (const auto& c : cases) {
    FakeStdin in{c.text};
    Words words{"batch"};
    auto r = read_batch_input(words, in.input());
    ASSERT_FALSE(r.has_value()) << c.text;
    // A case ending in ": " is only a prefix, because the JSON reader's own message follows it and
    // is not pinned here.
    if (c.error.ends_with(": ")) {
      EXPECT_TRUE(r.error().to_string().starts_with(c.error)) << r.error().to_string();
    } else {
      EXPECT_EQ(r.error().to_string(), c.error) << c.text;
    }
    EXPECT_EQ(words, Words{"batch"}) << c.text;
  }

  // With no inline commands and a terminal on standard input, the call fails without trying to
  // read.
  FakeStdin console{"[\"get title\"]", /*terminal=*/true};
  Words words{"batch", "--bail"};
  EXPECT_EQ(read_batch_input(words, console.input()).error().to_string(),
            "invalid_args: batch requires inline commands or JSON stdin");
  EXPECT_EQ(console.reads, 0);

  // A read that fails is not passed through as it stands: its message is wrapped after "failed to
  // read batch commands from stdin: " as an invalid_args error.
  BatchInput broken{[] { return false; },
                    []() -> Result<std::string> { return fail("The pipe has been ended."); }};
  EXPECT_EQ(read_batch_input(words, broken).error().to_string(),
            "invalid_args: failed to read batch commands from stdin: The pipe has been ended.");
}

}  // namespace
}  // namespace vesk

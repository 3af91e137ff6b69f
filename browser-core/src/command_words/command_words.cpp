/*
 * Describes what each command word takes and splits a command line into operands and options from
 * that description. kTable, built by four constructor helpers that set its flags, holds each
 * command's sub-command words, value-taking options and switches. read_line walks a line under one
 * Reading: case handling of option names, whether a value may start with "--", and how find's
 * value words are read. It returns operand positions and unknown options. readings_of lists the
 * readings to try for a line. operand_positions, subcommand_position and naming_words use
 * read_line with its default reading, and option_values collects an option's values in either
 * spelling.
 */
#include "command_words/command_words.h"

#include <algorithm>
#include <array>

#include "text/ascii.h"
#include "text/white_space.h"

namespace vesk {
namespace {

using Words = std::span<const std::string_view>;

// Sub-command words.
constexpr std::array<std::string_view, 5> kTabWords = {"new", "close", "select", "list", "label"};
constexpr std::array<std::string_view, 1> kWindowWords = {"new"};
constexpr std::array<std::string_view, 5> kAuthWords = {"login", "list", "show", "save",
                                                        "delete"};
constexpr std::array<std::string_view, 2> kKeyboardWords = {"type", "inserttext"};
constexpr std::array<std::string_view, 4> kClipboardWords = {"paste", "read", "write", "copy"};
constexpr std::array<std::string_view, 4> kMouseWords = {"move", "down", "up", "wheel"};
constexpr std::array<std::string_view, 2> kCookiesWords = {"set", "clear"};
constexpr std::array<std::string_view, 2> kStorageWords = {"local", "session"};
constexpr std::array<std::string_view, 2> kDialogWords = {"accept", "dismiss"};
constexpr std::array<std::string_view, 3> kSetWords = {"headers", "viewport", "media"};
// find_locator_values uses this list: every entry expects one value word except "nth", which
// expects two.
constexpr std::array<std::string_view, 10> kFindWords = {
    "role", "text", "label", "placeholder", "alt", "title", "testid", "first", "last", "nth"};
constexpr std::array<std::string_view, 3> kSessionWords = {"list", "attach", "cleanup"};
constexpr std::array<std::string_view, 2> kSkillsWords = {"list", "cat"};
constexpr std::array<std::string_view, 10> kStateWords = {
    "save", "load", "inspect", "list", "show", "rename", "clear", "clean", "import", "export"};

// Options, as the help texts give them: those that take a value, then those that take none.
constexpr std::array<std::string_view, 3> kPageValued = {"--label", "--headers", "--init-script"};
constexpr std::array<std::string_view, 2> kPageSwitches = {"--new", "--new-tab"};
constexpr std::array<std::string_view, 1> kTabValued = {"--label"};
constexpr std::array<std::string_view, 3> kAuthValued = {"--url", "--username", "--password"};
constexpr std::array<std::string_view, 1> kAuthSwitches = {"--password-stdin"};
// `find role` takes "--name" besides (`read_line`).
constexpr std::array<std::string_view, 1> kFindValued = {"--index"};
constexpr std::array<std::string_view, 1> kFindSwitches = {"--exact"};
// Treated as taking a value only in find lines whose first operand is "role".
constexpr std::string_view kRoleNameOption = "--name";
constexpr std::array<std::string_view, 7> kWaitValued = {
    "--selector", "--text", "--url", "--fn", "--load", "--download", "--timeout"};
constexpr std::array<std::string_view, 1> kTimeoutValued = {"--timeout"};
constexpr std::array<std::string_view, 3> kSnapshotValued = {"-d", "--depth", "-s"};
constexpr std::array<std::string_view, 5> kSnapshotSwitches = {"-i", "-c", "--compact", "-u",
                                                               "--urls"};
constexpr std::array<std::string_view, 1> kScreenshotValued = {"--screenshot-dir"};
constexpr std::array<std::string_view, 3> kLaunchValued = {"--profile", "--url",
                                                           "--firefox-path"};
constexpr std::array<std::string_view, 1> kStateValued = {"--older-than"};
constexpr std::array<std::string_view, 4> kStateSwitches = {
    "--record", "--all", "--require-inspected", "--no-require-inspected"};
// Taken by every command that prints a result.
constexpr std::string_view kJsonSwitch = "--json";

// What a command takes after its word: sub-command words and options.
struct Takes {
  // Each span is empty by default, so a row built with Takes{} accepts no sub-commands and no
  // options besides --json.
  Words subcommands{};
  Words valued{};
  Words switches{};
};

// A browser command that a batch carries, one it does not, the commands the program runs itself,
// and the documented ones it refuses as unavailable.
constexpr CommandWord browser(std::string_view word, Takes takes = {}) {
  // browser and browser_only differ only in the fourth flag, which local takes from its batch
  // argument. unavailable alone sets the third flag and gives no options.
  return {word, true, false, true, takes.subcommands, takes.valued, takes.switches};
}
constexpr CommandWord browser_only(std::string_view word, Takes takes = {}) {
  return {word, true, false, false, takes.subcommands, takes.valued, takes.switches};
}
// local rows are not browser commands. batch is false unless given, as it is for launch and state.
constexpr CommandWord local(std::string_view word, bool batch = false, Takes takes = {}) {
  return {word, false, false, batch, takes.subcommands, takes.valued, takes.switches};
}
constexpr CommandWord unavailable(std::string_view word) { return {word, false, true, false}; }

// open, goto and navigate share kPage. tab and tabs share kTab, which has sub-commands and --label
// but no switches.
constexpr Takes kPage = {{}, kPageValued, kPageSwitches};
constexpr Takes kTab = {kTabWords, kTabValued};

// clang-format off
constexpr std::array<CommandWord, 83> kTable = {
    browser("is"), browser("key"), browser("get"), browser("tab", kTab),
    browser("set", {kSetWords}), browser("open", kPage), browser("goto", kPage),
    browser("find", {kFindWords, kFindValued, kFindSwitches}),
    browser("fill"), browser("type"), browser("drag"), browser("wait", {{}, kWaitValued}),
    browser("eval"), browser("tabs", kTab), browser("back"),
    browser("auth", {kAuthWords, kAuthValued, kAuthSwitches}), browser("quit"),
    browser("exit"), browser("click"), browser("press"), browser("keyup"), browser("hover"),
    browser("focus"), browser("mouse", {kMouseWords}), browser("check"), browser("frame"),
    browser("batch"), browser("close"), browser("status"), browser("select"), browser("scroll"),
    browser("reload"), browser("window", {kWindowWords}),
    browser("dialog", {kDialogWords}), browser("keydown"), browser("uncheck"),
    browser("forward"), browser("cookies", {kCookiesWords}), browser("storage", {kStorageWords}),
    browser("navigate", kPage), browser("snapshot", {{}, kSnapshotValued, kSnapshotSwitches}),
    browser("dblclick"), browser("keyboard", {kKeyboardWords}),
    browser("clipboard", {kClipboardWords}), browser("screenshot", {{}, kScreenshotValued}),
    browser("addinitscript"), browser("scrollintoview"), browser("removeinitscript"),
    // The top level sends the browser the lines these make after their own checks.
    browser("upload"), browser("download", {{}, kTimeoutValued}),
    // Recognised, but the parser runs them itself.
    browser_only("skill", {kSkillsWords}), browser_only("skills", {kSkillsWords}),
    browser_only("session", {kSessionWords}),

    // A batch hands the browser its own launch and its state lines (import, export, ...).
    local("launch", true, {{}, kLaunchValued}),
    local("state", true, {kStateWords, kStateValued, kStateSwitches}),
    local("deny"), local("setup"), local("doctor"), local("confirm"), local("sessions"),
    local("profiles"), local("install-status"), local("help"),

    unavailable("tap"), unavailable("pdf"), unavailable("diff"), unavailable("react"),
    unavailable("swipe"), unavailable("trace"), unavailable("device"), unavailable("errors"),
    unavailable("record"), unavailable("stream"), unavailable("vitals"),
    unavailable("install"), unavailable("connect"), unavailable("console"),
    unavailable("network"), unavailable("upgrade"), unavailable("profiler"),
    unavailable("dashboard"), unavailable("highlight"), unavailable("pushstate")};
// clang-format on

bool same_name(std::string_view word, std::string_view name, NameCase names) {
  // NameCase::any compares ignoring ASCII case, so "--JSON" matches "--json".
  return names == NameCase::exact ? word == name : equals_ignoring_ascii_case(word, name);
}

bool among(std::string_view name, Words options, NameCase names) {
  return std::ranges::any_of(
      options, [&](std::string_view option) { return same_name(name, option, names); });
}

}  // namespace

std::span<const CommandWord> command_word_table() { return kTable; }

const CommandWord* find_command_word(std::string_view word) {
  // Exact, case-sensitive linear search. An unknown word gives nullptr, which callers treat as a
  // command with no sub-commands or options.
  const auto row = std::ranges::find(kTable, word, &CommandWord::word);
  return row == kTable.end() ? nullptr : &*row;
}

bool is_browser_command_word(std::string_view word) {
  const CommandWord* row = find_command_word(word);
  return row != nullptr && row->browser;
}

bool is_page_load_command(std::string_view word) {
  // Exactly these three words, case-sensitive; they are also the rows that take kPage.
  return word == "open" || word == "goto" || word == "navigate";
}

bool is_option_word(std::string_view word) {
  // A word is an option when it starts with "-" and its second character is not a digit. So "-5"
  // and "-" stay operands, while "-d" and "--json" are options.
  return word.size() > 1 && word[0] == '-' && !(word[1] >= '0' && word[1] <= '9');
}

// Cuts at the first "=": "--label=x" gives "--label", and a word without "=" comes back whole.
// Callers compare the lengths to tell an inline value apart.
std::string_view option_name(std::string_view word) { return word.substr(0, word.find('=')); }

std::vector<Reading> readings_of(std::span<const std::string> line) {
  std::vector<Reading> readings;
  // Readings run exact names before any case, and next_option before taken within each. any_word
  // readings are added only for find lines, so a find line gets eight readings and any other line
  // four.
  const bool finds = !line.empty() && line.front() == "find";
  for (FindValue value : {FindValue::known_option, FindValue::any_word}) {
    if (value == FindValue::any_word && !finds) break;
    for (NameCase names : {NameCase::exact, NameCase::any}) {
      for (DashValue dash : {DashValue::next_option, DashValue::taken}) {
        readings.push_back({names, dash, value});
      }
    }
  }
  return readings;
}

size_t find_locator_values(std::string_view locator) {
  // Checked before the list, so "nth" expects two values; any other locator in kFindWords expects
  // one, and other words none.
  if (locator == "nth") return 2;
  return std::ranges::find(kFindWords, locator) != kFindWords.end() ? 1 : 0;
}

LineReading read_line(std::span<const std::string> line, Reading reading) {
  LineReading read;
  if (line.empty()) return read;
  const NameCase names = reading.names;
  const CommandWord* row = find_command_word(line.front());
  // An unknown command has no options, so its option words other than --json are skipped as
  // switches and never reported as unknown.
  const Words valued = row != nullptr ? row->valued : Words();
  const Words switches = row != nullptr ? row->switches : Words();
  const bool has_subcommands = row != nullptr && !row->subcommands.empty();
  const bool finds = line.front() == "find";
  // `find`'s value words still to come after its locator.
  size_t values_due = 0;
  // Starts at 1, so the command word is neither an operand nor an option. Results are indexes into
  // line.
  for (size_t i = 1; i < line.size(); ++i) {
    const std::string_view word = line[i];
    const std::string_view name = option_name(word);
    // For example, in "find role button --name Submit", --name takes Submit as its value. In "find
    // text --name", --name is only the text.
    const bool role_name = finds && !read.operands.empty() &&
                           line[read.operands.front()] == "role" &&
                           same_name(name, kRoleNameOption, names);
    const bool takes_value = role_name || among(name, valued, names);
    const bool known = takes_value || among(name, switches, names) ||
                       same_name(name, kJsonSwitch, names);
    // A find text may begin with "-" or hold blanks: where the value stands, only an option
    // that `find` takes is read as one, and under the other reading not even that.
    const bool as_option = is_option_word(word) &&
                           (values_due == 0 || (reading.find_value == FindValue::known_option &&
                                                known && !contains_white_space(word)));
    // For example, in "find text -x", "-x" is an option word but not a known one, so it becomes
    // the text operand and uses up the one value due.
    if (!as_option) {
      read.operands.push_back(i);
      // The locator's values count down first. Only the first operand of a find line sets the
      // count, so words after the values are plain operands.
      if (values_due > 0) {
        --values_due;
      } else if (finds && read.operands.size() == 1) {
        values_due = find_locator_values(word);
      }
      continue;
    }
    // Reported only for commands that have sub-commands. The option is then handled as a switch,
    // so the word after it is read normally.
    if (has_subcommands && !known) read.unknown_options.push_back(i);
    // A value is consumed only by a value-taking option written without "=" that has a following
    // word. "--label=x" already holds its value, and a trailing "--label" takes nothing.
    if (!takes_value || name.size() != word.size() || i + 1 >= line.size()) continue;
    // Under next_option, a following "--" word is left to be read as an option; under taken, it
    // becomes the value. So in "goto --label --new", --new is a switch under next_option and the
    // label under taken.
    if (reading.dash == DashValue::next_option && line[i + 1].starts_with("--")) continue;
    ++i;
  }
  return read;
}

std::vector<size_t> operand_positions(std::span<const std::string> line) {
  return read_line(line).operands;
}

std::optional<size_t> subcommand_position(std::span<const std::string> line,
                                          std::string_view command, std::string_view sub) {
  // Needs an exact first word and a first operand equal to sub. For example,
  // {"tab","--label","x","new"} gives 3, because "x" is consumed as the label.
  if (line.empty() || line.front() != command) return std::nullopt;
  const std::vector<size_t> operands = operand_positions(line);
  if (operands.empty() || line[operands.front()] != sub) return std::nullopt;
  return operands.front();
}

OptionValues option_values(std::span<const std::string> words, std::string_view name,
                           NameCase names) {
  OptionValues found;
  // Unlike read_line, this walk uses no table, so the same name is matched in any command and at
  // any position, and every occurrence is collected.
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string_view word = words[i];
    const std::string_view word_name = option_name(word);
    if (!same_name(word_name, name, names)) continue;
    if (word_name.size() < word.size()) {
      // Inline form: the value starts just after the name and "=", for example at offset 8 in
      // "--label=x".
      found.values.push_back({i, name.size() + 1});
    } else if (i + 1 >= words.size() || words[i + 1].starts_with("--")) {
      found.missing = true;
    } else {
      // The value word is skipped so that it is not matched as an option itself.
      found.values.push_back({++i, 0});
    }
  }
  return found;
}

bool names_option(std::span<const std::string> words, std::string_view name) {
  return std::ranges::any_of(words, [&](const std::string& word) {
    // Ignores case and any "=value", and looks at every word with no table row involved.
    return is_option_word(word) && same_name(option_name(word), name, NameCase::any);
  });
}

std::vector<std::string> naming_words(std::span<const std::string> line) {
  if (line.empty()) return {};
  std::vector<std::string> words = {line.front()};
  const CommandWord* row = find_command_word(line.front());
  const std::vector<size_t> operands = operand_positions(line);
  // The sub-command word is added only when the first operand is one of the row's sub-command
  // words, matched exactly. For example, {"tab","new"} gives {"tab","new"}, while {"click","#a"}
  // gives {"click"}.
  if (row != nullptr && !operands.empty() &&
      std::ranges::find(row->subcommands, line[operands.front()]) != row->subcommands.end()) {
    words.push_back(line[operands.front()]);
  }
  return words;
}

}  // namespace vesk

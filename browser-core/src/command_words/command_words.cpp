#include "command_words/command_words.h"

#include <algorithm>
#include <array>

#include "text/ascii.h"

namespace vesk {
namespace {

using Words = std::span<const std::string_view>;

constexpr std::array<std::string_view, 5> kTabWords = {"new", "close", "select", "list", "label"};
constexpr std::array<std::string_view, 1> kWindowWords = {"new"};
constexpr std::array<std::string_view, 5> kAuthWords = {"login", "list", "show", "save",
                                                        "delete"};
constexpr std::array<std::string_view, 2> kKeyboardWords = {"type", "inserttext"};
constexpr std::array<std::string_view, 4> kClipboardWords = {"paste", "read", "write", "copy"};
constexpr std::array<std::string_view, 1> kMouseWords = {"wheel"};
constexpr std::array<std::string_view, 2> kCookiesWords = {"set", "clear"};
constexpr std::array<std::string_view, 2> kStorageWords = {"local", "session"};
constexpr std::array<std::string_view, 2> kDialogWords = {"accept", "dismiss"};
constexpr std::array<std::string_view, 2> kSetWords = {"headers", "viewport"};
constexpr std::array<std::string_view, 10> kFindWords = {
    "role", "text", "label", "placeholder", "alt", "title", "testid", "first", "last", "nth"};
constexpr std::array<std::string_view, 3> kSessionWords = {"list", "attach", "cleanup"};
constexpr std::array<std::string_view, 2> kSkillsWords = {"list", "cat"};
constexpr std::array<std::string_view, 10> kStateWords = {
    "save", "load", "inspect", "list", "show", "rename", "clear", "clean", "import", "export"};

// A browser command that a batch carries, one it does not, the commands the program runs itself,
// and the documented ones it refuses as unavailable.
constexpr CommandWord browser(std::string_view word, Words subcommands = {}) {
  return {word, true, false, true, subcommands};
}
constexpr CommandWord browser_only(std::string_view word, Words subcommands = {}) {
  return {word, true, false, false, subcommands};
}
constexpr CommandWord local(std::string_view word, bool batch = false, Words subcommands = {}) {
  return {word, false, false, batch, subcommands};
}
constexpr CommandWord unavailable(std::string_view word) { return {word, false, true, false, {}}; }

// clang-format off
constexpr std::array<CommandWord, 83> kTable = {
    browser("is"), browser("key"), browser("get"), browser("tab", kTabWords),
    browser("set", kSetWords), browser("open"), browser("goto"), browser("find", kFindWords),
    browser("fill"), browser("type"), browser("drag"), browser("wait"), browser("eval"),
    browser("tabs", kTabWords), browser("back"), browser("auth", kAuthWords), browser("quit"),
    browser("exit"), browser("click"), browser("press"), browser("keyup"), browser("hover"),
    browser("focus"), browser("mouse", kMouseWords), browser("check"), browser("frame"),
    browser("batch"), browser("close"), browser("status"), browser("select"), browser("scroll"),
    browser("reload"), browser("window", kWindowWords), browser("dialog", kDialogWords),
    browser("keydown"), browser("uncheck"), browser("forward"), browser("cookies", kCookiesWords),
    browser("storage", kStorageWords), browser("navigate"), browser("snapshot"),
    browser("dblclick"), browser("keyboard", kKeyboardWords),
    browser("clipboard", kClipboardWords), browser("screenshot"), browser("addinitscript"),
    browser("scrollintoview"), browser("removeinitscript"),
    // The top level sends the browser the lines these make after their own checks.
    browser("upload"), browser("download"),
    // Recognised, but the parser runs them itself.
    browser_only("skill", kSkillsWords), browser_only("skills", kSkillsWords),
    browser_only("session", kSessionWords),

    // A batch hands the browser its own launch and its state lines (import, export, ...).
    local("launch", true), local("state", true, kStateWords),
    local("deny"), local("setup"), local("doctor"), local("confirm"), local("sessions"),
    local("profiles"), local("install-status"), local("help"),

    unavailable("tap"), unavailable("pdf"), unavailable("diff"), unavailable("react"),
    unavailable("swipe"), unavailable("trace"), unavailable("device"), unavailable("errors"),
    unavailable("record"), unavailable("stream"), unavailable("vitals"),
    unavailable("install"), unavailable("connect"), unavailable("console"),
    unavailable("network"), unavailable("upgrade"), unavailable("profiler"),
    unavailable("dashboard"), unavailable("highlight"), unavailable("pushstate")};
// clang-format on

}  // namespace

std::span<const CommandWord> command_word_table() { return kTable; }

const CommandWord* find_command_word(std::string_view word) {
  const auto row = std::ranges::find(kTable, word, &CommandWord::word);
  return row == kTable.end() ? nullptr : &*row;
}

bool is_browser_command_word(std::string_view word) {
  const CommandWord* row = find_command_word(word);
  return row != nullptr && row->browser;
}

bool is_option_word(std::string_view word) { return word.size() > 1 && word.front() == '-'; }

std::vector<size_t> operand_positions(std::span<const std::string> line) {
  std::vector<size_t> positions;
  for (size_t i = 1; i < line.size(); ++i) {
    if (!is_option_word(line[i])) positions.push_back(i);
  }
  return positions;
}

std::optional<size_t> subcommand_position(std::span<const std::string> line,
                                          std::string_view command, std::string_view sub) {
  if (line.empty() || line.front() != command) return std::nullopt;
  const std::vector<size_t> operands = operand_positions(line);
  if (operands.empty() || line[operands.front()] != sub) return std::nullopt;
  return operands.front();
}

OptionValues option_values(std::span<const std::string> words, std::string_view name,
                           bool any_case) {
  OptionValues found;
  const std::string inline_name = std::string(name) + "=";
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string word = any_case ? ascii_lower(words[i]) : words[i];
    if (word == name) {
      if (i + 1 >= words.size()) {
        found.missing = true;
        break;
      }
      found.values.push_back({++i, 0});
    } else if (word.starts_with(inline_name)) {
      found.values.push_back({i, inline_name.size()});
    }
  }
  return found;
}

std::vector<std::string> naming_words(std::span<const std::string> line) {
  if (line.empty()) return {};
  std::vector<std::string> words = {line.front()};
  const CommandWord* row = find_command_word(line.front());
  const std::vector<size_t> operands = operand_positions(line);
  if (row != nullptr && !operands.empty() &&
      std::ranges::find(row->subcommands, line[operands.front()]) != row->subcommands.end()) {
    words.push_back(line[operands.front()]);
  }
  return words;
}

}  // namespace vesk

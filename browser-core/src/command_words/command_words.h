#pragma once
// The words the program recognises on its command line, in one table that every reader of a line
// takes them from: the top level's refusal of an unknown command, the batch sub-commands, the
// replay of a confirmed line, and the policies' readers of a line (its sub-command word, its
// category, `find`'s action, the URLs it opens): each command's sub-command words and the
// options it takes, as its help gives them.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vesk {

/// One recognised first word and what each reader of a line makes of it. A word with none of the
/// three marks is a command that the program runs itself and a batch does not carry.
struct CommandWord {
  std::string_view word;
  /// The top level takes it for a browser command (exact, case-sensitive): its refusal of an
  /// unknown command passes it, though the parser runs some of these words itself first.
  bool browser = false;
  /// Documented but not offered: the top level refuses it as not available.
  bool unavailable = false;
  /// A batch hands a sub-command of this word to the browser.
  bool batch = false;
  /// The sub-command words it takes (`find`: its locators), which stand first after it.
  std::span<const std::string_view> subcommands{};
  /// The options that take the next word as their value.
  std::span<const std::string_view> valued{};
  /// The options that take no value.
  std::span<const std::string_view> switches{};
};

/// The whole table, in no particular order.
std::span<const CommandWord> command_word_table();

/// The row of `word` (exact, case-sensitive); nullptr for a word the program does not recognise.
const CommandWord* find_command_word(std::string_view word);

/// True for the words of the commands that are sent to the browser (exact, case-sensitive).
bool is_browser_command_word(std::string_view word);

/// True for "open", "goto" and "navigate", the commands that load a page in the current tab.
bool is_page_load_command(std::string_view word);

/// The one test of what an option word is: two or more characters beginning with "-", where the
/// second is no digit ("-1" is a number).
bool is_option_word(std::string_view word);

/// The option name of an option word: the text before its first "=".
std::string_view option_name(std::string_view word);

/// How option names are compared: as written, or in any letter case.
enum class NameCase { exact, any };

/// Whether an option's value may begin with "--": taken as its value, or read as the next option.
enum class DashValue { taken, next_option };

/// How the words after `find`'s locator read where its value stands (after "nth", its index and
/// its selector): the value whatever it is, but for an option that the row gives `find`, which is
/// read as that option; or the value whatever it is.
enum class FindValue { known_option, any_word };

/// One way a reader may place a line's words.
struct Reading {
  NameCase names = NameCase::exact;
  DashValue dash = DashValue::next_option;
  FindValue find_value = FindValue::known_option;
};

/// The readings under which `line`'s words may stand otherwise, the program's own (`Reading{}`)
/// first: option names as written and in any letter case, a value beginning with "--" taken and
/// read as the next option, and for `find` both readings of its value.
std::vector<Reading> readings_of(std::span<const std::string> line);

/// How one reading places the words of a line (its command word first).
struct LineReading {
  /// The positions after the command word of the words that are neither options nor an option's
  /// value, in order: the first is where the sub-command word stands (`find`: its locator, then
  /// its value).
  std::vector<size_t> operands;
  /// The positions of the options that the table does not give the line's command, when the
  /// command takes sub-command words: another reader may give such an option a value.
  std::vector<size_t> unknown_options;
};

/// Reads `line` by its command's row: an option that takes a value (by the option's name, and
/// after `find role` also "--name") takes the next word, which is never read as an option of its
/// own unless `dash` says a word beginning with "--" is the next option; an option in its
/// "name=value" form takes none. The word after `find`'s locator (after "nth", the two words) is
/// its value, as `find_value` says; a word there that holds white space is never an option.
LineReading read_line(std::span<const std::string> line, Reading reading = {});

/// How many value words `find`'s locator takes: two for "nth" (its index and selector), one for
/// the other locators of its row, none for a word that is no locator.
size_t find_locator_values(std::string_view locator);

/// The positions of `read_line`'s operands.
std::vector<size_t> operand_positions(std::span<const std::string> line);

/// Where `line`'s sub-command word stands when the line is `command sub` (`read_line`); none for
/// any other line.
std::optional<size_t> subcommand_position(std::span<const std::string> line,
                                          std::string_view command, std::string_view sub);

/// Where a value stands among a line's words: a whole word, or a word's text after `offset`.
struct WordValue {
  size_t word = 0;
  size_t offset = 0;
  bool operator==(const WordValue&) const = default;
};

/// Where the values of one option stand among a line's words.
struct OptionValues {
  std::vector<WordValue> values;
  /// An occurrence of the option's name has no value: it is the last word, or the word after it
  /// begins with "--" and is the next option.
  bool missing = false;
};

/// The values of option `name` among `words`, in order: the word after each `name` unless that
/// word begins with "--", and the text after "=" of each "`name`=" word; the name matched as
/// `names` says (for `NameCase::any`, `name` is given in small letters).
OptionValues option_values(std::span<const std::string> words, std::string_view name,
                           NameCase names = NameCase::exact);

/// True when one of the words is option `name`, alone or in its "=" form, its name in any letter
/// case (`name` given in small letters).
bool names_option(std::span<const std::string> words, std::string_view name);

/// The words that name a line without showing its values: its first word, and its sub-command
/// word when the first word's row lists it.
std::vector<std::string> naming_words(std::span<const std::string> line);

}  // namespace vesk

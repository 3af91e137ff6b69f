#pragma once
// The first words the program recognises on its command line, in one table that every reader of
// a line takes them from: the top level's refusal of an unknown command, the batch sub-commands,
// and the replay of a confirmed line. Also where a line's sub-command word stands.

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
  /// The sub-command words it takes that a message may show of a line.
  std::span<const std::string_view> subcommands{};
};

/// The whole table, in no particular order.
std::span<const CommandWord> command_word_table();

/// The row of `word` (exact, case-sensitive); nullptr for a word the program does not recognise.
const CommandWord* find_command_word(std::string_view word);

/// True for the words of the commands that are sent to the browser (exact, case-sensitive).
bool is_browser_command_word(std::string_view word);

/// True when the word is an option where a sub-command word may stand: two or more characters
/// beginning with "-".
bool is_option_word(std::string_view word);

/// The positions of the words after the command word that are not options, in order: the first
/// is where the line's sub-command word stands, whatever options come before it.
std::vector<size_t> operand_positions(std::span<const std::string> line);

/// Where `line`'s sub-command word stands when the line is `command sub`, options before the
/// sub-command word passed over (`operand_positions`); none for any other line.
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
  /// The last word is the option's name with no value after it.
  bool missing = false;
};

/// The values of option `name` among `words`, in order: the word after each `name` (never read
/// as an option of its own), and the text after "=" of each "`name`=" word; the name matched as
/// written, or in any letter case when `any_case` (then `name` is given in small letters).
OptionValues option_values(std::span<const std::string> words, std::string_view name,
                           bool any_case = false);

/// The words that name a line without showing its values: its first word, and its sub-command
/// word when the first word's row lists it.
std::vector<std::string> naming_words(std::span<const std::string> line);

}  // namespace vesk

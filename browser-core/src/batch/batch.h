#pragma once
// Batch command lines: the sub-command texts of `batch`, read from standard input when none are
// given inline, quoted from word arrays, and split back into words.

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.h"
#include "json/json_reader.h"

namespace vesk {

/// The words of one sub-command text: white space separates, single and double quotes group, a
/// backslash takes the next character literally, inside single quotes too (a trailing one
/// stays). The same reading of quotes and escapes finds where other readers part ways with it.
/// Fails on an unterminated quote or when no word results; never returns an empty word.
Result<std::vector<std::string>> split_batch_command(std::string_view text);

/// The lines a command line runs: a batch line's sub-commands (each "--bail" after "batch" is an
/// option), each split by `split_batch_command`, and in place of a sub-command that is itself a
/// batch, its lines, at any depth up to 8 batches; any other line is its own one line. The first
/// error is returned: the splitter's, a nesting too deep, or a sub-command that another reader
/// could take for another line: a control character in its text (a line break, carriage return
/// or tab only outside quotes), or a first word that a batch does not hand to the browser (an
/// option, a word the program does not know, a command it runs itself). A word the top level
/// refuses as unavailable passes here: that refusal runs first on every line that is sent. A
/// refused sub-command is named by its command words, the rest masked.
Result<std::vector<std::vector<std::string>>> command_lines(std::span<const std::string> words);

/// While a policy is active a batch line must read alike to every reader: refuses a sub-command
/// that is itself a batch; one that holds a backslash inside single quotes (a shell-like reader
/// keeps it and ends the quote at the next one), or outside quotes a character that other
/// splitters count as blank and this one does not (U+FEFF, U+180E, U+200B to U+200D, U+2060);
/// or one that holds ";", "&", "|", a backtick or "$(" outside quotes, where a shell-like reader
/// would end the command or start another. Each refusal says how to write it instead. Any other
/// line passes; the splitter's errors are returned.
Result<void> check_batch_reads_alike(std::span<const std::string> words);

/// The word as it must stand in a sub-command text: quoted (backslashes and double quotes
/// escaped) when it is empty or holds white space, a quote of either kind, a backslash, a
/// character that other splitters count as blank, or what `check_batch_reads_alike` refuses
/// outside quotes.
std::string quote_batch_arg(std::string_view word);

/// The command line of element `index` of the standard-input array: a non-blank string as it
/// is, or an array of words quoted and joined by single spaces.
Result<std::string> batch_stdin_entry(const json::Node& entry, size_t index);

/// Where `read_batch_input` gets standard input from.
struct BatchInput {
  std::function<bool()> is_terminal;
  std::function<Result<std::string>()> read_all;
};

/// For `batch` with no inline sub-commands (only "--bail" words), replaces the words by "batch",
/// one "--bail" when there was any, and the command lines of the JSON array on the input. Any
/// other word list is left as it is and the input is not touched.
Result<void> read_batch_input(std::vector<std::string>& words, const BatchInput& input);

/// `read_batch_input` on the process's standard input.
Result<void> read_batch_stdin(std::vector<std::string>& words);

}  // namespace vesk

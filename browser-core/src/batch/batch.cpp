#include "batch/batch.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "command_words/command_words.h"
#include "platform/platform.h"
#include "redaction/redaction.h"
#include "text/utf8.h"
#include "text/white_space.h"

namespace vesk {
namespace {

constexpr std::string_view kNotAnArray =
    "invalid_args: batch stdin must be a JSON array of command arrays or strings";

std::string entry_error(size_t index, std::string_view what) {
  return "invalid_args: batch stdin command " + std::to_string(index) + " " + std::string(what);
}

bool is_blank(std::string_view text) { return trim_white_space(text).empty(); }

// A sub-command deeper than this is refused: no real batch comes near it, and the nesting
// recurses.
constexpr size_t kMaxBatchDepth = 8;

// Line breaks and the other characters that a reader of the line may take for the end of it.
bool is_control(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}

// The text with each control character written as an escape, to be named in a message.
std::string shown(std::string_view text) {
  std::string out;
  for (size_t pos = 0; pos < text.size();) {
    const Utf8Char c = utf8_char_at(text, pos);
    if (!is_control(c.value)) {
      out += text.substr(pos, c.length);
    } else if (c.value == '\n') {
      out += "\\n";
    } else if (c.value == '\r') {
      out += "\\r";
    } else if (c.value == '\t') {
      out += "\\t";
    } else {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(c.value));
      out += escape;
    }
    pos += c.length;
  }
  return out;
}

// The sub-command as a message names it: by its command words, the rest masked, since a value
// (a `fill` text, a password) is no business of standard error.
std::string named(std::span<const std::string> words) {
  const std::vector<std::string> naming = naming_words(words);
  std::string out;
  for (const std::string& word : naming) out += (out.empty() ? "" : " ") + word;
  if (words.size() > naming.size()) out += " " + std::string(kRedacted);
  return shown(out);
}

// The one reading of quotes and escapes in a sub-command text. The splitter's escapes the next
// character inside single quotes too; a POSIX shell's keeps a backslash there and lets the next
// quote close.
struct QuoteReader {
  enum class Role {
    kPlain,    // outside quotes, unescaped: white space here parts words
    kLiteral,  // taken as it is: inside quotes, or escaped
    kEscape,   // a backslash that escapes the next character
    kQuote,    // a quote that opens or closes
  };
  struct Read {
    Role role = Role::kPlain;
    bool inside = false;  // it stood inside quotes (a closing quote does not)
  };

  bool escapes_in_single_quotes = true;
  char32_t quote = 0;
  bool escape = false;

  Read take(char32_t c) {
    const bool inside = quote != 0;
    if (escape) {
      escape = false;
      return {Role::kLiteral, inside};
    }
    if (c == '\\' && (quote != '\'' || escapes_in_single_quotes)) {
      escape = true;
      return {Role::kEscape, inside};
    }
    if (quote != 0 && c == quote) {
      quote = 0;
      return {Role::kQuote, false};
    }
    if (quote == 0 && (c == '"' || c == '\'')) {
      quote = c;
      return {Role::kQuote, false};
    }
    return {inside ? Role::kLiteral : Role::kPlain, inside};
  }
};

// A character of a sub-command text, and whether it stands inside quotes under both readings of
// a backslash within single quotes. Only a character inside quotes under both is inside one word
// to every reader.
struct ReadChar {
  char32_t value = 0;
  bool quoted = false;
};

std::vector<ReadChar> read_chars(std::string_view text) {
  QuoteReader ours{true};
  QuoteReader posix{false};
  std::vector<ReadChar> chars;
  for (char32_t c : decode_utf8(text)) {
    const bool in_ours = ours.take(c).inside;
    const bool in_posix = posix.take(c).inside;
    chars.push_back({c, in_ours && in_posix});
  }
  return chars;
}

// A line break, carriage return or tab may stand inside a quoted word (a multi-line value);
// anywhere else it, and every other control character anywhere, ends a line for some reader.
bool breaks_the_line(const ReadChar& c) {
  if (!is_control(c.value)) return false;
  const bool blank = c.value == '\n' || c.value == '\r' || c.value == '\t';
  return !blank || !c.quoted;
}

// The first character outside quotes that a shell-like reader takes for the end of a command or
// for another command: ";", "&", "|", a backtick or "$(". Empty when there is none.
std::string shell_separator(std::string_view text) {
  const std::vector<ReadChar> chars = read_chars(text);
  for (size_t i = 0; i < chars.size(); ++i) {
    if (chars[i].quoted) continue;
    const char32_t c = chars[i].value;
    if (c == ';' || c == '&' || c == '|' || c == '`') return std::string(1, static_cast<char>(c));
    if (c == '$' && i + 1 < chars.size() && chars[i + 1].value == '(') return "$(";
  }
  return "";
}

// Characters that common splitters count as blank and this one does not: JavaScript's \\s
// counts U+FEFF (and U+180E in older engines), others the zero-width spaces and joiners.
bool is_foreign_blank(char32_t c) {
  return c == 0xFEFF || c == 0x180E || (c >= 0x200B && c <= 0x200D) || c == 0x2060;
}

// Where a sub-command text's readers part ways on its words: a backslash inside single quotes
// (which a shell-like reader keeps, ending the quote at the next one), or, outside quotes, a
// character that another splitter takes for a blank. Empty when there is none.
std::string word_boundary_fault(std::string_view text) {
  QuoteReader reader;
  for (char32_t c : decode_utf8(text)) {
    const bool in_single_quotes = reader.quote == '\'' && !reader.escape;
    const bool outside_quotes = reader.quote == 0;
    reader.take(c);
    if (c == '\\' && in_single_quotes) {
      return "a backslash inside single quotes, where a shell-like reader keeps it and ends the "
             "quote at the next single quote; while a policy is active, write that word inside "
             "double quotes";
    }
    if (outside_quotes && is_foreign_blank(c)) {
      char code[8];
      std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
      return std::string(code) +
             " outside quotes, which some readers take for a blank and this one does not; while "
             "a policy is active, write a plain space between words, or quote the word that "
             "holds it";
    }
  }
  return "";
}

// The words of one sub-command text, refused when the line could be read as another command
// than the one the policies judge.
Result<std::vector<std::string>> checked_subcommand(std::string_view text) {
  auto words = split_batch_command(text);
  if (!words) return words;
  if (std::ranges::any_of(read_chars(text), breaks_the_line)) {
    return fail("invalid_args: batch subcommand `" + named(*words) +
                "` holds a line break or another control character");
  }
  // An unavailable command is left to the refusal that the top level gives it, which runs
  // before the policies on every line that is sent (`refuse_unavailable_or_unknown`).
  const std::string& command = words->front();
  const CommandWord* row = find_command_word(command);
  if (row == nullptr || !(row->batch || row->unavailable)) {
    return fail("invalid_args: unsupported command `" + command + "` in batch subcommand `" +
                named(*words) + "`");
  }
  return words;
}

// Appends the lines of the batch line `words`, the lines of a nested batch in its place.
Result<void> add_batch_lines(std::span<const std::string> words, size_t depth,
                             std::vector<std::vector<std::string>>& lines) {
  if (depth > kMaxBatchDepth) {
    return fail("invalid_args: batch subcommands nest more than " +
                std::to_string(kMaxBatchDepth) + " batches deep");
  }
  for (const std::string& text : words.subspan(1)) {
    if (text == "--bail") continue;
    auto line = checked_subcommand(text);
    if (!line) return fail(std::move(line.error()));
    if (line->front() == "batch") {
      if (auto ok = add_batch_lines(*line, depth + 1, lines); !ok) return ok;
    } else {
      lines.push_back(std::move(*line));
    }
  }
  return {};
}

}  // namespace

Result<std::vector<std::string>> split_batch_command(std::string_view text) {
  using Role = QuoteReader::Role;
  std::vector<std::string> words;
  std::string word;
  QuoteReader reader;
  for (size_t pos = 0; pos < text.size();) {
    const Utf8Char c = utf8_char_at(text, pos);
    const std::string_view bytes = text.substr(pos, c.length);
    pos += c.length;
    const QuoteReader::Read read = reader.take(c.value);
    if (read.role == Role::kPlain && is_white_space(c.value)) {
      if (!word.empty()) words.push_back(std::move(word));
      word.clear();
    } else if (read.role == Role::kPlain || read.role == Role::kLiteral) {
      word += bytes;
    }
  }
  if (reader.escape) word += '\\';
  if (reader.quote != 0) {
    return fail(std::string("invalid_args: unterminated ") + static_cast<char>(reader.quote) +
                " quote in batch subcommand");
  }
  if (!word.empty()) words.push_back(std::move(word));
  if (words.empty()) return fail("invalid_args: batch subcommand cannot be empty");
  return words;
}

Result<std::vector<std::vector<std::string>>> command_lines(std::span<const std::string> words) {
  std::vector<std::vector<std::string>> lines;
  if (words.empty() || words[0] != "batch") {
    lines.emplace_back(words.begin(), words.end());
    return lines;
  }
  if (auto ok = add_batch_lines(words, 1, lines); !ok) return fail(std::move(ok.error()));
  return lines;
}

Result<void> check_batch_reads_alike(std::span<const std::string> words) {
  if (words.empty() || words[0] != "batch") return {};
  for (const std::string& text : words.subspan(1)) {
    if (text == "--bail") continue;
    auto line = split_batch_command(text);
    if (!line) return fail(std::move(line.error()));
    if (line->front() == "batch") {
      return fail("invalid_args: batch subcommand `" + named(*line) +
                  "` is a batch inside a batch, whose lines another reader may split otherwise; "
                  "while a policy is active, give its sub-commands to the outer batch");
    }
    if (const std::string fault = word_boundary_fault(text); !fault.empty()) {
      return fail("invalid_args: batch subcommand `" + named(*line) + "` holds " + fault);
    }
    if (const std::string separator = shell_separator(text); !separator.empty()) {
      return fail("invalid_args: batch subcommand `" + named(*line) + "` holds `" + separator +
                  "` outside quotes, where a shell-like reader ends the command or starts "
                  "another; while a policy is active, quote it or give each command as a "
                  "sub-command of its own");
    }
  }
  return {};
}

std::string quote_batch_arg(std::string_view word) {
  // The splitter reads a single quote as a quote too, so a word holding one is quoted as well;
  // and a word is data, so what a shell-like reader would take for another command, or another
  // splitter for a blank, is quoted.
  const bool foreign_blank = std::ranges::any_of(decode_utf8(word), is_foreign_blank);
  const bool needs_quotes = word.empty() || contains_white_space(word) || foreign_blank ||
                            word.find_first_of("\"\\';&|`") != std::string_view::npos ||
                            word.find("$(") != std::string_view::npos;
  if (!needs_quotes) return std::string(word);
  std::string quoted = "\"";
  for (char c : word) {
    if (c == '\\' || c == '"') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

Result<std::string> batch_stdin_entry(const json::Node& entry, size_t index) {
  if (entry.kind == json::Kind::kString) {
    if (is_blank(entry.text)) return fail(entry_error(index, "cannot be empty"));
    return entry.text;
  }
  if (entry.kind != json::Kind::kArray) {
    return fail(entry_error(index, "must be a string or string array"));
  }
  if (entry.items.empty()) return fail(entry_error(index, "cannot be empty"));
  std::string line;
  for (size_t k = 0; k < entry.items.size(); ++k) {
    const json::Node& word = entry.items[k];
    if (word.kind != json::Kind::kString) {
      return fail(entry_error(index, "arguments must be strings"));
    }
    if (k > 0) line += ' ';
    line += quote_batch_arg(word.text);
  }
  return line;
}

Result<void> read_batch_input(std::vector<std::string>& words, const BatchInput& input) {
  if (words.empty() || words[0] != "batch") return {};
  const bool only_bail = std::all_of(words.begin() + 1, words.end(),
                                     [](const std::string& w) { return w == "--bail"; });
  if (!only_bail) return {};
  if (input.is_terminal())
    return fail("invalid_args: batch requires inline commands or JSON stdin");

  auto text = input.read_all();
  if (!text) {
    return fail(
        std::move(text.error()).context("invalid_args: failed to read batch commands from stdin"));
  }
  auto document = json::parse_document(trim_white_space(*text));
  if (!document) return fail(std::move(document.error()).context(std::string(kNotAnArray)));
  if (document->kind != json::Kind::kArray) return fail(std::string(kNotAnArray));

  std::vector<std::string> lines;
  for (size_t i = 0; i < document->items.size(); ++i) {
    auto line = batch_stdin_entry(document->items[i], i);
    if (!line) return fail(std::move(line.error()));
    lines.push_back(std::move(*line));
  }
  if (lines.empty()) return fail("invalid_args: batch stdin must contain at least one command");

  const bool bail = words.size() > 1;
  words.assign({"batch"});
  if (bail) words.push_back("--bail");
  words.insert(words.end(), std::make_move_iterator(lines.begin()),
               std::make_move_iterator(lines.end()));
  return {};
}

Result<void> read_batch_stdin(std::vector<std::string>& words) {
  return read_batch_input(words, BatchInput{
                                     [] { return platform::stdin_is_terminal(); },
                                     []() -> Result<std::string> {
                                       auto text = platform::read_stdin_all();
                                       if (text && !is_valid_utf8(*text)) {
                                         return fail("stream did not contain valid UTF-8");
                                       }
                                       return text;
                                     },
                                 });
}

}  // namespace vesk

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

// The sub-command as a message names it: as typed, but for the value of an option that names a
// secret (`--password x`), which the printing of the message would not know to mask.
std::string named(std::string_view text, const std::vector<std::string>& words) {
  bool masked = false;
  std::string out;
  for (size_t i = 0; i < words.size(); ++i) {
    const bool secret = i > 0 && words[i - 1].starts_with("-") && is_sensitive_key(words[i - 1]);
    masked = masked || secret;
    if (i > 0) out += ' ';
    out += secret ? std::string(kRedacted) : words[i];
  }
  return shown(masked ? std::string_view(out) : text);
}

// The words of one sub-command text, refused when the line could be read as another command
// than the one the policies judge.
Result<std::vector<std::string>> checked_subcommand(std::string_view text) {
  auto words = split_batch_command(text);
  if (!words) return words;
  const std::u32string chars = decode_utf8(text);
  if (std::ranges::any_of(chars, is_control)) {
    return fail("invalid_args: batch subcommand `" + named(text, *words) +
                "` holds a line break or another control character");
  }
  const std::string& command = words->front();
  if (!is_command_word(command)) {
    return fail("invalid_args: unsupported command `" + command + "` in batch subcommand `" +
                named(text, *words) + "`");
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
  std::vector<std::string> words;
  std::string word;
  bool escape = false;
  char quote = 0;
  for (size_t pos = 0; pos < text.size();) {
    const Utf8Char c = utf8_char_at(text, pos);
    const std::string_view bytes = text.substr(pos, c.length);
    pos += c.length;
    if (escape) {
      word += bytes;
      escape = false;
    } else if (bytes == "\\") {
      escape = true;
    } else if (quote != 0) {
      if (bytes.size() == 1 && bytes[0] == quote) {
        quote = 0;
      } else {
        word += bytes;
      }
    } else if (bytes == "\"" || bytes == "'") {
      quote = bytes[0];
    } else if (is_white_space(c.value)) {
      if (!word.empty()) words.push_back(std::move(word));
      word.clear();
    } else {
      word += bytes;
    }
  }
  if (escape) word += '\\';
  if (quote != 0) {
    return fail(std::string("invalid_args: unterminated ") + quote + " quote in batch subcommand");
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

std::string quote_batch_arg(std::string_view word) {
  // The splitter reads a single quote as a quote too, so a word holding one is quoted as well.
  const bool needs_quotes = word.empty() || contains_white_space(word) ||
                            word.find_first_of("\"\\'") != std::string_view::npos;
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

#include "action_policy/line_reading.h"

#include <algorithm>

#include "action_policy/action_category.h"
#include "batch/batch.h"
#include "command_words/command_words.h"
#include "text/ascii.h"

namespace vesk {
namespace {

// The first option of `line` that its row does not give it and that stands before a word its
// classification reads.
Result<void> check_unknown_options(std::span<const std::string> line,
                                   const ClassifiedWords& classified) {
  const LineReading reading = read_line(line);
  for (size_t at : reading.unknown_options) {
    const bool before_first = reading.operands.empty() || at < reading.operands.front();
    if (!before_first && at >= classified.last) continue;
    std::string_view place = line.front() == "find" ? "locator" : "sub-command word";
    if (!before_first) place = line.front() == "find" ? "action word" : "sub-command words";
    return fail("invalid_args: `" + line.front() + "` takes no option `" +
                std::string(option_name(line[at])) + "`, which stands before its " +
                std::string(place) + " where another reader may give it a value; while a " +
                "policy is active, write the " + std::string(place) + " first");
  }
  return {};
}

// A classified word written in another letter case than the word it is compared with.
Result<void> check_letter_case(std::span<const std::string> line,
                               const ClassifiedWords& classified) {
  for (const ClassifiedWord& read : classified.words) {
    const std::string& word = line[read.at];
    if (std::ranges::find(read.words, word) != read.words.end()) continue;
    for (std::string_view meant : read.words) {
      if (!equals_ignoring_ascii_case(word, meant)) continue;
      const std::string place = read.place == "sub-command words" ? "sub-command word"
                                                                   : std::string(read.place);
      return fail("invalid_args: `" + line.front() + "` takes the " + place + " `" +
                  std::string(meant) + "` in small letters, not `" + word +
                  "`; while a policy is active, write `" + std::string(meant) + "`");
    }
  }
  return {};
}

}  // namespace

Result<void> check_lines_read_alike(std::span<const std::string> words) {
  auto lines = command_lines(words);
  if (!lines) return fail(std::move(lines.error()));
  for (const std::vector<std::string>& line : *lines) {
    const ClassifiedWords classified = classified_words(line);
    if (auto ok = check_unknown_options(line, classified); !ok) return ok;
    if (auto ok = check_letter_case(line, classified); !ok) return ok;
  }
  return check_batch_reads_alike(words);
}

}  // namespace vesk

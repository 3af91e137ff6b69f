#include "domain_policy/navigation_url.h"

#include <optional>
#include <unordered_set>

#include "batch/batch.h"
#include "command_words/command_words.h"
#include "domain_policy/url_text.h"
#include "text/ascii.h"

namespace vesk {

namespace {

bool is_new_page_command(std::string_view command) {
  return command == "tab" || command == "tabs" || command == "window";
}

// The pages of a navigation line under one reading: its operands after "open" and its aliases,
// or after the "new" of "tab new"; none when under this reading the line is no navigation.
std::optional<std::vector<size_t>> pages_of(std::span<const std::string> line,
                                            Reading reading = {}) {
  if (line.empty() || !(is_page_load_command(line[0]) || is_new_page_command(line[0]))) {
    return std::nullopt;
  }
  std::vector<size_t> operands = read_line(line, reading).operands;
  if (is_page_load_command(line[0])) return operands;
  if (operands.empty() || line[operands.front()] != "new") return std::nullopt;
  operands.erase(operands.begin());
  return operands;
}

// The URLs found so far, in order, each once.
class Urls {
 public:
  void add(std::string_view url) {
    if (seen_.emplace(url).second) order_.emplace_back(url);
  }
  std::vector<std::string> take() { return std::move(order_); }

 private:
  std::unordered_set<std::string> seen_;
  std::vector<std::string> order_;
};

// The pages of a navigation line under every reading, and when no reading finds one, each word
// after its command words that is no option. False when no reading takes the line for a
// navigation.
bool add_pages(std::span<const std::string> line, Urls& urls) {
  bool navigates = false;
  bool found = false;
  for (const Reading& reading : readings_of(line)) {
    const std::optional<std::vector<size_t>> pages = pages_of(line, reading);
    if (!pages) continue;
    navigates = true;
    for (size_t at : *pages) {
      urls.add(line[at]);
      found = true;
    }
  }
  if (!navigates) return false;
  if (found) return true;
  const std::optional<size_t> sub = is_new_page_command(line[0])
                                        ? subcommand_position(line, line[0], "new")
                                        : std::nullopt;
  for (size_t i = 1; i < line.size(); ++i) {
    if (i != sub && !is_option_word(line[i])) urls.add(line[i]);
  }
  return true;
}

// The positions of an `auth save` line's password and of its options, which no reader opens.
std::vector<bool> password_words(std::span<const std::string> line) {
  std::vector<bool> password(line.size(), false);
  for (const WordValue& at : option_values(line, "--password").values) {
    password[at.word] = true;
    if (at.offset == 0) password[at.word - 1] = true;
  }
  return password;
}

// The value of each `is_url_option` word: the start page of a launch, the login page of an
// `auth save`.
void add_url_option_values(std::span<const std::string> line, const std::vector<bool>& skip,
                           Urls& urls) {
  for (const WordValue& at : option_values(line, "--url", NameCase::any).values) {
    if (!skip[at.word]) urls.add(std::string_view(line[at.word]).substr(at.offset));
  }
}

// Each word after the command word, and the value after "=" of each option word, that reads as a
// URL of its own.
void add_url_words(std::span<const std::string> line, const std::vector<bool>& skip, Urls& urls) {
  for (size_t i = 1; i < line.size(); ++i) {
    if (skip[i]) continue;
    const std::string_view word = line[i];
    const size_t equals = is_option_word(word) ? word.find('=') : std::string_view::npos;
    const std::string_view text = equals == std::string_view::npos ? word : word.substr(equals + 1);
    if (reads_as_url(text)) urls.add(text);
  }
}

}  // namespace

std::optional<std::string> navigation_url_of(std::span<const std::string> words) {
  const auto pages = pages_of(words);
  if (!pages || pages->empty()) return std::nullopt;
  return words[pages->front()];
}

bool is_url_option(std::string_view word) {
  return equals_ignoring_ascii_case(option_name(word), "--url");
}

std::vector<std::string> navigation_urls_of(std::span<const std::string> words) {
  Urls urls;
  for (const std::vector<std::string>& line :
       command_lines(words).value_or(std::vector<std::vector<std::string>>())) {
    std::vector<bool> skip(line.size(), false);
    const std::string_view command = line.front();
    if (add_pages(line, urls)) {
      // its pages are in
    } else if (subcommand_position(line, "auth", "save")) {
      skip = password_words(line);
      add_url_option_values(line, skip, urls);
    } else if (command == "launch") {
      add_url_option_values(line, skip, urls);
    } else {
      continue;
    }
    add_url_words(line, skip, urls);
  }
  return urls.take();
}

}  // namespace vesk

#include "domain_policy/navigation_url.h"

#include <algorithm>
#include <array>

#include "batch/batch.h"
#include "command_words/command_words.h"
#include "text/ascii.h"
#include "text/white_space.h"

namespace vesk {

namespace {

// How a reading compares option names: as written, or in any letter case.
enum class NameCase { exact, any };

// The first word that is neither an option nor the value of one of `valued` (options that take
// the next word).
std::optional<std::string> first_positional(std::span<const std::string> words,
                                            std::span<const std::string_view> valued,
                                            NameCase name_case) {
  const auto takes_value = [&](const std::string& word) {
    const std::string name = name_case == NameCase::exact ? word : ascii_lower(word);
    return std::ranges::find(valued, name) != valued.end();
  };
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (takes_value(word)) {
      ++i;
      continue;
    }
    if (word.starts_with("--")) continue;
    return word;
  }
  return std::nullopt;
}

// The options that take a value: of `open`, `goto` and `navigate`, and of `tab new`, `tabs new`
// and `window new`.
constexpr std::array<std::string_view, 3> kPageOptions = {"--label", "--init-script", "--headers"};
constexpr std::array<std::string_view, 1> kNewPageOptions = {"--label"};

// The schemes of the URLs that Firefox opens from a text without "://".
constexpr std::array<std::string_view, 8> kOpenedSchemes = {
    "about", "blob", "data", "file", "http", "https", "javascript", "view-source"};

// The words of a line after its command word, without its sub-command word (`subcommand_position`);
// none when the line is no `command sub` line.
std::optional<std::vector<std::string>> subcommand_args(std::span<const std::string> words,
                                                        std::string_view command,
                                                        std::string_view sub) {
  const std::optional<size_t> at = subcommand_position(words, command, sub);
  if (!at) return std::nullopt;
  std::vector<std::string> args;
  for (size_t i = 1; i < words.size(); ++i) {
    if (i != *at) args.push_back(words[i]);
  }
  return args;
}

bool is_new_page_command(std::span<const std::string> words) {
  return !words.empty() && (words[0] == "tab" || words[0] == "tabs" || words[0] == "window");
}

// The words after the command words of a line that navigates: `open`, `goto`, `navigate`, `tab
// new`, `tabs new` and `window new`; none for every other line.
std::optional<std::vector<std::string>> navigation_args(std::span<const std::string> words) {
  if (words.empty()) return std::nullopt;
  const std::string& command = words[0];
  if (command == "open" || command == "goto" || command == "navigate") {
    return std::vector<std::string>(words.begin() + 1, words.end());
  }
  if (is_new_page_command(words)) return subcommand_args(words, command, "new");
  return std::nullopt;
}

// The words of `auth save` but its password: the extension fills it in, never opens it, and a
// refusal would print it.
std::vector<std::string> without_password(std::span<const std::string> args) {
  std::vector<std::string> kept;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& word = args[i];
    if (word == "--password") {
      ++i;
    } else if (!word.starts_with("--password=")) {
      kept.push_back(word);
    }
  }
  return kept;
}

// The words after the command words of a line that names a page to open later or to start with:
// `auth save` (the login page `auth login` opens) and `launch`.
std::optional<std::vector<std::string>> page_option_args(std::span<const std::string> words) {
  if (auto args = subcommand_args(words, "auth", "save")) return without_password(*args);
  if (!words.empty() && words[0] == "launch") {
    return std::vector<std::string>(words.begin() + 1, words.end());
  }
  return std::nullopt;
}

void add_once(std::vector<std::string>& urls, std::string url) {
  if (std::ranges::find(urls, url) == urls.end()) urls.push_back(std::move(url));
}

// The pages a navigation line may be read to open. `tab new` reads "--headers" and
// "--init-script" as switches where `open` gives them a value, and another reader may match
// option names in any letter case, so every such reading counts; and a line that no reading
// finds a URL in goes by each word that is not an option, since a reader that gives one of its
// options no value would open one of them.
void add_pages(std::span<const std::string> line, std::span<const std::string> args,
               std::vector<std::string>& urls) {
  std::vector<std::span<const std::string_view>> readings = {kPageOptions};
  if (is_new_page_command(line)) readings.insert(readings.begin(), kNewPageOptions);
  bool found = false;
  for (NameCase name_case : {NameCase::exact, NameCase::any}) {
    for (std::span<const std::string_view> valued : readings) {
      if (auto page = first_positional(args, valued, name_case)) {
        add_once(urls, std::move(*page));
        found = true;
      }
    }
  }
  if (found) return;
  for (const std::string& word : args) {
    if (!word.starts_with("--")) add_once(urls, word);
  }
}

// The value of each `is_url_option` word.
void add_url_option_values(std::span<const std::string> args, std::vector<std::string>& urls) {
  for (const WordValue& at : option_values(args, "--url", true).values) {
    add_once(urls, args[at.word].substr(at.offset));
  }
}

// True for a text that a browser would open as a URL of its own, whatever reads the line around
// it: it holds "://", begins with "//" or begins with a scheme that Firefox opens and a colon. A
// word before a colon that is no such scheme ("Note: x") is none.
bool reads_as_url(std::string_view text) {
  const std::string_view trimmed = trim_white_space(text);
  if (trimmed.find("://") != std::string_view::npos || trimmed.starts_with("//")) return true;
  const size_t colon = trimmed.find(':');
  if (colon == std::string_view::npos) return false;
  return std::ranges::find(kOpenedSchemes, ascii_lower(trimmed.substr(0, colon))) !=
         kOpenedSchemes.end();
}

// Each word, and the value after "=" of each option word, that reads as a URL of its own.
void add_url_words(std::span<const std::string> args, std::vector<std::string>& urls) {
  for (const std::string& word : args) {
    const size_t equals = word.starts_with("--") ? word.find('=') : std::string::npos;
    std::string text = equals == std::string::npos ? word : word.substr(equals + 1);
    if (reads_as_url(text)) add_once(urls, std::move(text));
  }
}

}  // namespace

std::optional<std::string> navigation_url_of(std::span<const std::string> words) {
  const auto args = navigation_args(words);
  if (!args) return std::nullopt;
  if (is_new_page_command(words)) return first_positional(*args, kNewPageOptions, NameCase::exact);
  return first_positional(*args, kPageOptions, NameCase::exact);
}

bool is_url_option(std::string_view word) {
  return ascii_lower(word.substr(0, word.find('='))) == "--url";
}

std::vector<std::string> navigation_urls_of(std::span<const std::string> words) {
  std::vector<std::string> urls;
  for (const std::vector<std::string>& line :
       command_lines(words).value_or(std::vector<std::vector<std::string>>())) {
    std::vector<std::string> found;
    std::vector<std::string> args;
    if (auto navigation = navigation_args(line)) {
      args = std::move(*navigation);
      add_pages(line, args, found);
    } else if (auto options = page_option_args(line)) {
      args = std::move(*options);
      add_url_option_values(args, found);
    } else {
      continue;
    }
    add_url_words(args, found);
    urls.insert(urls.end(), std::make_move_iterator(found.begin()),
                std::make_move_iterator(found.end()));
  }
  return urls;
}

}  // namespace vesk

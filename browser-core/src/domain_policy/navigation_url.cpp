#include "domain_policy/navigation_url.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "batch/batch.h"

namespace vesk {

namespace {

// The first word that is neither an option nor the value of one of `valued` (options that take
// the next word).
std::optional<std::string> first_positional(std::span<const std::string> words,
                                            std::span<const std::string_view> valued) {
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (std::ranges::find(valued, word) != valued.end()) {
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

bool opens_new(std::span<const std::string> words) {
  return words.size() >= 2 && (words[0] == "tab" || words[0] == "tabs" || words[0] == "window") &&
         words[1] == "new";
}

// The words after the command words of a line that navigates: `open`, `goto`, `navigate`, `tab
// new`, `tabs new` and `window new`; none for every other line.
std::optional<std::span<const std::string>> navigation_args(std::span<const std::string> words) {
  if (words.empty()) return std::nullopt;
  const std::string& command = words[0];
  if (command == "open" || command == "goto" || command == "navigate") return words.subspan(1);
  if (opens_new(words)) return words.subspan(2);
  return std::nullopt;
}

// The URLs a navigation line may be read to open. `tab new` reads "--headers" and
// "--init-script" as switches where `open` gives them a value, so both readings count there;
// and a line that no reading finds a URL in goes by each word that is not an option, since a
// reader that gives one of its options no value would open one of them.
void add_navigation_urls(std::span<const std::string> line, std::vector<std::string>& urls) {
  const auto args = navigation_args(line);
  if (!args) return;
  std::vector<std::string> found;
  if (auto url = navigation_url_of(line)) found.push_back(std::move(*url));
  if (opens_new(line)) {
    auto url = first_positional(*args, kPageOptions);
    if (url && std::ranges::find(found, *url) == found.end()) found.push_back(std::move(*url));
  }
  if (found.empty()) {
    for (const std::string& word : *args) {
      if (!word.starts_with("--")) found.push_back(word);
    }
  }
  urls.insert(urls.end(), std::make_move_iterator(found.begin()),
              std::make_move_iterator(found.end()));
}

// The pages that a line keeps for later or starts with: the word after each "--url" and the
// text after "=" of each "--url=" word of `auth save` (the login page `auth login` opens) and of
// `launch` (the start page).
void add_url_options(std::span<const std::string> line, std::vector<std::string>& urls) {
  size_t start = 0;
  if (line.size() >= 2 && line[0] == "auth" && line[1] == "save") {
    start = 2;
  } else if (!line.empty() && line[0] == "launch") {
    start = 1;
  } else {
    return;
  }
  constexpr std::string_view kInline = "--url=";
  for (size_t i = start; i < line.size(); ++i) {
    if (line[i] == "--url" && i + 1 < line.size()) {
      urls.push_back(line[++i]);
    } else if (line[i].starts_with(kInline)) {
      urls.push_back(line[i].substr(kInline.size()));
    }
  }
}

}  // namespace

std::optional<std::string> navigation_url_of(std::span<const std::string> words) {
  const auto args = navigation_args(words);
  if (!args) return std::nullopt;
  if (opens_new(words)) return first_positional(*args, kNewPageOptions);
  return first_positional(*args, kPageOptions);
}

std::vector<std::string> navigation_urls_of(std::span<const std::string> words) {
  std::vector<std::string> urls;
  for (const std::vector<std::string>& line :
       command_lines(words).value_or(std::vector<std::vector<std::string>>())) {
    add_navigation_urls(line, urls);
    add_url_options(line, urls);
  }
  return urls;
}

}  // namespace vesk

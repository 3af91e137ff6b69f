#include "domain_policy/navigation_url.h"

#include <algorithm>
#include <initializer_list>
#include <string_view>

#include "batch/batch.h"

namespace vesk {

namespace {

// The first word that is neither an option nor the value of one of `valued` (options that take
// the next word).
std::optional<std::string> first_positional(std::span<const std::string> words,
                                            std::initializer_list<std::string_view> valued) {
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

// The login page that an `auth save` line keeps for `auth login` to open: the word after each
// "--url" and the text after "=" of each "--url=" word.
void add_login_pages(std::span<const std::string> line, std::vector<std::string>& urls) {
  if (line.size() < 2 || line[0] != "auth" || line[1] != "save") return;
  constexpr std::string_view kInline = "--url=";
  for (size_t i = 2; i < line.size(); ++i) {
    if (line[i] == "--url" && i + 1 < line.size()) {
      urls.push_back(line[++i]);
    } else if (line[i].starts_with(kInline)) {
      urls.push_back(line[i].substr(kInline.size()));
    }
  }
}

}  // namespace

std::optional<std::string> navigation_url_of(std::span<const std::string> words) {
  if (words.empty()) return std::nullopt;
  const std::string& command = words[0];
  if (command == "open" || command == "goto" || command == "navigate") {
    return first_positional(words.subspan(1), {"--label", "--init-script", "--headers"});
  }
  const bool opens_new = command == "tab" || command == "tabs" || command == "window";
  if (opens_new && words.size() >= 2 && words[1] == "new") {
    return first_positional(words.subspan(2), {"--label"});
  }
  return std::nullopt;
}

std::vector<std::string> navigation_urls_of(std::span<const std::string> words) {
  std::vector<std::string> urls;
  for (const std::vector<std::string>& line :
       command_lines(words).value_or(std::vector<std::vector<std::string>>())) {
    if (auto url = navigation_url_of(line)) urls.push_back(std::move(*url));
    add_login_pages(line, urls);
  }
  return urls;
}

}  // namespace vesk

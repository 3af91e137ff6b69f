#include "help/help.h"

#include <string>

#include "help/help_texts.h"
#include "text/ascii.h"

namespace vesk::help {
namespace {

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The texts are stored with a line break at each end so they read well in the source.
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

std::string_view main_usage_text() { return trimmed(texts::kMainUsage); }

std::optional<std::string_view> help_text(std::optional<std::string_view> topic) {
  if (!topic || topic->empty()) return main_usage_text();
  const std::string word = ascii_lower(*topic);
  for (const texts::TopicEntry& entry : texts::topic_table()) {
    if (entry.word == word) return trimmed(entry.text);
  }
  return std::nullopt;
}

}  // namespace vesk::help

#pragma once

#include <span>
#include <string_view>

// The raw texts, each stored with one line break before its first line and one after its last.
namespace vesk::help::texts {

extern const std::string_view kMainUsage;

/// One topic word and the text it names; several words may share a text.
struct TopicEntry {
  std::string_view word;
  std::string_view text;
};

/// Every topic word (lower case) with its text.
std::span<const TopicEntry> topic_table();

}  // namespace vesk::help::texts

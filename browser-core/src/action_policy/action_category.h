#pragma once
// The thirteen action categories and the purely textual classification of a command line.

#include <array>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "command_words/command_words.h"
#include "error/error.h"

namespace vesk {

enum class ActionCategory {
  navigate,
  click,
  fill,
  eval,
  snapshot,
  scroll,
  wait,
  get,
  interact,
  state,
  network,
  download,
  upload,
};

inline constexpr std::array<ActionCategory, 13> kAllActionCategories = {
    ActionCategory::navigate, ActionCategory::click,    ActionCategory::fill,
    ActionCategory::eval,     ActionCategory::snapshot, ActionCategory::scroll,
    ActionCategory::wait,     ActionCategory::get,      ActionCategory::interact,
    ActionCategory::state,    ActionCategory::network,  ActionCategory::download,
    ActionCategory::upload,
};

/// The lower-case word of a category.
std::string_view action_category_word(ActionCategory category);
/// The category whose word is exactly `word` (case and blanks count).
std::optional<ActionCategory> action_category_from_word(std::string_view word);

/// A set of category words, held in ascending byte order without duplicates.
using ActionCategorySet = std::set<std::string>;
/// The words of the set in its order, separated by ", ".
std::string join_categories(const ActionCategorySet& set);

/// The result of classifying one command line: a category, or one of four classes.
struct ActionClassification {
  enum class Kind { category, batch, meta, not_available, unsupported };
  Kind kind = Kind::unsupported;
  ActionCategory category = ActionCategory::navigate;  ///< meaningful only for Kind::category

  static ActionClassification of(ActionCategory c) { return {Kind::category, c}; }
  static ActionClassification of(Kind k) { return {k, ActionCategory::navigate}; }
  bool operator==(const ActionClassification&) const = default;
};

/// Classifies a command line (command word first), comparing words byte for byte, its
/// sub-command words where the program's own reading of the command table places them
/// (`read_line`), and the options that decide a category ("--headers", "--download", "--url") in
/// any letter case and in their "=" form. Never fails.
ActionClassification classify_action_category(std::span<const std::string> words);

/// The categories that the policies judge a command line under, in order, each once: its
/// category under each reading of its words (`classify_action_category`, then every other
/// reading of `readings_of`, then a reading by position alone: the second and third words, and
/// for `find` the action word searched after its value); then eval for a page load that names an
/// init script (`init_script_paths`), whose JavaScript the page runs, and for a `wait` line with
/// "--fn" (any letter case, also "--fn=..."), which runs the page's JavaScript.
/// Empty when no reading finds a category.
std::vector<ActionCategory> judged_categories(std::span<const std::string> words);

/// The category of a `find` line (words start with "find") by its action word: the operand after
/// the locator and the locator's value (for "nth" its index and selector), the options anywhere
/// after "find" passed over as the program's own reading of the command table places them
/// (`read_line`).
ActionCategory classify_find_action(std::span<const std::string> words);

/// A word that the classification compares under the program's own reading of a line.
struct ClassifiedWord {
  size_t at = 0;
  /// What the word is to its command: "sub-command word", "locator", "sub-command words" (the
  /// second of `storage`) or "action word".
  std::string_view place;
  /// The words it is compared with.
  std::span<const std::string_view> words;
};

/// Where the classification reads a line of a command that takes sub-command words.
struct ClassifiedWords {
  std::vector<ClassifiedWord> words;
  /// The last position it reads: its last classified word, or for a `find` line with no action
  /// word its last word, which the search for one reached; 0 when it reads the command word
  /// alone.
  size_t last = 0;
};
ClassifiedWords classified_words(std::span<const std::string> line);

/// The paths of the init scripts of a page load ("open", "goto", "navigate"), in line order: the
/// word after each "--init-script" and the text after "=" of each "--init-script=" word, the
/// name in any letter case (`option_values`); none for other lines. An "--init-script" without
/// its path (the last word, or one before the next option) is "invalid_args: --init-script
/// requires <path>", a page load with scripts and no URL "invalid_args: open --init-script
/// requires <url>".
Result<std::vector<WordValue>> init_script_paths(std::span<const std::string> words);

/// True when one of the words is exactly "--download": the parser's test of a download wait.
bool has_download_flag(std::span<const std::string> words);
/// True when one of the words is "--headers" or "--headers=...", the name in any letter case.
bool has_headers_option(std::span<const std::string> words);

/// The command lines that a policy judges: the `command_lines` of the line (the split
/// sub-commands of a `batch`, a nested batch's in its place, or the line itself), whose first
/// error is returned.
Result<std::vector<std::vector<std::string>>> policy_subcommands(
    std::span<const std::string> words);

/// Validates one list of the action policy file; `list_name` is "allow" or "deny".
Result<ActionCategorySet> action_category_set(std::span<const std::string> entries,
                                              std::string_view list_name);

}  // namespace vesk

/*
 * Sorts a command line into an action category or into a class (meta, not available, batch,
 * unsupported) for the action policy. Each judgement works on a Placed view: the words plus the
 * positions of their sub-command words. Those positions come from the program's own reading of the
 * line, from each other reading, or from a reader that goes by position alone. classify tries the
 * class rows before the category rows, so a class always wins. judged_categories gathers the
 * distinct categories of all placings and adds eval for lines that run scripts; the remaining
 * functions turn categories into words and back and check policy lists.
 */
#include "action_policy/action_category.h"

#include <algorithm>
#include <array>
#include <initializer_list>

#include "batch/batch.h"
#include "command_words/command_words.h"
#include "domain_policy/navigation_url.h"

namespace vesk {

namespace {

using Kind = ActionClassification::Kind;
using C = ActionCategory;

bool is_one_of(std::string_view word, std::initializer_list<std::string_view> list) {
  return std::find(list.begin(), list.end(), word) != list.end();
}

bool has_word(std::span<const std::string> words, std::string_view word) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

// A launch that starts at a page, in either form of its option.
bool names_start_url(std::span<const std::string> words) {
  return std::ranges::any_of(words, is_url_option);
}

// The words that a `storage` line's second sub-command word is compared with.
constexpr std::array<std::string_view, 2> kStorageWrites = {"set", "clear"};

// `find`'s action words, by category; any other action word interacts.
struct FindAction {
  std::string_view word;
  ActionCategory category;
};
// Each entry's category is what find_action returns for that action word. kFindActionWords copies
// the words in the same order, so both arrays must keep 16 entries.
constexpr std::array<FindAction, 16> kFindActions = {{
    {"click", C::click},     {"dblclick", C::click},       {"fill", C::fill},
    {"type", C::fill},       {"check", C::fill},           {"uncheck", C::fill},
    {"select", C::fill},     {"eval", C::eval},            {"scroll", C::scroll},
    {"scrollintoview", C::scroll}, {"box", C::get},        {"text", C::get},
    {"html", C::get},        {"attr", C::get},             {"value", C::get},
    {"styles", C::get},
}};
// Built at compile time from kFindActions, so the words listed for the action word match the table
// that decides its category.
constexpr std::array<std::string_view, 16> kFindActionWords = [] {
  std::array<std::string_view, 16> words;
  for (size_t i = 0; i < words.size(); ++i) words[i] = kFindActions[i].word;
  return words;
}();

// A line's words as one reading places them: where its sub-command words stand (`find`: its
// locator, its value words and its action word), whatever options come among them.
struct Placed {
  std::span<const std::string> w;
  std::vector<size_t> operands;

  std::optional<std::string_view> operand(size_t k) const {
    if (k >= operands.size()) return std::nullopt;
    return w[operands[k]];
  }
  bool operand_is(size_t k, std::initializer_list<std::string_view> list) const {
    const auto word = operand(k);
    return word && is_one_of(*word, list);
  }
};

// The words a line's category is read from, placed as a reader that goes by position alone
// places them: the second and third words, and for `find` the action word searched from the
// word after its value, options named for the locator passed over with their values and any
// other word beginning with "--" alone.
std::vector<size_t> positional_operands(std::span<const std::string> w) {
  std::vector<size_t> at;
  // Outside find, every word after the first is an operand, options included.
  if (w[0] != "find") {
    for (size_t i = 1; i < w.size(); ++i) at.push_back(i);
    return at;
  }
  if (w.size() < 2) return at;
  at.push_back(1);
  // The locator's value words follow it directly, clipped at the line's end. A locator that takes
  // no values gets no action word.
  const size_t values = find_locator_values(w[1]);
  for (size_t i = 2; i < 2 + values && i < w.size(); ++i) at.push_back(i);
  if (values == 0) return at;
  const bool role = w[1] == "role";
  const bool index = role || is_one_of(w[1], {"text", "label", "placeholder", "alt", "title",
                                              "testid"});
  // For a locator taking one value, find text Save --index 2 click gives positions 1, 2 and 5:
  // --index skips its value 2, and click is the first plain word.
  for (size_t i = 2 + values; i < w.size(); ++i) {
    const std::string& word = w[i];
    if ((index && word == "--index") || (role && word == "--name")) {
      ++i;
    } else if (!(word.size() > 1 && word.starts_with("--"))) {
      at.push_back(i);
      break;
    }
  }
  return at;
}

// The places of the program's own reading, then of every other reading of the line.
Placed own_placing(std::span<const std::string> w) { return {w, read_line(w).operands}; }

std::vector<Placed> other_placings(std::span<const std::string> w) {
  std::vector<Placed> placings;
  const std::vector<Reading> readings = readings_of(w);
  // The loop starts at index 1, so the first reading from readings_of is not added here; the
  // position-only placing is appended last.
  for (size_t i = 1; i < readings.size(); ++i) {
    placings.push_back({w, read_line(w, readings[i]).operands});
  }
  placings.push_back({w, positional_operands(w)});
  return placings;
}

ActionCategory find_action(const Placed& p) {
  const std::optional<std::string_view> locator = p.operand(0);
  const size_t values = locator ? find_locator_values(*locator) : 0;
  // The action word stands right after the locator's values: with two values it is operand 3.
  const std::optional<std::string_view> action = p.operand(1 + values);
  // A locator with no values, or no action word, means a plain locate, judged get. An action word
  // missing from the table is judged interact.
  if (values == 0 || !action) return C::get;
  for (const FindAction& known : kFindActions) {
    if (known.word == *action) return known.category;
  }
  return C::interact;
}

// The class of a line that has no category, or none when a category row may decide.
std::optional<Kind> classify_class(const Placed& p) {
  const std::string& w1 = p.w[0];
  if (is_one_of(w1, {"help", "deny", "quit", "exit", "setup", "close", "status", "doctor",
                     "session", "sessions", "confirm", "install-status"})) {
    return Kind::meta;
  }
  if ((w1 == "tab" || w1 == "tabs") && p.operand_is(0, {"label"})) return Kind::meta;
  if (w1 == "state" && p.operand_is(0, {"inspect"})) return Kind::meta;
  // launch is meta only without a start URL; with one, classify_category makes it navigate.
  if (w1 == "launch" && !names_start_url(p.w)) return Kind::meta;
  if (is_one_of(w1, {"pdf",      "tap",      "diff",      "react",     "skill",    "skills",
                     "swipe",    "trace",    "device",    "errors",    "record",   "stream",
                     "vitals",   "connect",  "console",   "install",   "network",  "upgrade",
                     "profiler", "profiles", "dashboard", "highlight", "pushstate"})) {
    return Kind::not_available;
  }
  // Only set headers and set viewport reach the category rows; every other set line is not
  // available.
  if (w1 == "set" && !p.operand_is(0, {"headers", "viewport"})) return Kind::not_available;
  if (w1 == "batch") return Kind::batch;
  return std::nullopt;
}

std::optional<ActionCategory> classify_category(const Placed& p) {
  const std::span<const std::string> w = p.w;
  const std::string& w1 = w[0];
  // w2 is empty when there is no sub-command word, so has_w2 keeps a bare line apart, e.g. a bare
  // tab is get.
  const bool has_w2 = p.operand(0).has_value();
  const std::string_view w2 = p.operand(0).value_or("");

  // A page load with a --headers option is judged network rather than navigate.
  if (is_page_load_command(w1)) {
    return has_headers_option(w) ? C::network : C::navigate;
  }
  if (is_one_of(w1, {"back", "forward", "reload"})) return C::navigate;
  if (w1 == "launch" && names_start_url(w)) return C::navigate;
  if (w1 == "tab" || w1 == "tabs") {
    if (has_w2 && is_one_of(w2, {"new", "close", "select"})) return C::navigate;
    if (!has_w2 || w2 == "list") return C::get;
    // Any other tab sub-command has no category and ends as unsupported in classify.
    return std::nullopt;
  }
  if (w1 == "window") return w2 == "new" && has_w2 ? std::optional(C::navigate) : std::nullopt;
  if (is_one_of(w1, {"click", "dblclick"})) return C::click;
  if (is_one_of(w1, {"fill", "type", "check", "uncheck", "select"})) return C::fill;
  if (w1 == "auth" && has_w2) {
    if (w2 == "login") return C::fill;
    if (is_one_of(w2, {"list", "show"})) return C::get;
    if (is_one_of(w2, {"save", "delete"})) return C::state;
    return std::nullopt;
  }
  if (w1 == "keyboard" && has_w2 && is_one_of(w2, {"type", "inserttext"})) return C::fill;
  if (w1 == "clipboard" && has_w2) {
    if (w2 == "paste") return C::fill;
    if (w2 == "read") return C::get;
    if (is_one_of(w2, {"write", "copy"})) return C::state;
    return std::nullopt;
  }
  if (is_one_of(w1, {"eval", "addinitscript", "removeinitscript"})) return C::eval;
  if (is_one_of(w1, {"snapshot", "screenshot"})) return C::snapshot;
  if (is_one_of(w1, {"scroll", "scrollintoview"})) return C::scroll;
  if (w1 == "mouse") return has_w2 && w2 == "wheel" ? C::scroll : C::interact;
  if (w1 == "wait") return names_option(w, "--download") ? C::download : C::wait;
  if (w1 == "download") return C::download;
  if (w1 == "upload") return C::upload;
  if (is_one_of(w1, {"is", "get", "frame"})) return C::get;
  // cookies set or clear is state; any other cookies line, bare cookies included, is get.
  if (w1 == "cookies") return has_w2 && is_one_of(w2, {"set", "clear"}) ? C::state : C::get;
  if (w1 == "storage") {
    const std::optional<std::string_view> w3 = p.operand(1);
    // A write needs a local or session word followed by set or clear: storage local set is state,
    // storage local get is get.
    const bool writes = p.operand_is(0, {"local", "session"}) && w3 &&
                        std::ranges::find(kStorageWrites, *w3) != kStorageWrites.end();
    return writes ? C::state : C::get;
  }
  if (w1 == "dialog") return has_w2 && is_one_of(w2, {"accept", "dismiss"}) ? C::interact : C::get;
  if (is_one_of(w1, {"key", "keydown", "keyup", "press", "hover", "focus", "drag"})) {
    return C::interact;
  }
  if (w1 == "set" && w2 == "headers") return C::network;
  if (w1 == "set" && w2 == "viewport") return C::state;
  // Only a batch hands the other state lines (import, export, ...) to the browser: on their own
  // they are local commands or refused as unknown before any policy.
  if (w1 == "state") return C::state;
  if (w1 == "find") return find_action(p);
  return std::nullopt;
}

ActionClassification classify(const Placed& p) {
  if (p.w.empty()) return ActionClassification::of(Kind::unsupported);
  if (auto cls = classify_class(p)) return ActionClassification::of(*cls);
  if (auto category = classify_category(p)) return ActionClassification::of(*category);
  return ActionClassification::of(Kind::unsupported);
}

}  // namespace

std::string_view action_category_word(ActionCategory category) {
  switch (category) {
    case C::navigate:
      return "navigate";
    case C::click:
      return "click";
    case C::fill:
      return "fill";
    case C::eval:
      return "eval";
    case C::snapshot:
      return "snapshot";
    case C::scroll:
      return "scroll";
    case C::wait:
      return "wait";
    case C::get:
      return "get";
    case C::interact:
      return "interact";
    case C::state:
      return "state";
    case C::network:
      return "network";
    case C::download:
      return "download";
    case C::upload:
      return "upload";
  }
  return "";
}

std::optional<ActionCategory> action_category_from_word(std::string_view word) {
  for (ActionCategory c : kAllActionCategories) {
    if (action_category_word(c) == word) return c;
  }
  return std::nullopt;
}

ActionClassification classify_action_category(std::span<const std::string> words) {
  if (words.empty()) return ActionClassification::of(Kind::unsupported);
  return classify(own_placing(words));
}

std::vector<ActionCategory> judged_categories(std::span<const std::string> words) {
  if (words.empty()) return {};
  std::vector<ActionCategory> categories;
  // Records each category once, in first-seen order; classifications of a class kind add nothing.
  const auto add = [&](const ActionClassification& cls) {
    if (cls.kind == Kind::category && std::ranges::find(categories, cls.category) ==
                                          categories.end()) {
      categories.push_back(cls.category);
    }
  };
  add(classify_action_category(words));
  // Every placing is classified, so a line that another reading places differently is judged under
  // each category it could fall into.
  for (const Placed& placed : other_placings(words)) add(classify(placed));
  // A line with no category under any placing gets none, and the eval additions below are not
  // made.
  if (categories.empty()) return {};
  // A missing path still asks for a script: the line is judged as one that runs it.
  const auto scripts = init_script_paths(words);
  if (!scripts || !scripts->empty()) categories.push_back(C::eval);
  // `wait --fn <JavaScript>` runs the page's JavaScript until it returns a truthy value.
  if (words[0] == "wait" && names_option(words, "--fn")) {
    categories.push_back(C::eval);
  }
  return categories;
}

ActionCategory classify_find_action(std::span<const std::string> words) {
  return find_action(own_placing(words));
}

ClassifiedWords classified_words(std::span<const std::string> line) {
  ClassifiedWords read;
  // A line whose command word has no sub-command words in its row gives an empty result.
  const CommandWord* row = line.empty() ? nullptr : find_command_word(line.front());
  if (row == nullptr || row->subcommands.empty()) return read;
  const Placed p = own_placing(line);
  if (p.operands.empty()) return read;
  const bool finds = line.front() == "find";
  // The first placed word is checked against the row's sub-command words; for find that word is
  // the locator and is labelled so.
  read.words.push_back({p.operands[0], finds ? "locator" : "sub-command word", row->subcommands});
  if (line.front() == "storage" && p.operands.size() > 1) {
    read.words.push_back({p.operands[1], "sub-command words", kStorageWrites});
  }
  const size_t values = finds ? find_locator_values(line[p.operands[0]]) : 0;
  // The action word is listed only when the placing reaches past the locator's values.
  if (values > 0 && p.operands.size() > 1 + values) {
    read.words.push_back({p.operands[1 + values], "action word", kFindActionWords});
  }
  // words holds at least the first entry here, so back() is defined.
  read.last = read.words.back().at;
  // For a find line whose placing stops before an action word, last reaches the line's end
  // instead.
  if (values > 0 && p.operands.size() <= 1 + values) read.last = line.size() - 1;
  return read;
}

Result<std::vector<WordValue>> init_script_paths(std::span<const std::string> words) {
  // Only page-load commands take --init-script; other lines get an empty list, not an error.
  if (words.empty() || !is_page_load_command(words[0])) return std::vector<WordValue>();
  OptionValues paths = option_values(words, "--init-script", NameCase::any);
  // A trailing --init-script with no path is an error, which judged_categories still counts as
  // eval.
  if (paths.missing) return fail("invalid_args: --init-script requires <path>");
  // Scripts need a URL to load with, so paths without a navigation URL fail.
  if (!paths.values.empty() && !navigation_url_of(words)) {
    return fail("invalid_args: open --init-script requires <url>");
  }
  return std::move(paths.values);
}

bool has_download_flag(std::span<const std::string> words) { return has_word(words, "--download"); }

bool has_headers_option(std::span<const std::string> words) {
  return names_option(words, "--headers");
}

Result<std::vector<std::vector<std::string>>> policy_subcommands(
    std::span<const std::string> words) {
  return command_lines(words);
}

Result<ActionCategorySet> action_category_set(std::span<const std::string> entries,
                                              std::string_view list_name) {
  ActionCategorySet set;
  for (const std::string& entry : entries) {
    // One unknown entry fails the whole list, and the message names both the list and the entry.
    if (!action_category_from_word(entry)) {
      return fail("invalid_args: action policy " + std::string(list_name) +
                  " contains unknown category `" + entry + "`");
    }
    set.insert(entry);
  }
  return set;
}

std::string join_categories(const ActionCategorySet& set) {
  std::string out;
  // Joined in the set's own iteration order; an empty set gives an empty string.
  for (const std::string& word : set) {
    if (!out.empty()) out += ", ";
    out += word;
  }
  return out;
}

}  // namespace vesk

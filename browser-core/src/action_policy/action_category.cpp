#include "action_policy/action_category.h"

#include <algorithm>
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

// The words where a line's sub-command words stand: the first and second words after the
// command word that are not options, wherever options come among them.
struct Operands {
  std::optional<std::string_view> w2;
  std::optional<std::string_view> w3;

  explicit Operands(std::span<const std::string> w) {
    const std::vector<size_t> at = operand_positions(w);
    if (at.size() >= 1) w2 = w[at[0]];
    if (at.size() >= 2) w3 = w[at[1]];
  }
  bool w2_is(std::initializer_list<std::string_view> list) const {
    return w2 && is_one_of(*w2, list);
  }
};

// The class of a line that has no category, or none when a category row may decide.
std::optional<Kind> classify_class(std::span<const std::string> w) {
  const std::string& w1 = w[0];
  const Operands op(w);
  if (is_one_of(w1, {"help", "deny", "quit", "exit", "setup", "close", "status", "doctor",
                     "session", "sessions", "confirm", "install-status"})) {
    return Kind::meta;
  }
  if ((w1 == "tab" || w1 == "tabs") && op.w2_is({"label"})) return Kind::meta;
  if (w1 == "state" && op.w2_is({"inspect"})) return Kind::meta;
  if (w1 == "launch" && !names_start_url(w)) return Kind::meta;
  if (is_one_of(w1, {"pdf",      "tap",      "diff",      "react",     "skill",    "skills",
                     "swipe",    "trace",    "device",    "errors",    "record",   "stream",
                     "vitals",   "connect",  "console",   "install",   "network",  "upgrade",
                     "profiler", "profiles", "dashboard", "highlight", "pushstate"})) {
    return Kind::not_available;
  }
  if (w1 == "set" && !op.w2_is({"headers", "viewport"})) return Kind::not_available;
  if (w1 == "batch") return Kind::batch;
  return std::nullopt;
}

std::optional<ActionCategory> classify_category(std::span<const std::string> w) {
  const std::string& w1 = w[0];
  const Operands op(w);
  const std::string_view w2 = op.w2.value_or("");
  const bool has_w2 = op.w2.has_value();
  const std::string_view w3 = op.w3.value_or("");
  const bool has_w3 = op.w3.has_value();

  if (is_page_load_command(w1)) {
    return has_headers_option(w) ? C::network : C::navigate;
  }
  if (is_one_of(w1, {"back", "forward", "reload"})) return C::navigate;
  if (w1 == "launch" && names_start_url(w)) return C::navigate;
  if (w1 == "tab" || w1 == "tabs") {
    if (has_w2 && is_one_of(w2, {"new", "close", "select"})) return C::navigate;
    if (!has_w2 || w2 == "list") return C::get;
    return std::nullopt;
  }
  if (w1 == "window") return has_w2 && w2 == "new" ? std::optional(C::navigate) : std::nullopt;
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
  if (w1 == "cookies") return has_w2 && is_one_of(w2, {"set", "clear"}) ? C::state : C::get;
  if (w1 == "storage") {
    const bool writes =
        has_w2 && is_one_of(w2, {"local", "session"}) && has_w3 && is_one_of(w3, {"set", "clear"});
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
  if (w1 == "find") return classify_find_action(w);
  return std::nullopt;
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
  if (auto cls = classify_class(words)) return ActionClassification::of(*cls);
  if (auto category = classify_category(words)) return ActionClassification::of(*category);
  return ActionClassification::of(Kind::unsupported);
}

std::vector<ActionCategory> judged_categories(std::span<const std::string> words) {
  const ActionClassification cls = classify_action_category(words);
  if (cls.kind != Kind::category) return {};
  std::vector<ActionCategory> categories = {cls.category};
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
  // `find`, its locator, the locator's value (two for nth: the index, then the selector) and the
  // action word, options anywhere after "find" as the command table reads them.
  const std::vector<size_t> operands = operand_positions(words);
  if (operands.empty()) return C::get;
  const std::string& locator = words[operands.front()];
  size_t values = 1;
  if (locator == "nth") {
    values = 2;
  } else if (!is_one_of(locator, {"role", "text", "label", "placeholder", "alt", "title",
                                  "testid", "first", "last"})) {
    return C::get;
  }
  if (operands.size() <= 1 + values) return C::get;
  const std::string& action = words[operands[1 + values]];
  if (is_one_of(action, {"click", "dblclick"})) return C::click;
  if (is_one_of(action, {"fill", "type", "check", "uncheck", "select"})) return C::fill;
  if (action == "eval") return C::eval;
  if (is_one_of(action, {"scroll", "scrollintoview"})) return C::scroll;
  if (is_one_of(action, {"box", "text", "html", "attr", "value", "styles"})) return C::get;
  return C::interact;
}

Result<std::vector<WordValue>> init_script_paths(std::span<const std::string> words) {
  if (words.empty() || !is_page_load_command(words[0])) return std::vector<WordValue>();
  OptionValues paths = option_values(words, "--init-script", NameCase::any);
  if (paths.missing) return fail("invalid_args: --init-script requires <path>");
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
  for (const std::string& word : set) {
    if (!out.empty()) out += ", ";
    out += word;
  }
  return out;
}

}  // namespace vesk

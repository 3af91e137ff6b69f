/*
 * Builds the argument list the parser reads by merging JSON configuration files into one object
 * and turning known keys into flags placed ahead of the user's own words. merge_config_args first
 * finds the last --config value. It then loads four sources in order: the user file, the project
 * file, the CORVANE_CONFIG file and the --config file. The first two are optional and the last two
 * required. Each source copies its top-level members over the shared map, so later sources replace
 * whole keys. config_flags then emits flags for keys the user's arguments don't already
 * contradict, session_env_flags may add a session default from the environment, and the user's
 * words follow.
 */
#include "cli/config_args.h"

#include <algorithm>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <utility>

#include "json/json_reader.h"
#include "platform/platform.h"
#include "text/utf8.h"
#include "text/white_space.h"

namespace vesk::cli {
namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

// Matches whole words anywhere in args, so a conflicting flag counts even where it stands as
// another flag's value, as in "--model --json".
bool has_any(const Args& args, std::initializer_list<std::string_view> flags) {
  return std::ranges::any_of(args, [&](const std::string& arg) {
    return std::ranges::find(flags, std::string_view(arg)) != flags.end();
  });
}

// A missing key gives nullopt. A present one goes through config_value_text, so null, booleans,
// objects and blank strings add no flag either.
std::optional<std::string> member_text(const nlohmann::json& map, const char* key) {
  const auto it = map.find(key);
  if (it == map.end()) return std::nullopt;
  return config_value_text(*it);
}

// Only a JSON true counts; the string "true" or the number 1 add no flag.
bool member_is_true(const nlohmann::json& map, const char* key) {
  const auto it = map.find(key);
  return it != map.end() && it->is_boolean() && it->get<bool>();
}

// Tells an absent or non-boolean value apart from false, because for headless/headed a false value
// emits the opposite flag.
std::optional<bool> member_bool(const nlohmann::json& map, const char* key) {
  const auto it = map.find(key);
  if (it == map.end() || !it->is_boolean()) return std::nullopt;
  return it->get<bool>();
}

// Emits the flag and its text as two separate words, and nothing when the user already gave any of
// the conflicting flags.
void push_config_value_flag(Args& out, const nlohmann::json& map, const Args& args, const char* key,
                            const char* flag, std::initializer_list<std::string_view> conflicts) {
  if (has_any(args, conflicts)) return;
  if (auto text = member_text(map, key)) {
    out.emplace_back(flag);
    out.push_back(std::move(*text));
  }
}

void push_config_bool_flag(Args& out, const nlohmann::json& map, const Args& args, const char* key,
                           const char* flag, std::initializer_list<std::string_view> conflicts) {
  if (!has_any(args, conflicts) && member_is_true(map, key)) out.emplace_back(flag);
}

// Tries HOME, then USERPROFILE, then HOMEDRIVE joined directly to HOMEPATH, which needs both to be
// set. With no home found, the user file is simply not loaded.
std::optional<fs::path> user_config_path() {
  std::optional<fs::path> home;
  if (auto v = platform::get_env("HOME")) {
    home = v->raw;
  } else if (auto profile = platform::get_env("USERPROFILE")) {
    home = profile->raw;
  } else {
    auto drive = platform::get_env("HOMEDRIVE");
    auto path = platform::get_env("HOMEPATH");
    if (drive && path) home = fs::path(drive->raw.native() + path->raw.native());
  }
  if (!home) return std::nullopt;
  return *home / ".corvane" / "config.json";
}

std::optional<fs::path> project_config_path() {
  auto cwd = platform::current_dir();
  // If the current folder can't be found, the project file is skipped rather than failing the run.
  if (!cwd) return std::nullopt;
  return *cwd / "corvane.json";
}

// The last "--config" value; an error when the last word is "--config".
Result<std::optional<std::string>> find_config_flag(const Args& args) {
  std::optional<std::string> path;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] != "--config") continue;
    if (i + 1 >= args.size()) return fail("--config requires a path");
    // Skipping past the value means a value spelled "--config" is not taken as a flag. For
    // example, {"--config", "--config", "x"} yields "--config", because i jumps to 1 and then the
    // loop moves to "x".
    path = args[++i];
  }
  return path;
}

// Both helpers pass nullopt through. Built paths get their shown text from the platform
// conversion, while given paths keep the user's text as typed.
std::optional<ConfigPath> built(const std::optional<fs::path>& path) {
  if (!path) return std::nullopt;
  return ConfigPath::built(*path);
}

std::optional<ConfigPath> given(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return ConfigPath::given(*text);
}

}  // namespace

std::optional<std::string> config_value_text(const nlohmann::json& value) {
  // Numbers keep their JSON text: 5000 becomes "5000" and 1.5 becomes "1.5".
  if (value.is_number()) return value.dump();
  if (value.is_string()) {
    const auto& text = value.get_ref<const std::string&>();
    // Blank strings are dropped, but non-blank ones are returned untrimmed, so " m " stays " m ".
    if (trim_white_space(text).empty()) return std::nullopt;
    return text;
  }
  if (value.is_array()) {
    std::optional<std::string> joined;
    // Elements recurse and any without text are skipped, so ["alpha", 5, "  ", ["beta", "gamma"]]
    // flattens to "alpha,5,beta,gamma". An empty array, or one whose elements all drop, stays
    // nullopt.
    for (const auto& element : value) {
      auto text = config_value_text(element);
      if (!text) continue;
      joined = joined ? *joined + "," + *text : *text;
    }
    return joined;
  }
  return std::nullopt;
}

std::optional<std::string> trimmed_env_var(std::string_view name) {
  auto value = platform::get_env(name);
  // The value is refused when it has no UTF-8 form, as well as when the variable is unset.
  if (!value || !value->utf8) return std::nullopt;
  const std::string_view trimmed = trim_white_space(*value->utf8);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

ConfigPath ConfigPath::built(fs::path path) {
  std::string shown = platform::path_to_utf8(path);
  return {std::move(path), std::move(shown)};
}

ConfigPath ConfigPath::given(std::string_view text) {
  return {platform::path_from_utf8(text), std::string(text)};
}

Result<void> load_config_file(const std::optional<ConfigPath>& file, bool required,
                              nlohmann::json& map, std::vector<ConfigWarning>& warnings) {
  if (!file) return {};
  auto bytes = platform::read_file(file->path);
  // Invalid UTF-8 is turned into a read error, so an optional file is skipped silently and a
  // required one reports config_not_found rather than config_malformed.
  if (bytes && !is_valid_utf8(*bytes)) {
    bytes = std::unexpected(Error("stream did not contain valid UTF-8"));
  }
  if (!bytes) {
    // An unreadable optional file, a missing one or a folder, adds no warning.
    if (!required) return {};
    return fail(Error(
        "config_not_found: could not read config " + file->shown + ": " + bytes.error().to_string(),
        bytes.error().os_code()));
  }
  return merge_config_text(*bytes, *file, required, map, warnings);
}

Result<void> merge_config_text(std::string_view bytes, const ConfigPath& file, bool required,
                               nlohmann::json& map, std::vector<ConfigWarning>& warnings) {
  auto value = json::parse_value(bytes);
  if (!value) {
    const std::string reason = value.error().to_string();
    if (required) {
      return fail("config_malformed: could not parse config " + file.shown + ": " + reason);
    }
    // An optional file that fails to parse leaves the map untouched and records a warning under
    // its path.
    warnings.push_back({file.path, "ignored malformed config: " + reason});
    return {};
  }
  if (!value->is_object()) {
    if (required) {
      return fail("config_malformed: config " + file.shown + " must contain a JSON object");
    }
    warnings.push_back({file.path, "ignored malformed config: expected a JSON object"});
    return {};
  }
  // The merge is shallow: a key present in this file replaces the earlier value whole, and keys
  // only in earlier files survive.
  for (auto& [key, member] : value->items()) map[key] = std::move(member);
  return {};
}

// The output order comes from the order of the calls below, not from key order in the files.
Args config_flags(const nlohmann::json& map, const Args& args) {
  Args out;
  // The profile key is used only when the user names no session or profile and neither sessionName
  // nor session yields text. A blank sessionName therefore does not block it.
  if (!has_any(args, {"--session-name", "--session", "--profile"}) &&
      !member_text(map, "sessionName") && !member_text(map, "session")) {
    if (auto profile = member_text(map, "profile")) {
      out.emplace_back("--profile");
      out.push_back(std::move(*profile));
    }
  }
  // sessionName and session conflict only with the user's words, not with each other, so both may
  // be emitted.
  push_config_value_flag(out, map, args, "sessionName", "--session-name",
                         {"--session", "--session-name"});
  push_config_value_flag(out, map, args, "session", "--session", {"--session", "--session-name"});
  push_config_value_flag(out, map, args, "allowedDomains", "--allowed-domains",
                         {"--allowed-domains", "--no-allowed-domains"});
  // allowedDomains and noAllowedDomains are likewise checked only against the user's words, so
  // both flags can appear together.
  push_config_bool_flag(out, map, args, "noAllowedDomains", "--no-allowed-domains",
                        {"--allowed-domains", "--no-allowed-domains"});
  push_config_value_flag(out, map, args, "actionPolicy", "--action-policy", {"--action-policy"});
  push_config_value_flag(out, map, args, "confirmActions", "--confirm-actions",
                         {"--confirm-actions"});
  push_config_bool_flag(out, map, args, "confirmInteractive", "--confirm-interactive",
                        {"--confirm-interactive"});
  push_config_bool_flag(out, map, args, "json", "--json", {"--json"});
  push_config_bool_flag(out, map, args, "allowFileAccess", "--allow-file-access",
                        {"--allow-file-access"});
  push_config_bool_flag(out, map, args, "autoConnect", "--auto-connect", {"--auto-connect"});
  if (!has_any(args, {"--headless", "--headed"})) {
    // A boolean headless decides first; headed is consulted only when headless is absent or not
    // boolean.
    if (auto headless = member_bool(map, "headless")) {
      out.emplace_back(*headless ? "--headless" : "--headed");
    } else if (auto headed = member_bool(map, "headed")) {
      out.emplace_back(*headed ? "--headed" : "--headless");
    }
  }
  push_config_value_flag(out, map, args, "colorScheme", "--color-scheme", {"--color-scheme"});
  push_config_value_flag(out, map, args, "maxOutput", "--max-output", {"--max-output"});
  push_config_value_flag(out, map, args, "contentBoundaries", "--content-boundaries",
                         {"--content-boundaries"});
  push_config_value_flag(out, map, args, "executablePath", "--executable-path",
                         {"--executable-path"});
  push_config_value_flag(out, map, args, "engine", "--engine", {"--engine"});
  // The short form "-p" also blocks the provider key.
  push_config_value_flag(out, map, args, "provider", "--provider", {"--provider", "-p"});
  push_config_value_flag(out, map, args, "model", "--model", {"--model"});
  return out;
}

void session_env_flags(Args& out, const Args& args) {
  const std::initializer_list<std::string_view> targets = {"--session-name", "--session",
                                                           "--profile"};
  // Checking `out` as well means a session or profile coming from the configuration blocks the
  // environment default.
  if (has_any(args, targets) || has_any(out, targets)) return;
  static constexpr std::pair<const char*, const char*> kVariables[] = {
      {"CORVANE_SESSION_NAME", "--session-name"},
      {"CORVANE_PROFILE", "--profile"},
      {"CORVANE_SESSION", "--session"},
  };
  // The first variable with non-blank text wins, in this order, and at most one flag pair is
  // added.
  for (const auto& [name, flag] : kVariables) {
    if (auto value = trimmed_env_var(name)) {
      out.emplace_back(flag);
      out.push_back(std::move(*value));
      return;
    }
  }
}

Result<ConfigArgs> merge_config_args(Args args, const std::optional<fs::path>& user_path,
                                     const std::optional<fs::path>& project_path,
                                     const std::optional<std::string>& env_path) {
  // The --config scan runs first, so a trailing "--config" fails before any file is read.
  auto config_path = find_config_flag(args);
  if (!config_path) return std::unexpected(config_path.error());

  nlohmann::json map = nlohmann::json::object();
  ConfigArgs result;
  // The order of this array sets precedence, since each later file overwrites the keys it shares
  // with earlier ones.
  const std::pair<std::optional<ConfigPath>, bool> files[] = {{built(user_path), false},
                                                              {built(project_path), false},
                                                              {given(env_path), true},
                                                              {given(*config_path), true}};
  for (const auto& [file, required] : files) {
    // The first failing file ends the load; later files are not read and any warnings gathered so
    // far are dropped with the result.
    if (auto ok = load_config_file(file, required, map, result.warnings); !ok) {
      return std::unexpected(ok.error());
    }
  }

  result.args = config_flags(map, args);
  // The environment default runs after config_flags so it can see what the files already
  // contributed.
  session_env_flags(result.args, args);
  // The user's words go last, after every derived flag.
  result.args.insert(result.args.end(), std::make_move_iterator(args.begin()),
                     std::make_move_iterator(args.end()));
  return result;
}

Result<ConfigArgs> load_config_args(Args args) {
  return merge_config_args(std::move(args), user_config_path(), project_config_path(),
                           trimmed_env_var("CORVANE_CONFIG"));
}

}  // namespace vesk::cli

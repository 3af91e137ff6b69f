/*
 * Parses the words that follow each local command word into a CliCommand variant, or into the
 * argument structs of upload, download and wait --download, and otherwise returns a fail() error
 * that names the offending word. Each parse_*_command takes the words after the command word plus
 * the GlobalFlags read before it, and copies into its variant only what that variant carries.
 * Shared helpers decide what counts as an option (a non-empty word starting with "-"), take the
 * value after a flag, and strip "--json" into the json flag. The state grammars split by
 * sub-command: save, load and inspect share one routine, while rename, clear and clean each have
 * their own.
 */
#include "cli/local_args.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "cli/profile_name.h"
#include "text/decimal.h"

namespace vesk::cli {
namespace {

// An empty word is not an option, so it can become an operand, while a lone "-" is one.
bool is_option(std::string_view word) { return !word.empty() && word.front() == '-'; }

// Every grammar reports a rejected word through this, so messages read like "unsupported download
// option: --foo".
std::unexpected<Error> unsupported(std::string_view what, std::string_view word) {
  return fail("unsupported " + std::string(what) + " option: " + std::string(word));
}

// The value word after `words[i]`, advancing `i` past it.
std::optional<std::string> take_value(const Words& words, size_t& i) {
  // At the last word nothing is taken and `i` is left as it is. Otherwise the next word is
  // returned whatever it looks like, so "--timeout --json" takes "--json" as the value.
  if (i + 1 >= words.size()) return std::nullopt;
  return words[++i];
}

// A grammar of one operand, then nothing.
struct OneOperand {
  std::string_view what;       // the command, as "unsupported {what} option: {word}" names it
  // The fields are views, so the strings they name must outlive the parse_one_operand call.
  std::string_view missing;    // the error when no operand is given
  bool refuse_option = false;  // a word starting with "-" is refused rather than taken
};

// Every "--json" among `words` sets `json`; the first other word is the operand, and a word after
// it is refused as an unsupported option.
Result<std::string> parse_one_operand(Words words, bool& json, const OneOperand& grammar) {
  // `words` is a copy, so stripping here leaves the caller's vector alone; json is only ever set,
  // never cleared.
  strip_json_flag(words, json);
  if (words.empty()) return fail(std::string(grammar.missing));
  // Only the first word is checked against refuse_option. With it false, "skills cat -x" takes
  // "-x" as the name.
  if (grammar.refuse_option && is_option(words[0])) return unsupported(grammar.what, words[0]);
  // The first surplus word is the one named: ["a", "b", "c"] fails on "b".
  if (words.size() > 1) return unsupported(grammar.what, words[1]);
  return std::move(words[0]);
}

}  // namespace

void strip_json_flag(Words& words, bool& json) {
  // std::erase returns how many elements it removed, so any number of "--json" words sets the
  // flag, and none leaves it as it was.
  if (std::erase(words, std::string("--json")) > 0) json = true;
}

Result<UploadArgs> parse_upload_args(const Words& words) {
  UploadArgs args;
  bool have_target = false;
  // Among non-options the first becomes the target and the rest are files, so ["t", "a", "b"]
  // gives target "t" and files "a", "b". Any option other than "--json" fails the whole parse
  // wherever it stands.
  for (const std::string& word : words) {
    if (word == "--json") continue;
    if (is_option(word)) return unsupported("upload", word);
    if (!have_target) {
      args.target = word;
      have_target = true;
    } else {
      args.files.push_back(word);
    }
  }
  // These checks run after the loop, so a refused option is reported before a missing operand.
  if (!have_target) return fail("invalid_args: upload requires <target>");
  if (args.files.empty()) return fail("invalid_args: upload requires at least one file");
  return args;
}

Result<DownloadArgs> parse_download_args(const Words& words) {
  DownloadArgs args;
  size_t positional = 0;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word == "--json") continue;
    // --timeout may appear anywhere and more than once, and each later value replaces the earlier
    // one. Its text is checked by parse_timeout_ms, whose error is passed on unchanged.
    if (word == "--timeout") {
      const auto value = take_value(words, i);
      if (!value) return fail("--timeout requires a value");
      auto ms = parse_timeout_ms(*value);
      if (!ms) return std::unexpected(ms.error());
      args.timeout_ms = *ms;
    } else if (is_option(word)) {
      return unsupported("download", word);
    } else if (positional == 0) {
      args.target = word;
      ++positional;
    } else if (positional == 1) {
      args.path = word;
      ++positional;
    } else {
      return unsupported("download", word);
    }
  }
  // positional is 0, 1 or 2 here, and each short count names the first operand it lacks.
  if (positional == 0) return fail("invalid_args: download requires <target>");
  if (positional == 1) return fail("invalid_args: download requires <path>");
  return args;
}

Result<WaitDownloadArgs> parse_wait_download_args(const Words& words) {
  // The flag is checked before the loop, so its absence is reported even when other words are also
  // wrong; it may stand anywhere and repeat.
  if (std::ranges::find(words, "--download") == words.end()) {
    return fail("invalid_args: wait download handler requires --download");
  }
  WaitDownloadArgs args;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word == "--json" || word == "--download") continue;
    if (word == "--timeout") {
      const auto value = take_value(words, i);
      if (!value) return fail("--timeout requires a value");
      auto ms = parse_timeout_ms(*value);
      if (!ms) return std::unexpected(ms.error());
      args.timeout_ms = *ms;
    } else if (is_option(word) || args.path) {
      return unsupported("wait --download", word);
    } else {
      args.path = word;
    }
  }
  return args;
}

Result<std::string> parse_state_show_args(const Words& words, bool& json) {
  return parse_one_operand(words, json,
                           {"state show", "invalid_args: state show requires <path>", true});
}

Result<CliCommand> parse_status_command(Words words, GlobalFlags g) {
  for (const std::string& word : words) {
    // Any word but "--json" is refused, with the same message unsupported() would build for
    // "status".
    if (word != "--json") return fail("unsupported status option: " + word);
    g.json = true;
  }
  return CliCommand{CliCommand::Status{std::move(g.policy), g.json}};
}

Result<CliCommand> parse_doctor_command(std::string_view command_word, const Words& words,
                                        GlobalFlags g) {
  // --quick and --offline are accepted and change nothing. --fix switches the result to DoctorFix,
  // which carries only json and drops the policy flags.
  bool fix = false;
  for (const std::string& word : words) {
    if (word == "--fix") {
      fix = true;
    } else if (word == "--json") {
      g.json = true;
    } else if (word != "--quick" && word != "--offline") {
      return unsupported(command_word, word);
    }
  }
  if (fix) return CliCommand{CliCommand::DoctorFix{g.json}};
  return CliCommand{CliCommand::Doctor{std::move(g.policy), g.json}};
}

// Setup takes no GlobalFlags, so anything given before the command word is dropped. A repeated
// --firefox-path keeps the last value.
Result<CliCommand> parse_setup_command(const Words& words) {
  CliCommand::Setup setup;
  for (size_t i = 0; i < words.size(); ++i) {
    if (words[i] == "--windows") {
      setup.windows = true;
    } else if (words[i] == "--firefox-path") {
      auto path = take_value(words, i);
      if (!path) return fail("--firefox-path requires a path");
      setup.firefox_path = std::move(*path);
    } else {
      return unsupported("setup", words[i]);
    }
  }
  return CliCommand{std::move(setup)};
}

Result<CliCommand> parse_install_command(const Words& words) {
  CliCommand::Setup setup;
  // Words are read in pairs, and each pair must be --firefox-path and a path. ["--firefox-path",
  // "/a", "--firefox-path", "/b"] yields "/b", and no words yield a default Setup. Unlike setup,
  // this grammar refuses --windows.
  for (size_t i = 0; i < words.size(); i += 2) {
    if (words[i] != "--firefox-path") return unsupported("install", words[i]);
    if (i + 1 >= words.size()) return fail("--firefox-path requires a path");
    setup.firefox_path = words[i + 1];
  }
  return CliCommand{std::move(setup)};
}

Result<CliCommand> parse_launch_command(const Words& words, GlobalFlags g) {
  // The profile defaults to "Default" and always goes through profile_name_from_arg after the
  // loop, so an omitted --profile is checked too. Repeated flags keep their last value, and
  // "--json" is not part of this grammar and is refused.
  std::string profile = "Default";
  CliCommand::Launch launch;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word == "--profile") {
      auto value = take_value(words, i);
      if (!value) return fail("--profile requires a value");
      profile = std::move(*value);
    } else if (word == "--url") {
      auto value = take_value(words, i);
      if (!value) return fail("--url requires a value");
      launch.url = std::move(*value);
    } else if (word == "--firefox-path") {
      auto value = take_value(words, i);
      if (!value) return fail("--firefox-path requires a path");
      launch.firefox_path = std::move(*value);
    } else {
      return unsupported("launch", word);
    }
  }
  auto name = profile_name_from_arg(profile);
  if (!name) return std::unexpected(name.error());
  launch.profile_name = std::move(*name);
  launch.policy = std::move(g.policy);
  return CliCommand{std::move(launch)};
}

Result<CliCommand> parse_profiles_command(Words words, GlobalFlags g) {
  // Only "--json" is allowed after profiles.
  strip_json_flag(words, g.json);
  if (!words.empty()) return unsupported("profiles", words.front());
  return CliCommand{CliCommand::Profiles{g.json}};
}

Result<CliCommand> parse_skills_command(Words words, GlobalFlags g) {
  strip_json_flag(words, g.json);
  // An empty remainder, once "--json" is gone, means list.
  if (words.empty()) return CliCommand{CliCommand::SkillsList{g.json}};
  // This is a copy, not a reference, because the erase on the next line would invalidate a
  // reference to the front element.
  const std::string first = words.front();
  words.erase(words.begin());
  if (first == "list") {
    if (!words.empty()) return unsupported("skills list", words.front());
    return CliCommand{CliCommand::SkillsList{g.json}};
  }
  if (first == "cat") {
    auto name = parse_one_operand(std::move(words), g.json,
                                  {"skills cat", "invalid_args: skills cat requires <name>"});
    if (!name) return std::unexpected(name.error());
    return CliCommand{CliCommand::SkillsCat{std::move(*name), g.json}};
  }
  if (is_option(first)) return unsupported("skills", first);
  // An option-like first word and an unknown sub-command name get different messages.
  return fail("unsupported skills command: " + first + "; try `vesk-browser skills list`");
}

Result<CliCommand> parse_session_command(Words words, GlobalFlags g) {
  strip_json_flag(words, g.json);
  // As with skills, an empty remainder means list.
  if (words.empty()) return CliCommand{CliCommand::SessionList{g.json}};
  const std::string first = words.front();
  words.erase(words.begin());
  // list and cleanup take no further words.
  if (first == "list" || first == "cleanup") {
    strip_json_flag(words, g.json);
    if (!words.empty()) return unsupported("session " + first, words.front());
    if (first == "list") return CliCommand{CliCommand::SessionList{g.json}};
    return CliCommand{CliCommand::SessionCleanup{g.json}};
  }
  if (first == "attach") {
    auto id = parse_one_operand(std::move(words), g.json,
                                {"session attach", "session attach requires a session id"});
    if (!id) return std::unexpected(id.error());
    return CliCommand{CliCommand::SessionAttach{std::move(*id), g.json}};
  }
  if (is_option(first)) return unsupported("session", first);
  return fail("unsupported session command: " + first + "; try `vesk-browser session list`");
}

Result<CliCommand> parse_confirmation_command(std::string_view command_word, Words words,
                                              GlobalFlags g) {
  // parse_one_operand keeps only a view of this string, which lives until this function returns.
  const std::string missing =
      "invalid_args: " + std::string(command_word) + " requires <confirmation-id>";
  auto id = parse_one_operand(std::move(words), g.json, {command_word, missing});
  if (!id) return std::unexpected(id.error());
  // Any command_word other than "deny" yields Confirm.
  if (command_word == "deny") return CliCommand{CliCommand::Deny{std::move(*id), g.json}};
  return CliCommand{CliCommand::Confirm{std::move(*id), g.json}};
}

Result<CliCommand> parse_upload_command(Words words, GlobalFlags g) {
  // Stripping first moves every "--json" into g.json. parse_upload_args also skips the word, so it
  // is accepted either way; download and wait --download do the same.
  strip_json_flag(words, g.json);
  auto args = parse_upload_args(words);
  if (!args) return std::unexpected(args.error());
  // The target, ignored flags and policy come from the globals, so a session chosen before the
  // command word applies to the upload.
  return CliCommand{CliCommand::Upload{std::move(g.target), std::move(g.ignored_global_flags),
                                       std::move(*args), std::move(g.policy), g.json}};
}

Result<CliCommand> parse_download_command(Words words, GlobalFlags g) {
  strip_json_flag(words, g.json);
  auto args = parse_download_args(words);
  if (!args) return std::unexpected(args.error());
  return CliCommand{CliCommand::Download{std::move(g.target), std::move(g.ignored_global_flags),
                                         std::move(*args), std::move(g.policy), g.json}};
}

Result<CliCommand> parse_wait_download_command(Words words, GlobalFlags g) {
  strip_json_flag(words, g.json);
  auto args = parse_wait_download_args(words);
  if (!args) return std::unexpected(args.error());
  return CliCommand{CliCommand::WaitDownload{std::move(g.target), std::move(g.ignored_global_flags),
                                             std::move(g.policy), std::move(*args), g.json}};
}

namespace {

// state save, load and inspect: one path and the options of the sub-command.
Result<CliCommand> parse_state_path_command(const std::string& sub, const Words& words,
                                            GlobalFlags g) {
  const std::string what = "state " + sub;
  std::optional<std::string> path;
  bool record = false;
  bool require = false;
  bool skip = false;
  for (const std::string& word : words) {
    // --record is only for inspect, and the two require flags are only for load. Each may repeat,
    // and giving both require flags is refused after the loop, so the order of the words does not
    // matter.
    if (word == "--record") {
      if (sub != "inspect") return unsupported(what, word);
      record = true;
    } else if (word == "--require-inspected" || word == "--no-require-inspected") {
      if (sub != "load") return unsupported(what, word);
      (word == "--require-inspected" ? require : skip) = true;
    } else if (is_option(word) || path) {
      return unsupported(what, word);
    } else {
      path = word;
    }
  }
  if (require && skip) {
    return fail("invalid_args: cannot use --require-inspected and --no-require-inspected together");
  }
  if (!path) return fail("invalid_args: " + what + " requires <path>");
  // inspect carries neither target nor policy, save carries both, and whatever remains is load.
  if (sub == "inspect") {
    return CliCommand{CliCommand::StateInspect{std::move(g.ignored_global_flags), std::move(*path),
                                               g.json, record}};
  }
  if (sub == "save") {
    return CliCommand{CliCommand::StateSave{std::move(g.target), std::move(g.ignored_global_flags),
                                            std::move(*path), std::move(g.policy), g.json}};
  }
  // With neither flag the choice is None; "state load p --no-require-inspected" gives NoRequire.
  const InspectedStateChoice choice = require ? InspectedStateChoice::Require
                                      : skip  ? InspectedStateChoice::NoRequire
                                              : InspectedStateChoice::None;
  return CliCommand{CliCommand::StateLoad{std::move(g.target), std::move(g.ignored_global_flags),
                                          std::move(*path), std::move(g.policy), g.json, choice}};
}

Result<CliCommand> parse_state_rename(const Words& words, GlobalFlags g) {
  Words names;
  for (const std::string& word : words) {
    // Exactly two non-option words are needed, old then new; any option, or any other count,
    // fails.
    if (is_option(word)) return unsupported("state rename", word);
    names.push_back(word);
  }
  if (names.size() != 2) return fail("invalid_args: state rename requires <old> <new>");
  return CliCommand{CliCommand::StateRename{std::move(g.ignored_global_flags), std::move(names[0]),
                                            std::move(names[1]), g.json}};
}

Result<CliCommand> parse_state_clear(const Words& words, GlobalFlags g) {
  std::optional<std::string> name;
  bool all = false;
  for (const std::string& word : words) {
    if (word == "--all") {
      all = true;
    } else if (is_option(word) || name) {
      return unsupported("state clear", word);
    } else {
      name = word;
    }
  }
  // --all and a name exclude each other, and one of them is required; --all may repeat.
  if (all && name) return fail("invalid_args: cannot use state clear --all with a name");
  if (!all && !name) return fail("invalid_args: state clear requires <name> or --all");
  return CliCommand{
      CliCommand::StateClear{std::move(g.ignored_global_flags), std::move(name), g.json, all}};
}

Result<CliCommand> parse_state_clean(const Words& words, GlobalFlags g) {
  std::optional<uint64_t> days;
  // Every word must be --older-than followed by a value. Repeats keep the last value, and
  // parse_decimal_u64 must accept each one.
  for (size_t i = 0; i < words.size(); ++i) {
    if (words[i] != "--older-than") return unsupported("state clean", words[i]);
    const auto value = take_value(words, i);
    if (!value) return fail("invalid_args: state clean --older-than requires <days>");
    days = parse_decimal_u64(*value);
    if (!days) return fail("invalid_args: state clean --older-than must be a non-negative integer");
  }
  if (!days) return fail("invalid_args: state clean requires --older-than <days>");
  return CliCommand{CliCommand::StateClean{std::move(g.ignored_global_flags), *days, g.json}};
}

}  // namespace

Result<CliCommand> parse_state_command(Words words, GlobalFlags g) {
  // With no words the sub-command is empty and falls through to the unknown sub-command error.
  const std::string sub = words.empty() ? std::string() : words.front();
  if (!words.empty()) words.erase(words.begin());
  if (sub == "save" || sub == "load" || sub == "inspect") {
    return parse_state_path_command(sub, words, std::move(g));
  }
  if (sub == "show") {
    // show is the only state grammar that strips "--json" itself, through parse_state_show_args.
    auto path = parse_state_show_args(words, g.json);
    if (!path) return std::unexpected(path.error());
    return CliCommand{
        CliCommand::StateShow{std::move(g.ignored_global_flags), std::move(*path), g.json}};
  }
  if (sub == "list") {
    // list takes no further words.
    if (!words.empty()) return unsupported("state list", words.front());
    return CliCommand{CliCommand::StateList{std::move(g.ignored_global_flags), g.json}};
  }
  if (sub == "rename") return parse_state_rename(words, std::move(g));
  if (sub == "clear") return parse_state_clear(words, std::move(g));
  if (sub == "clean") return parse_state_clean(words, std::move(g));
  return fail("invalid_args: unknown state sub-command: " + sub);
}

}  // namespace vesk::cli

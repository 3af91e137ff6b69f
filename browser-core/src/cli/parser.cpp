/*
 * Turns the raw argument vector into a CliCommand. Global flags before the command word are read
 * into a GlobalState, and the command word then picks a local grammar from local_args; every other
 * command word becomes a browser command that carries the remaining words. read_global_flags
 * consumes flags left to right and stops at the first word it does not know, while
 * apply_value_flag and apply_switch refuse duplicates and conflicting pairs. parse_command_line
 * then turns the session id or name into the confirmation target, which travels with the ignored
 * flags, policy and json in GlobalFlags. scan_color_scheme is a separate pass over the same
 * leading flags that only looks for --color-scheme.
 */
#include "cli/parser.h"

#include <algorithm>
#include <array>
#include <utility>

#include "cli/local_args.h"
#include "cli/profile_name.h"
#include "text/ascii.h"
#include "text/white_space.h"

namespace vesk::cli {
namespace {

// These are recognised so the parser can step over them and their values, but apply_value_flag has
// no branch for them, so they change nothing.
constexpr std::array<std::string_view, 7> kDroppedValueFlags = {
    "--max-output", "--content-boundaries", "--executable-path", "--engine", "--provider", "-p",
    "--model"};
// These are likewise consumed without effect, since apply_switch has no branch for them.
constexpr std::array<std::string_view, 4> kDroppedSwitches = {"--allow-file-access",
                                                              "--auto-connect", "-q", "-v"};
// Only these first words send "state" to the local state grammar; any other word sends the whole
// command to the browser as it stands.
constexpr std::array<std::string_view, 8> kStateSubcommands = {
    "save", "load", "inspect", "list", "show", "rename", "clear", "clean"};

template <size_t N>
bool contains(const std::array<std::string_view, N>& set, std::string_view word) {
  return std::ranges::find(set, word) != set.end();
}

// A value flag always takes the next word, even one starting with "-".
bool is_value_flag(std::string_view w) {
  return w == "--session" || w == "--session-name" || w == "--profile" || w == "--state" ||
         w == "--allowed-domains" || w == "--action-policy" || w == "--confirm-actions" ||
         w == "--color-scheme" || w == "--config" || contains(kDroppedValueFlags, w);
}

bool is_switch(std::string_view w) {
  return w == "--no-allowed-domains" || w == "--confirm-interactive" || w == "--json" ||
         contains(kDroppedSwitches, w);
}

CliCommand help(std::optional<std::string> topic = std::nullopt) {
  return CliCommand{CliCommand::Help{std::move(topic)}};
}

// The global flags read so far.
struct GlobalState {
  std::optional<std::string> session_id;
  std::optional<std::string> session_name;
  std::optional<std::string> state_path;
  GlobalFlags flags;
};

// Applies one value flag; the value has already been taken.
Result<void> apply_value_flag(GlobalState& s, std::string_view flag, std::string value) {
  PolicyFlags& policy = s.flags.policy;
  if (flag == "--state") {
    if (s.state_path) return fail("--state was provided more than once");
    if (trim_white_space(value).empty()) {
      return fail("invalid_args: --state requires a non-empty path");
    }
    s.state_path = std::move(value);
  } else if (flag == "--session") {
    // --session sorts its value by shape: a 36-character hex value with hyphens becomes a strict
    // session id, and anything else becomes a session name. If either is already present, a second
    // --session fails.
    if (s.session_id || s.session_name) {
      return fail("--session was provided more than once or mixed with --session-name");
    }
    (has_session_id_shape(value) ? s.session_id : s.session_name) = std::move(value);
  } else if (flag == "--session-name") {
    if (s.session_id) return fail("cannot use --session and --session-name together");
    if (s.session_name) return fail("--session-name was provided more than once");
    s.session_name = std::move(value);
  } else if (flag == "--profile") {
    // --profile overwrites session_name with the normalised profile name and has no duplicate
    // check. So "--profile a --profile b" ends on b and "--session-name x --profile a" ends on a,
    // while "--profile a --session-name x" fails as a repeat.
    if (s.session_id) return fail("cannot use --profile with a strict --session <id> target");
    auto name = profile_name_from_arg(value);
    if (!name) return std::unexpected(name.error());
    s.session_name = std::move(*name);
  } else if (flag == "--action-policy") {
    if (policy.action_policy) return fail("--action-policy was provided more than once");
    policy.action_policy = std::move(value);
  } else if (flag == "--allowed-domains") {
    // The two domain flags exclude each other in either order, and apply_switch checks the same
    // pair.
    if (policy.no_allowed_domains) {
      return fail("invalid_args: cannot use --allowed-domains and --no-allowed-domains together");
    }
    if (policy.allowed_domains) return fail("--allowed-domains was provided more than once");
    policy.allowed_domains = std::move(value);
  } else if (flag == "--confirm-actions") {
    if (policy.confirm_actions) return fail("--confirm-actions was provided more than once");
    policy.confirm_actions = std::move(value);
  }
  // --color-scheme, --config and the dropped value flags have no effect here.
  return {};
}

Result<void> apply_switch(GlobalState& s, std::string_view flag) {
  PolicyFlags& policy = s.flags.policy;
  if (flag == "--no-allowed-domains") {
    if (policy.allowed_domains) {
      return fail("invalid_args: cannot use --allowed-domains and --no-allowed-domains together");
    }
    if (policy.no_allowed_domains) return fail("--no-allowed-domains was provided more than once");
    policy.no_allowed_domains = true;
  } else if (flag == "--confirm-interactive") {
    // --confirm-interactive may repeat.
    policy.confirm_interactive = true;
  } else if (flag == "--json") {
    s.flags.json = true;
  }
  return {};
}

// Reads the global flags from the front of `args`; returns the index of the command word.
Result<size_t> read_global_flags(std::vector<std::string>& args, GlobalState& s) {
  size_t i = 0;
  while (i < args.size()) {
    const std::string& word = args[i];
    if (is_value_flag(word)) {
      // The value is moved out of `args`, but that slot lies before the returned index, so the
      // words the caller keeps are untouched.
      if (i + 1 >= args.size()) return fail(word + " requires a value");
      if (auto ok = apply_value_flag(s, word, std::move(args[i + 1])); !ok) {
        return std::unexpected(ok.error());
      }
      i += 2;
    } else if (is_switch(word)) {
      if (auto ok = apply_switch(s, word); !ok) return std::unexpected(ok.error());
      i += 1;
    } else if (word == "--headed" || word == "--headless") {
      std::string flag = word;
      i += 1;
      if (i < args.size()) {
        const std::string next = ascii_lower(args[i]);
        if (next == "true" || next == "false") {
          if (next == "false") flag = flag == "--headed" ? "--headless" : "--headed";
          i += 1;
        }
      }
      s.flags.ignored_global_flags.push_back(std::move(flag));
    } else {
      // The first word that is no known flag ends the scan and becomes the command word, even if
      // it starts with "-".
      break;
    }
  }
  return i;
}

// A browser command: the words as they stand, but for the first "--json".
CliCommand browser_command(std::vector<std::string> words, GlobalState s) {
  GlobalFlags& g = s.flags;
  // Only the first "--json" is removed, and a second one stays among the words. `words` still
  // begins with the command word.
  if (auto it = std::ranges::find(words, "--json"); it != words.end()) {
    words.erase(it);
    g.json = true;
  }
  // A --state path turns the command into StatePreload, which carries that path.
  if (s.state_path) {
    return CliCommand{CliCommand::StatePreload{
        std::move(g.target), std::move(g.ignored_global_flags), std::move(*s.state_path),
        std::move(words), std::move(g.policy), g.json}};
  }
  return CliCommand{CliCommand::Browser{std::move(g.target), std::move(g.ignored_global_flags),
                                        std::move(words), std::move(g.policy), g.json}};
}

}  // namespace

bool has_session_id_shape(std::string_view value) {
  // Accepts the 8-4-4-4-12 layout: hyphens at 8, 13, 18 and 23, and hexadecimal digits of either
  // case everywhere else.
  if (value.size() != 36) return false;
  for (size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
      return false;
    }
  }
  return true;
}

Result<CliCommand> parse_command_line(std::vector<std::string> args) {
  // No arguments, or a help word in first place, give help before any flag is read; "help x" asks
  // for topic x.
  if (args.empty()) return help();
  if (args[0] == "help") return help(args.size() > 1 ? std::optional(args[1]) : std::nullopt);
  if (args[0] == "--help" || args[0] == "-h") return help();

  GlobalState s;
  const auto start = read_global_flags(args, s);
  if (!start) return std::unexpected(start.error());
  // Moves the words from the command word on into `rest`.
  std::vector<std::string> rest(std::make_move_iterator(args.begin() + static_cast<std::ptrdiff_t>(*start)),
                                std::make_move_iterator(args.end()));
  GlobalFlags& g = s.flags;
  // The id wins when set, though apply_value_flag never lets both an id and a name be set.
  if (s.session_id) {
    g.target = PendingConfirmationTarget::session_id(*s.session_id);
  } else if (s.session_name) {
    g.target = PendingConfirmationTarget::session_name(*s.session_name);
  }

  if (rest.empty()) return help();
  const std::string command = rest.front();
  if (command == "help") return help(rest.size() > 1 ? std::optional(rest[1]) : std::nullopt);
  // Any "-h" or "--help" after the command word, even one meant as a value, gives help on that
  // command.
  if (std::any_of(rest.begin() + 1, rest.end(),
                  [](const std::string& w) { return w == "--help" || w == "-h"; })) {
    return help(command);
  }

  Words words(rest.begin() + 1, rest.end());
  if (command == "download") return parse_download_command(std::move(words), std::move(g));
  // wait without --download is a browser command.
  if (command == "wait" && std::ranges::find(words, "--download") != words.end()) {
    return parse_wait_download_command(std::move(words), std::move(g));
  }
  if (command == "upload") return parse_upload_command(std::move(words), std::move(g));
  if (command == "state") {
    // A copy with "--json" removed decides whether this is a local state sub-command. Only then is
    // its json kept; otherwise the whole of rest goes to the browser with that path's own --json
    // handling.
    Words without_json = words;
    bool json = g.json;
    strip_json_flag(without_json, json);
    if (!without_json.empty() && contains(kStateSubcommands, without_json.front())) {
      g.json = json;
      return parse_state_command(std::move(without_json), std::move(g));
    }
    return browser_command(std::move(rest), std::move(s));
  }
  if (command == "session" || command == "sessions") {
    return parse_session_command(std::move(words), std::move(g));
  }
  if (command == "skills" || command == "skill") {
    return parse_skills_command(std::move(words), std::move(g));
  }
  if (command == "profiles") return parse_profiles_command(std::move(words), std::move(g));
  if (command == "launch") return parse_launch_command(words, std::move(g));
  if (command == "setup") return parse_setup_command(words);
  if (command == "install") return parse_install_command(words);
  if (command == "doctor" || command == "install-status") {
    return parse_doctor_command(command, words, std::move(g));
  }
  // status is local only when no session target was given; with one it falls through to the
  // browser.
  if (command == "status" && g.target.kind == PendingConfirmationTarget::Kind::Default) {
    return parse_status_command(std::move(words), std::move(g));
  }
  if (command == "confirm" || command == "deny") {
    return parse_confirmation_command(command, std::move(words), std::move(g));
  }
  return browser_command(std::move(rest), std::move(s));
}

// Walks the leading global flags by its own lists and returns the first --color-scheme value,
// lowercased and checked against dark, light and auto. For example, "--json --color-scheme DARK
// open" gives "dark". It stops at the command word and returns an empty optional when no
// --color-scheme came before it.
Result<std::optional<std::string>> scan_color_scheme(const std::vector<std::string>& args) {
  // clang-format off
  static constexpr std::array<std::string_view, 15> kValueFlags = {
      "-p", "--state", "--model", "--config", "--engine", "--session", "--profile", "--provider",
      "--max-output", "--session-name", "--action-policy", "--allowed-domains",
      "--confirm-actions", "--executable-path", "--content-boundaries"};
  static constexpr std::array<std::string_view, 7> kSwitches = {
      "-q", "-v", "--json", "--auto-connect", "--allow-file-access", "--no-allowed-domains",
      "--confirm-interactive"};
  // clang-format on
  size_t i = 0;
  while (i < args.size()) {
    const std::string& word = args[i];
    if (contains(kValueFlags, word)) {
      // A value flag is skipped with its next word unchecked; one in last place steps past the end
      // and ends the loop rather than failing.
      i += 2;
    } else if (contains(kSwitches, word)) {
      i += 1;
    } else if (word == "--headed" || word == "--headless") {
      i += 1;
      if (i < args.size() && (args[i] == "true" || args[i] == "false")) i += 1;
    } else if (word == "--color-scheme") {
      if (i + 1 >= args.size()) return fail("--color-scheme requires a value");
      std::string scheme = ascii_lower(args[i + 1]);
      if (scheme != "dark" && scheme != "light" && scheme != "auto") {
        return fail("--color-scheme must be dark, light, or auto");
      }
      return std::optional<std::string>(std::move(scheme));
    } else {
      break;
    }
  }
  return std::optional<std::string>();
}

}  // namespace vesk::cli

/*
 * Table-driven tests pin what the parser does with whole argument lists. Each test builds a vector
 * of cases, runs parse_command_line or scan_color_scheme on each, and checks either the exact
 * error text or the CliCommand alternative and its fields. Every expectation prints the argument
 * list, so one failing case is easy to find. parse_ok is the shared path for lists that must
 * parse, and ErrorCase pairs a list with the full text of its refusal.
 */
#include "cli/parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vesk::cli {
namespace {

using Args = std::vector<std::string>;
using Kind = PendingConfirmationTarget::Kind;

// If parsing fails, this records the failure with the error text and returns a default CliCommand
// so the test keeps going. The is<> checks that follow then fail on that default, so the error is
// never dereferenced as a value.
CliCommand parse_ok(const Args& args) {
  auto r = parse_command_line(args);
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().to_string());
  return r ? *r : CliCommand{};
}

// The message is compared against the whole to_string, prefix included. Some refusals carry
// "invalid_args: " and some don't, so a change to either the prefix or the wording fails here.
struct ErrorCase {
  Args args;
  std::string message;
};

// After the local grammars comment, aliases are reported under one spelling: "skill foo" is
// refused as a skills command and "sessions cleanup" as session cleanup. An empty subcommand word
// is still quoted, which leaves nothing between the colon and the semicolon.
TEST(ParseCommandLine, RefusesWithTheFirstFault) {
  const std::vector<ErrorCase> cases = {
      {{"--session"}, "--session requires a value"},
      {{"--json", "--model"}, "--model requires a value"},
      {{"--state", "a", "--state", "b", "open"}, "--state was provided more than once"},
      {{"--state", " \t\u00a0", "open"}, "invalid_args: --state requires a non-empty path"},
      {{"--session", "work", "--session-name", "work"},
       "--session-name was provided more than once"},
      {{"--session-name", "work", "--session", "work"},
       "--session was provided more than once or mixed with --session-name"},
      {{"--session", "0123abcd-0123-4567-89ab-0123456789AB", "--session-name", "work"},
       "cannot use --session and --session-name together"},
      {{"--profile", "b", "--session-name", "a"}, "--session-name was provided more than once"},
      {{"--session", "0123abcd-0123-4567-89ab-0123456789ab", "--profile", "p"},
       "cannot use --profile with a strict --session <id> target"},
      {{"--profile", " \t", "open"}, "invalid_args: --profile requires a non-empty value"},
      {{"--profile", "..", "open"},
       "invalid_args: profile name must be a simple managed profile name, not a path"},
      {{"--action-policy", "a", "--action-policy", "b"},
       "--action-policy was provided more than once"},
      {{"--confirm-actions", "a", "--confirm-actions", "b"},
       "--confirm-actions was provided more than once"},
      {{"--allowed-domains", "a", "--allowed-domains", "b"},
       "--allowed-domains was provided more than once"},
      {{"--no-allowed-domains", "--allowed-domains", "a"},
       "invalid_args: cannot use --allowed-domains and --no-allowed-domains together"},
      {{"--allowed-domains", "a", "--no-allowed-domains"},
       "invalid_args: cannot use --allowed-domains and --no-allowed-domains together"},
      {{"--no-allowed-domains", "--no-allowed-domains"},
       "--no-allowed-domains was provided more than once"},
      // local grammars
      {{"status", "--json", "-x"}, "unsupported status option: -x"},
      {{"doctor", "--verbose"}, "unsupported doctor option: --verbose"},
      {{"install-status", "x"}, "unsupported install-status option: x"},
      {{"setup", "--json"}, "unsupported setup option: --json"},
      {{"setup", "--firefox-path"}, "--firefox-path requires a path"},
      {{"install", "--json"}, "unsupported install option: --json"},
      {{"install", "x"}, "unsupported install option: x"},
      {{"install", "--firefox-path"}, "--firefox-path requires a path"},
      {{"launch", "--json"}, "unsupported launch option: --json"},
      {{"launch", "--profile"}, "--profile requires a value"},
      {{"launch", "--url"}, "--url requires a value"},
      {{"launch", "--url", "--profile", "x"}, "unsupported launch option: x"},
      {{"launch", "--profile", ".."},
       "invalid_args: profile name must be a simple managed profile name, not a path"},
      {{"profiles", "--json", "x"}, "unsupported profiles option: x"},
      {{"skills", "cat"}, "invalid_args: skills cat requires <name>"},
      {{"skills", "cat", "--json"}, "invalid_args: skills cat requires <name>"},
      {{"skills", "cat", "core", "x"}, "unsupported skills cat option: x"},
      {{"skills", "list", "x"}, "unsupported skills list option: x"},
      {{"skills", "--all"}, "unsupported skills option: --all"},
      {{"skill", "foo"}, "unsupported skills command: foo; try `vesk-browser skills list`"},
      {{"skills", ""}, "unsupported skills command: ; try `vesk-browser skills list`"},
      {{"session", "attach"}, "session attach requires a session id"},
      {{"session", "attach", "id", "x"}, "unsupported session attach option: x"},
      {{"session", "list", "x"}, "unsupported session list option: x"},
      {{"sessions", "cleanup", "--all"}, "unsupported session cleanup option: --all"},
      {{"session", "--all"}, "unsupported session option: --all"},
      {{"session", "kill"}, "unsupported session command: kill; try `vesk-browser session list`"},
      {{"confirm"}, "invalid_args: confirm requires <confirmation-id>"},
      {{"deny", "--json"}, "invalid_args: deny requires <confirmation-id>"},
      {{"confirm", "a", "b"}, "unsupported confirm option: b"},
      {{"upload", "#file"}, "invalid_args: upload requires at least one file"},
      {{"upload"}, "invalid_args: upload requires <target>"},
      {{"upload", "#file", "-r", "a"}, "unsupported upload option: -r"},
      {{"download", "#save"}, "invalid_args: download requires <path>"},
      {{"download", "--json"}, "invalid_args: download requires <target>"},
      {{"download", "#save", "out.txt", "more"}, "unsupported download option: more"},
      {{"download", "#save", "out.txt", "--to"}, "unsupported download option: --to"},
      {{"download", "#save", "out.txt", "--timeout"}, "--timeout requires a value"},
      {{"wait", "--download", "a", "b"}, "unsupported wait --download option: b"},
      {{"wait", "--download", "--all"}, "unsupported wait --download option: --all"},
      {{"state", "save"}, "invalid_args: state save requires <path>"},
      {{"state", "save", "a.json", "--record"}, "unsupported state save option: --record"},
      {{"state", "inspect", "a", "--require-inspected"},
       "unsupported state inspect option: --require-inspected"},
      {{"state", "save", "--no-require-inspected"},
       "unsupported state save option: --no-require-inspected"},
      {{"state", "load", "a", "b"}, "unsupported state load option: b"},
      {{"state", "load", "--force"}, "unsupported state load option: --force"},
      {{"state", "load", "--require-inspected", "--no-require-inspected"},
       "invalid_args: cannot use --require-inspected and --no-require-inspected together"},
      {{"state", "show"}, "invalid_args: state show requires <path>"},
      {{"state", "show", "a", "b"}, "unsupported state show option: b"},
      {{"state", "show", "--force", "a"}, "unsupported state show option: --force"},
      {{"state", "list", "x"}, "unsupported state list option: x"},
      {{"state", "rename", "a"}, "invalid_args: state rename requires <old> <new>"},
      {{"state", "rename", "a", "b", "c"}, "invalid_args: state rename requires <old> <new>"},
      {{"state", "rename", "a", "-x", "b"}, "unsupported state rename option: -x"},
      {{"state", "clear"}, "invalid_args: state clear requires <name> or --all"},
      {{"state", "clear", "a", "--all"}, "invalid_args: cannot use state clear --all with a name"},
      {{"state", "clear", "a", "b"}, "unsupported state clear option: b"},
      {{"state", "clear", "--force"}, "unsupported state clear option: --force"},
      {{"state", "clean"}, "invalid_args: state clean requires --older-than <days>"},
      {{"state", "clean", "7"}, "unsupported state clean option: 7"},
      {{"state", "clean", "--older-than"},
       "invalid_args: state clean --older-than requires <days>"},
      {{"state", "clean", "--older-than", "-1"},
       "invalid_args: state clean --older-than must be a non-negative integer"},
      {{"state", "clean", "--older-than", "18446744073709551616"},
       "invalid_args: state clean --older-than must be a non-negative integer"},
  };
  // ASSERT_FALSE ends the whole test at the first list that parses, so r.error() is never read on
  // a success. The text check uses EXPECT, so later mismatches still report. The last row uses
  // 18446744073709551616, one more than the largest 64-bit unsigned value, to show that
  // --older-than overflow is refused.
  for (const auto& c : cases) {
    auto r = parse_command_line(c.args);
    ASSERT_FALSE(r.has_value()) << ::testing::PrintToString(c.args);
    EXPECT_EQ(r.error().to_string(), c.message) << ::testing::PrintToString(c.args);
  }
}

// Every bad value gets the same message. "0" and "+0" are not positive. "+", "-" and "" have no
// digits. "-5", " 5" and "5ms" carry something other than an optional leading plus and digits. The
// 20-digit value overflows 64 bits.
TEST(ParseCommandLine, TimeoutMustBeAPositiveInteger) {
  for (const char* bad : {"0", "+", "-", "-5", "", "5ms", " 5", "18446744073709551616", "+0"}) {
    auto r = parse_command_line({"download", "#save", "out.txt", "--timeout", bad});
    ASSERT_FALSE(r.has_value()) << bad;
    EXPECT_EQ(r.error().to_string(), "invalid_args: --timeout must be a positive integer") << bad;
  }
  // A leading plus is accepted on a positive value.
  EXPECT_EQ(parse_ok({"download", "#s", "o", "--timeout", "+5000"})
                .as<CliCommand::Download>()
                .args.timeout_ms,
            5000u);
  // The largest 64-bit unsigned value still parses, so the overflow refusal sits exactly one past
  // it.
  EXPECT_EQ(parse_ok({"download", "#s", "o", "--timeout", "18446744073709551615"})
                .as<CliCommand::Download>()
                .args.timeout_ms,
            18446744073709551615u);
}

// Help is chosen for an empty list, for global flags alone, for a help word first, or for
// -h/--help after the command word. The topic is the word after "help", and an empty word gives an
// empty topic, not none. "--help" first ignores what follows it. A late -h or --help takes only
// the command word, so "state save --help" gives "state".
TEST(ParseCommandLine, HelpWords) {
  struct Case {
    Args args;
    std::optional<std::string> topic;
  };
  const std::vector<Case> cases = {
      {{}, std::nullopt},
      {{"help"}, std::nullopt},
      {{"-h"}, std::nullopt},
      {{"--help", "click"}, std::nullopt},
      {{"help", "click"}, "click"},
      {{"help", ""}, ""},
      {{"--json"}, std::nullopt},
      {{"--json", "help", "state"}, "state"},
      {{"fill", "@e1", "-h"}, "fill"},
      {{"--session", "w", "state", "save", "--help"}, "state"},
      {{"setup", "--json", "--help"}, "setup"},
  };
  for (const auto& c : cases) {
    const CliCommand cmd = parse_ok(c.args);
    ASSERT_TRUE(cmd.is<CliCommand::Help>()) << ::testing::PrintToString(c.args);
    EXPECT_EQ(cmd.as<CliCommand::Help>().topic, c.topic) << ::testing::PrintToString(c.args);
  }
  // A help word counts only first or after the command word.
  const CliCommand late = parse_ok({"--json", "--help"});
  // This --help is neither first nor after the command word, so it becomes the command word itself
  // and is passed on as a browser word.
  ASSERT_TRUE(late.is<CliCommand::Browser>());
  EXPECT_EQ(late.as<CliCommand::Browser>().words, Args{"--help"});
}

// The kind comes from the target flags. An id-shaped --session gives SessionId. Any other
// --session value, and --session-name or --profile, gives SessionName. No flag gives Default with
// an empty value. In these rows a later --profile replaces an earlier target, and its value is
// stored trimmed.
TEST(ParseCommandLine, SessionTargets) {
  struct Case {
    Args flags;
    Kind kind;
    std::string value;
  };
  // Upper-case hex still has the session-id shape, so letter case is not part of the check.
  const std::string upper = "0123ABCD-0123-4567-89AB-0123456789AB";
  // G is not a hex digit, and one moved hyphen breaks the 8-4-4-4-12 layout. Both rows therefore
  // fall back to a name target with the value kept as given.
  const std::vector<Case> cases = {
      {{}, Kind::Default, ""},
      {{"--session", upper}, Kind::SessionId, upper},
      {{"--session", "0123ABCG-0123-4567-89AB-0123456789AB"},
       Kind::SessionName,
       "0123ABCG-0123-4567-89AB-0123456789AB"},
      {{"--session", "0123ABCD0-123-4567-89AB-0123456789AB"},
       Kind::SessionName,
       "0123ABCD0-123-4567-89AB-0123456789AB"},
      {{"--session", "work"}, Kind::SessionName, "work"},
      {{"--session-name", "a", "--profile", "b"}, Kind::SessionName, "b"},
      {{"--profile", "a", "--profile", " b "}, Kind::SessionName, "b"},
      {{"--session", "a", "--profile", "b"}, Kind::SessionName, "b"},
  };
  for (const auto& c : cases) {
    Args args = c.flags;
    // "open" is a browser command, so every row must parse to Browser and carry the target.
    args.push_back("open");
    const CliCommand cmd = parse_ok(args);
    ASSERT_TRUE(cmd.is<CliCommand::Browser>()) << ::testing::PrintToString(args);
    EXPECT_EQ(cmd.as<CliCommand::Browser>().target.kind, c.kind) << ::testing::PrintToString(args);
    EXPECT_EQ(cmd.as<CliCommand::Browser>().target.value, c.value) << ::testing::PrintToString(args);
  }
}

// Global flags before the command word are consumed. The three policy flags take the next word
// even when it starts with a dash. Repeating --confirm-interactive or --json is allowed. The other
// flags shown reach neither words nor ignored_global_flags, including --color-scheme with "dim", a
// value scan_color_scheme refuses.
TEST(ParseCommandLine, GlobalFlagsFillPolicyAndIgnoredFlags) {
  // clang-format off
  const CliCommand cmd = parse_ok({
      "--allowed-domains", "-a.test", "--action-policy", "p.json", "--confirm-actions", "eval",
      "--confirm-interactive", "--confirm-interactive",
      "--headed", "false", "--headless", "TRUE", "--headed",
      "--json", "--json", "--max-output", "5", "-p", "x", "-q", "-v",
      "--color-scheme", "dim", "--config", "c.json", "--auto-connect",
      "click", "@e1"});
  // clang-format on
  ASSERT_TRUE(cmd.is<CliCommand::Browser>());
  const auto& b = cmd.as<CliCommand::Browser>();
  EXPECT_EQ(b.policy.allowed_domains, "-a.test");
  EXPECT_EQ(b.policy.action_policy, "p.json");
  EXPECT_EQ(b.policy.confirm_actions, "eval");
  EXPECT_TRUE(b.policy.confirm_interactive);
  EXPECT_FALSE(b.policy.no_allowed_domains);
  // Headed and headless flags are recorded in order, not applied. "--headed false" is recorded as
  // --headless, "--headless TRUE" as --headless with the true/false word matched regardless of
  // case, and a bare --headed as itself.
  EXPECT_EQ(b.ignored_global_flags, (Args{"--headless", "--headless", "--headed"}));
  EXPECT_TRUE(b.json);
  // Words begin at the first word that is not a global flag or a flag's value.
  EXPECT_EQ(b.words, (Args{"click", "@e1"}));

  // --headed keeps a following command word; --json takes no true/false word.
  const CliCommand open = parse_ok({"--headed", "open", "x"});
  EXPECT_EQ(open.as<CliCommand::Browser>().ignored_global_flags, Args{"--headed"});
  EXPECT_EQ(open.as<CliCommand::Browser>().words, (Args{"open", "x"}));
  EXPECT_EQ(parse_ok({"--json", "false"}).as<CliCommand::Browser>().words, Args{"false"});
}

TEST(ParseCommandLine, BrowserCommandWords) {
  struct Case {
    Args args;
    Args words;
    bool json;
  };
  // After the command word, flags pass through untouched except --json, which is removed and sets
  // json. Only one is removed, since the trailing --json in the click row remains. A word that is
  // not a known global flag, such as --verbose or the --session=work form, becomes the command
  // word. "state" alone or with an unknown subcommand stays a browser command. With a session
  // name, "status" does too.
  const std::vector<Case> cases = {
      {{"open", "--session", "x", "u"}, {"open", "--session", "x", "u"}, false},
      {{"click", "--json", "a", "--json"}, {"click", "a", "--json"}, true},
      {{"--verbose", "open"}, {"--verbose", "open"}, false},
      {{"--session=work", "open"}, {"--session=work", "open"}, false},
      {{"wait", "1000"}, {"wait", "1000"}, false},
      {{"state"}, {"state"}, false},
      {{"state", "--json", "frob"}, {"state", "frob"}, true},
      {{"--session-name", "work", "status"}, {"status"}, false},
      {{"pdf", "x"}, {"pdf", "x"}, false},
  };
  for (const auto& c : cases) {
    const CliCommand cmd = parse_ok(c.args);
    ASSERT_TRUE(cmd.is<CliCommand::Browser>()) << ::testing::PrintToString(c.args);
    EXPECT_EQ(cmd.as<CliCommand::Browser>().words, c.words) << ::testing::PrintToString(c.args);
    EXPECT_EQ(cmd.as<CliCommand::Browser>().json, c.json) << ::testing::PrintToString(c.args);
  }
}

// With --state, a browser command becomes StatePreload, carrying the path, the target and json.
// Local commands such as status and state list still parse to their own alternatives.
TEST(ParseCommandLine, StatePathPreloadsBrowserCommandsOnly) {
  const CliCommand preload = parse_ok({"--state", "s.json", "--session", "w", "close", "--json"});
  ASSERT_TRUE(preload.is<CliCommand::StatePreload>());
  const auto& p = preload.as<CliCommand::StatePreload>();
  EXPECT_EQ(p.state_path, "s.json");
  EXPECT_EQ(p.words, Args{"close"});
  EXPECT_TRUE(p.json);
  // "w" is not id-shaped, so the preload carries a name target.
  EXPECT_EQ(p.target, PendingConfirmationTarget::session_name("w"));

  EXPECT_TRUE(parse_ok({"--state", "s.json", "status"}).is<CliCommand::Status>());
  EXPECT_TRUE(parse_ok({"--state", "s.json", "state", "list"}).is<CliCommand::StateList>());
}

// A leading --json and the policy flags still reach local commands. doctor accepts --quick and
// --offline. install-status --fix gives the same DoctorFix alternative as doctor --fix.
TEST(ParseCommandLine, LocalCommands) {
  EXPECT_TRUE(parse_ok({"status", "--json"}).as<CliCommand::Status>().json);
  EXPECT_TRUE(parse_ok({"doctor", "--quick", "--offline", "--json"}).as<CliCommand::Doctor>().json);
  EXPECT_TRUE(parse_ok({"install-status", "--fix"}).is<CliCommand::DoctorFix>());
  EXPECT_TRUE(parse_ok({"--json", "doctor", "--fix"}).as<CliCommand::DoctorFix>().json);
  EXPECT_EQ(parse_ok({"--allowed-domains", "a", "doctor"})
                .as<CliCommand::Doctor>()
                .policy.allowed_domains,
            "a");

  // --firefox-path takes the next word even when it starts with a dash, and a repeat replaces the
  // earlier value.
  const auto setup = parse_ok({"setup", "--firefox-path", "-a", "--windows", "--firefox-path", "b"})
                         .as<CliCommand::Setup>();
  EXPECT_EQ(setup.firefox_path, "b");
  EXPECT_TRUE(setup.windows);
  // install parses to the Setup alternative with windows off. --json works here only before the
  // command word, since "install --json" is refused in the error table.
  const auto install = parse_ok({"--json", "install", "--firefox-path", "a", "--firefox-path", "b"})
                           .as<CliCommand::Setup>();
  EXPECT_EQ(install.firefox_path, "b");
  EXPECT_FALSE(install.windows);

  // launch defaults to the profile named "Default" with no URL, and a --session target leaves that
  // default unchanged.
  const auto launch_default = parse_ok({"--session", "w", "launch"}).as<CliCommand::Launch>();
  EXPECT_EQ(launch_default.profile_name, "Default");
  EXPECT_EQ(launch_default.url, std::nullopt);
  // --url consumes the next word whatever it is, so "--profile" becomes the URL and the following
  // pair sets the profile.
  const auto launch =
      parse_ok({"launch", "--url", "--profile", "--profile", "Work", "--firefox-path", "ff"})
          .as<CliCommand::Launch>();
  EXPECT_EQ(launch.url, "--profile");
  EXPECT_EQ(launch.profile_name, "Work");
  EXPECT_EQ(launch.firefox_path, "ff");

  EXPECT_TRUE(parse_ok({"profiles", "--json"}).as<CliCommand::Profiles>().json);
  // skills with no subcommand lists, and "skill" is accepted as a spelling of skills.
  EXPECT_FALSE(parse_ok({"skills"}).as<CliCommand::SkillsList>().json);
  EXPECT_TRUE(parse_ok({"skill", "list", "--json"}).as<CliCommand::SkillsList>().json);
  // --json may sit between skills and cat, and the skill name is kept even when it starts with a
  // dash.
  const auto cat = parse_ok({"skills", "--json", "cat", "-weird"}).as<CliCommand::SkillsCat>();
  EXPECT_EQ(cat.name, "-weird");
  EXPECT_TRUE(cat.json);

  // session alone lists sessions, and "sessions" is accepted as well.
  EXPECT_FALSE(parse_ok({"session"}).as<CliCommand::SessionList>().json);
  EXPECT_TRUE(parse_ok({"sessions", "--json"}).as<CliCommand::SessionList>().json);
  EXPECT_EQ(
      parse_ok({"session", "attach", "--json", "id1"}).as<CliCommand::SessionAttach>().session_id,
      "id1");
  EXPECT_TRUE(parse_ok({"session", "cleanup"}).is<CliCommand::SessionCleanup>());

  // --json is removed on either side of the id, so both orders give the same result.
  for (const Args& args :
       {Args{"confirm", "--json", "c_8f3a1234"}, Args{"confirm", "c_8f3a1234", "--json"}}) {
    const auto confirm = parse_ok(args).as<CliCommand::Confirm>();
    EXPECT_EQ(confirm.id, "c_8f3a1234");
    EXPECT_TRUE(confirm.json);
  }
  EXPECT_EQ(parse_ok({"deny", "x"}).as<CliCommand::Deny>().id, "x");
}

// Transfer commands keep the target and the ignored flags just as browser commands do. upload
// removes --json from among its files.
TEST(ParseCommandLine, TransferCommandsKeepTargetAndFlags) {
  const auto upload =
      parse_ok({"--session-name", "w", "--headed", "upload", "#file", "--json", "a.txt", "b.txt"})
          .as<CliCommand::Upload>();
  EXPECT_EQ(upload.target, PendingConfirmationTarget::session_name("w"));
  EXPECT_EQ(upload.ignored_global_flags, Args{"--headed"});
  EXPECT_EQ(upload.args.target, "#file");
  EXPECT_EQ(upload.args.files, (Args{"a.txt", "b.txt"}));
  EXPECT_TRUE(upload.json);

  const auto download = parse_ok({"download", "#save", "out.txt"}).as<CliCommand::Download>();
  // download defaults the timeout to 60000.
  EXPECT_EQ(download.args, (DownloadArgs{"#save", "out.txt", 60000}));

  // --timeout may come before the path. Without either, the path is nullopt and the timeout is
  // 60000.
  const auto wait =
      parse_ok({"wait", "--download", "--timeout", "10", "out.txt"}).as<CliCommand::WaitDownload>();
  EXPECT_EQ(wait.args, (WaitDownloadArgs{"out.txt", 10}));
  EXPECT_EQ(parse_ok({"wait", "--download"}).as<CliCommand::WaitDownload>().args,
            (WaitDownloadArgs{std::nullopt, 60000}));
}

// --profile becomes the target of state commands as it does for browser commands.
TEST(ParseCommandLine, StateCommands) {
  const auto load =
      parse_ok({"--profile", "P", "state", "load", "--json", "--require-inspected", "a"})
          .as<CliCommand::StateLoad>();
  EXPECT_EQ(load.target, PendingConfirmationTarget::session_name("P"));
  EXPECT_EQ(load.path, "a");
  // Each inspected flag maps to its own choice, and no flag gives None. Both together are refused
  // in the error table.
  EXPECT_EQ(load.inspected, InspectedStateChoice::Require);
  EXPECT_TRUE(load.json);
  EXPECT_EQ(parse_ok({"state", "load", "a", "--no-require-inspected"})
                .as<CliCommand::StateLoad>()
                .inspected,
            InspectedStateChoice::NoRequire);
  EXPECT_EQ(parse_ok({"state", "load", "a"}).as<CliCommand::StateLoad>().inspected,
            InspectedStateChoice::None);
  EXPECT_EQ(parse_ok({"state", "save", "a"}).as<CliCommand::StateSave>().path, "a");
  const auto inspect =
      parse_ok({"state", "inspect", "--record", "a"}).as<CliCommand::StateInspect>();
  EXPECT_TRUE(inspect.record);
  EXPECT_EQ(inspect.path, "a");
  EXPECT_TRUE(parse_ok({"--json", "state", "list"}).as<CliCommand::StateList>().json);
  EXPECT_EQ(parse_ok({"state", "show", "n"}).as<CliCommand::StateShow>().path_or_name, "n");
  const auto rename = parse_ok({"state", "rename", "a", "b"}).as<CliCommand::StateRename>();
  EXPECT_EQ(rename.old_name, "a");
  EXPECT_EQ(rename.new_name, "b");
  // clear takes --all or a name, and the error table refuses both at once.
  EXPECT_TRUE(parse_ok({"state", "clear", "--all"}).as<CliCommand::StateClear>().all);
  EXPECT_EQ(parse_ok({"state", "clear", "n"}).as<CliCommand::StateClear>().name, "n");
  // --older-than accepts zero, unlike --timeout. When repeated, the last value wins, and a leading
  // plus is allowed.
  EXPECT_EQ(parse_ok({"state", "clean", "--older-than", "0"}).as<CliCommand::StateClean>().days,
            0u);
  EXPECT_EQ(parse_ok({"state", "clean", "--older-than", "1", "--older-than", "+7"})
                .as<CliCommand::StateClean>()
                .days,
            7u);
}

// The scan walks only the global flags before the command word, skipping the values those flags
// consume. It returns the first --color-scheme value in lower case.
TEST(ScanColorScheme, ReadsOnlyTheLeadingGlobalFlags) {
  struct Case {
    Args args;
    std::optional<std::string> scheme;
  };
  // In the second row, --session consumes the first --color-scheme as its value. Once one value is
  // found, a later --color-scheme is neither read nor checked, so "dim" after "dark" passes. After
  // "--headed TRUE" the scan reports none, whereas "--headless false" lets it continue.
  const std::vector<Case> cases = {
      {{"--color-scheme", "DARK", "open"}, "dark"},
      {{"--session", "--color-scheme", "--color-scheme", "auto"}, "auto"},
      {{"--json", "--headless", "false", "--color-scheme", "Light"}, "light"},
      {{"--headed", "TRUE", "--color-scheme", "light", "open"}, std::nullopt},
      {{"open", "--color-scheme", "dark"}, std::nullopt},
      {{"--color-scheme", "dark", "--color-scheme", "dim"}, "dark"},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) {
    auto r = scan_color_scheme(c.args);
    ASSERT_TRUE(r.has_value()) << ::testing::PrintToString(c.args);
    EXPECT_EQ(*r, c.scheme) << ::testing::PrintToString(c.args);
  }
  // An empty or unknown value gets one message, and a flag with nothing after it is a missing
  // value.
  const std::vector<ErrorCase> errors = {
      {{"--json", "--color-scheme"}, "--color-scheme requires a value"},
      {{"--color-scheme", "dim", "open"}, "--color-scheme must be dark, light, or auto"},
      {{"--color-scheme", "", "open"}, "--color-scheme must be dark, light, or auto"},
  };
  for (const auto& c : errors) {
    auto r = scan_color_scheme(c.args);
    ASSERT_FALSE(r.has_value()) << ::testing::PrintToString(c.args);
    EXPECT_EQ(r.error().to_string(), c.message);
  }
}

}  // namespace
}  // namespace vesk::cli

// The data folder as another local user or a hostile file would meet it: what the programs
// create there is the user's alone, and FIFOs and device links placed where the programs read
// (session files, pending confirmations, configuration and policy files) are refused at once,
// with the outcome of any unreadable file of that kind. Links where the programs write are never
// followed, a write that is killed or runs out of room leaves the old file whole, output that
// cannot be written fails every command, output waits for a non-blocking pipe to take it, and a
// state file at the size limit is read in little memory.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "special_files.h"
#include "support/fake_extension_driver.h"
#include "support/program_run.h"
#include "support/temp_home.h"

namespace vesk {
namespace {

namespace fs = std::filesystem;
using testing::Env;
using testing::Outcome;

constexpr char kCannotAccess[] = "The file cannot be accessed by the system. (os error 1920)";
constexpr char kFullOutput[] =
    "failed to write standard output: There is not enough space on the disk. (os error 112)\n";

bool present(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

class FilesE2eTest : public testing::TempHome {
 protected:
  Outcome run(const std::vector<std::string>& args, const Env& extra = {}) {
    return run_cli(args, extra);
  }
  // Runs vesk-browser in `work()` from a POSIX shell that first runs `setup` (a `ulimit`, a
  // `trap`, a redirection of the program's output by "exec"'s own words).
  Outcome run_in_shell(const std::string& setup, const std::vector<std::string>& args,
                       const std::string& redirect = "") {
    std::vector<std::string> words = {"-c", setup + "; exec \"$0\" \"$@\"" + redirect,
                                      platform::path_to_utf8(testing::program("vesk-browser"))};
    words.insert(words.end(), args.begin(), args.end());
    return testing::run_program("/bin/sh", words, work(), program_env());
  }
  // The extension's answer to "state export": a page and `value` under one localStorage key.
  static nlohmann::json export_script(const std::string& value) {
    nlohmann::json result = {
        {"source", {{"url", "https://app.test/"}, {"origin", "https://app.test"}}},
        {"localStorage", {{"k", value}}}};
    return {{"heartbeat_ms", 2000},
            {"replies", {{{"match", {{"command", "state"}}},
                          {"actions", {{{"respond", {{"ok", true}, {"result", result}}}}}}}}}};
  }
};

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(FilesE2eTest, EverythingCreatedInAFreshDataFolderIsTheUsersAlone) {
  if (auto why = testing::special_files_unsupported()) GTEST_SKIP() << *why;
  // The most permissive creation mask: the modes must not come from it.
  const uint32_t old_mask = testing::set_creation_mask(0);
  std::set<std::string> seen;
  {
    testing::FakeExtension browser({.env = program_env()});
    const Outcome relayed = run({"get", "title"});  // the host logs it
    EXPECT_EQ(relayed.code, 0u) << relayed.err;
    const Outcome stopped = run({"--confirm-actions", "click", "click", "#a"});
    EXPECT_EQ(stopped.code, 75u) << stopped.err;
    EXPECT_EQ(testing::permission_bits(data()), 0700u);
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(data())) {
      const std::string name = fs::relative(entry.path(), data()).generic_string();
      seen.insert(entry.is_directory() ? name + "/" : name);
      EXPECT_EQ(testing::permission_bits(entry.path()), entry.is_directory() ? 0700u : 0600u)
          << name;
    }
    EXPECT_TRUE(seen.contains("sessions/" + browser.session_id + ".json"));
  }
  testing::set_creation_mask(old_mask);
  for (const char* name : {"sessions/", "native-messaging/", "confirmations/", "host.log"}) {
    EXPECT_TRUE(seen.contains(name)) << name;
  }
  EXPECT_EQ(seen.size(), 6u);  // and the pending confirmation
}

TEST_F(FilesE2eTest, FifosAndDeviceLinksInTheDataFolderAreDeletedUnread) {
  if (auto why = testing::special_files_unsupported()) GTEST_SKIP() << *why;
  const fs::path sessions = data() / "sessions", confirmations = data() / "confirmations";
  fs::create_directories(sessions);
  fs::create_directories(confirmations);
  ASSERT_TRUE(testing::make_fifo(sessions / "fifo.json"));
  fs::create_symlink("/dev/zero", sessions / "zero.json");
  ASSERT_TRUE(testing::make_fifo(confirmations / "c_0000000f.json"));
  fs::create_symlink("/dev/zero", confirmations / "c_0000000e.json");

  // Damaged session files: the listing deletes them.
  const Outcome listed = run({"session", "list"});
  EXPECT_EQ(listed.code, 0u) << listed.err;
  EXPECT_FALSE(present(sessions / "fifo.json"));
  EXPECT_FALSE(present(sessions / "zero.json"));

  // Unreadable records: the prune before the lookup removes them.
  const Outcome confirmed = run({"confirm", "c_0000000e"});
  EXPECT_EQ(confirmed.code, 1u);
  EXPECT_TRUE(confirmed.err.starts_with("confirmation_not_found: no pending confirmation "
                                        "`c_0000000e`: "))
      << confirmed.err;
  EXPECT_FALSE(present(confirmations / "c_0000000f.json"));
  EXPECT_FALSE(present(confirmations / "c_0000000e.json"));
  EXPECT_TRUE(fs::exists("/dev/zero"));
}

TEST_F(FilesE2eTest, SpecialFilesAsConfigurationAreUnreadable) {
  const std::string null_device = testing::null_device();
  struct Case {
    std::string name;
    std::vector<std::string> args;
    Env env;
    std::string err;  // empty: `help` succeeds
  };
  std::vector<Case> cases = {
      {"null device as --config", {"--config", null_device, "help"}, {},
       "config_not_found: could not read config " + null_device + ": " + kCannotAccess + "\n"},
  };
  if (!testing::special_files_unsupported()) {
    ASSERT_TRUE(testing::make_fifo(work() / "fifo.json"));
    fs::create_directories(home() / ".corvane");
    ASSERT_TRUE(testing::make_fifo(home() / ".corvane" / "config.json"));
    fs::create_symlink("/dev/zero", work() / "corvane.json");
    cases.insert(
        cases.end(),
        {{"FIFO as --config", {"--config", "fifo.json", "help"}, {},
          "config_not_found: could not read config fifo.json: " + std::string(kCannotAccess) +
              "\n"},
         {"device link as CORVANE_CONFIG", {"help"}, {{"CORVANE_CONFIG", "/dev/zero"}},
          "config_not_found: could not read config /dev/zero: " + std::string(kCannotAccess) +
              "\n"},
         // The user file (a FIFO) and the project file (a link to /dev/zero) are optional:
         // unreadable ones are passed over in silence.
         {"optional files", {"help"}, {}, ""},
         {"device link as action policy", {"click", "#a"}, {{"CORVANE_ACTION_POLICY", "/dev/zero"}},
          "invalid_args: action policy path is not a file: /dev/zero\n"}});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome got = run(c.args, c.env);
    EXPECT_EQ(got.err, c.err);
    EXPECT_EQ(got.code, c.err.empty() ? 0u : 1u);
  }
}

TEST_F(FilesE2eTest, ALinkAtTheHostLogIsNotFollowedAndTheHostGoesOnServing) {
  if (auto why = testing::special_files_unsupported()) GTEST_SKIP() << *why;
  fs::create_directories(data());
  fs::create_symlink(root() / "elsewhere.log", data() / "host.log");
  testing::FakeExtension browser({.env = program_env()});
  const Outcome relayed = run({"get", "title"});
  EXPECT_EQ(relayed.code, 0u) << relayed.err;
  EXPECT_TRUE(fs::is_symlink(data() / "host.log"));
  EXPECT_FALSE(present(root() / "elsewhere.log"));
}

TEST_F(FilesE2eTest, StateSaveReplacesTheFileWholeOrNotAtAll) {
  if (auto why = testing::special_files_unsupported()) GTEST_SKIP() << *why;
  testing::FakeExtension browser({.script = export_script(std::string(8000, 'v')),
                                  .script_dir = root(),
                                  .env = program_env()});
  const std::string old = "the state saved before";
  ASSERT_TRUE(platform::write_file(work() / "app.json", old));

  // Killed by the file-size limit part way through the write, and refused by it (a full disk).
  const Outcome killed = run_in_shell("ulimit -f 4", {"state", "save", "app.json"});
  EXPECT_NE(killed.code, 0u);
  EXPECT_EQ(platform::read_file(work() / "app.json").value_or(""), old);
  for (const std::string& name : names_in(work())) {
    if (name != "app.json") fs::remove(work() / name);  // what the killed program left behind
  }
  const Outcome full = run_in_shell("trap '' XFSZ; ulimit -f 4", {"state", "save", "app.json"});
  EXPECT_EQ(full.code, 1u);
  EXPECT_EQ(full.err,
            "failed to write app.json: The file size exceeds the limit allowed and cannot be saved. "
            "(os error 223)\n");
  EXPECT_EQ(platform::read_file(work() / "app.json").value_or(""), old);
  EXPECT_EQ(names_in(work()), std::vector<std::string>{"app.json"});

  // A file someone shared with everyone and links planted where the state goes are replaced by
  // a file of the user's own; what the links pointed at is never written.
  ASSERT_TRUE(platform::write_file(root() / "victim.json", "theirs"));
  fs::create_symlink(root() / "victim.json", work() / "planted.json");
  fs::create_symlink(root() / "nowhere.json", work() / "dangling.json");
  ASSERT_TRUE(platform::write_file(work() / "shared.json", "{}"));
  fs::permissions(work() / "shared.json", fs::perms(0666));
  for (const char* name : {"planted.json", "dangling.json", "shared.json"}) {
    const Outcome saved = run({"state", "save", name});
    EXPECT_EQ(saved.code, 0u) << name << ": " << saved.err;
    EXPECT_FALSE(fs::is_symlink(work() / name)) << name;
    EXPECT_EQ(testing::permission_bits(work() / name), 0600u) << name;
    EXPECT_NE(platform::read_file(work() / name).value_or("").find(std::string(8000, 'v')),
              std::string::npos)
        << name;
  }
  EXPECT_EQ(platform::read_file(root() / "victim.json").value_or(""), "theirs");
  EXPECT_FALSE(present(root() / "nowhere.json"));
}

TEST_F(FilesE2eTest, StateCommandsFailWhenTheirOutputCannotBeWritten) {
  if (auto why = testing::special_files_unsupported()) GTEST_SKIP() << *why;
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this system";
  const std::string state =
      R"({"schemaVersion":1,"tool":"vesk-browser","kind":"active-origin-state","createdAt":5,)"
      R"("source":{"url":"https://app.test/","origin":"https://app.test"}})";
  fs::create_directories(work() / ".vesk-state");
  ASSERT_TRUE(platform::write_file(work() / ".vesk-state" / "a.json", state));
  const std::vector<std::vector<std::string>> commands = {
      {"state", "list"},
      {"state", "show", "a"},
      {"state", "inspect", ".vesk-state/a.json"},
      {"state", "inspect", "--record", ".vesk-state/a.json"},
      {"--json", "state", "list"},
      {"state", "rename", "a", "b"},
      {"state", "clean", "--older-than", "100000"},
      {"state", "clear", "--all"},
  };
  for (const auto& command : commands) {
    const Outcome out = run_in_shell(":", command, " >/dev/full");
    const std::string words = nlohmann::json(command).dump();
    EXPECT_EQ(out.code, 1u) << words;
    EXPECT_EQ(out.err, kFullOutput) << words;
  }
  // The one receipt asked for was not recorded: its metadata was never shown.
  if (present(data() / "state-receipts")) {
    EXPECT_EQ(names_in(data() / "state-receipts"), std::vector<std::string>{});
  }

  // A recording whose output cannot be written leaves the receipt recorded before it as it was.
  ASSERT_TRUE(platform::write_file(work() / "kept.json", state));
  const Outcome recorded = run({"state", "inspect", "--record", "kept.json"});
  ASSERT_EQ(recorded.code, 0u) << recorded.err;
  const std::vector<std::string> receipts = names_in(data() / "state-receipts");
  ASSERT_EQ(receipts.size(), 1u);
  const fs::path receipt = data() / "state-receipts" / receipts[0];
  const std::string before = platform::read_file(receipt).value_or("");
  const Outcome again =
      run_in_shell(":", {"state", "inspect", "--record", "kept.json"}, " >/dev/full");
  EXPECT_EQ(again.code, 1u);
  EXPECT_EQ(again.err, kFullOutput);
  EXPECT_EQ(names_in(data() / "state-receipts"), receipts);
  EXPECT_EQ(platform::read_file(receipt).value_or("gone"), before);
}

TEST_F(FilesE2eTest, EveryCommandFailsWhenItsOutputCannotBeWritten) {
  if (auto why = testing::special_files_unsupported()) GTEST_SKIP() << *why;
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this system";
  // Local commands, a report that ends with its own exit code (75, 78), and refusals printed on
  // standard output.
  const std::vector<std::vector<std::string>> commands = {
      {"status"},
      {"--json", "status"},
      {"help"},
      {"help", "click"},
      {"profiles"},
      {"--json", "profiles"},
      {"session", "list"},
      {"doctor"},
      {"doctor", "--fix"},
      {"--confirm-actions", "navigate", "open", "https://a.test/"},
      {"--json", "--confirm-actions", "navigate", "open", "https://a.test/"},
      {"--json", "opn"},
  };
  for (const auto& command : commands) {
    const Outcome out = run_in_shell(":", command, " >/dev/full");
    const std::string words = nlohmann::json(command).dump();
    EXPECT_EQ(out.code, 1u) << words;
    EXPECT_EQ(out.err, kFullOutput) << words;
  }
}

TEST_F(FilesE2eTest, AnAnswerLongerThanANonBlockingPipeHoldsArrivesWhole) {
  if (auto why = testing::special_files_unsupported()) GTEST_SKIP() << *why;
  const std::string title(200'000, 't');
  const nlohmann::json script = {
      {"replies",
       {{{"match", {{"command", "get"}}},
         {"actions", {{{"respond", {{"ok", true}, {"result", {{"text", title}}}}}}}}}}}};
  testing::FakeExtension browser({.script = script, .script_dir = root(), .env = program_env()});
  const fs::path cli = testing::program("vesk-browser");
  const auto late = testing::run_into_pipe(cli, {"get", "title"}, work(), program_env(),
                                           testing::PipeReader::kLateNonBlocking);
  ASSERT_TRUE(late);
  EXPECT_EQ(late->code, 0u) << late->err;
  EXPECT_EQ(late->out.size(), title.size() + 1);
  EXPECT_TRUE(late->out == title + "\n");

  // A reader that has gone is named as such.
  const auto gone =
      testing::run_into_pipe(cli, {"status"}, work(), program_env(), testing::PipeReader::kGone);
  ASSERT_TRUE(gone);
  EXPECT_EQ(gone->code, 1u);
  EXPECT_EQ(gone->err,
            "failed to write standard output: The pipe is being closed. (os error 232)\n");
}

TEST_F(FilesE2eTest, AStateFileAtTheSizeLimitIsListedAndInspectedInLittleMemory) {
  if (auto why = testing::special_files_unsupported()) GTEST_SKIP() << *why;
  // 52428800 bytes of small values: about 13 million cookies and 2 million storage keys.
  std::string text =
      R"({"schemaVersion":1,"tool":"vesk-browser","kind":"active-origin-state","createdAt":5,)"
      R"("source":{"url":"https://app.test/","origin":"https://app.test"},"cookies":[0)";
  text.reserve(52'428'800);
  uint64_t cookies = 1;
  while (text.size() < 26'214'400) {
    text += ",0";
    ++cookies;
  }
  text += R"(],"localStorage":{"k0":"")";
  uint64_t keys = 1;
  for (;;) {
    const std::string entry = ",\"k" + std::to_string(keys) + "\":\"\"";
    if (text.size() + entry.size() + 2 > 52'428'800) break;
    text += entry;
    ++keys;
  }
  text += "}}";
  text.resize(52'428'800, ' ');
  fs::create_directories(work() / ".vesk-state");
  ASSERT_TRUE(platform::write_file(work() / ".vesk-state" / "big.json", text));
  text.clear();
  text.shrink_to_fit();

  const std::string counts = "Counts: " + std::to_string(cookies) + " cookie(s), " +
                             std::to_string(keys) + " localStorage key(s), 0 sessionStorage key(s)";
  // Several times the file's size, a tenth of what a node per value takes.
  const std::string roomy = "ulimit -v 400000";
  const Outcome inspected = run_in_shell(roomy, {"state", "inspect", ".vesk-state/big.json"});
  EXPECT_EQ(inspected.code, 0u) << inspected.err;
  EXPECT_NE(inspected.out.find(counts), std::string::npos) << inspected.out;
  const Outcome listed = run_in_shell(roomy, {"--json", "state", "list"});
  EXPECT_EQ(listed.code, 0u) << listed.err;
  const nlohmann::json envelope = nlohmann::json::parse(listed.out, nullptr, false);
  ASSERT_TRUE(envelope.is_object()) << listed.out;
  EXPECT_EQ(envelope["data"]["states"][0]["counts"],
            nlohmann::json({{"cookies", cookies}, {"localStorageKeys", keys}, {"sessionStorageKeys", 0}}));

  // Too little memory even for the file's bytes: one line and exit 1, not an abort.
  const Outcome starved = run_in_shell("ulimit -v 40000", {"state", "inspect", ".vesk-state/big.json"});
  EXPECT_EQ(starved.code, 1u);
  EXPECT_EQ(starved.err, "out of memory\n");
  EXPECT_EQ(starved.out, "");
}

}  // namespace
}  // namespace vesk

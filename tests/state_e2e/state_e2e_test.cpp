// A user's round of the state commands in a temporary working folder: files listed, shown,
// inspected with a receipt, renamed, cleaned and cleared, in text and JSON, with the refusals
// and their exit codes.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/platform.h"
#include "platform/process.h"
#include "support/program_run.h"
#include "support/start_child.h"
#include "support/temp_home.h"
#include "text/ascii.h"

namespace vesk {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::Outcome;

// Milliseconds in a day (24 × 60 × 60 × 1000), since createdAt is in wall-clock milliseconds: `now
// - 3 * kDayMs` makes login.json three days old, so the later `clean --older-than 2` removes it,
// while shop.json, only 1000 ms old, stays.
constexpr uint64_t kDayMs = 86400000;

// A state file as `state save` writes it.
std::string state_file(uint64_t created_at, const std::string& origin, const std::string& extra) {
  // `extra` is spliced into the source object right after origin, so it must begin with a comma,
  // e.g. `,\n    "profileName": "Work"`. The cookie and storage values contain "secret" so that a
  // run can check no output ever carries them.
  return "{\n  \"schemaVersion\": 1,\n  \"tool\": \"vesk-browser\",\n  \"kind\": "
         "\"active-origin-state\",\n  \"createdAt\": " +
         std::to_string(created_at) + ",\n  \"source\": {\n    \"url\": \"" + origin +
         "/account?tab=1\",\n    \"origin\": \"" + origin + "\"" + extra +
         "\n  },\n  \"cookies\": [{\"name\": \"sid\", \"value\": \"cookie-secret\"}],\n"
         "  \"localStorage\": {\"token\": \"storage-secret\"},\n  \"sessionStorage\": {}\n}";
}

// Each helper resolves its relative path against work(), the folder the CLI runs in.
class StateE2e : public testing::TempHome {
 protected:
  // `.vesk-state` joined with a name as the program shows it.
  static std::string in_dir(const std::string& name) {
    // Uses the platform's preferred separator, so expected text reads `.vesk-state/shop.json` on
    // Linux and `.vesk-state\shop.json` on Windows.
    return ".vesk-state" + std::string(1, static_cast<char>(fs::path::preferred_separator)) + name;
  }
  void put(const std::string& relative, const std::string& bytes) {
    // The parent folders are created first, so the first file lands in a fresh work folder. An
    // ASSERT here ends only this helper, not the calling test.
    const fs::path path = work() / platform::path_from_utf8(relative);
    ASSERT_TRUE(platform::create_dirs(path.parent_path()));
    ASSERT_TRUE(platform::write_file(path, bytes));
  }
  bool present(const std::string& relative) const {
    return platform::file_info(work() / platform::path_from_utf8(relative)).has_value();
  }
  // A JSON-mode run's envelope; the test fails when the output is not one.
  static json envelope(const Outcome& run) {
    // Parsing with exceptions off turns malformed output into a discarded value and an EXPECT
    // failure, instead of a throw that ends the test.
    json value = json::parse(run.out, nullptr, false);
    EXPECT_FALSE(value.is_discarded()) << run.out << run.err;
    return value;
  }
};

TEST_F(StateE2e, AUsersRoundOfTheStateCommands) {
  // Taken before any file is written; every createdAt derives from it, which lets the `Created:`
  // line be matched exactly.
  const uint64_t now = platform::wall_clock_ms();
  // No state folder exists yet, and listing it is no error: exit 0 with the empty message.
  Outcome empty = run_cli({"state", "list"});
  EXPECT_EQ(empty.out, "No state files found in .vesk-state.\n");
  EXPECT_EQ(empty.code, 0u) << empty.err;

  put(".vesk-state/login.json",
      state_file(now - 3 * kDayMs, "https://app.example", ",\n    \"profileName\": \"Work\""));
  put(".vesk-state/shop.json",
      state_file(now - 1000, "https://shop.example", ",\n    \"sessionId\": \"s-7\""));
  // Neither notes.txt (not .json) nor broken.json (schemaVersion 2) is counted as a state file.
  // The listing shows two files, and clear later leaves both of these in place.
  put(".vesk-state/notes.txt", "not a state file");
  put(".vesk-state/broken.json", "{\"schemaVersion\": 2}");

  Outcome listed = run_cli({"state", "list"});
  // Newest first: shop (1000 ms old) before login (three days old). Login's line gains
  // `profile=Work` from its profileName.
  EXPECT_EQ(listed.out, "2 state file(s) in .vesk-state:\n"
                        "- shop origin=https://shop.example path=" + in_dir("shop.json") + "\n"
                        "- login profile=Work origin=https://app.example path=" + in_dir("login.json") + "\n");
  EXPECT_EQ(listed.code, 0u) << listed.err;

  // An ignored global flag becomes a warning; nothing stored is ever shown.
  Outcome listed_json = run_cli({"--headed", "state", "list", "--json"});
  // --headed means nothing to `state list`; it still exits 0, and the JSON envelope carries an
  // IGNORED_GLOBAL_FLAG warning.
  EXPECT_EQ(listed_json.code, 0u) << listed_json.err;
  const json list = envelope(listed_json);
  EXPECT_EQ(list["success"], true);
  EXPECT_EQ(list["data"]["directory"], ".vesk-state");
  ASSERT_EQ(list["data"]["states"].size(), 2u);
  // Index 1 is login, the same order as the text listing. displayUrl drops the `?tab=1` query of
  // the stored url.
  EXPECT_EQ(list["data"]["states"][1]["source"],
            (json{{"displayUrl", "https://app.example/account"}, {"origin", "https://app.example"},
                  {"profileName", "Work"}}));
  EXPECT_EQ(list["data"]["states"][1]["counts"],
            (json{{"cookies", 1}, {"localStorageKeys", 1}, {"sessionStorageKeys", 0}}));
  EXPECT_EQ(list["warnings"][0]["code"], "IGNORED_GLOBAL_FLAG");
  // No stored cookie or storage value appears anywhere in the JSON.
  EXPECT_EQ(listed_json.out.find("secret"), std::string::npos);

  Outcome shown = run_cli({"state", "show", "shop"});
  EXPECT_EQ(shown.out, "State file: " + in_dir("shop.json") + "\n"
                       "Schema: 1 active-origin-state\n"
                       "Created: " + std::to_string(now - 1000) + "\n"
                       "Origin: https://shop.example\n"
                       "URL: https://shop.example/account\n"
                       "Session: s-7\n"
                       "Size: " + std::to_string(fs::file_size(work() / ".vesk-state" / "shop.json")) +
                       " bytes\n"
                       "Counts: 1 cookie(s), 1 localStorage key(s), 0 sessionStorage key(s)\n"
                       "Values: not shown by metadata-only inspect\n");
  EXPECT_EQ(shown.code, 0u) << shown.err;

  // The receipt is keyed on the file's canonical path: "//?/c:/..." on Windows.
  Outcome recorded = run_cli({"state", "inspect", "--record", ".vesk-state/login.json", "--json"});
  EXPECT_EQ(recorded.code, 0u) << recorded.err;
  const json inspected = envelope(recorded);
  EXPECT_FALSE(inspected["data"].contains("text"));
  EXPECT_EQ(inspected["data"]["path"], ".vesk-state/login.json");
  EXPECT_EQ(inspected["data"]["receipt"]["recorded"], true);
  const std::string receipt_path = inspected["data"]["receipt"]["path"];
  auto receipt_text = platform::read_file(platform::path_from_utf8(receipt_path));
  ASSERT_TRUE(receipt_text) << receipt_path;
  const json receipt = json::parse(*receipt_text, nullptr, false);
  // Builds the expected canonical path. A drive-letter folder keeps its form and gets the `//?/`
  // prefix; anything else goes through fs::canonical to resolve links such as a linked temp
  // folder. Backslashes become slashes and all is lowercased: `C:\Users\T\w` yields
  // `//?/c:/users/t/w/.vesk-state/login.json`.
  std::string folder = platform::path_to_utf8(work());
  const bool drive_form = folder.size() > 2 && folder[1] == ':';
  if (!drive_form) folder = fs::canonical(work()).string();
  std::replace(folder.begin(), folder.end(), '\\', '/');
  EXPECT_EQ(receipt["canonicalPath"], (drive_form ? "//?/" : "") + ascii_lower(folder) +
                                          "/.vesk-state/login.json");
  // The receipt file's expiry must equal the one the envelope reported.
  EXPECT_EQ(receipt["expiresAt"], inspected["data"]["receipt"]["expiresAt"]);

  Outcome renamed = run_cli({"state", "rename", "login", "signin"});
  EXPECT_EQ(renamed.out,
            "Renamed state file " + in_dir("login.json") + " to " + in_dir("signin.json") + "\n");
  EXPECT_EQ(renamed.code, 0u) << renamed.err;

  // Refusals: reported in JSON (exit 2), on standard error in text (exit 1); name errors always
  // go to standard error.
  const std::string exists = "invalid_args: destination already exists: " + in_dir("signin.json");
  // signin.json exists from the rename above, so moving shop onto it is refused: exit 2 in JSON,
  // message inside the envelope.
  Outcome refused_json = run_cli({"state", "rename", "shop", "signin", "--json"});
  EXPECT_EQ(refused_json.code, 2u);
  EXPECT_EQ(envelope(refused_json)["error"]["message"], exists);
  Outcome refused = run_cli({"state", "rename", "shop", "signin"});
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err, exists + "\n");
  EXPECT_EQ(refused.code, 1u);
  // A bad name behaves the same in both modes: empty standard output, message on standard error,
  // exit 1, even with --json.
  for (bool json_mode : {false, true}) {
    std::vector<std::string> args{"state", "show", "name/"};
    if (json_mode) args.push_back("--json");
    Outcome bad_name = run_cli(args);
    EXPECT_EQ(bad_name.out, "");
    EXPECT_EQ(bad_name.err, "invalid_args: state name must not contain path separators or ':'\n");
    EXPECT_EQ(bad_name.code, 1u);
  }
  Outcome missing = run_cli({"state", "show", "nothing", "--json"});
  EXPECT_EQ(missing.code, 2u);
  // Only the prefix is fixed; the system's error text after the colon varies by platform.
  EXPECT_TRUE(envelope(missing)["error"]["message"].get<std::string>().starts_with(
      "invalid_args: failed to read state file " + in_dir("nothing.json") + ": "))
      << missing.out;

  // signin.json (login renamed, three days old) passes the two-day mark and is removed; shop.json
  // is kept, hence the count of 1.
  Outcome cleaned = run_cli({"state", "clean", "--older-than", "2"});
  EXPECT_EQ(cleaned.out, "Removed 1 state file(s) older than 2 day(s).\n");
  EXPECT_EQ(cleaned.code, 0u) << cleaned.err;
  EXPECT_FALSE(present(".vesk-state/signin.json"));

  // `--all` removes every state file but only state files, so notes.txt and broken.json survive.
  Outcome cleared = run_cli({"state", "clear", "--all", "--json"});
  EXPECT_EQ(cleared.code, 0u) << cleared.err;
  EXPECT_EQ(envelope(cleared)["data"],
            (json{{"directory", ".vesk-state"}, {"removed", {in_dir("shop.json")}},
                  {"text", "Removed 1 state file(s)."}}));
  EXPECT_TRUE(present(".vesk-state/notes.txt"));
  EXPECT_TRUE(present(".vesk-state/broken.json"));
  EXPECT_EQ(run_cli({"state", "list"}).out, "No state files found in .vesk-state.\n");
}

// `state inspect --record` tells of a receipt only once it is in force: a recording that fails
// prints no metadata, and recordings of one file at once, each through a temporary file of its
// own, never print a receipt they then fail to publish.
TEST_F(StateE2e, InspectRecordPrintsOnlyAReceiptInForce) {
  // createdAt is irrelevant here; only the receipt's publishing is tested.
  put(".vesk-state/site.json", state_file(1000, "https://app.example", ""));
  // Text-mode arguments, shared by the blocked run and by every concurrent child below.
  const std::vector<std::string> record = {"state", "inspect", "--record", ".vesk-state/site.json"};
  Outcome first = run_cli({"state", "inspect", "--record", ".vesk-state/site.json", "--json"});
  ASSERT_EQ(first.code, 0u) << first.err;
  const fs::path receipt =
      platform::path_from_utf8(envelope(first)["data"]["receipt"]["path"].get<std::string>());
  // Counts entries in the receipt's folder to show that no temporary file was left; value() throws
  // if the folder cannot be listed.
  const auto receipts_left = [&] {
    return platform::list_dir(receipt.parent_path()).value().entries.size();
  };

  // A folder in the receipt's place: the last step fails, and nothing but the error is shown.
  ASSERT_TRUE(platform::remove_file(receipt));
  ASSERT_TRUE(platform::create_dirs(receipt));
  Outcome blocked = run_cli(record);
  EXPECT_EQ(blocked.code, 1u);
  EXPECT_EQ(blocked.out, "");
  // Text mode prints nothing to standard output; the error names the blocked receipt path.
  EXPECT_TRUE(blocked.err.starts_with("failed to publish " + platform::path_to_utf8(receipt) + ": "))
      << blocked.err;
  Outcome blocked_json = run_cli({"state", "inspect", "--record", ".vesk-state/site.json", "--json"});
  EXPECT_EQ(blocked_json.code, 1u);
  EXPECT_EQ(envelope(blocked_json)["success"], false);
  EXPECT_EQ(blocked_json.out.find("\"receipt\""), std::string::npos) << blocked_json.out;
  EXPECT_EQ(receipts_left(), 1u);  // no temporary file stays behind
  // Removes the blocking folder so the concurrent recordings below can publish.
  ASSERT_TRUE(platform::remove_empty_dir(receipt));

  platform::ProcessOptions options;
  options.program = testing::program("vesk-browser");
  options.args = record;
  options.cwd = work();
  options.env = program_env();
  options.std_in = platform::Stdio::null();
  options.std_out = platform::Stdio::pipe();
  options.std_err = platform::Stdio::pipe();
  // Twenty rounds of two children started back to back on the same file, so their recordings
  // overlap.
  for (int pair = 0; pair < 20; ++pair) {
    std::vector<platform::Process> both;
    for (int i = 0; i < 2; ++i) {
      auto child = testing::start_child(options);
      ASSERT_TRUE(child) << child.error().to_string();
      both.push_back(std::move(*child));
    }
    // Output is read before waiting, so a child blocked on a full pipe cannot stall the wait. A
    // child may print a receipt only if it exits 0, and then with a clean standard error.
    for (platform::Process& child : both) {
      auto output = child.read_output();
      auto code = child.wait(testing::kProgramWaitMs);
      ASSERT_TRUE(output && code && code->has_value());
      const bool told = output->out.find("\nReceipt: recorded at ") != std::string::npos;
      EXPECT_EQ(told, **code == 0u) << "pair " << pair << ": " << output->out << output->err;
      if (told) {
        EXPECT_EQ(output->err, "");
      }
    }
  }
  // After all the races, the receipt exists and is the folder's only entry.
  EXPECT_TRUE(platform::file_info(receipt));
  EXPECT_EQ(receipts_left(), 1u);
}

}  // namespace
}  // namespace vesk

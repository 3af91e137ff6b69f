// Uploads and downloads end to end: the real vesk-browser against the real vesk-browser-host,
// whose extension is the fake one. The fake's replies name staged files that the test itself
// puts in place, at once or late, inside the downloads folder or outside it, for a session of the
// user's own Firefox or of a managed profile.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "download/download_command.h"
#include "download/download_request.h"
#include "launcher_record/launcher_record.h"
#include "platform/platform.h"
#include "session_call/provisioning.h"
#include "support/cli_output.h"
#include "support/fake_extension_driver.h"
#include "support/fake_launch.h"
#include "support/program_run.h"
#include "support/temp_home.h"
#include "support/wait_until.h"

namespace vesk {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Words = std::vector<std::string>;
using testing::FakeExtension;
using testing::FakeLaunch;
using testing::confirmation_id_in;
using testing::Outcome;
using testing::parse_output;

// Extends TempHome with helpers that stage downloaded files, script the fake extension's replies
// and write the launcher and session records that tie a session to a managed profile. Every path
// comes from data(), work() or root(), so each test's files stay inside its own temporary folder
// and are deleted with it.
class TransfersE2e : public testing::TempHome {
 protected:
  // The Default profile's staging folder inside the data folder: stage() fills it, and tests check
  // that a moved download is gone from it.
  fs::path staging() const { return data() / "downloads" / "Default"; }
  // Paths appear as UTF-8 text both in the fake's replies and in the command's expected output, so
  // both are built with this.
  static std::string shown(const fs::path& path) { return platform::path_to_utf8(path); }

  // Puts a file into the staging folder in one step, as a browser finishing a download does.
  std::string stage(const std::string& name, const std::string& bytes) const {
    // These are EXPECT, not ASSERT, checks because gtest's ASSERT_* macros only compile in
    // functions returning void, and stage returns the path.
    EXPECT_TRUE(platform::create_dirs(staging()));
    EXPECT_TRUE(platform::write_file(staging() / (name + ".part"), bytes));
    // The final name appears only after all the bytes are written under the ".part" name, so a
    // reader polling for it never sees a partial file.
    EXPECT_TRUE(platform::rename_replace(staging() / (name + ".part"), staging() / name));
    return shown(staging() / name);
  }
  void write(const std::string& name, const std::string& bytes) const {
    // A failing ASSERT here returns only from write, not from the calling test; the test still
    // stops at its own later checks on the file.
    ASSERT_TRUE(platform::write_file(work() / name, bytes));
  }
  std::string contents(const fs::path& path) const {
    auto bytes = platform::read_file(path);
    // A missing file reads as "<missing>" rather than failing, so comparisons show readable text
    // and the find() calls used in waits stay false until the file exists.
    return bytes ? *bytes : "<missing>";
  }

  testing::FakeExtensionOptions options(std::optional<json> script = std::nullopt) const {
    // The fake gets isolated_env(root()), the same base that program_env uses, so it and the
    // programs a test runs see the same home and data folders.
    return {.script = std::move(script), .script_dir = root(), .env = testing::isolated_env(root())};
  }
  // A live session whose extension answers the requests of each command word in `results` with
  // the result given there.
  std::unique_ptr<FakeExtension> browser(const json& results) const {
    // Each key of `results` becomes one rule. For example, {"upload": {"text": "assigned"}}
    // matches requests whose command is "upload" and answers {"ok": true, "result": {"text":
    // "assigned"}}. Commands without a key get no rule.
    json rules = json::array();
    for (const auto& [command, result] : results.items()) {
      rules.push_back({{"match", {{"command", command}}},
                       {"actions", {{{"respond", {{"ok", true}, {"result", result}}}}}}});
    }
    return std::make_unique<FakeExtension>(options(json{{"replies", rules}}));
  }
  std::unique_ptr<FakeExtension> browser(const std::string& command, const json& result) const {
    return browser(json{{command, result}});
  }
  // Makes a session a managed profile's, as a launch that saw it connect records it: by the
  // session's id, or by the Firefox profile id of a session since replaced.
  void record_launch(const std::string& profile, const std::optional<std::string>& session_id,
                     const std::optional<std::string>& profile_id = std::nullopt) const {
    // The record names the profile, its Firefox profile folder under data()/firefox-profiles, and
    // puts `session_id` and `profile_id` in their slots; the other fields are fixed.
    const LauncherMetadata record{profile, shown(data() / "firefox-profiles" / profile), "firefox",
                                  "extension", 0, 1700000000000, std::nullopt, session_id,
                                  profile_id, std::nullopt, std::nullopt};
    // Each profile has one launcher.json path, so a later call for the same profile writes to the
    // same file.
    ASSERT_TRUE(write_launcher_metadata(data() / "profiles" / profile / "launcher.json", record));
  }
  // Has the extension report its Firefox profile, and waits until the session file says so.
  void report_profile(FakeExtension& ext, const std::string& profile_id) const {
    // The hello message is what carries the Firefox profile id.
    ext.send({{"type", "hello"}, {"profile_id", profile_id}, {"extension_id", "x@y"},
              {"extension_version", "2.0"}});
    // send() does not confirm that the id was recorded, so the helper polls the session file for
    // the quoted id, up to wait_until's default of 30 s, before later commands depend on it.
    const fs::path file = data() / "sessions" / (ext.session_id + ".json");
    EXPECT_TRUE(testing::wait_until([&] {
      return contents(file).find("\"" + profile_id + "\"") != std::string::npos;
    })) << "the session file never named profile " << profile_id;
  }

  json record_of(const std::string& id) const {
    // Reads the pending confirmation stored under data()/confirmations/<id>.json.
    return parse_output(contents(data() / "confirmations" / (id + ".json")));
  }
};

TEST_F(TransfersE2e, UploadSendsTheFilesAndRefusesAnOversizeOne) {
  auto ext = browser("upload", {{"text", "assigned"}});
  write("cv.PDF", "%PDF");
  write("notes.txt", "hi");
  Outcome sent = run_cli({"upload", "@e3", "cv.PDF", "notes.txt"});
  ASSERT_EQ(sent.code, 0u) << sent.err;
  EXPECT_EQ(sent.out, "assigned\n");
  const json params = ext->next_request();
  EXPECT_EQ(params["args"], json({"upload", "@e3", "cv.PDF", "notes.txt"}));
  ASSERT_EQ(params["uploadFiles"].size(), 2u);
  // The MIME type comes from the extension regardless of case: "cv.PDF" is expected as
  // application/pdf.
  EXPECT_EQ(params["uploadFiles"][0], json({{"bytesBase64", "JVBERg=="},
                                            {"mimeType", "application/pdf"},
                                            {"name", "cv.PDF"},
                                            {"sha256", platform::sha256_hex("%PDF")},
                                            {"size", 4}}));
  EXPECT_EQ(params["uploadFiles"][1]["mimeType"], "text/plain");
  // Without --confirm-actions the request carries no confirmationPolicy at all.
  EXPECT_FALSE(params.contains("confirmationPolicy"));

  // A file at the limit travels whole.
  write("full.bin", std::string(524288, 'z'));
  Outcome full = run_cli({"upload", "@e3", "full.bin"});
  ASSERT_EQ(full.code, 0u) << full.err;
  EXPECT_EQ(ext->next_request()["uploadFiles"][0]["size"], 524288);

  write("big.bin", std::string(524289, 'z'));
  Outcome refused = run_cli({"upload", "@e3", "big.bin"});
  EXPECT_EQ(refused.code, 1u);
  EXPECT_EQ(refused.err, "invalid_args: upload file is too large (524289 bytes; max 524288)\n");
  // In --json mode the same refusal gives exit code 2 and a JSON error instead of exit 1 with text
  // on stderr. The valid notes.txt does not rescue the command.
  Outcome as_json = run_cli({"--json", "upload", "@e3", "notes.txt", "big.bin"});
  EXPECT_EQ(as_json.code, 2u);
  EXPECT_EQ(parse_output(as_json.out)["error"]["code"], "invalid_args");
  // None of the refused runs reached the extension, so the size check happens before anything is
  // sent.
  EXPECT_TRUE(ext->no_request());
}

TEST_F(TransfersE2e, DownloadToAPath) {
  const std::string staged = stage("report.pdf", "%PDF-1.7");
  auto ext = browser("download", {{"stagedPath", staged},
                                  {"downloadId", 12},
                                  {"url", "https://files.test/token-abc/report.pdf?sig=1"}});
  Outcome done = run_cli({"--json", "download", "@e5", "out/report.pdf"});
  ASSERT_EQ(done.code, 0u) << done.err;
  // Only the target goes to the browser, with a --timeout of 60000 appended; the destination path
  // stays with the command.
  EXPECT_EQ(ext->next_request()["args"], json({"download", "@e5", "--timeout", "60000"}));
  // The expected displayUrl replaces the token path segment with [REDACTED] and drops the query
  // string.
  EXPECT_EQ(parse_output(done.out),
            json({{"data",
                   {{"bytes", 8},
                    {"displayUrl", "https://files.test/[REDACTED]/report.pdf"},
                    {"downloadId", 12},
                    {"path", "out/report.pdf"},
                    {"stagedPath", staged},
                    {"state", "complete"},
                    {"text", "Downloaded to out/report.pdf (8 byte(s); staged at " + staged + ")"}}},
                  {"success", true},
                  {"warnings", json::array()}}));
  EXPECT_EQ(contents(work() / "out" / "report.pdf"), "%PDF-1.7");
  // The staged file is moved, not copied.
  EXPECT_FALSE(platform::file_info(staging() / "report.pdf"));
}

TEST_F(TransfersE2e, WaitForADownloadWithAndWithoutAPath) {
  const std::string staged = stage("data.csv", "a,b");
  auto ext = browser("wait", {{"stagedPath", staged}});
  // Without a destination the file is left where it was staged, and that path is reported as both
  // places.
  Outcome left = run_cli({"wait", "--download"});
  ASSERT_EQ(left.code, 0u) << left.err;
  EXPECT_EQ(left.out, "Downloaded to " + staged + " (3 byte(s); staged at " + staged + ")\n");
  EXPECT_EQ(ext->next_request()["args"], json({"wait", "--download", "--timeout", "60000"}));
  EXPECT_EQ(contents(staged), "a,b");

  // An explicit --timeout of 5000 replaces the default, and the destination is again not
  // forwarded.
  Outcome moved = run_cli({"wait", "--download", "saved/data.csv", "--timeout", "5000"});
  ASSERT_EQ(moved.code, 0u) << moved.err;
  EXPECT_EQ(ext->next_request()["args"], json({"wait", "--download", "--timeout", "5000"}));
  EXPECT_EQ(contents(work() / "saved" / "data.csv"), "a,b");
  EXPECT_FALSE(platform::file_info(staging() / "data.csv"));
}

TEST_F(TransfersE2e, ExistingDestinationIsRefusedBeforeTheBrowserHearsOfIt) {
  // The fake has no script, so any request reaching it would make no_request() false.
  FakeExtension ext(options());
  write("taken.pdf", "mine");
  Outcome text = run_cli({"download", "@e5", "taken.pdf"});
  EXPECT_EQ(text.code, 1u);
  EXPECT_EQ(text.err, "invalid_args: download destination already exists: taken.pdf\n");
  Outcome as_json = run_cli({"--json", "download", "@e5", "taken.pdf"});
  EXPECT_EQ(as_json.code, 2u);
  EXPECT_EQ(parse_output(as_json.out)["error"]["message"],
            "invalid_args: download destination already exists: taken.pdf");
  EXPECT_TRUE(ext.no_request());
  // The existing file keeps its contents.
  EXPECT_EQ(contents(work() / "taken.pdf"), "mine");
}

TEST_F(TransfersE2e, LateStagedFileIsMovedWithinTheWaitingWindow) {
  // The reply names a file that does not exist yet.
  const fs::path staged = staging() / "late.bin";
  auto ext = browser("download", {{"stagedPath", shown(staged)}});
  // The browser finishes writing once its answer is on the way to the command.
  std::thread finishing([&] {
    // The thread takes the request's id and waits until host.log records the response with that id
    // before staging the file. The file therefore appears only after the answer was sent, and the
    // command must wait for it to be moved.
    const std::string answered = "pipe response id=" + ext->next("request").value("id", "") + " ";
    EXPECT_TRUE(testing::wait_until([&] {
      return contents(data() / "host.log").find(answered) != std::string::npos;
    }));
    stage("late.bin", "late bytes");
  });
  Outcome done = run_cli({"download", "@e5", "late.bin"});
  // The thread is joined before the checks, so staging has finished whether or not the command
  // succeeded.
  finishing.join();
  ASSERT_EQ(done.code, 0u) << done.err;
  EXPECT_EQ(contents(work() / "late.bin"), "late bytes");
}

TEST_F(TransfersE2e, UsersOwnFirefoxDownloadIsMovedFromItsOwnFolderButNoLinkIs) {
  ASSERT_TRUE(platform::create_dirs(work() / "Downloads"));
  write("Downloads/notes.txt", "saved");
  write("private.txt", "private");
  const std::string saved = shown(work() / "Downloads" / "notes.txt");
  const std::string link = shown(work() / "Downloads" / "link.txt");
  // The session has no launch record, so it counts as the user's own Firefox. A file in
  // work()/Downloads is accepted though it lies outside staging(). The wait reply names link.txt,
  // which is made only later.
  auto ext = browser(json{{"download", {{"stagedPath", saved}}}, {"wait", {{"stagedPath", link}}}});
  Outcome done = run_cli({"download", "@e5", "copy.txt"});
  ASSERT_EQ(done.code, 0u) << done.err;
  EXPECT_EQ(done.out, "Downloaded to copy.txt (5 byte(s); staged at " + saved + ")\n");
  EXPECT_EQ(contents(work() / "copy.txt"), "saved");
  EXPECT_FALSE(platform::file_info(work() / "Downloads" / "notes.txt"));

  std::error_code error;
  fs::create_symlink(work() / "private.txt", work() / "Downloads" / "link.txt", error);
  // Making a symbolic link can fail without the needed rights (notably on Windows), so the rest of
  // the test is skipped then.
  if (error) GTEST_SKIP() << "cannot make a symbolic link here: " << error.message();
  Outcome refused = run_cli({"wait", "--download", "other.txt"});
  EXPECT_EQ(refused.code, 1u);
  EXPECT_EQ(refused.err, "download staged path is a link: " + link + "\n");
  EXPECT_EQ(contents(work() / "private.txt"), "private");
  // kNoFollow checks for other.txt itself, so even a link left at that name would fail the check.
  EXPECT_FALSE(platform::file_info(work() / "other.txt", platform::Links::kNoFollow));
}

TEST_F(TransfersE2e, ManagedProfileIsHeldToItsDownloadsFolderWhenSomethingMoves) {
  write("notes.txt", "private");
  const std::string outside = shown(work() / "notes.txt");
  auto ext = browser(json{{"download", {{"stagedPath", outside}}}, {"wait", {{"stagedPath", outside}}}});
  // Recording the session's id makes it the Work profile's session.
  record_launch("Work", ext->session_id);
  const Words by_default = {"download", "@e5", "copy.txt"};
  const auto expect_refused = [&](const Words& command) {
    // Failures are labelled with the command's first word, since the lambda is called several
    // times.
    SCOPED_TRACE(command.front());
    Outcome refused = run_cli(command);
    EXPECT_EQ(refused.code, 1u);
    EXPECT_EQ(refused.err,
              "download staged path is outside the downloads directory: " + outside + "\n");
  };
  expect_refused(by_default);
  expect_refused({"--session-name", "Work", "download", "@e5", "copy.txt"});
  // A record of an earlier session of the same Firefox profile still makes it the profile's.
  report_profile(*ext, "firefox-work");
  record_launch("Work", "an-earlier-session", "firefox-work");
  expect_refused(by_default);
  EXPECT_EQ(contents(work() / "notes.txt"), "private");
  EXPECT_FALSE(platform::file_info(work() / "copy.txt"));

  // Without a destination nothing moves, so nothing is asked of where the file lies.
  Outcome left = run_cli({"wait", "--download"});
  ASSERT_EQ(left.code, 0u) << left.err;
  EXPECT_EQ(left.out, "Downloaded to " + outside + " (7 byte(s); staged at " + outside + ")\n");
  EXPECT_EQ(contents(work() / "notes.txt"), "private");
}

TEST_F(TransfersE2e, UploadStoppedForConfirmationIsReplayedUnlessItsFileChanged) {
  auto ext = browser("upload", {{"text", "assigned"}});
  write("a.txt", "one");
  // "--confirm-actions upload" turns on confirmation for the upload category; the words after it
  // are the command itself.
  const Words command = {"--confirm-actions", "upload", "upload", "#f", "a.txt"};
  Outcome stopped = run_cli(command);
  // The test expects exit code 75 when a command stops for confirmation, and nothing is sent
  // (checked below).
  ASSERT_EQ(stopped.code, 75u) << stopped.err;
  const std::string id = confirmation_id_in(stopped.out);
  ASSERT_FALSE(id.empty()) << stopped.out;
  // The confirmation record keeps each file's path and SHA-256, which the replay compares against.
  const json recorded = record_of(id)["metadata"]["uploadFiles"];
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(recorded[0]["path"], "a.txt");
  EXPECT_EQ(recorded[0]["sha256"], platform::sha256_hex("one"));
  EXPECT_TRUE(ext->no_request());

  Outcome confirmed = run_cli({"confirm", id});
  ASSERT_EQ(confirmed.code, 0u) << confirmed.err;
  EXPECT_EQ(confirmed.out, "assigned\n");
  const json params = ext->next_request();
  // The replay forwards the command without the confirmation flags and sends the file's current
  // bytes.
  EXPECT_EQ(params["args"], json({"upload", "#f", "a.txt"}));
  EXPECT_EQ(params["uploadFiles"][0]["bytesBase64"], "b25l");
  EXPECT_EQ(params["confirmationPolicy"],
            json({{"enabled", true}, {"categories", {"upload"}}, {"approvedConfirmationId", id}}));

  Outcome again = run_cli(command);
  ASSERT_EQ(again.code, 75u) << again.err;
  // Changing the file after a second stop makes its hash differ from the recorded one, so confirm
  // refuses and sends nothing.
  write("a.txt", "two");
  Outcome refused = run_cli({"confirm", confirmation_id_in(again.out)});
  EXPECT_EQ(refused.code, 1u);
  EXPECT_EQ(refused.err,
            "invalid_args: upload file changed since confirmation; rerun the upload command\n");
  EXPECT_TRUE(ext->no_request());
}

TEST_F(TransfersE2e, DownloadStoppedForConfirmationIsReplayed) {
  const std::string staged = stage("r.bin", "bytes");
  auto ext = browser("download", {{"stagedPath", staged}});
  Outcome stopped =
      run_cli({"--confirm-actions", "download", "download", "@e5", "dl/r.bin", "--timeout", "9000"});
  ASSERT_EQ(stopped.code, 75u) << stopped.err;
  const std::string id = confirmation_id_in(stopped.out);
  ASSERT_FALSE(id.empty()) << stopped.out;
  // The record keeps the full arguments, destination and timeout included.
  EXPECT_EQ(record_of(id)["args"], json({"download", "@e5", "dl/r.bin", "--timeout", "9000"}));
  // The destination's folder was made before the stop, and stays.
  EXPECT_TRUE(platform::file_info(work() / "dl"));
  EXPECT_TRUE(ext->no_request());

  Outcome confirmed = run_cli({"confirm", id});
  ASSERT_EQ(confirmed.code, 0u) << confirmed.err;
  EXPECT_EQ(confirmed.out, "Downloaded to dl/r.bin (5 byte(s); staged at " + staged + ")\n");
  const json params = ext->next_request();
  // On replay, as on a direct run, the destination is not forwarded.
  EXPECT_EQ(params["args"], json({"download", "@e5", "--timeout", "9000"}));
  EXPECT_EQ(params["confirmationPolicy"]["approvedConfirmationId"], id);
  EXPECT_EQ(contents(work() / "dl" / "r.bin"), "bytes");
}


// Calls run_download in-process with a FakeLaunch instead of running the CLI. With no live
// session, the download has to launch a browser first.
TEST_F(TransfersE2e, DownloadWithoutALiveSessionLaunchesTheDefaultProfile) {
  const std::string staged = stage("x.bin", "xyz");
  json rule = {{"match", {{"command", "download"}}},
               {"actions", {{{"respond", {{"ok", true}, {"result", {{"stagedPath", staged}}}}}}}}};
  FakeLaunch launch(options(json{{"replies", {rule}}}));
  const fs::path dest = work() / "x.bin";
  auto outcome = run_download(launch, PendingConfirmationTarget::default_target(), OutputMode{},
                              PolicyFlags{}, download_command({"@e5", shown(dest), 60000}));
  ASSERT_TRUE(outcome) << outcome.error().to_string();
  EXPECT_EQ(*outcome, 0);
  ASSERT_EQ(launch.launches.size(), 1u);
  // Exactly one launch, of "Default", with both optional fields empty.
  EXPECT_EQ(launch.launches[0], (LaunchRequest{"Default", std::nullopt, std::nullopt}));
  // The request goes to the fake browser that the launch started.
  EXPECT_EQ(launch.browser->next_request()["args"], json({"download", "@e5", "--timeout", "60000"}));
  EXPECT_EQ(contents(dest), "xyz");
}

}  // namespace
}  // namespace vesk

/*
 * Tests the state save and load helpers: the save and load outputs, the lexical recommended-folder
 * check under Windows and POSIX syntax, the import request line byte for byte, and the native
 * message limit traced through the host's own framing. It also covers the replay receipt metadata
 * and the profile-name lookup through a fake provisioning service. Fixtures built on TempHome
 * write session and state files under a temporary root().
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "host/native_message.h"
#include "ipc/rpc.h"
#include "output/result.h"
#include "platform/platform.h"
#include "session/data_dir.h"
#include "session/session_info.h"
#include "state_save_load/state_load.h"
#include "state_save_load/state_save.h"
#include "support/request_line.h"
#include "support/temp_home.h"

namespace vesk {
namespace {

using nlohmann::json;
using testing::line_of;

// Three cookies, two localStorage keys and no sessionStorage. The URL carries a query, so the
// display URL differs from it. The expected counts and texts below rely on these values.
ActiveOriginStateFile sample_file() {
  ActiveOriginStateFile file;
  file.source.url = "https://app.test/dash?tab=2";
  file.source.origin = "https://app.test";
  file.cookies = {json{{"name", "a"}}, json{{"name", "b"}}, json{{"name", "c"}}};
  file.localStorage = {{"k1", "v"}, {"k2", "v"}};
  return file;
}

TEST(StateSaveOutput, CountsAndDisplayUrl) {
  // The path is shown exactly as given; only JSON escaping doubles its backslash in the expected
  // string.
  const json out = state_save_output(sample_file(), R"(.vesk-state\app.json)", 512);
  EXPECT_EQ(out, json({
                     {"text",
                      "Saved active-origin state for https://app.test (https://app.test/dash) to "
                      ".vesk-state\\app.json (3 cookie(s), 2 localStorage key(s), 0 "
                      "sessionStorage key(s))"},
                     {"path", ".vesk-state\\app.json"},
                     {"origin", "https://app.test"},
                     {"displayUrl", "https://app.test/dash"},
                     {"cookies", 3},
                     {"localStorageKeys", 2},
                     {"sessionStorageKeys", 0},
                     {"bytesWritten", 512},
                 }));
}

TEST(StateSavePathWarning, InsideTheWorkingDirectorysStateFolder) {
  constexpr auto W = PathSyntax::kWindows;
  constexpr auto P = PathSyntax::kPosix;
  // The rows show a lexical comparison. Under Windows syntax, ".." is not collapsed, the drive
  // letter's case is ignored but the folder's is not, a rooted "\work" takes the current drive,
  // and forward-slash UNC paths match a backslash cwd. Under POSIX syntax, a backslash is an
  // ordinary character.
  const struct {
    std::string_view cwd;
    std::string_view path;
    PathSyntax syntax;
    bool inside;
  } cases[] = {
      {R"(C:\work)", ".vesk-state/site-review.json", W, true},
      {R"(C:\work)", R"(.\.vesk-state\a\b.json)", W, true},
      {R"(C:\work)", R"(.vesk-state\..\x.json)", W, true},
      {R"(C:\work)", R"(c:\work\.vesk-state\x.json)", W, true},
      {R"(C:\work)", R"(\work\.vesk-state\x.json)", W, true},
      {R"(C:\work)", "out.json", W, false},
      {R"(C:\work)", R"(.vesk-state-old\x.json)", W, false},
      {R"(C:\work)", R"(C:\other\.vesk-state\x.json)", W, false},
      {R"(C:\work)", R"(C:\Work\.vesk-state\x.json)", W, false},
      {R"(C:\work)", R"(.VESK-STATE\x.json)", W, false},
      {R"(\\srv\share\work)", R"(//srv/share/work/.vesk-state/x.json)", W, true},
      {"/home/me/work", ".vesk-state/x.json", P, true},
      {"/home/me/work", "/home/me/work/.vesk-state/x.json", P, true},
      {"/home/me/work", R"(.vesk-state\x.json)", P, false},
      {"/home/me/work", "../work/.vesk-state/x.json", P, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_inside_recommended_state_dir(c.cwd, c.path, c.syntax), c.inside)
        << c.cwd << " | " << c.path;
  }
}

TEST(StateSavePathWarning, PushedWithoutChangingTheText) {
  json result = {{"text", "Saved"}};
  // The path leaves the working directory, so it falls outside the folder whatever the current
  // directory is.
  add_state_path_warning(result, "../elsewhere.json");
  EXPECT_EQ(result["text"], "Saved");
  ASSERT_EQ(result["warnings"].size(), 1u);
  EXPECT_EQ(result["warnings"][0]["code"], "STATE_FILE_OUTSIDE_RECOMMENDED_DIR");
  EXPECT_EQ(result["warnings"][0]["feature"], "state save");

  json inside = {{"text", "Saved"}};
  // A path inside the folder pushes nothing, and no "warnings" key is created.
  add_state_path_warning(inside, ".vesk-state/x.json");
  EXPECT_FALSE(inside.contains("warnings"));
}

// The import request's line as the pipe gets it, from its id on.
std::string import_line(const ActiveOriginStateFile& file, const DomainPolicy& domain_policy) {
  // Cutting at ",\"method\"" drops the request id, so the expected text does not depend on it.
  auto request = state_import_request(domain_policy);
  const std::string line = line_of(state_import_line_writer(request.value(), file));
  return line.substr(line.find(",\"method\""));
}

// Collects everything write_native_message produces in one string, so its size can be measured.
class FrameOutput : public NativeOutput {
 public:
  Result<void> write(std::string_view bytes) override {
    frame += bytes;
    return {};
  }
  Result<void> flush() override { return {}; }
  std::string frame;
};

// The native message in which the host hands `line` on to the extension.
Result<size_t> forwarded_body_bytes(const std::string& line) {
  auto request = deserialize_rpc_request(line);
  if (!request) return fail(std::move(request.error()));
  FrameOutput out;
  auto written = write_native_message(
      out, NativeOutbound{NativeOutbound::Request{request->id, request->method, request->params}});
  if (!written) return fail(std::move(written.error()));
  // Subtracting the native messaging 4-byte length prefix leaves the body size, which is what the
  // limit applies to.
  return out.frame.size() - 4;
}

TEST(StateImportRequest, TheFileAsCompactJsonInsideTheLineByteForByte) {
  ActiveOriginStateFile file = sample_file();
  file.source.url = "https://app.test/dash";
  file.source.sessionId = "s-1";
  file.cookies = {json{{"value", "a\"b\\c"}, {"expires", 1.5}}};
  file.localStorage = {{"k", "line\nbreak \u00e9\u0001"}, {"q", R"({"x":"\"y\""})"}};
  file.sessionStorage = {{"s", ""}};
  const std::string words =
      R"x(,"method":"command","params":{"args":["state","import","{\"schemaVersion\":1,)x"
      R"x(\"tool\":\"vesk-browser\",\"kind\":\"active-origin-state\",\"createdAt\":0,)x"
      R"x(\"source\":{\"url\":\"https://app.test/dash\",\"origin\":\"https://app.test\",)x"
      R"x(\"sessionId\":\"s-1\"},\"cookies\":[{\"expires\":1.5,\"value\":\"a\\\"b\\\\c\"}],)x"
      R"x(\"localStorage\":{\"k\":\"line\\nbreak é\\u0001\",)x"
      R"x(\"q\":\"{\\\"x\\\":\\\"\\\\\\\"y\\\\\\\"\\\"}\"},)x"
      R"x(\"sessionStorage\":{\"s\":\"\"}}"])x";
  // An empty domain policy adds no "domainPolicy" member. An allowlist adds one after "args", with
  // its patterns in the order given.
  EXPECT_EQ(import_line(file, DomainPolicy{}), words + "}}");
  PolicyFlags flags;
  flags.allowed_domains = "app.test,*.cdn.test";
  EXPECT_EQ(import_line(file, build_domain_policy(std::nullopt, flags).value()),
            words + R"(,"domainPolicy":{"enabled":true,"patterns":["app.test","*.cdn.test"]}}})");
}

// The limit is the host's: a request it hands on in a message of exactly 1,048,576 bytes loads,
// one byte more is refused before anything is sent, naming the file, its size and the limit.
// The file is measured before its record is built, from its text.
using StateToLoadTest = testing::TempHome;

// The request is first measured with an empty "big" value. Each 'a' adds exactly one byte, since
// none needs escaping, so `fits` extra characters bring the message to exactly the limit.
TEST_F(StateToLoadTest, MustFitTheNativeMessageTheHostForwardsItIn) {
  ActiveOriginStateFile file = sample_file();
  file.source.url = "https://app.test/dash";
  const auto written_with = [&](size_t n) {
    file.localStorage["big"] = std::string(n, 'a');
    const std::filesystem::path path = root() / ("big" + std::to_string(n) + ".json");
    EXPECT_TRUE(platform::write_file(path, state_file_pretty_json(file)));
    return platform::path_to_utf8(path);
  };
  const RpcRequest request = state_import_request(DomainPolicy{}).value();
  file.localStorage["big"] = "";
  const uint64_t without = state_import_message_bytes(request, file);
  const size_t fits = kMaxNativeMessageBytes - without;

  const std::string largest = written_with(fits);
  auto load = open_state_to_load(largest, DomainPolicy{});
  ASSERT_TRUE(load) << load.error().to_string();
  EXPECT_EQ(load->loaded.file.localStorage.at("big").size(), fits);
  EXPECT_EQ(load->loaded.file.cookies.size(), 3u);
  const std::string line = line_of(state_import_line_writer(load->request, load->loaded.file));
  EXPECT_EQ(forwarded_body_bytes(line).value(), kMaxNativeMessageBytes);
  // Swapping the last four characters for `a"]}}` puts one more character into the args string,
  // making a body of 1,048,577 bytes, which the host's framing refuses.
  EXPECT_EQ(forwarded_body_bytes(line.substr(0, line.size() - 4) + "a\"]}}").error().to_string(),
            "native message too large: 1048577 bytes");

  // One byte over the limit is refused by open_state_to_load itself. The error names the path, the
  // file's size on disk, the request size and the limit.
  const std::string over = written_with(fits + 1);
  auto refused = open_state_to_load(over, DomainPolicy{});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().to_string(),
            "invalid_args: state file " + over + " is " +
                std::to_string(std::filesystem::file_size(platform::path_from_utf8(over))) +
                " bytes; its import request would be 1048577 bytes, over the 1048576-byte limit "
                "of one native message");
  // An active allowlist travels in the same message, so a save under it warns of a file that
  // would fit without it.
  PolicyFlags flags;
  flags.allowed_domains = "app.test";
  const DomainPolicy allowlist = build_domain_policy(std::nullopt, flags).value();
  // The allowlist's "domainPolicy" member pushes the largest file that fits without it over the
  // limit.
  EXPECT_FALSE(open_state_to_load(largest, allowlist));
  file.localStorage["big"] = std::string(fits, 'a');
  // The same file warns only under the allowlist. The written size of 1 does not affect the
  // decision, which rests on the measured request.
  for (const DomainPolicy& policy : {DomainPolicy{}, allowlist}) {
    json saved = {{"text", "Saved"}};
    ASSERT_TRUE(add_state_load_limit_warning(saved, file, policy, "big.json", 1, false));
    EXPECT_EQ(saved.contains("warnings"), !policy.patterns.empty()) << saved.dump();
  }
  // The file's own errors come first.
  EXPECT_TRUE(open_state_to_load(largest + ".gone", DomainPolicy{})
                  .error()
                  .to_string()
                  .starts_with("invalid_args: failed to read state file "));
}

// A load stopped for confirmation under the inspected-state requirement records it; records
// without it, older ones included, replay without a receipt.
TEST(StateLoadReplay, ReceiptRequiredByTheRecordedMetadata) {
  // The cases show that a member "requireInspectedState" whose value is anything other than false
  // requires a receipt, even "yes". Missing metadata, false, other members and non-objects do not.
  EXPECT_EQ(receipt_required_metadata(), json({{"requireInspectedState", true}}));
  EXPECT_TRUE(replay_requires_receipt(receipt_required_metadata()));
  EXPECT_TRUE(replay_requires_receipt(json({{"requireInspectedState", "yes"}})));
  EXPECT_FALSE(replay_requires_receipt(std::nullopt));
  EXPECT_FALSE(replay_requires_receipt(json({{"requireInspectedState", false}})));
  EXPECT_FALSE(replay_requires_receipt(json({{"uploadFiles", json::array()}})));
  EXPECT_FALSE(replay_requires_receipt(json::array({true})));
}

// "cookiesSet" is kept only as a non-negative integer, up to the uint64 maximum; anything else
// falls back to the file's 3 cookies. "reloaded" is true only for the boolean true. A reply that
// is not an object gets both fallbacks.
TEST(StateLoadOutput, ReadsTheImportReply) {
  const struct {
    json reply;
    uint64_t cookies_set;
    bool reloaded;
  } cases[] = {
      {json{{"cookiesSet", 7}, {"reloaded", true}}, 7, true},
      {json{{"cookiesSet", 0}}, 0, false},
      {json::object(), 3, false},
      {json{{"cookiesSet", -1}, {"reloaded", "yes"}}, 3, false},
      {json{{"cookiesSet", 2.0}, {"reloaded", 1}}, 3, false},
      {json{{"cookiesSet", "4"}}, 3, false},
      {json{{"cookiesSet", 18446744073709551615u}}, 18446744073709551615u, false},
      {json{{"text", "ok"}}, 3, false},
      {json("done"), 3, false},
  };
  // The output gains no "warnings" key unless the reply carried one.
  for (const auto& c : cases) {
    const json out = state_load_output(sample_file(), "app.json", c.reply);
    EXPECT_EQ(out["cookiesSet"], c.cookies_set) << c.reply;
    EXPECT_EQ(out["reloaded"], c.reloaded) << c.reply;
    EXPECT_FALSE(out.contains("warnings"));
    EXPECT_EQ(out["text"], "Loaded active-origin state for https://app.test (https://app.test/dash) "
                           "from app.json (" + std::to_string(c.cookies_set) +
                               " cookie(s), 2 localStorage key(s), 0 sessionStorage key(s); "
                               "reloaded=" + (c.reloaded ? "true" : "false") + ")");
  }
  const json out = state_load_output(sample_file(), "app.json", json{{"cookiesSet", 3}});
  EXPECT_EQ(out, json({{"text", out["text"]},
                       {"path", "app.json"},
                       {"origin", "https://app.test"},
                       {"displayUrl", "https://app.test/dash"},
                       {"cookiesSet", 3},
                       {"localStorageKeys", 2},
                       {"sessionStorageKeys", 0},
                       {"reloaded", false}}));
}

TEST(StateLoadOutput, TheReplysWarningsComeFirstWhateverTheyHold) {
  const json two = json::array({{{"code", "A"}}, {{"code", "B"}}});
  EXPECT_EQ(state_load_output(sample_file(), "a.json", json{{"warnings", two}})["warnings"], two);
  // The reply's "warnings" value is copied as it is, even null.
  json odd = state_load_output(sample_file(), "a.json", json{{"warnings", nullptr}});
  EXPECT_TRUE(odd["warnings"].is_null());
  add_state_policy_status(odd, state_policy_status_from_env_value(std::nullopt));
  EXPECT_EQ(odd["statePolicy"]["source"], "default");
  push_warning(odd, tool_version_warning("0.1.0"));
  // Pushing onto a null "warnings" replaces it with an array that holds just the new warning.
  EXPECT_EQ(odd["warnings"], json::array({tool_version_warning("0.1.0")}));
  EXPECT_EQ(tool_version_warning("0.1.0")["message"],
            "State inspection receipt was recorded by vesk-browser 0.1.0; continuing because the "
            "state file identity still matches.");
}

// Names the session "s-work" as the launcher records would, or fails to read them.
class Annotating final : public ProvisioningServices {
 public:
  // Makes annotate_session_profiles fail with "failed to read launcher record", so the test can
  // check that the error propagates unchanged.
  bool fail_annotation = false;
  // Counts calls, so tests can show when the launcher records were never read.
  int annotations = 0;
  Result<std::optional<SessionInfo>> find_profile_session(std::string_view) override {
    return std::optional<SessionInfo>();
  }
  std::optional<std::string> auto_launch_url(std::span<const std::string>) override {
    return std::nullopt;
  }
  // Saving never launches, so any launch here is refused.
  Result<LaunchOutcome> launch_profile(const LaunchRequest&) override { return fail("no launch"); }
  Result<void> annotate_session_profiles(std::vector<SessionInfo>& sessions) override {
    ++annotations;
    if (fail_annotation) return fail("failed to read launcher record");
    for (SessionInfo& s : sessions) {
      if (s.sessionId == "s-work") s.profileName = "work";
    }
    return {};
  }
};

class SavedProfileName : public testing::TempHome {
 protected:
  // Writes a session file, so list_sessions finds a session with this id.
  void add_session(const std::string& id) {
    SessionInfo s;
    s.sessionId = id;
    s.pipeName = "p";
    ASSERT_TRUE(ensure_session_dirs());
    ASSERT_TRUE(platform::write_file(session_file_path(id).value(),
                                     write_session_info_pretty(s).value()));
  }
  Annotating provisioning;
};

TEST_F(SavedProfileName, FromTheTargetOrTheAnsweringSessionsRecord) {
  // Only "s-work" gets a profile name from the fake annotator; "s-plain" is listed with none.
  add_session("s-work");
  add_session("s-plain");
  const auto by_name =
      saved_profile_name(provisioning, PendingConfirmationTarget::session_name("Mine"), "s-work");
  EXPECT_EQ(by_name.value(), "Mine");
  EXPECT_EQ(provisioning.annotations, 0);

  const auto target = PendingConfirmationTarget::default_target();
  EXPECT_EQ(saved_profile_name(provisioning, target, "s-work").value(), "work");
  // A listed session whose record gives no profile yields an empty optional, not an error.
  EXPECT_EQ(saved_profile_name(provisioning, target, "s-plain").value(), std::nullopt);
  // "s-gone" has no session file, so even a session-id target gets no name.
  EXPECT_EQ(saved_profile_name(provisioning, PendingConfirmationTarget::session_id("s-gone"),
                               "s-gone")
                .value(),
            std::nullopt);

  provisioning.fail_annotation = true;
  auto failed = saved_profile_name(provisioning, target, "s-work");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().to_string(), "failed to read launcher record");
}

}  // namespace
}  // namespace vesk

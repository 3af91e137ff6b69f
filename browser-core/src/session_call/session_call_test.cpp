/*
 * Tests of session calling against real session files in a temporary home and named pipes that
 * OneShotServer answers. FakeProvisioning stands in for profile lookup and launch: it finds its
 * profile session only while that session's file exists, records every LaunchRequest, and writes a
 * live file for the launched session as the launch returns. The cases check which session answers,
 * when a session file is deleted or kept, the exact error text, and whether a failure starts
 * Firefox. The SessionCallClassify tests check the classifiers alone, with no files or pipes.
 */
#include "session_call/session_call.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "domain_policy/domain_policy.h"
#include "platform/platform.h"
#include "platform/process.h"
#include "session/data_dir.h"
#include "session/session_registry.h"
#include "session_call/provisioning.h"
#include "support/refusing_launch.h"
#include "support/temp_home.h"
#include "support/test_pipes.h"

namespace vesk {
namespace {

using testing::occupy;
using testing::OneShotServer;
using Words = std::vector<std::string>;

// A random suffix keeps each test's pipe apart from those of other tests and rounds, so no
// leftover server answers it.
std::string test_pipe_name() {
  return "\\\\.\\pipe\\vesk-browser-call-test-" + std::to_string(std::random_device{}());
}

// The words must form a valid command request; `value()` takes that as given.
RpcRequest request_of(Words words) { return new_command_request(std::move(words)).value(); }

// A policy that sets only the allowed domains, so a launch URL outside `patterns` is refused when
// it is judged.
DomainPolicy allowlist(std::string patterns) {
  PolicyFlags flags;
  flags.allowed_domains = std::move(patterns);
  return build_domain_policy(std::nullopt, flags).value();
}

// The path of the registry's file for session `id`; tests check whether it exists to see whether a
// call deleted it.
std::filesystem::path session_file(const std::string& id) { return session_file_path(id).value(); }

// A session with only an id and a pipe, and no file; FakeProvisioning writes its file when a
// launch hands it out.
SessionInfo session_at(const std::string& id, const std::string& pipe) {
  SessionInfo s;
  s.sessionId = id;
  s.pipeName = pipe;
  return s;
}

// Writes a live session file whose pipe is `pipe`; focus decides the default session.
SessionInfo add_session(const std::string& id, const std::string& pipe, uint64_t focused = 0) {
  // Start and heartbeat are both now, so the file reads as a live session to the registry.
  SessionInfo s;
  s.sessionId = id;
  s.profileId = "profile-" + id;
  s.pipeName = pipe;
  s.extensionId = "ext";
  s.extensionVersion = "1";
  s.startedAt = now_ms();
  s.lastHeartbeatAt = now_ms();
  s.lastFocusedAt = focused;
  // EXPECT rather than ASSERT, because gtest's fatal assertions only work in functions that return
  // void.
  EXPECT_TRUE(platform::write_file(session_file(id), write_session_info_pretty(s).value()));
  return s;
}

// Records what the session calls asked of provisioning; launches "succeed" with a chosen session.
class FakeProvisioning : public ProvisioningServices {
 public:
  std::optional<SessionInfo> profile_session;  ///< found while its session file is there
  std::optional<std::string> launch_url;
  std::optional<SessionInfo> launched_session;  ///< none: the launch fails
  // Every request launch_profile received, in order; tests count them to tell whether a failure
  // started Firefox.
  std::vector<LaunchRequest> launches;

  Result<std::optional<SessionInfo>> find_profile_session(std::string_view) override {
    // Checking the file on each lookup matters after a call deletes it: the second lookup in
    // call_profile_session then finds no session and goes on to launch.
    if (!profile_session || !std::filesystem::exists(session_file(profile_session->sessionId))) {
      return std::optional<SessionInfo>();
    }
    return profile_session;
  }
  std::optional<std::string> auto_launch_url(std::span<const std::string>) override {
    return launch_url;
  }
  // The launched session goes live as the launch returns.
  Result<LaunchOutcome> launch_profile(const LaunchRequest& request) override {
    launches.push_back(request);
    // Tests expect this text to come back unchanged from the call that launched.
    if (!launched_session) return fail("could not discover Firefox");
    LaunchOutcome outcome;
    // The file is written with the chosen id and pipe, so the launched session is live and can be
    // resolved at once.
    outcome.session = add_session(launched_session->sessionId, launched_session->pipeName);
    outcome.profileName = request.profileName;
    return outcome;
  }
  Result<void> annotate_session_profiles(std::vector<SessionInfo>&) override { return {}; }
};

// A browser command with `words` sent to the managed profile `name`.
Result<SessionReply> call_by_name(ProvisioningServices& services, const std::string& name,
                                  const Words& words, const RpcRequest& request,
                                  const DomainPolicy& domain_policy) {
  return call_target(services, PendingConfirmationTarget::session_name(name), request,
                     browser_command_launch(services, words, domain_policy,
                                            AfterLaunch::LaunchedSession));
}

class SessionCallTest : public testing::TempHome {
 protected:
  // ASSERT in SetUp stops the test when the session folders can't be made, before any file is
  // written.
  void SetUp() override {
    TempHome::SetUp();
    ASSERT_TRUE(ensure_session_dirs());
  }
};

TEST_F(SessionCallTest, SendsTheRequestAndReturnsTheAnsweringSession) {
  const std::string pipe = test_pipe_name();
  add_session("s1", pipe);
  const RpcRequest request = request_of({"get", "title"});
  // Serves this reply to the one client that connects; as the only file, "s1" is the default
  // choice.
  OneShotServer server(pipe, R"({"id":"x","ok":true,"result":{"text":"Title"}})");
  auto reply = call_session(std::nullopt, request);
  ASSERT_TRUE(reply) << reply.error().to_string();
  EXPECT_EQ(reply->session.sessionId, "s1");
  EXPECT_TRUE(reply->response.ok);
  EXPECT_EQ(reply->response.result, nlohmann::json({{"text", "Title"}}));
}

TEST_F(SessionCallTest, VanishedPipeDeletesTheFileOnlyWithoutAnExplicitId) {
  // No server listens at this pipe, so each connect fails with os error 2. By id the file stays
  // and the failure counts as no live extension; the default call comes second, finds the same
  // file and deletes it.
  const std::string pipe = test_pipe_name();
  add_session("gone", pipe);
  auto by_id = call_session(std::string("gone"), request_of({"snapshot"}));
  ASSERT_FALSE(by_id);
  const std::string expected =
      "failed talking to session gone: failed to connect to "
      "vesk-browser pipe " +
      pipe + ": The system cannot find the file specified. (os error 2)";
  EXPECT_EQ(by_id.error().to_string(), expected);
  EXPECT_TRUE(std::filesystem::exists(session_file("gone")));
  EXPECT_TRUE(is_no_live_extension_error(by_id.error()));

  auto by_default = call_session(std::nullopt, request_of({"snapshot"}));
  ASSERT_FALSE(by_default);
  EXPECT_EQ(by_default.error().to_string(), expected);
  EXPECT_FALSE(std::filesystem::exists(session_file("gone")));
}

TEST_F(SessionCallTest, BusyPipeKeepsTheFileAndIsNotAMissingExtension) {
  const std::string pipe = test_pipe_name();
  add_session("busy", pipe);
  // Held in an optional so the test ends the server itself, after the holders are released.
  std::optional<OneShotServer> server;
  server.emplace(pipe, R"({"id":"x","ok":true})");
  // Another client holds the only instance for the whole call.
  auto holders = occupy(pipe);
  // With the only instance held, the connect fails with os error 231; a busy pipe keeps its file
  // and is not a missing extension, so it gives no reason to launch.
  auto reply = call_session(std::nullopt, request_of({"snapshot"}));
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().to_string(),
            "failed talking to session busy: failed to connect to vesk-browser pipe " + pipe +
                ": All pipe instances are busy. (os error 231)");
  EXPECT_TRUE(std::filesystem::exists(session_file("busy")));
  EXPECT_TRUE(is_pipe_busy_error(reply.error()));
  EXPECT_FALSE(is_no_live_extension_error(reply.error()));
  // Releases the holders' connections first, then ends the server.
  holders.clear();
  server.reset();
}

TEST_F(SessionCallTest, APipeNotFoundDeletesOnlyTheFileOfAHostThatHasEnded) {
  // The file names its host: this process, running, or, with another start, a process that has
  // ended and whose id another took. No attempt finds the pipe: a starved host that runs has no
  // instance at those moments; it stays, busy, and nothing is launched beside it.
  const uint32_t self = platform::current_process_id();
  // The start stamp of this running process: a file carrying it names a live host, while "another
  // start" names a process with the same id and a different start, which reads as ended.
  const std::optional<std::string> started = platform::open_process(self)->start_stamp();
  ASSERT_TRUE(started);
  const std::string pipe = test_pipe_name();
  const std::string connect = "failed talking to session s: failed to connect to vesk-browser pipe " + pipe;
  // With the host running, exchange_with turns the pipe-not-found failure into this busy error.
  const std::string busy = connect + ": All pipe instances are busy. (os error 231)";
  const auto by_name = PendingConfirmationTarget::session_name("Work");
  const auto by_default = PendingConfirmationTarget::default_target();
  struct Case {
    const char* what;
    PendingConfirmationTarget target;
    std::optional<std::string> host_start;
    std::string error;
    bool file_kept;
    size_t launches;
  };
  // Host ended, by name: the call with the session's id fails as no live extension,
  // call_profile_session deletes the file, the second lookup finds none, and the launch runs once
  // and fails. Host ended, by default: exchange_with deletes the file itself because there is no
  // explicit id. The error counts as no live extension and "snapshot" may auto-launch, so
  // "Default" is launched once.
  const Case cases[] = {
      {"by name, the host runs", by_name, started, busy, true, 0},
      {"default, the host runs", by_default, started, busy, true, 0},
      // Gone at once, so the profile is launched (which fails here).
      {"by name, the host ended", by_name, "another start", "could not discover Firefox", false, 1},
      {"default, the host ended", by_default, "another start", "could not discover Firefox", false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // add_session takes no host fields, so the file is written again with them set.
    SessionInfo s = add_session("s", pipe);
    s.hostPid = self;
    s.hostStart = c.host_start;
    ASSERT_TRUE(platform::write_file(session_file("s"), write_session_info_pretty(s).value()));
    // Checks the premise: the host reads as running in exactly the cases that keep the file.
    EXPECT_EQ(session_host_runs(s), c.file_kept);
    FakeProvisioning fake;
    fake.profile_session = s;
    const Words words{"snapshot"};
    // The empty policy and the fake's missing launch URL mean any launch request carries no URL.
    auto reply = call_session_auto_launch(fake, c.target, words, request_of(words), {},
                                          AfterLaunch::LaunchedSession);
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().to_string(), c.error);
    EXPECT_EQ(std::filesystem::exists(session_file("s")), c.file_kept);
    EXPECT_EQ(fake.launches.size(), c.launches);
  }
}

TEST_F(SessionCallTest, UnreadableReplyIsTheReadersErrorAlone) {
  const std::string pipe = test_pipe_name();
  add_session("s1", pipe);
  // The pipe answers, so the failure is in parsing: it comes back without the "failed talking to
  // session" context, and the file stays.
  OneShotServer server(pipe, "not json");
  auto reply = call_session(std::nullopt, request_of({"snapshot"}));
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().to_string().find("failed talking to session"), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(session_file("s1")));
}

TEST(SessionCallClassify, NoLiveExtensionError) {
  // Only a request that reached no host counts: none was live, or its pipe was not there.
  struct Case {
    std::vector<std::string> chain;  // outermost first
    uint32_t os_code;
    bool no_live;
  };
  const std::string connect = "failed to connect to vesk-browser pipe p";
  const std::string reply = "timed out waiting for response from p";
  // The bare connect failure lacks the "failed talking to session" context, so its os error 2
  // alone does not count; session_not_found is not the extension_disconnected text.
  const Case cases[] = {
      {{"extension_disconnected: no live Firefox extension session found"}, 0, true},
      {{"failed talking to session a", connect,
        "The system cannot find the file specified. (os error 2)"}, 2, true},
      {{"failed talking to session a", connect, "All pipe instances are busy. (os error 231)"},
       231, false},
      // Written, then the host ended or said nothing: the request may have been taken.
      {{"failed talking to session a", reply,
        "PeekNamedPipe failed: The pipe has been ended. (os error 109)"}, 109, false},
      {{"failed talking to session a", "WriteFile failed: The pipe is being closed. (os error 232)"},
       232, false},
      {{"failed talking to session a", reply, "timed out waiting for vesk-browser pipe response"},
       0, false},
      {{connect, "The system cannot find the file specified. (os error 2)"}, 2, false},
      {{"session_not_found: no live vesk-browser session found"}, 0, false},
  };
  for (const auto& c : cases) {
    // The innermost text carries the os code, and each outer text is added as context from the
    // inside out, so to_string reads outermost first.
    Error error(c.chain.back(), c.os_code);
    for (auto it = c.chain.rbegin() + 1; it != c.chain.rend(); ++it) error.context(*it);
    EXPECT_EQ(is_no_live_extension_error(error), c.no_live) << error.to_string();
  }
}

TEST(SessionCallClassify, MayAutoLaunch) {
  // Only the first word counts, matched case-sensitively, so "Click" misses where "click" would
  // match.
  EXPECT_FALSE(may_auto_launch(Words{}));
  for (const char* word : {"open", "snapshot", "batch", "removeinitscript", "is", "auth"}) {
    EXPECT_TRUE(may_auto_launch(Words{word, "x"})) << word;
  }
  for (const char* word : {"Click", "close", "quit", "exit", "status", "session", "state", "upload",
                           "confirm", "deny", "launch"}) {
    EXPECT_FALSE(may_auto_launch(Words{word})) << word;
  }
}

// A close anywhere in a command is a close: a batch line at any depth, its "--bail" aside.
TEST(SessionCallClassify, ClosesBrowser) {
  // Only the first word of each line counts, so "tab close" and "get close" do not close and
  // "batch --bail" has no close line. A batch whose quoting does not split gives false even when
  // it has a close line.
  const struct {
    Words words;
    bool closes;
  } cases[] = {
      {{"close"}, true},
      {{"quit", "--all"}, true},
      {{"exit"}, true},
      {{"batch", "get title", "close"}, true},
      {{"batch", "--bail", "'quit'", "snapshot"}, true},
      {{"batch", "batch 'get title' \"batch exit\""}, true},
      {{}, false},
      {{"Close"}, false},
      {{"tab", "close"}, false},
      {{"batch", "--bail"}, false},
      {{"batch", "get close", "open https://a.test/exit"}, false},
      {{"batch", "closed"}, false},
      // Never sent: the batch does not split.
      {{"batch", "close", "open 'x"}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(closes_browser(c.words), c.closes) << ::testing::PrintToString(c.words);
  }
}

TEST_F(SessionCallTest, ByNameWithoutLiveSession) {
  // The fake has no profile session, so every call here reaches the launch, which decides from the
  // words it was given.
  FakeProvisioning fake;
  const DomainPolicy open_policy;
  for (const char* word : {"close", "quit", "exit"}) {
    auto r = call_by_name(fake, "Work", Words{word}, request_of({word}), open_policy);
    EXPECT_EQ(r.error().to_string(),
              "session_not_found: no live vesk-browser session found for profile name `Work`. "
              "`--session-name Work close` does not launch Firefox; run `vesk-browser session "
              "list` to inspect live sessions.");
  }
  // The refusal follows the launch's words, not the request's: "profiles" may not auto-launch.
  auto not_launching =
      call_by_name(fake, "Work", Words{"profiles"}, request_of({"x"}), open_policy);
  EXPECT_EQ(not_launching.error().to_string(),
            "session_not_found: no live vesk-browser session found for profile name `Work`. Run "
            "`vesk-browser --session-name Work open <url>` to launch it or `vesk-browser session "
            "list` to inspect live sessions.");

  // The URL is judged against the allowlist before launch_profile runs, so the refused launch
  // records no request.
  fake.launch_url = "https://outside.test/";
  auto blocked = call_by_name(fake, "Work", Words{"open", "https://outside.test/"},
                                      request_of({"open"}), allowlist("example.com"));
  ASSERT_FALSE(blocked);
  EXPECT_TRUE(blocked.error().to_string().starts_with("DomainPolicyError:"));
  EXPECT_TRUE(fake.launches.empty());

  // validate_profile_name refuses ".." during the lookup, before any launch.
  auto bad_name =
      call_by_name(fake, "..", Words{"open"}, request_of({"open"}), open_policy);
  EXPECT_TRUE(bad_name.error().to_string().starts_with("invalid_args: profile name"));
}

TEST_F(SessionCallTest, ByNameLaunchesAndCallsTheNewSession) {
  const std::string pipe = test_pipe_name();
  FakeProvisioning fake;
  fake.launch_url = "https://example.com/";
  // No file exists yet for "new"; the fake's launch writes it, and call_launched_session then
  // reaches that session's pipe.
  fake.launched_session = session_at("new", pipe);
  OneShotServer server(pipe, R"({"id":"x","ok":true})");
  auto reply = call_by_name(fake, "Work", Words{"open", "https://example.com/"},
                                    request_of({"open"}), allowlist("example.com"));
  ASSERT_TRUE(reply) << reply.error().to_string();
  EXPECT_EQ(reply->session.sessionId, "new");
  ASSERT_EQ(fake.launches.size(), 1u);
  // The judged URL goes to the launch as its start page.
  EXPECT_EQ(fake.launches[0],
            (LaunchRequest{"Work", std::string("https://example.com/"), std::nullopt}));
}

TEST_F(SessionCallTest, DefaultTargetAutoLaunch) {
  // A refused launch comes back as it is, not wrapped as a launch failure.
  testing::RefusingLaunch refusing;
  auto refused =
      call_session_auto_launch(refusing, PendingConfirmationTarget::default_target(),
                               Words{"download", "a", "b"}, request_of({"x"}), {},
                               AfterLaunch::LaunchedSession);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().to_string(), testing::refused_launch_error().to_string());

  FakeProvisioning fake;
  // No session files exist, so the default call fails with extension_disconnected. "close" may not
  // auto-launch, so from_default is false and that first error comes back with no launch.
  auto close = call_session_auto_launch(fake, PendingConfirmationTarget::default_target(),
                                        Words{"close"}, request_of({"close"}), {},
                                        AfterLaunch::LaunchedSession);
  EXPECT_TRUE(close.error().to_string().starts_with("extension_disconnected:"));
  EXPECT_TRUE(fake.launches.empty());

  const std::string pipe = test_pipe_name();
  fake.launched_session = session_at("later", pipe);
  OneShotServer server(pipe, R"({"id":"x","ok":true})");
  // "snapshot" may auto-launch, so "Default" is launched; with LaunchedSession the reply comes
  // from the launched session "later".
  auto reply = call_session_auto_launch(fake, PendingConfirmationTarget::default_target(),
                                        Words{"snapshot"}, request_of({"snapshot"}), {},
                                        AfterLaunch::LaunchedSession);
  ASSERT_TRUE(reply) << reply.error().to_string();
  EXPECT_EQ(reply->session.sessionId, "later");
  ASSERT_EQ(fake.launches.size(), 1u);
  EXPECT_EQ(fake.launches[0].profileName, "Default");
}

TEST_F(SessionCallTest, ARequestTakenByAHostThatThenEndsIsSentNoFurther) {
  // The host reads the request and ends without an answer: it may have acted on it.
  const std::string pipe = test_pipe_name();
  FakeProvisioning fake;
  // Its pipe is never served; a launch would only show up in launches, which must stay empty.
  fake.launched_session = session_at("second", test_pipe_name());
  for (const bool by_name : {true, false}) {
    // Written again each round, because the default-target round deletes it.
    fake.profile_session = add_session("taken", pipe);
    const Words words{"click", "#buy"};
    const RpcRequest request = request_of(words);
    const auto target = by_name ? PendingConfirmationTarget::session_name("Work")
                                : PendingConfirmationTarget::default_target();
    Result<SessionReply> reply;
    {
      // The handler does nothing with the connection, so the client times out on a pipe that has
      // ended (os error 109). The server's scope closes before the next round reuses the pipe
      // name.
      OneShotServer server(pipe, [](const platform::PipeHandle&) {});
      reply = call_session_auto_launch(fake, target, words, request, {},
                                       AfterLaunch::LaunchedSession);
    }
    // By name the id is explicit, so exchange_with keeps the file; for the default target the
    // pipe-gone text, with a host not known to run, deletes it. In both rounds the failure came
    // after the write, is not "no live extension", and returns without a launch.
    ASSERT_FALSE(reply);
    const std::string text = reply.error().to_string();
    EXPECT_TRUE(text.starts_with("failed talking to session taken: timed out waiting for "
                                 "response from " + pipe + ": "))
        << text;
    EXPECT_TRUE(text.ends_with("The pipe has been ended. (os error 109)")) << text;
    EXPECT_TRUE(fake.launches.empty()) << (by_name ? "by name" : "default target");
    // By name the session's file stays; the default target drops it, as a gone pipe's.
    EXPECT_EQ(std::filesystem::exists(session_file("taken")), by_name);
  }
}

TEST_F(SessionCallTest, AfterLaunchNamesTheSessionCalled) {
  // The launch brings up a session that is not the default choice: another one has the focus.
  for (AfterLaunch after : {AfterLaunch::LaunchedSession, AfterLaunch::DefaultTarget}) {
    const std::string focused_pipe = test_pipe_name();
    const std::string launched_pipe = test_pipe_name();
    // A focus time of now makes "focused" the default choice over the launched session, whose
    // focus is 0.
    add_session("focused", focused_pipe, now_ms());
    FakeProvisioning fake;
    fake.launched_session = session_at("launched", launched_pipe);
    const bool to_launched = after == AfterLaunch::LaunchedSession;
    // Only the expected session's pipe is served, so a call to the other session would fail.
    OneShotServer server(to_launched ? launched_pipe : focused_pipe, R"({"id":"x","ok":true})");
    const Words words{"snapshot"};
    const DomainPolicy open_policy;
    // Called directly, as if after a default call that found no live extension. LaunchedSession
    // calls the launched session. DefaultTarget calls the default choice once more; that choice
    // answers, so the launched session is not called.
    auto reply = launch_default_and_call(browser_command_launch(fake, words, open_policy, after),
                                         request_of(words));
    ASSERT_TRUE(reply) << reply.error().to_string();
    EXPECT_EQ(reply->session.sessionId, to_launched ? "launched" : "focused");
    ASSERT_EQ(fake.launches.size(), 1u);
    // The fake has no launch URL, so "Default" launches without one.
    EXPECT_EQ(fake.launches[0], (LaunchRequest{"Default", std::nullopt, std::nullopt}));
  }
}

}  // namespace
}  // namespace vesk

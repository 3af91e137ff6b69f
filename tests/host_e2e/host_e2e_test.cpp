// Drives the real vesk-browser-host through the fake extension and the real pipe client.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "encoding/base64.h"
#include "ipc/pipe_client.h"
#include "ipc/rpc.h"
#include "platform/pipe.h"
#include "platform/platform.h"
#include "platform/process.h"
#include "session/data_dir.h"
#include "session/session_registry.h"
#include "session_call/session_call.h"
#include "support/fake_extension_driver.h"
#include "support/temp_home.h"
#include "support/test_pipes.h"

namespace vesk {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

using testing::FakeExtension;
using testing::program;

class HostE2eTest : public testing::TempHome {
 protected:

  fs::path session_file(const std::string& id) { return session_file_path(id).value(); }
  std::string host_log() { return platform::read_file(data_dir().value() / "host.log").value_or(""); }

  // One exchange with the host; the reply parsed.
  RpcResponse call(const std::string& pipe, const std::string& request_line) {
    auto line = send_pipe_request(pipe, request_line);
    EXPECT_TRUE(line) << line.error().to_string();
    if (!line) return RpcResponse{};
    auto reply = parse_rpc_response(*line);
    EXPECT_TRUE(reply) << *line;
    return reply.value_or(RpcResponse{});
  }
  // A bare connection, once the host's pipe is there (it comes up just after the session file).
  std::optional<platform::PipeHandle> connect(const std::string& pipe) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    for (;;) {
      auto opened = platform::open_pipe(pipe);
      if (opened) return std::move(*opened);
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << opened.error().error.to_string();
        return std::nullopt;
      }
      std::this_thread::sleep_for(10ms);
    }
  }
  RpcResponse command(const std::string& pipe, std::vector<std::string> args) {
    return call(pipe, write_rpc_request(new_command_request(std::move(args)).value()));
  }
};

TEST_F(HostE2eTest, SessionFileHostStatusAndEndOfInput) {
  FakeExtension run({.script = json::object(), .script_dir = root()});
  ASSERT_FALSE(run.session_id.empty());
  const std::string user_hash = platform::sha256_hex(platform::current_user_sid().value()).substr(0, 12);
  EXPECT_EQ(run.pipe_name, "\\\\.\\pipe\\vesk-browser-" + user_hash + "-" + run.session_id);

  // Written before the first message, in declared order, without profileName.
  const std::string first = platform::read_file(session_file(run.session_id)).value();
  EXPECT_TRUE(first.starts_with("{\n  \"sessionId\": \"" + run.session_id + "\",\n  \"profileId\": \"pending\",\n"))
      << first;
  EXPECT_EQ(first.find("profileName"), std::string::npos);
  const json initial = json::parse(first);
  EXPECT_EQ(initial["extensionId"], "browser-bridge@vesk.dev");
  EXPECT_EQ(initial["pipeName"], run.pipe_name);
  EXPECT_EQ(initial["startedAt"], initial["lastFocusedAt"]);

  run.send({{"type", "hello"}, {"profile_id", "p1"}, {"extension_id", "x@y"}, {"extension_version", "2.0"}});
  run.send({{"type", "event"}, {"name", "tab"}, {"data", {{"activePage", {{"agentId", "t1"}, {"tabId", 4}, {"windowId", 1}, {"updatedAt", 9}}}}}});
  // A client that connects and leaves without a line gets nothing and does not stop the server:
  // the next exchange is answered.
  (void)connect(run.pipe_name);

  RpcResponse status;
  for (int i = 0; i < 100; ++i) {  // the messages are applied by the host's main thread
    status = call(run.pipe_name, R"({"id":"a","method":"host_status"})");
    if (status.result && status.result->contains("activePage")) break;
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(status.id, "a");
  EXPECT_TRUE(status.ok);
  ASSERT_TRUE(status.result);
  EXPECT_EQ((*status.result)["profileId"], "p1");
  EXPECT_EQ((*status.result)["extensionVersion"], "2.0");
  EXPECT_EQ((*status.result)["activePage"]["agentId"], "t1");
  // The file alone names the host's process, which tells its end from a pipe not opened.
  json file = json::parse(platform::read_file(session_file(run.session_id)).value());
  EXPECT_EQ(file["hostPid"], run.status["host_pid"]);
  EXPECT_TRUE(file["hostStart"].is_string()) << file;
  EXPECT_TRUE(session_host_runs(parse_session_info(file.dump()).value()));
  file.erase("hostPid");
  file.erase("hostStart");
  EXPECT_EQ(*status.result, file);

  const json exit = run.finish();
  EXPECT_EQ(exit["code"], 0);
  EXPECT_EQ(exit["stderr"], "");
  EXPECT_FALSE(fs::exists(session_file(run.session_id)));
  // The pipe went with the host.
  EXPECT_EQ(platform::open_pipe(run.pipe_name).error().error.os_code(), platform::kFileNotFound);
}

TEST_F(HostE2eTest, ConcurrentClientsEachGetTheirOwnAnswer) {
  // Many commands at once without a named session. A client whose open succeeded is answered,
  // never dropped (no 232 or 109), and the answer is its own. A client told "busy" 20 times in
  // a row gives up by design; to keep that rare, the clients together ask for about half of what
  // the host serves, each at its own moments (Wine serves far slower than Windows or the
  // stand-in, and a stall of the host under load still counts). The live host keeps its file.
  FakeExtension run({.script = json{{"heartbeat_ms", 1000}}, .script_dir = root()});
  constexpr int kClients = 30, kCommands = 5;
  command(run.pipe_name, {"get", "url"});  // the pipe is up
  std::chrono::steady_clock::duration round_trip{};
  for (int i = 0; i < 5; ++i) {
    std::this_thread::sleep_for(20ms);  // past the gap between two instances
    const auto start = std::chrono::steady_clock::now();
    command(run.pipe_name, {"get", "url"});
    round_trip += (std::chrono::steady_clock::now() - start) / 5;
  }
  const auto pace = round_trip * kClients * 2;

  std::mutex mutex;
  std::vector<std::string> failures;
  int busy = 0;
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&, c] {
      std::mt19937 random(static_cast<unsigned>(c));
      for (int i = 0; i < kCommands; ++i) {
        std::this_thread::sleep_for(pace * std::uniform_real_distribution<>(0.5, 1.5)(random));
        auto request = new_command_request({"get", "title", std::to_string(c), std::to_string(i)}).value();
        auto reply = call_session(std::nullopt, request);
        std::lock_guard guard(mutex);
        if (!reply && reply.error().to_string().ends_with("All pipe instances are busy. (os error 231)")) {
          ++busy;
        } else if (!reply) {
          failures.push_back(reply.error().to_string());
        } else if (reply->response.id != request.id || !reply->response.ok ||
                   reply->session.sessionId != run.session_id) {
          failures.push_back("answer " + reply->response.id + " to request " + request.id);
        }
      }
    });
  }
  for (auto& client : clients) client.join();
  EXPECT_TRUE(failures.empty()) << failures.size() << " failed, the first: " << failures.front();
  EXPECT_TRUE(fs::exists(session_file(run.session_id)));
  if (busy > 0) std::printf("%d of %d commands gave up on a busy pipe\n", busy, kClients * kCommands);
  EXPECT_EQ(run.finish()["code"], 0);
}

TEST_F(HostE2eTest, AFloodOfConnectionsNeverMakesALiveHostLookGone) {
  // Clients that connect and leave without a request make the host close its instance before it
  // makes the next: for a moment its name has none. A call that found the pipe busy in any of
  // its attempts must not take such a moment for the host's end, nor delete its session file.
  // No heartbeats, so a deleted file stays deleted (the session stays live for 15 s).
  FakeExtension run({.script = json{{"heartbeat_ms", 0}}, .script_dir = root()});
  command(run.pipe_name, {"get", "url"});  // the pipe is up
  std::atomic<bool> flooding = true;
  std::vector<std::thread> flood;
  for (int f = 0; f < 8; ++f) {
    flood.emplace_back([&] {
      while (flooding) {
        // Held a moment, so that the pipe is busy as often as it is between instances.
        std::this_thread::sleep_for(platform::open_pipe(run.pipe_name) ? 2ms : 1ms);
      }
    });
  }
  std::mutex mutex;
  std::vector<std::string> failures;
  int answered = 0, busy = 0;
  std::vector<std::thread> callers;
  const auto until = std::chrono::steady_clock::now() + 6s;
  for (int c = 0; c < 8; ++c) {
    callers.emplace_back([&] {
      while (std::chrono::steady_clock::now() < until) {
        auto reply = call_session(std::nullopt, new_command_request({"get", "title"}).value());
        std::lock_guard guard(mutex);
        if (reply) {
          ++answered;
        } else if (is_pipe_busy_error(reply.error())) {
          ++busy;
        } else {
          failures.push_back(reply.error().to_string());
        }
      }
    });
  }
  for (auto& caller : callers) caller.join();
  flooding = false;
  for (auto& f : flood) f.join();
  EXPECT_TRUE(failures.empty()) << failures.size() << " failed, the first: " << failures.front();
  EXPECT_TRUE(fs::exists(session_file(run.session_id)));
  std::printf("under the flood: %d answered, %d busy\n", answered, busy);
  EXPECT_EQ(run.finish()["code"], 0);
}

TEST_F(HostE2eTest, AFloodOnAStarvedMachineKeepsALiveHostsFileAndADeadHostsFileGoesAtOnce) {
  // Many clients at once, none of which can open the live host's pipe: another client holds its
  // only instance, or, as a host starved of the processor shows it, no attempt finds an instance
  // at all (its file names a pipe that has none). Each gives up busy; none deletes the file or
  // counts the session as missing, which would launch a second browser. A client that the host
  // served after all (it drops a holder that stalls) is right too. No heartbeats: a deleted file
  // stays deleted (the session stays live for 15 s).
  FakeExtension run({.script = json{{"heartbeat_ms", 0}}, .script_dir = root()});
  command(run.pipe_name, {"get", "url"});  // the pipe is up
  const fs::path file = session_file(run.session_id);
  const std::string record = platform::read_file(file).value();
  auto flood = [&](const char* how) {
    SCOPED_TRACE(how);
    std::mutex mutex;
    std::vector<std::string> wrong;
    std::vector<std::thread> clients;
    for (int c = 0; c < 16; ++c) {
      clients.emplace_back([&] {
        auto reply = call_session(std::nullopt, new_command_request({"get", "title"}).value());
        std::lock_guard guard(mutex);
        if (!reply && (!is_pipe_busy_error(reply.error()) || is_no_live_extension_error(reply.error()))) {
          wrong.push_back(reply.error().to_string());
        }
      });
    }
    for (auto& client : clients) client.join();
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " failed, the first: " << wrong.front();
    EXPECT_TRUE(fs::exists(file));
  };
  {
    auto holders = testing::occupy(run.pipe_name);
    flood("held by another client");
  }
  SessionInfo starved = parse_session_info(record).value();
  starved.pipeName += "-between-instances";
  ASSERT_TRUE(platform::write_file(file, write_session_info_pretty(starved).value()));
  flood("no instance in any attempt");

  // Dead: the first call after the host's end removes its file, and finds no live extension.
  ASSERT_TRUE(platform::write_file(file, record));
  platform::terminate_process(run.status["host_pid"].get<uint32_t>());
  run.next("host_exit");
  auto after = call_session(std::nullopt, new_command_request({"get", "title"}).value());
  ASSERT_FALSE(after);
  EXPECT_TRUE(is_no_live_extension_error(after.error())) << after.error().to_string();
  EXPECT_FALSE(fs::exists(file));
}

TEST_F(HostE2eTest, OverLongRequestLineIsAnsweredAsTooLarge) {
  FakeExtension run({.script = json::object(), .script_dir = root()});
  const std::string prefix = R"({"id":"big","method":"command","params":{"args":["fill","#x",")";
  const std::string line = prefix + std::string(1'100'000, 'v') + R"("]}})";
  auto reply = call(run.pipe_name, line);
  EXPECT_EQ(reply, (RpcResponse{"big", false, std::nullopt,
                                RpcError{"extension_disconnected",
                                         "failed to write to Firefox extension: native message too large: " +
                                             std::to_string(line.size() + 17) + " bytes",
                                         std::nullopt}}));
  // Nothing went to the extension, and the host goes on.
  EXPECT_TRUE(call(run.pipe_name, R"({"id":"after","method":"host_status"})").ok);
  EXPECT_TRUE(run.no_request());
  EXPECT_NE(host_log().find(" pipe request received bytes=" + std::to_string(line.size()) + "\n"),
            std::string::npos);
  EXPECT_EQ(run.finish()["code"], 0);
}

TEST_F(HostE2eTest, ClientsThatStallLoseThePipe) {
  // A short limit for a client that makes no progress, so the test need not wait 10 seconds.
  constexpr auto kStall = 400ms;
  FakeExtension run({.host = "vesk-browser-host-short-wait",
                     .host_args = {"30000", std::to_string(kStall.count())},
                     .script = json::object(),
                     .script_dir = root()});
  auto silent = connect(run.pipe_name);  // never writes
  ASSERT_TRUE(silent);
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(call(run.pipe_name, R"({"id":"a","method":"host_status"})").ok);
  EXPECT_GE(std::chrono::steady_clock::now() - start, kStall / 2);

  auto deaf = connect(run.pipe_name);  // never reads its answer
  ASSERT_TRUE(deaf);
  const std::string request = R"({"id":"d","method":"host_status"})" "\n";
  ASSERT_EQ(platform::write_pipe(*deaf, request).value_or(0), request.size());
  start = std::chrono::steady_clock::now();
  EXPECT_TRUE(call(run.pipe_name, R"({"id":"b","method":"host_status"})").ok);
  EXPECT_GE(std::chrono::steady_clock::now() - start, kStall / 2);
  EXPECT_EQ(run.finish()["code"], 0);
}

TEST_F(HostE2eTest, RelaysCommandsErrorsAndTransfers) {
  const std::string shot_bytes = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(300'000, '\x07');
  const fs::path shot_path = root() / "shots" / "page.png";
  json big = json::array();
  for (int i = 0; i < 60'000; ++i) big.push_back({{"row", i}, {"text", "line of a large result"}});
  const json script = {
      {"replies",
       json::array({
           {{"match", {{"command", "open"}}},
            {"actions", json::array({{{"respond", {{"ok", true}, {"result", {{"text", "opened"}}}}}}})}},
           {{"match", {{"command", "click"}}},
            {"actions", json::array({{{"respond", {{"ok", false},
                                                    {"error", {{"code", "element_not_found"},
                                                               {"message", "no such element"},
                                                               {"data", {{"selector", "#x"}}}}}}}}})}},
           {{"match", {{"command", "screenshot"}}},
            {"actions", json::array({{{"screenshot", {{"path", platform::path_to_utf8(shot_path)},
                                                      {"base64", base64_encode(shot_bytes)},
                                                      {"chunk_size", 100'000}}}}})}},
           {{"match", {{"command", "snapshot"}}},
            {"actions", json::array({{{"large_result", big}, {"chunk_size", 700'000}}})}},
       })}};
  FakeExtension run({.script = script, .script_dir = root()});

  // A relayed command; the extension sees the request with its params keys in ascending order.
  auto opened = call(run.pipe_name,
                     R"({"id":"r1","method":"command","params":{"z":1,"args":["open","https://a.test/"]}})");
  EXPECT_EQ(opened, (RpcResponse{"r1", true, json{{"text", "opened"}}, std::nullopt}));
  const json forwarded = run.next("request");
  EXPECT_EQ(forwarded["body"],
            R"({"type":"request","id":"r1","method":"command","params":{"args":["open","https://a.test/"],"z":1}})");

  // The extension's own error passes through unchanged.
  auto clicked = command(run.pipe_name, {"click", "#x"});
  EXPECT_FALSE(clicked.ok);
  EXPECT_FALSE(clicked.result);
  EXPECT_EQ(clicked.error, (RpcError{"element_not_found", "no such element", json{{"selector", "#x"}}}));

  auto shot = command(run.pipe_name, {"screenshot"});
  ASSERT_TRUE(shot.ok) << (shot.error ? shot.error->message : "");
  EXPECT_EQ((*shot.result)["text"], "Screenshot written to " + platform::path_to_utf8(shot_path));
  EXPECT_TRUE(platform::read_file(shot_path).value_or("") == shot_bytes);

  auto snapshot = command(run.pipe_name, {"snapshot"});
  ASSERT_TRUE(snapshot.ok) << (snapshot.error ? snapshot.error->message : "");
  EXPECT_TRUE(*snapshot.result == big);

  // Each exchange leaves its lines in the host log.
  const std::string log = host_log();
  EXPECT_NE(log.find(" pipe request id=r1 method=command command_root=open session_id=" + run.session_id +
                     " profile_id=pending\n"),
            std::string::npos);
  EXPECT_NE(log.find("error_code=element_not_found\n"), std::string::npos);

  EXPECT_EQ(run.finish()["code"], 0);
}

// The reply line to `request`, taken in small pieces with a pause before each, as a client on a
// loaded machine may take it: the host's writing of a long answer goes on for a while.
Result<std::string> take_reply_slowly(const std::string& pipe, const std::string& request) {
  auto conn = open_and_send_request(pipe, whole_line_writer(request));
  if (!conn) return std::unexpected(std::move(conn.error()));
  std::string reply;
  std::vector<char> piece(64 * 1024);
  while (reply.find('\n') == std::string::npos) {
    std::this_thread::sleep_for(100ms);
    auto n = platform::read_pipe(*conn, piece);
    if (!n) return fail(std::move(n.error()).context(std::to_string(reply.size()) + " bytes came"));
    reply.append(piece.data(), *n);
  }
  reply.resize(reply.find('\n'));
  return reply;
}

TEST_F(HostE2eTest, AnAnswerSentJustBeforeTheInputEndsStillReachesItsClient) {
  // As a closing Firefox does: the extension answers and closes its port at once. A long
  // answer keeps the pipe thread busy past the end of the input, the longer when its client
  // takes it slowly.
  const json long_text = {{"text", std::string(800'000, 'x')}};
  auto send_now = [](const std::string& pipe, const std::string& request) {
    return send_pipe_request(pipe, request);
  };
  struct Case {
    const char* name;
    json result;
    std::function<Result<std::string>(const std::string&, const std::string&)> exchange;
    int rounds;
  };
  const Case cases[] = {{"no result", nullptr, send_now, 3},
                        {"800 KB", long_text, send_now, 3},
                        {"800 KB taken slowly", long_text, take_reply_slowly, 1}};
  for (const Case& c : cases) {
    for (int round = 0; round < c.rounds; ++round) {
      SCOPED_TRACE(std::string(c.name) + ", round " + std::to_string(round));
      const json respond = {{"respond", {{"ok", true}, {"result", c.result}}}};
      const json script = {
          {"replies", json::array({{{"match", {{"command", "close"}}},
                                    {"actions", json::array({respond, {{"close", true}}})}}})}};
      FakeExtension run({.script = script, .script_dir = root()});
      auto line = c.exchange(run.pipe_name, write_rpc_request(new_command_request({"close"}).value()));
      ASSERT_TRUE(line) << line.error().to_string();
      auto reply = parse_rpc_response(*line);
      ASSERT_TRUE(reply) << line->substr(0, 300);
      EXPECT_TRUE(reply->ok);
      EXPECT_TRUE(reply->result.value_or(nullptr) == c.result);
      EXPECT_EQ(run.finish()["code"], 0);
      EXPECT_FALSE(fs::exists(session_file(run.session_id)));
    }
  }
}

TEST_F(HostE2eTest, HalfASurrogatePairFromTheExtensionReadsAsAReplacementCharacter) {
  // Firefox writes a string that holds half a surrogate pair (a title or a text cut inside an
  // emoji) with a lone escape; the host and the command line read it as U+FFFD and go on.
  const std::string fffd = "\xEF\xBF\xBD";
  auto rule = [](const std::string& command, const json& action) {
    return json{{"match", {{"command", command}}}, {"actions", json::array({action})}};
  };
  const json script = {
      {"replies",
       json::array({
           rule("get", {{"respond", {{"ok", true}, {"result_text", R"({"text":"cut \ud83d"})"}}}}),
           rule("snapshot", {{"large_result_text", R"({"rows":["\udc00b"]})"}, {"chunk_size", 8}}),
       })}};
  FakeExtension run({.script = script, .script_dir = root()});
  run.control(R"(send {"type":"event","name":"focused","data":{"activePage":)"
              R"({"agentId":"t1","title":"T\ud83d","tabId":4,"windowId":1,"updatedAt":9}}})");

  RpcResponse status;
  for (int i = 0; i < 100; ++i) {  // the event is applied by the host's main thread
    status = call(run.pipe_name, R"({"id":"a","method":"host_status"})");
    if (status.result && status.result->contains("activePage")) break;
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_TRUE(status.result);
  EXPECT_EQ((*status.result)["activePage"]["title"], "T" + fffd);

  // The next command reaches the session, through the command line as a user runs it.
  const auto got = run_cli({"--json", "--session", run.session_id, "get", "title"});
  EXPECT_EQ(got.code, 0u) << got.err;
  EXPECT_EQ(json::parse(got.out, nullptr, false)["data"], (json{{"text", "cut " + fffd}}))
      << got.out;
  auto snapshot = command(run.pipe_name, {"snapshot"});
  EXPECT_EQ(snapshot.result, (json{{"rows", {fffd + "b"}}}));

  const json exit = run.finish();
  EXPECT_EQ(exit["code"], 0);
  EXPECT_EQ(exit["stderr"], "");
}

TEST_F(HostE2eTest, HostMadeErrors) {
  FakeExtension run({.host = "vesk-browser-host-short-wait",
                     .host_args = {"300"},
                     .script = json{{"replies", json::array({{{"match", {{"command", "slow"}}},
                                                              {"actions", json::array()}}})}},
                     .script_dir = root()});
  auto invalid = call(run.pipe_name, "hello");
  EXPECT_EQ(invalid.id, "invalid");
  ASSERT_TRUE(invalid.error);
  EXPECT_EQ(invalid.error->code, "invalid_request");
  EXPECT_TRUE(invalid.error->message.starts_with("failed to parse request JSON: ")) << invalid.error->message;

  auto slow = call(run.pipe_name, R"({"id":"s1","method":"command","params":{"args":["slow"]}})");
  EXPECT_EQ(slow, (RpcResponse{"s1", false, std::nullopt,
                               RpcError{"timeout", "timed out waiting for Firefox extension response",
                                        std::nullopt}}));
  // A late answer finds no waiter: logged by the main thread and dropped.
  run.send({{"type", "response"}, {"id", "s1"}, {"ok", true}});
  for (int i = 0; i < 200 && host_log().find(" native inbound response s1 ") == std::string::npos; ++i) {
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_TRUE(call(run.pipe_name, R"({"id":"after","method":"host_status"})").ok);
  const std::string log = host_log();
  EXPECT_NE(log.find(" native response timeout s1\n"), std::string::npos);
  EXPECT_NE(log.find(" native inbound response s1 ok=true\n"), std::string::npos);

  EXPECT_EQ(run.finish()["code"], 0);
}

TEST_F(HostE2eTest, BadInputEndsTheHostCleanly) {
  struct Case {
    const char* name;
    std::string control;
    std::string stderr_text;
  };
  const Case cases[] = {
      {"not JSON", "send not json", "failed to decode native JSON message"},
      {"too large", "raw 01001000", "native message too large: 1048577 bytes"},
      {"unknown kind", R"(send {"type":"Hello"})", "failed to decode native JSON message"},
  };
  for (const auto& c : cases) {
    FakeExtension run({.script = json::object(), .script_dir = root()});
    run.control(c.control);
    const json exit = run.next("host_exit");
    EXPECT_EQ(exit["code"], 0) << c.name;
    EXPECT_EQ(exit["stderr"], "vesk-browser-host native message error: " + c.stderr_text + "\n") << c.name;
    EXPECT_FALSE(fs::exists(session_file(run.session_id))) << c.name;
  }
}

TEST_F(HostE2eTest, StartUpErrorEndsWithItsChainAndExitCodeOne) {
  platform::ProcessOptions options;
  options.program = program("vesk-browser-host");
  options.env = {{"LOCALAPPDATA", std::nullopt}};
  options.std_in = platform::Stdio::null();
  options.std_out = platform::Stdio::pipe();
  options.std_err = platform::Stdio::pipe();
  auto host = platform::start_process(options).value();
  const auto output = host.read_output().value();
  EXPECT_EQ(host.wait(20'000).value(), 1u);
  EXPECT_EQ(output.err, "LOCALAPPDATA is not set; Windows local app data is required\n");
  EXPECT_EQ(output.out, "");
}

}  // namespace
}  // namespace vesk

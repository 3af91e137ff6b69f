// Commands stopped for approval and settled with confirm and deny, end to end: the real
// vesk-browser against the real vesk-browser-host, whose extension is the fake one.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "platform/process.h"
#include "pty_run.h"

namespace vesk {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using Env = std::vector<std::pair<std::string, std::optional<std::string>>>;
using Words = std::vector<std::string>;

fs::path program(const std::string& name) {
  const fs::path exe = platform::current_exe_path().value();
  return exe.parent_path() / (name + exe.extension().string());
}

// The environment every program of a test sees: its own folders, no outside settings.
Env base_env(const fs::path& root) {
  return {
      {"HOME", platform::path_to_utf8(root / "home")},
      {"USERPROFILE", platform::path_to_utf8(root / "home")},
      {"LOCALAPPDATA", platform::path_to_utf8(root / "localappdata")},
      {"CORVANE_CONFIG", std::nullopt},
      {"CORVANE_SESSION_NAME", std::nullopt},
      {"CORVANE_PROFILE", std::nullopt},
      {"CORVANE_SESSION", std::nullopt},
      {"CORVANE_ALLOWED_DOMAINS", std::nullopt},
      {"CORVANE_ACTION_POLICY", std::nullopt},
      {"CORVANE_CONFIRM_ACTIONS", std::nullopt},
      {"CORVANE_CONFIRM_INTERACTIVE", std::nullopt},
      {"VESK_BROWSER_REQUIRE_INSPECTED_STATE", std::nullopt},
  };
}

// One host under the fake extension, which answers every request with {"ok": true}; collects
// the requests the extension receives.
class Browser {
 public:
  explicit Browser(const fs::path& root) {
    platform::ProcessOptions options;
    options.program = program("vesk-fake-extension");
    options.args = {"--host", platform::path_to_utf8(program("vesk-browser-host"))};
    options.env = base_env(root);
    options.std_in = platform::Stdio::pipe();
    options.std_out = platform::Stdio::pipe();
    options.std_err = platform::Stdio::inherit();
    fake_ = platform::start_process(options).value();
    reader_ = std::thread([this] { read_events(); });
    session_id = next_event().value("session_id", "");  // the session is live from here on
  }
  ~Browser() {
    fake_.close_stdin();
    if (!fake_.wait(20'000).value_or(std::nullopt)) (void)fake_.terminate();
    reader_.join();
  }

  /// The params of the next request the extension received.
  json next_request() {
    for (;;) {
      json event = next_event();
      if (event.is_null()) return event;
      if (event.value("event", "") == "request") return event["params"];
    }
  }
  std::string session_id;

  /// True when no request has arrived (yet).
  bool no_request() {
    std::lock_guard lock(mutex_);
    for (const json& event : events_) {
      if (event.value("event", "") == "request") return false;
    }
    return true;
  }

 private:
  json next_event() {
    std::unique_lock lock(mutex_);
    if (!ready_.wait_for(lock, 30s, [&] { return !events_.empty() || ended_; }) ||
        events_.empty()) {
      ADD_FAILURE() << "no event from the fake extension";
      return nullptr;
    }
    json event = std::move(events_.front());
    events_.pop_front();
    return event;
  }
  void read_events() {
    std::string pending;
    char buf[65536];
    for (;;) {
      auto n = fake_.read_stdout(buf);
      if (!n || *n == 0) break;
      pending.append(buf, *n);
      for (size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
        json event = json::parse(pending.substr(0, nl), nullptr, false);
        pending.erase(0, nl + 1);
        std::lock_guard guard(mutex_);
        events_.push_back(std::move(event));
        ready_.notify_all();
      }
    }
    std::lock_guard guard(mutex_);
    ended_ = true;
    ready_.notify_all();
  }

  platform::Process fake_;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<json> events_;
  bool ended_ = false;
};

struct Outcome {
  std::string out;
  std::string err;
  uint32_t code = 0;
};

json parse(const std::string& text) {
  json value = json::parse(text, nullptr, false);
  return value.is_discarded() ? json::object() : value;
}

// The code word of a JSON error envelope, or "" when the text is none.
std::string error_code_of(const std::string& out) {
  const json envelope = parse(out);
  if (!envelope.contains("error") || !envelope["error"].is_object()) return "";
  return envelope["error"].value("code", "");
}

// The id in the text form of the ConfirmationRequired output.
std::string id_in(const std::string& out) {
  std::smatch m;
  if (!std::regex_search(out, m, std::regex("confirmationId: (c_[0-9a-f]{8})\n"))) return "";
  return m[1];
}

class ConfirmE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("vesk-confirm-e2e-" + std::to_string(platform::wall_clock_ms()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    for (const char* d : {"home", "work", "localappdata"}) fs::create_directories(root_ / d);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  Outcome run(const Words& args, const std::optional<std::string>& input = std::nullopt,
              const Env& extra = {}) {
    platform::ProcessOptions o;
    o.program = program("vesk-browser");
    o.args = args;
    o.cwd = root_ / "work";
    o.env = env(extra);
    o.std_in = input ? platform::Stdio::pipe() : platform::Stdio::null();
    o.std_out = platform::Stdio::pipe();
    o.std_err = platform::Stdio::pipe();
    auto child = platform::start_process(o);
    EXPECT_TRUE(child) << (child ? "" : child.error().to_string());
    if (!child) return {};
    if (input) {
      (void)child->write_stdin(*input);
      child->close_stdin();
    }
    auto output = child->read_output();
    auto code = child->wait(60'000);
    EXPECT_TRUE(output && code && code->has_value());
    if (!output || !code || !code->has_value()) return {};
    return {output->out, output->err, **code};
  }
  Env env(const Env& extra) const {
    Env e = base_env(root_);
    for (const auto& [name, value] : extra) {
      std::erase_if(e, [&](const auto& entry) { return entry.first == name; });
      e.emplace_back(name, value);
    }
    return e;
  }
  fs::path record_file(const std::string& id) const {
    return root_ / "localappdata" / "vesk-browser" / "confirmations" / (id + ".json");
  }

  fs::path root_;
};

TEST_F(ConfirmE2eTest, StoppedCommandKeepsNoClearPasswordAndConfirmReplaysIt) {
  Browser browser(root_);
  const Words command = {"--confirm-actions",
                         "state",
                         "auth",
                         "save",
                         "shop",
                         "--url",
                         "https://shop.test/login",
                         "--username",
                         "me",
                         "--password-stdin"};
  Outcome stopped = run(command, std::string("s3cret pass\r\n"));
  EXPECT_EQ(stopped.code, 75u) << stopped.err;
  const std::string id = id_in(stopped.out);
  ASSERT_FALSE(id.empty()) << stopped.out;
  EXPECT_TRUE(std::regex_match(
      stopped.out, std::regex("ConfirmationRequired: action category `state` requires approval\n"
                              "confirmationId: " +
                              id +
                              "\nexpiresAt: [0-9]+\n"
                              "approve: vesk-browser confirm " +
                              id +
                              "\n"
                              "deny: vesk-browser deny " +
                              id + "\n")));
  auto record = platform::read_file(record_file(id));
  ASSERT_TRUE(record);
  EXPECT_EQ(record->find("s3cret"), std::string::npos);
  const json stored = parse(*record);
  ASSERT_TRUE(stored.contains("createdAt")) << *record;
  EXPECT_EQ(stored["expiresAt"], stored["createdAt"].get<uint64_t>() + 60000);
  EXPECT_TRUE(browser.no_request());

  // The id is accepted in either case; the replay carries the password again.
  std::string upper = id;
  for (size_t i = 2; i < upper.size(); ++i) upper[i] = static_cast<char>(std::toupper(upper[i]));
  Outcome confirmed = run({"confirm", upper});
  ASSERT_EQ(confirmed.code, 0u) << confirmed.err;
  EXPECT_EQ(confirmed.out, "ok\n");
  const json params = browser.next_request();
  ASSERT_TRUE(params.is_object());
  EXPECT_EQ(params["args"], json({"auth", "save", "shop", "--url", "https://shop.test/login",
                                  "--username", "me", "--password", "s3cret pass"}));
  EXPECT_EQ(params["confirmationPolicy"],
            json({{"enabled", true}, {"categories", {"state"}}, {"approvedConfirmationId", id}}));
  EXPECT_FALSE(fs::exists(record_file(id)));

  Outcome again = run({"confirm", id});
  EXPECT_EQ(again.code, 1u);
  EXPECT_TRUE(again.err.starts_with("confirmation_not_found: no pending confirmation `" + id + "`"))
      << again.err;
}

TEST_F(ConfirmE2eTest, JsonReportAndDeny) {
  Browser browser(root_);
  Outcome stopped = run({"--json", "--headed", "click", "#buy"}, std::nullopt,
                        {{"CORVANE_CONFIRM_ACTIONS", "click"}});
  EXPECT_EQ(stopped.code, 75u) << stopped.err;
  const json report = parse(stopped.out);
  ASSERT_EQ(error_code_of(stopped.out), "ConfirmationRequired") << stopped.out;
  const std::string id = report["error"]["data"].value("confirmationId", "");
  ASSERT_FALSE(id.empty()) << stopped.out;
  EXPECT_EQ(report["error"]["message"], "Action category `click` requires confirmation");
  EXPECT_EQ(report["error"]["data"]["denyCommand"], "vesk-browser deny " + id);
  EXPECT_EQ(report["success"], false);
  ASSERT_EQ(report["warnings"].size(), 1u);
  EXPECT_EQ(report["warnings"][0]["feature"], "--headed");
  auto record = platform::read_file(record_file(id));
  ASSERT_TRUE(record);
  EXPECT_EQ(report["error"]["data"]["expiresAt"], parse(*record)["expiresAt"]);

  Outcome denied = run({"deny", id});
  EXPECT_EQ(denied.code, 0u) << denied.err;
  EXPECT_EQ(denied.out, "Denied confirmation " + id + " for action category `click`\n");
  EXPECT_FALSE(fs::exists(record_file(id)));

  Outcome again = run({"--json", "deny", id});
  EXPECT_EQ(again.code, 2u);
  EXPECT_EQ(error_code_of(again.out), "confirmation_not_found");
  EXPECT_TRUE(browser.no_request());

  // A replayed close ends the session: its file goes, as after a close sent directly.
  const fs::path session_file =
      root_ / "localappdata" / "vesk-browser" / "sessions" / (browser.session_id + ".json");
  ASSERT_TRUE(fs::exists(session_file));
  const uint64_t now = platform::wall_clock_ms();
  const json close = {
      {"schemaVersion", 1},     {"kind", "action-confirmation"},   {"id", "c_c1053d00"},
      {"createdAt", now},       {"expiresAt", now + 60000},        {"category", "navigate"},
      {"commandRoot", "close"}, {"target", {{"kind", "default"}}}, {"args", {"close"}}};
  ASSERT_TRUE(platform::write_file(record_file("c_c1053d00"), close.dump()));
  Outcome closed = run({"--json", "confirm", "c_c1053d00"});
  ASSERT_EQ(closed.code, 0u) << closed.err;
  EXPECT_EQ(parse(closed.out)["data"], json({{"text", "ok"}}));
  EXPECT_EQ(browser.next_request()["args"], json({"close"}));
  EXPECT_FALSE(fs::exists(session_file));
}

TEST_F(ConfirmE2eTest, ExpiredUnknownAndMalformedIds) {
  const fs::path dir = record_file("x").parent_path();
  fs::create_directories(dir);
  const json expired = {{"schemaVersion", 1},     {"kind", "action-confirmation"},
                        {"id", "c_0000000a"},     {"createdAt", 1000},
                        {"expiresAt", 61000},     {"category", "click"},
                        {"commandRoot", "click"}, {"target", {{"kind", "default"}}},
                        {"args", {"click", "#a"}}};
  ASSERT_TRUE(platform::write_file(record_file("c_0000000a"), expired.dump()));

  const struct {
    Words args;
    std::string text;
    uint32_t code;
    std::string json_code;
  } cases[] = {
      {{"confirm", "c_0000000a"},
       "confirmation_not_found: no pending confirmation `c_0000000a`",
       2,
       "confirmation_not_found"},
      {{"deny", "c_12345678"},
       "confirmation_not_found: no pending confirmation `c_12345678`",
       2,
       "confirmation_not_found"},
      {{"confirm", "c_zz"}, "invalid_args: invalid confirmation id `c_zz`", 2, "invalid_args"},
  };
  for (const auto& c : cases) {
    Outcome text = run(c.args);
    EXPECT_EQ(text.code, 1u) << c.text;
    EXPECT_TRUE(text.err.starts_with(c.text)) << text.err;
    EXPECT_EQ(text.out, "");
    Words json_args = c.args;
    json_args.insert(json_args.begin(), "--json");
    Outcome envelope = run(json_args);
    EXPECT_EQ(envelope.code, c.code) << c.text;
    EXPECT_EQ(error_code_of(envelope.out), c.json_code);
  }
  EXPECT_FALSE(fs::exists(record_file("c_0000000a")));  // pruned before it was looked up
}

TEST_F(ConfirmE2eTest, InteractivePromptAtATerminal) {
  Browser browser(root_);
  const Env interactive = {{"CORVANE_CONFIRM_ACTIONS", "click"},
                           {"CORVANE_CONFIRM_INTERACTIVE", "1"}};

  // Standard input from a pipe is no terminal: refused without a prompt.
  Outcome piped = run({"click", "#a"}, std::string("y\n"), interactive);
  EXPECT_EQ(piped.code, 1u);
  EXPECT_EQ(piped.err, "ConfirmationDenied: action category `click` was not approved\n");

  const std::string prompt = "Confirm action category `click`? [y/N] ";
  auto yes = testing::run_in_pty(program("vesk-browser"), {"click", "#a"}, env(interactive),
                                 root_ / "work", prompt, "Yes\n");
  if (!yes) GTEST_SKIP() << "no pseudo-terminal on this platform; the console prompt is not driven";
  ASSERT_TRUE(*yes) << yes->error().to_string();
  EXPECT_EQ((*yes)->code, 0) << (*yes)->screen;
  const json params = browser.next_request();
  ASSERT_TRUE(params.is_object());
  EXPECT_EQ(params["args"], json({"click", "#a"}));
  EXPECT_EQ(params["confirmationPolicy"]["approvedConfirmationId"], "interactive");

  auto no = testing::run_in_pty(program("vesk-browser"), {"click", "#a"}, env(interactive),
                                root_ / "work", prompt, "n\n");
  ASSERT_TRUE(no && *no);
  EXPECT_EQ((*no)->code, 1);
  EXPECT_NE((*no)->screen.find("ConfirmationDenied: action category `click` was not approved"),
            std::string::npos)
      << (*no)->screen;
  EXPECT_TRUE(browser.no_request());
  EXPECT_FALSE(fs::exists(record_file("x").parent_path()));  // nothing recorded at a prompt
}

}  // namespace
}  // namespace vesk

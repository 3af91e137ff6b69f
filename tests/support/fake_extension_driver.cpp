/*
 * Starts the fake extension program with the host under it. A reader thread splits the fake's
 * standard output into JSON event lines and queues them under a mutex, and next_event and the
 * calls built on it wait on a condition variable for them. The constructor blocks until the first
 * event, the host's status, which gives the session id and the pipe name. Control lines go to the
 * fake's standard input. The destructor closes that input, waits up to 20 s, ends the fake if it
 * has not exited, then joins the reader.
 */
#include "support/fake_extension_driver.h"

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <utility>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "support/start_child.h"

namespace vesk::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

FakeExtension::FakeExtension(const FakeExtensionOptions& options) {
  platform::ProcessOptions process;
  process.program = program("vesk-fake-extension");
  process.args = {"--host", platform::path_to_utf8(program(options.host))};
  if (options.script) {
    // Several runs of one test may share the folder.
    static std::atomic<int> count = 0;
    const fs::path script_file =
        options.script_dir / ("script-" + std::to_string(++count) + ".json");
    platform::write_file(script_file, options.script->dump()).value();
    process.args.insert(process.args.end(), {"--script", platform::path_to_utf8(script_file)});
  }
  if (!options.host_args.empty()) {
    // "--" separates the fake's own options from the arguments it passes on to the host.
    process.args.push_back("--");
    process.args.insert(process.args.end(), options.host_args.begin(), options.host_args.end());
  }
  process.env = options.env;
  process.std_in = platform::Stdio::pipe();
  process.std_out = platform::Stdio::pipe();
  process.std_err = platform::Stdio::inherit();
  auto started = start_child(process);
  if (!started) throw std::runtime_error(started.error().to_string());
  fake_ = std::move(*started);
  // The reader has to run before the first next_event, or the constructor would wait the full 30 s
  // and fail.
  reader_ = std::thread([this] { read_events(); });
  status = next_event();
  session_id = status.value("session_id", "");
  pipe_name = status.value("pipe_name", "");
}

FakeExtension::~FakeExtension() {
  fake_.close_stdin();
  // A failed wait counts as still running, so the fake is ended before the reader is joined.
  if (!fake_.wait(20'000).value_or(std::nullopt)) (void)fake_.terminate();
  reader_.join();
}

json FakeExtension::next_event() {
  std::unique_lock lock(mutex_);
  // The wait ends on a queued event or on the end of output. A timeout, or an end with the queue
  // empty, gives null.
  if (!ready_.wait_for(lock, 30s, [&] { return !events_.empty() || ended_; }) || events_.empty()) {
    ADD_FAILURE() << "no event from the fake extension";
    return nullptr;
  }
  json event = std::move(events_.front());
  events_.pop_front();
  return event;
}

json FakeExtension::next(const std::string& name) {
  for (;;) {
    json event = next_event();
    // A null stops the loop, so output that has ended cannot keep it spinning.
    if (event.is_null() || event.value("event", "") == name) return event;
  }
}

json FakeExtension::next_request() {
  json event = next("request");
  return event.is_null() ? event : event["params"];
}

bool FakeExtension::no_request() {
  std::lock_guard lock(mutex_);
  for (const json& event : events_) {
    if (event.value("event", "") == "request") return false;
  }
  return true;
}

void FakeExtension::control(const std::string& line) { (void)fake_.write_stdin(line + "\n"); }

void FakeExtension::send(const json& message) { control("send " + message.dump()); }

json FakeExtension::finish() {
  control("close");
  return next("host_exit");
}

void FakeExtension::read_events() {
  std::string pending;
  char buf[65536];
  for (;;) {
    auto n = fake_.read_stdout(buf);
    if (!n || *n == 0) break;
    pending.append(buf, *n);
    for (size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
      // A line that is not JSON is queued as a discarded value instead of throwing, and text
      // without its line break stays pending until the break arrives.
      json event = json::parse(pending.substr(0, nl), nullptr, false);
      pending.erase(0, nl + 1);
      std::lock_guard guard(mutex_);
      events_.push_back(std::move(event));
      ready_.notify_all();
    }
  }
  // Marking the end wakes any waiter at once instead of leaving it for the full 30 s.
  std::lock_guard guard(mutex_);
  ended_ = true;
  ready_.notify_all();
}

}  // namespace vesk::testing

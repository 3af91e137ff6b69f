// Prints, on Linux, how long `open <url>` of a managed profile takes right after a successful
// `close` of that profile's browser, beside its floor: the first launch of a fresh profile by the
// same `open`, in the same run. Each figure is the median of a few rounds, a profile each, run as
// processes: the real programs start the fake Firefox (tests/fake_firefox), which runs the real
// host under the fake extension. Two cases:
//  - the browser's launcher still runs at the close (Firefox is the launcher itself);
//  - the launcher had gone before the close (killed; Firefox was its child, as under npx).
// The close's own time is printed too.
// Usage: relaunch_bench [BIN_DIR]   (default: beside relaunch_bench)

#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fake_firefox_home.h"
#include "launcher_record/launcher_record.h"
#include "platform/platform.h"
#include "platform/process.h"

namespace {

namespace fs = std::filesystem;
namespace platform = vesk::platform;
using nlohmann::json;
using vesk::bench::Clock;
using vesk::bench::json_lines;
using vesk::bench::median;
using vesk::bench::ms_since;

constexpr int kRounds = 5;
constexpr const char* kUrl = "https://a.test/";

// Thrown rather than exiting, so that the homes on the stack end their browsers on the way out.
[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what); }

struct Ran {
  uint32_t code = 0;
  std::string err;
  double ms = 0;
};

// Runs a program to its end, standard output discarded; its wall time covers start to end.
Ran run(const std::vector<std::string>& words) {
  platform::ProcessOptions o;
  o.program = words.front();
  o.args.assign(words.begin() + 1, words.end());
  o.std_in = platform::Stdio::null();
  o.std_out = platform::Stdio::null();
  o.std_err = platform::Stdio::pipe();
  const auto start = Clock::now();
  auto child = platform::start_process(o);
  if (!child) fail("cannot run " + words.front() + ": " + child.error().to_string());
  auto output = child->read_output();
  auto code = child->wait(std::nullopt);
  Ran ran;
  ran.ms = ms_since(start);
  if (!output || !code || !*code) fail("cannot wait for " + words.front());
  ran.code = **code;
  ran.err = output->err;
  return ran;
}

// Told to close, the browser answers and then closes its port, as Firefox closing its last
// window does.
json close_reply() {
  return json::array({{{"match", {{"command", "close"}}},
                       {"actions", json::array({{{"respond", {{"ok", true}}}},
                                                {{"sleep_ms", 200}},
                                                {{"close", true}}})}}});
}

// A home whose browsers close when told, and which ends every browser it started when it goes.
class Home : public vesk::bench::FakeFirefoxHome {
 public:
  Home(const fs::path& bin, const std::string& name)
      : FakeFirefoxHome(bin, "relaunch_bench", name, 1000, close_reply()) {}
  ~Home() { end_everything(); }

  // `words` run as vesk-browser with `--session-name profile` before them.
  std::vector<std::string> cli(const std::string& profile, std::vector<std::string> words) const {
    words.insert(words.begin(), {"--session-name", profile});
    return FakeFirefoxHome::cli(std::move(words));
  }
  vesk::LauncherMetadata record(const std::string& profile) const {
    auto read = vesk::read_launcher_metadata(record_path(profile));
    if (!read) fail(read.error().to_string());
    if (!*read) fail("no launcher record of profile " + profile);
    return **read;
  }

 private:
  // Ends every fake start still running (what it started goes with its input), then waits for
  // the hosts. A start whose id now names another process is left alone.
  void end_everything() const {
    for (const json& start : json_lines(starts())) {
      auto running = platform::open_process(start.value("pid", 0u));
      if (!running || !start["stamp"].is_string() ||
          running->start_stamp() != start["stamp"].get<std::string>()) {
        continue;
      }
      running->end_tree();
      (void)running->wait_ended(30'000);
    }
    for (const json& event : json_lines(events())) {
      if (event.value("event", "") != "host_status") continue;
      if (auto host = platform::open_process(event.value("host_pid", 0u))) {
        (void)host->wait_ended(10'000);
      }
    }
  }
};

void expect_success(const Ran& ran, const std::string& what) {
  if (ran.code != 0 || !ran.err.empty()) {
    fail(what + " exited with " + std::to_string(ran.code) + ": " + ran.err);
  }
}

struct Round {
  double first = 0;  // the first launch of the fresh profile
  double close = 0;
  double again = 0;  // the open right after the close
};

// Kills the launcher alone, as a launcher that ends before its Firefox; returns once it is gone.
void kill_launcher(const Home& home, const std::string& profile) {
  const uint32_t pid = home.record(profile).launcherPid;
  platform::terminate_process(pid);
  const auto start = Clock::now();
  while (platform::is_process_alive(pid)) {
    if (ms_since(start) > 30'000) fail("the launcher of " + profile + " does not end");
    platform::sleep_ms(5);
  }
}

// A fresh profile's browser opened, closed and opened again; its launcher killed before the
// close when `launcher_gone`. The browser is closed again at the end, the same way.
Round round(const Home& home, const std::string& profile, bool launcher_gone) {
  Round r;
  const Ran first = run(home.cli(profile, {"open", kUrl}));
  expect_success(first, "the first open of " + profile);
  r.first = first.ms;
  const vesk::LauncherMetadata launched = home.record(profile);
  if (!launched.launchId) fail("the launch of " + profile + " has no launch id");
  if (launcher_gone) kill_launcher(home, profile);

  const Ran closed = run(home.cli(profile, {"close"}));
  expect_success(closed, "the close of " + profile);
  r.close = closed.ms;
  // What would send the next open searching for a connected browser's host.
  for (const fs::path& left :
       {home.record_path(profile), home.data() / "connected-launches" / *launched.launchId}) {
    if (fs::exists(left)) fail("the close of " + profile + " left " + left.string());
  }

  const Ran again = run(home.cli(profile, {"open", kUrl}));
  expect_success(again, "the open after the close of " + profile);
  r.again = again.ms;
  // The fake launcher would outlive its Firefox by minutes, past the close's bound.
  if (launcher_gone) kill_launcher(home, profile);
  expect_success(run(home.cli(profile, {"close"})), "the last close of " + profile);
  return r;
}

void bench_case(const fs::path& bin, const char* title, const std::string& name,
                const std::string& action, bool launcher_gone) {
  Home home(bin, name);
  home.enter(action);
  std::vector<double> first, close, again;
  for (int i = 0; i < kRounds; ++i) {
    const Round r = round(home, name + "-" + std::to_string(i), launcher_gone);
    first.push_back(r.first);
    close.push_back(r.close);
    again.push_back(r.again);
  }
  std::printf("%s\n  %-44s %9.0f ms\n  %-44s %9.0f ms\n  %-44s %9.2f\n  %-44s %9.0f ms\n", title,
              "open right after the close", median(again),
              "floor: first open of a fresh profile", median(first), "ratio",
              median(again) / median(first), "the close itself", median(close));
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path self = fs::canonical("/proc/self/exe").parent_path();
  const fs::path bin = argc > 1 ? fs::canonical(argv[1]) : self;
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::printf("open right after a close (median of %d rounds, a profile each)\n", kRounds);
  try {
    bench_case(bin, "(a) the launcher still runs at the close (Firefox is the launcher)", "whole",
               "extension", false);
    bench_case(bin, "(b) the launcher had gone before the close (Firefox was its child)",
               "orphaned", "parent:extension", true);
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "relaunch_bench: %s\n", failure.what());
    return 1;
  }
  return 0;
}

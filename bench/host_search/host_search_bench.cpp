// Prints, on Linux, how long commands take when a browser that has connected is not where its
// session files say, each the median of a few runs as processes, beside its floor in the same run:
//  - a command to the default target, and one by profile name, sent right after the browser's
//    host was killed while its extension reconnects through a new host a second later; floor:
//    that second plus the same command against the live new host;
//  - `launch` of a profile whose browser's new host is named by no session file, so that only
//    the listed pipes find it, alone and among 11 stopped hosts of other browsers; floor: the
//    same `launch` while the new host's file is there (a reuse that looks for nothing);
//  - `launch` among the same 11 stopped hosts when no host of the browser answers at all: it
//    fails, ending nothing; floor: its one deadline. And the processor time that search used,
//    beside /bin/sleep for the same deadline, with its share of one core.
// The browsers are the fake Firefox (tests/fake_firefox) running the real host under the fake
// extension. Usage: host_search_bench [BIN_DIR]   (default: beside host_search_bench)

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "child_run.h"
#include "fake_firefox_home.h"
#include "launch/recorded_browser.h"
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
using vesk::bench::write_text;

constexpr int kRuns = 5;
constexpr int kStoppedHosts = 11;
constexpr uint64_t kReconnectMs = 1'000;

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "host_search_bench: %s\n", what.c_str());
  std::exit(1);
}

bool alive(pid_t pid) { return ::kill(pid, 0) == 0; }

void wait_for(const std::string& what, auto&& done) {
  const auto start = Clock::now();
  while (!done()) {
    if (ms_since(start) > 30'000) die("gave up waiting for " + what);
    platform::sleep_ms(5);
  }
}

// Runs a program to its end with its output discarded; its exit code must be `expected`.
vesk::bench::ChildRun run(const std::vector<std::string>& words, int expected) {
  const auto child = vesk::bench::run_child(words);
  if (!child) die("cannot run " + words[0]);
  if (child->exit_code != expected) {
    die(words[0] + " " + words[1] + " exited with " + std::to_string(child->exit_code));
  }
  return *child;
}

double timed(const std::vector<std::string>& words, int expected) {
  return run(words, expected).wall_ms;
}

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Asked for a title, the browser gives "T".
json title_reply() {
  const json title = {{"ok", true}, {"result", {{"text", "T"}}}};
  return json::array({{{"match", {{"command", "get"}}},
                       {"actions", json::array({{{"respond", title}}})}}});
}

// A home with a fake browser of one profile, whose extension reconnects `kReconnectMs` after its
// host ended.
class Home : public vesk::bench::FakeFirefoxHome {
 public:
  Home(const fs::path& bin, const std::string& name, bool heartbeats)
      : FakeFirefoxHome(bin, "host_search_bench", name, heartbeats ? 1000 : 0, title_reply()) {}

  // Makes this process's environment the home's, for the programs it starts.
  void enter() const { FakeFirefoxHome::enter("reconnecting:" + std::to_string(kReconnectMs)); }

  fs::path sessions() const { return data() / "sessions"; }

  // The browser's hosts so far, latest last.
  std::vector<pid_t> hosts() const {
    std::vector<pid_t> pids;
    for (const json& event : json_lines(events())) {
      if (event.value("event", "") == "host_status") pids.push_back(event["host_pid"].get<pid_t>());
    }
    return pids;
  }
  size_t session_files() const {
    std::error_code ec;
    return fs::exists(sessions(), ec)
               ? static_cast<size_t>(std::distance(fs::directory_iterator(sessions()), {}))
               : 0;
  }
  void remove_session_files() const {
    for (const auto& entry : fs::directory_iterator(sessions())) fs::remove(entry.path());
  }
  // Kills the browser's current host; returns once it is gone, and then how many hosts there
  // have been.
  size_t kill_host() const {
    const std::vector<pid_t> before = hosts();
    ::kill(before.back(), SIGKILL);
    wait_for("the host's end", [&] { return !alive(before.back()); });
    return before.size();
  }
  // Waits for the browser's host after the `count`th, and for its session file.
  void wait_new_host(size_t count) const {
    wait_for("a new host", [&] { return hosts().size() > count && session_files() > 0; });
  }
  pid_t launcher(const std::string& profile = "Default") const {
    std::ifstream in(record_path(profile));
    return json::parse(in)["launcherPid"].get<pid_t>();
  }
};

// Hosts of other browsers, started under the fake extension, then stopped; their session files
// are removed, so only the listing of pipes finds them.
class StoppedHosts {
 public:
  StoppedHosts(const fs::path& bin, const Home& home) {
    const size_t before = home.session_files();
    for (int i = 0; i < kStoppedHosts; ++i) {
      platform::ProcessOptions o;
      o.program = bin / "vesk-fake-extension";
      o.args = {"--host", (bin / "vesk-browser-host").string()};
      o.env = {{"VESK_BROWSER_LAUNCH_ID", std::nullopt}};
      o.std_in = platform::Stdio::pipe();
      o.std_out = platform::Stdio::pipe();
      o.std_err = platform::Stdio::null();
      auto started = platform::start_process(o);
      if (!started) die("cannot start the fake extension: " + started.error().to_string());
      std::string line;
      char c;
      while (line.find('\n') == std::string::npos) {
        auto n = started->read_stdout(std::span<char>(&c, 1));
        if (!n || *n == 0) die("a fake extension ended before its host spoke");
        line += c;
      }
      hosts_.push_back(json::parse(line)["host_pid"].get<pid_t>());
      extensions_.push_back(std::move(*started));
    }
    wait_for("the other hosts' files", [&] { return home.session_files() >= before + kStoppedHosts; });
    for (pid_t host : hosts_) ::kill(host, SIGSTOP);
  }
  ~StoppedHosts() {
    for (pid_t host : hosts_) ::kill(host, SIGKILL);
    for (platform::Process& p : extensions_) (void)p.wait(10'000);
  }

 private:
  std::vector<pid_t> hosts_;
  std::vector<platform::Process> extensions_;
};

void print_row(const char* what, double ours, double floor, const char* floor_what) {
  std::printf("%s\n  %-46s %9.0f ms\n  %-46s %9.0f ms\n  %-46s %9.2f\n", what, "vesk-browser",
              ours, floor_what, floor, "ratio", ours / floor);
}

// A command sent right after the host's death, and the same against the live new host.
void command_after_host_death(const fs::path& bin, const char* name,
                              const std::vector<std::string>& target) {
  Home home(bin, name, true);
  home.enter();
  std::vector<std::string> get_title = target;
  get_title.insert(get_title.end(), {"get", "title"});
  const std::string profile = target.empty() ? "Default" : target.back();
  run(home.cli({"launch", "--profile", profile}), 0);
  std::vector<double> ours, floor;
  for (int i = 0; i < kRuns; ++i) {
    const size_t count = home.kill_host();
    ours.push_back(timed(home.cli(get_title), 0));
    home.wait_new_host(count);
    floor.push_back(static_cast<double>(kReconnectMs) + timed(home.cli(get_title), 0));
  }
  const std::string what = std::string("a command ") +
                           (target.empty() ? "to the default target" : "by profile name") +
                           " right after its host was killed";
  print_row(what.c_str(), median(ours), median(floor),
            "floor: the reconnect delay + the same command");
  ::kill(-home.launcher(profile), SIGKILL);
}

// `launch` when the browser's new host is named by no file, nor by the record (which names the
// host killed): found among the listed pipes.
double launch_through_listing(const Home& home, std::vector<double>& floor) {
  const size_t count = home.kill_host();
  home.wait_new_host(count);
  const std::string naming_the_dead_host = read_text(home.record_path("Default"));
  floor.push_back(timed(home.cli({"launch"}), 0));  // takes the new host into the record
  write_text(home.record_path("Default"), naming_the_dead_host);
  home.remove_session_files();
  return timed(home.cli({"launch"}), 0);
}

}  // namespace

// The benches, which may throw where the home cannot be made or written.
static int bench_main(int argc, char** argv) {
  const fs::path self = fs::canonical("/proc/self/exe").parent_path();
  const fs::path bin = argc > 1 ? fs::canonical(argv[1]) : self;
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::printf("host search (median of %d runs; the extension reconnects %llu ms after its host "
              "ended)\n",
              kRuns, static_cast<unsigned long long>(kReconnectMs));
  command_after_host_death(bin, "default", {});
  command_after_host_death(bin, "named", {"--session-name", "W"});

  // No heartbeats: a removed session file stays removed.
  Home home(bin, "launch", false);
  home.enter();
  run(home.cli({"launch"}), 0);
  std::vector<double> alone, among, floor_alone, floor_among, failed;
  for (int i = 0; i < kRuns; ++i) alone.push_back(launch_through_listing(home, floor_alone));
  print_row("launch: the new host named by no file", median(alone), median(floor_alone),
            "floor: launch while its file is there");
  {
    StoppedHosts others(bin, home);
    for (int i = 0; i < kRuns; ++i) among.push_back(launch_through_listing(home, floor_among));
    const std::string what = "launch: the same among " + std::to_string(kStoppedHosts) +
                             " stopped hosts of other browsers";
    print_row(what.c_str(), median(among), median(floor_among),
              "floor: launch while its file is there");
    // The browser's launcher stopped, so no new host comes: nothing answers for it.
    const pid_t launcher = home.launcher();
    ::kill(launcher, SIGSTOP);
    std::vector<double> cpu, cpu_floor;
    const std::string deadline_s = std::to_string(vesk::kConnectedBrowserWaitMs / 1000);
    for (int i = 0; i < kRuns; ++i) {
      if (!home.hosts().empty() && alive(home.hosts().back())) (void)home.kill_host();
      home.remove_session_files();
      const auto start = Clock::now();
      cpu.push_back(vesk::bench::cpu_ms(run(home.cli({"launch"}), 1).usage));
      failed.push_back(ms_since(start));
      cpu_floor.push_back(vesk::bench::cpu_ms(run({"/bin/sleep", deadline_s}, 0).usage));
    }
    ::kill(launcher, SIGCONT);
    const std::string fails = "launch: no host of the browser answers, among " +
                              std::to_string(kStoppedHosts) + " stopped hosts (fails, ends nothing)";
    print_row(fails.c_str(), median(failed), static_cast<double>(vesk::kConnectedBrowserWaitMs),
              "floor: its one deadline");
    print_row("  the processor time (user + system) that search used", median(cpu),
              median(cpu_floor), "floor: /bin/sleep for its deadline");
    std::printf("  %-46s %9.3f\n", "share of one core over the search", median(cpu) / median(failed));
  }
  ::kill(-home.launcher(), SIGKILL);
  return 0;
}

int main(int argc, char** argv) {
  try {
    return bench_main(argc, argv);
  } catch (const std::exception& failure) {
    die(failure.what());
  }
}

// Prints, on Linux, in one run:
//  - for each measured command, run as a process against a live host whose fake extension answers
//    at once: its median wall time and minor page faults beside those of its floor, run in the
//    same round: a statically linked program that makes the same pipe round trip through the same
//    host, or, for a command that makes none, a static `true`. The ratio is the median of the
//    rounds' ratios, so a busy machine slows both sides of a pair alike (goal for `get title`: at
//    most 1.3x). `click` is left out of the link-order training on purpose;
//  - with --compare, the same for another build's programs (each build's commands against its own
//    build's host), run in the same rounds, and each command of the build under test beside the
//    other build's, again as the median of the rounds' ratios;
//  - the load average before and after;
//  - a load run: 8, 64 and 256 clients at once, each running commands one after another without
//    --session, and how many commands failed, counted by their error text (with --compare, each
//    size for the other build too, right after).
// Usage: cli_bench [--runs N] [--no-load] [--compare OTHER_BIN_DIR] [BIN_DIR]
//   BIN_DIR: the programs under test; default: beside cli_bench, where the floor program always
//   comes from. OTHER_BIN_DIR: another build's programs, e.g. of the previous main.

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "live_session.h"
#include "platform/platform.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
namespace platform = vesk::platform;
using vesk::bench::die;
using Clock = std::chrono::steady_clock;

constexpr int kLoadCommands = 10;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct Run {
  double ms = 0;
  long faults = 0;  ///< minor page faults
  int code = 0;
  std::string err;
};

// Runs the program to its end with its standard input and output at the null device, in the
// environment `env` (this process's when null).
Run timed_run(const fs::path& exe, const std::vector<std::string>& args, char** env = nullptr) {
  std::vector<std::string> words{exe.string()};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  int err_pipe[2];
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) die("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  Run run;
  pid_t pid = 0;
  const auto start = Clock::now();
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(),
                                  env ? env : environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(err_pipe[1]);
  if (spawned != 0) die("cannot start " + exe.string() + ": " + std::strerror(spawned));
  char buf[4096];
  ssize_t n;
  while ((n = ::read(err_pipe[0], buf, sizeof buf)) > 0) run.err.append(buf, static_cast<size_t>(n));
  ::close(err_pipe[0]);
  int status = 0;
  rusage usage{};
  while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  run.ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  run.faults = usage.ru_minflt;
  run.code = WIFEXITED(status) ? WEXITSTATUS(status) : 255;
  return run;
}

std::string load_average() {
  auto text = platform::read_file("/proc/loadavg");
  if (!text) return "?";
  std::string line = *text;
  // The three averages only.
  size_t cut = 0;
  for (int field = 0; field < 3 && cut != std::string::npos; ++field) cut = line.find(' ', cut + 1);
  return line.substr(0, cut);
}

// The programs of one build and the live session they run against.
struct Build {
  Build(const fs::path& dir, bool beside) : bin(dir), session(dir, beside) {
    if (!beside) return;
    for (char** var = environ; *var; ++var) {
      if (std::strncmp(*var, "LOCALAPPDATA=", 13) != 0) env_text.emplace_back(*var);
    }
    env_text.push_back("LOCALAPPDATA=" + session.local_app_data().string());
    for (std::string& var : env_text) env.push_back(var.data());
    env.push_back(nullptr);
  }
  Run run(const std::vector<std::string>& args) {
    return timed_run(bin / "vesk-browser", args, env.empty() ? nullptr : env.data());
  }

  fs::path bin;
  vesk::bench::LiveSession session;
  std::vector<std::string> env_text;
  std::vector<char*> env;  ///< empty: this process's
};

// One build's figures of one command, round by round.
struct Samples {
  std::vector<double> ms, floor_ms, ratio;
  std::vector<double> faults, floor_faults;
};

// One measured command, and whether its floor makes the command's pipe round trip.
struct Measured {
  Measured(std::vector<std::string> words, bool trip = true)
      : args(std::move(words)), round_trip(trip) {}
  std::vector<std::string> args;
  bool round_trip;
  std::vector<Samples> of_build;  ///< in the order of the builds
  std::vector<double> vs_other, faults_vs_other;
};

std::string request_line(const Measured& m, int round) {
  std::vector<std::string> args = m.args;
  if (args[0] == "state") {
    // A state load sends the file's content in the request.
    args.back() = nlohmann::json::parse(platform::read_file(args.back()).value()).dump();
  }
  char id[40];
  std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012d", round);
  return nlohmann::json{{"id", id}, {"method", "command"}, {"params", {{"args", args}}}}.dump();
}

std::string name_of(const Measured& m) {
  std::string name;
  for (const std::string& w : m.args) name += (name.empty() ? "" : " ") + w;
  return name;
}

class ErrorKinds {
 public:
  void add(const std::string& err) {
    static const std::regex id("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}");
    static const std::regex hash("vesk-browser-[0-9a-f]{12}-");
    std::string line = err.substr(0, err.find('\n'));
    line = std::regex_replace(line, id, "<id>");
    line = std::regex_replace(line, hash, "vesk-browser-<user>-");
    std::lock_guard guard(mutex_);
    ++counts_[line];
    ++total_;
  }
  int total() const { return total_; }
  const std::map<std::string, int>& counts() const { return counts_; }

 private:
  std::mutex mutex_;
  std::map<std::string, int> counts_;
  int total_ = 0;
};

void load_run(Build& build, int clients) {
  ErrorKinds failures;
  std::vector<std::thread> threads;
  const auto start = Clock::now();
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&] {
      for (int i = 0; i < kLoadCommands; ++i) {
        Run run = build.run({"get", "title"});
        if (run.code != 0) failures.add(run.err);
      }
    });
  }
  for (auto& t : threads) t.join();
  const double s = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("  %3d clients x %d commands: %d failed (%.1f s)\n", clients, kLoadCommands,
              failures.total(), s);
  for (const auto& [text, count] : failures.counts()) std::printf("    %5d  %s\n", count, text.c_str());
}

void print_build(const std::vector<Measured>& measured, size_t build) {
  std::printf("  %-36s %9s %9s %7s %14s\n", "command", "ms", "floor ms", "ratio", "faults/floor");
  for (const Measured& m : measured) {
    const Samples& s = m.of_build[build];
    std::printf("  %-36s %9.2f %9.2f %6.2fx %7.0f/%-6.0f %s\n", name_of(m).c_str(), median(s.ms),
                median(s.floor_ms), median(s.ratio), median(s.faults), median(s.floor_faults),
                m.round_trip ? "round trip" : "true");
  }
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 40;
  bool load = true;
  std::optional<fs::path> bin_arg, other_arg;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--runs" && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--no-load") {
      load = false;
    } else if (arg == "--compare" && i + 1 < argc) {
      other_arg = fs::absolute(argv[++i]);
    } else {
      bin_arg = fs::absolute(arg);
    }
  }
  const fs::path here = platform::current_exe_path().value().parent_path();
  const fs::path floor_exe = here / "cli_bench_floor";
  const std::string load_before = load_average();

  // The build under test first: the other one's session runs beside it.
  std::vector<std::unique_ptr<Build>> builds;
  builds.push_back(std::make_unique<Build>(bin_arg.value_or(here), false));
  if (other_arg) builds.push_back(std::make_unique<Build>(*other_arg, true));
  std::vector<Measured> measured = {
      {{"get", "title"}},
      {{"status"}, false},
      {{"state", "list"}, false},
      {{"state", "load", ".vesk-state/app.json"}},
      {{"doctor", "--offline"}, false},
      {{"click", "@e1"}},
  };
  for (Measured& m : measured) {
    m.of_build.resize(builds.size());
    for (const auto& build : builds) {  // warm-up, and the pipe coming up
      Run run = build->run(m.args);
      if (run.code != 0) die((build->bin / "vesk-browser ").string() + m.args[0] + " failed: " + run.err);
    }
  }
  for (int round = 0; round < runs; ++round) {
    for (Measured& m : measured) {
      // Each build's command and its floor, the order turned round every round, so that none
      // always finds the caches warmer.
      std::vector<std::pair<size_t, bool>> steps;  // build, floor
      for (size_t b = 0; b < builds.size(); ++b) steps.insert(steps.end(), {{b, false}, {b, true}});
      if (round % 2 == 1) std::reverse(steps.begin(), steps.end());
      std::map<std::pair<size_t, bool>, Run> done;
      for (const auto& [b, floor] : steps) {
        Build& build = *builds[b];
        if (!floor) {
          Run run = build.run(m.args);
          if (run.code != 0) die("vesk-browser " + m.args[0] + " failed: " + run.err);
          done[{b, floor}] = std::move(run);
          continue;
        }
        std::vector<std::string> floor_args;
        if (m.round_trip) floor_args = {build.session.socket_path(), request_line(m, round)};
        Run run = timed_run(floor_exe, floor_args);
        if (run.code != 0) die("the floor of " + m.args[0] + " failed");
        done[{b, floor}] = std::move(run);
      }
      for (size_t b = 0; b < builds.size(); ++b) {
        const Run& command = done[{b, false}];
        const Run& floor = done[{b, true}];
        Samples& s = m.of_build[b];
        s.ms.push_back(command.ms);
        s.floor_ms.push_back(floor.ms);
        s.ratio.push_back(command.ms / floor.ms);
        s.faults.push_back(static_cast<double>(command.faults));
        s.floor_faults.push_back(static_cast<double>(floor.faults));
      }
      if (builds.size() == 2) {
        m.vs_other.push_back(m.of_build[0].ms.back() / m.of_build[1].ms.back());
        m.faults_vs_other.push_back(m.of_build[0].faults.back() - m.of_build[1].faults.back());
      }
    }
  }

  std::printf("vesk-browser against a live host, %d rounds; each command beside its floor in the\n"
              "same round (static program: the same pipe round trip through the same host, or\n"
              "`true` where the command makes none); medians\n",
              runs);
  for (size_t b = 0; b < builds.size(); ++b) {
    std::printf("%s%s:\n", builds[b]->bin.c_str(), b > 0 ? " (against its own host)" : "");
    print_build(measured, b);
  }
  if (builds.size() == 2) {
    std::printf("the first beside the second, same rounds (medians of the rounds' ratios and of\n"
                "their differences in page faults):\n");
    std::printf("  %-36s %9s %9s %7s %8s\n", "command", "ms", "other ms", "ratio", "faults");
    for (const Measured& m : measured) {
      std::printf("  %-36s %9.2f %9.2f %6.2fx %+8.0f\n", name_of(m).c_str(),
                  median(m.of_build[0].ms), median(m.of_build[1].ms), median(m.vs_other),
                  median(m.faults_vs_other));
    }
  }
  std::printf("goal: get title at most 1.3x its floor\n");
  std::printf("load average: %s before, %s after\n", load_before.c_str(), load_average().c_str());

  if (load) {
    std::printf("load run (commands without --session against one live session):\n");
    for (int clients : {8, 64, 256}) {
      for (const auto& build : builds) {
        if (builds.size() > 1) std::printf("  %s:\n", build->bin.c_str());
        load_run(*build, clients);
      }
    }
    std::printf("load average after the load run: %s\n", load_average().c_str());
  }
  return 0;
}

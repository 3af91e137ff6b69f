// Prints, on Linux, the wall time and peak resident memory of `vesk-browser state load` given
// state files just under the 50 MiB cap: one too large for one native message (17.4 million
// empty cookies), which it refuses, and three whose import carries a few bytes, which it loads
// into a live session (the real host under the fake extension): one whose unknown member holds
// 26 million zeros, one whose localStorage repeats a key 6.5 million times, and one whose cookie
// repeats its key "value" after a first value of 17.4 million empty objects. Each is run as a
// process, the median of a few runs, beside its floor: a static program that only reads the
// same file whole, measured the same way in the same run; and the ratios.
// Usage: state_refusal_bench [BIN_DIR]   (vesk-browser and the host; default: beside
// state_refusal_bench, where the floor program always comes from)

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "child_run.h"
#include "live_session.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRuns = 5;

using vesk::bench::die;

struct Run {
  double ms = 0;
  double peak_mb = 0;
};

// Runs the program in `cwd` with its output discarded; its exit code must be `expected`.
Run run(const std::vector<std::string>& words, const fs::path& cwd, int expected) {
  const auto child = vesk::bench::run_child(words, {.cwd = cwd});
  if (!child) die("cannot run " + words[0]);
  if (child->exit_code != expected) die(words[0] + " exited unexpectedly");
  return {child->wall_ms, static_cast<double>(child->usage.ru_maxrss) / 1024.0};
}

Run median(const std::vector<std::string>& words, const fs::path& cwd, int expected) {
  std::vector<double> ms, mb;
  for (int i = 0; i < kRuns; ++i) {
    const Run r = run(words, cwd, expected);
    ms.push_back(r.ms);
    mb.push_back(r.peak_mb);
  }
  std::sort(ms.begin(), ms.end());
  std::sort(mb.begin(), mb.end());
  return {ms[ms.size() / 2], mb[mb.size() / 2]};
}

// A state file: the record's fields, then `before`, `n` times `item` with a comma between each
// two, and `after`; and what `state load` of it exits with.
struct StateFile {
  std::string name;
  std::string what;
  std::string before;
  std::string item;
  size_t n;
  std::string after;
  int exit_code;
};

// Writes the file a piece at a time; gives its size in MiB.
double write_state(const fs::path& path, const StateFile& f) {
  std::ofstream out(path, std::ios::binary);
  out << R"({"schemaVersion":1,"tool":"vesk-browser","kind":"active-origin-state","createdAt":5,)"
      << R"("source":{"url":"https://app.test/","origin":"https://app.test"},)" << f.before;
  for (size_t i = 0; i < f.n; ++i) {
    if (i) out << ',';
    out << f.item;
  }
  out << f.after;
  out.close();
  if (!out) die("cannot write " + path.string());
  return static_cast<double>(fs::file_size(path)) / (1024.0 * 1024.0);
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path self = fs::canonical("/proc/self/exe").parent_path();
  const fs::path bin = argc > 1 ? fs::canonical(argv[1]) : self;
  const fs::path home = fs::temp_directory_path() / ("state_refusal_bench." + std::to_string(::getpid()));
  fs::create_directories(home);
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("VESK_BROWSER_REGISTRY_DIR", (home / "registry").c_str(), 1);
  const StateFile files[] = {
      {"big.json", "refusing 17,400,000 empty cookies", R"("cookies":[)", "{}", 17'400'000, "]}", 1},
      {"unknown.json", "loading an unknown member of 26,000,000 zeros", R"("extra":[)", "0",
       26'000'000, R"(],"cookies":[],"localStorage":{"k":"v"}})", 0},
      {"repeated.json", "loading a localStorage key repeated 6,500,000 times",
       R"("localStorage":{)", R"("k":"0")", 6'500'000, "}}", 0},
      {"cookie.json", "loading a cookie key repeated after 17,400,000 empty objects",
       R"("cookies":[{"name":"sid","value":[)", "{}", 17'400'000, R"(],"value":"1"}]})", 0},
  };
  {
    // Makes its working folder the current one, and its local app data this process's.
    const vesk::bench::LiveSession session(bin);
    std::printf("state load of state files just under 50 MiB (median of %d runs)\n", kRuns);
    std::printf("  %-44s %10s %14s\n", "", "wall ms", "peak RSS MiB");
    for (const StateFile& f : files) {
      const fs::path file = session.work() / f.name;
      const double file_mb = write_state(file, f);
      const Run ours = median({(bin / "vesk-browser").string(), "state", "load", f.name},
                              session.work(), f.exit_code);
      const Run floor = median({(self / "state_refusal_bench_floor").string(), file.string()},
                               session.work(), 0);
      fs::remove(file);
      std::printf("%s (%.1f MiB)\n", f.what.c_str(), file_mb);
      std::printf("  %-44s %10.1f %14.1f\n", "vesk-browser state load", ours.ms, ours.peak_mb);
      std::printf("  %-44s %10.1f %14.1f\n", "floor: read the file whole", floor.ms, floor.peak_mb);
      std::printf("  %-44s %10.2f %14.2f\n", "ratio", ours.ms / floor.ms,
                  ours.peak_mb / floor.peak_mb);
    }
  }
  fs::remove_all(home);
  return 0;
}

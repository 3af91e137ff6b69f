// Prints, on Linux, the wall time of `vesk-browser batch` judging one `open` line of N distinct
// URL words (standard input, a JSON array of that one line) under CORVANE_ALLOWED_DOMAINS, for N
// of 25,000, 50,000 and 100,000: every word passes, and the command then fails at once for want
// of an extension to launch. Each is run as a process, the median of a few runs, beside its
// floor: a static program that reads the same input and splits it into words, measured the same
// way in the same run; and the ratio. A judge in linear time keeps the ratio as N doubles.
// Usage: line_judge_bench [BIN_DIR]   (vesk-browser; default: beside line_judge_bench, where the
// floor program always comes from)

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "child_run.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRuns = 3;

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "line_judge_bench: %s\n", what.c_str());
  std::exit(1);
}

// Runs the program with `input` as standard input and its output discarded; its wall time in ms.
double run(const std::vector<std::string>& words, const fs::path& input) {
  const auto child = vesk::bench::run_child(words, {.stdin_file = input});
  if (!child || child->exit_code == 127 || child->exit_code < 0) die("cannot run " + words[0]);
  return child->wall_ms;
}

double median(const std::vector<std::string>& words, const fs::path& input) {
  std::vector<double> ms;
  for (int i = 0; i < kRuns; ++i) ms.push_back(run(words, input));
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path self = fs::canonical("/proc/self/exe").parent_path();
  const fs::path bin = argc > 1 ? fs::canonical(argv[1]) : self;
  const fs::path home = fs::temp_directory_path() / ("line_judge_bench." + std::to_string(::getpid()));
  fs::create_directories(home);
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("LOCALAPPDATA", (home / "data").c_str(), 1);
  ::setenv("VESK_BROWSER_REGISTRY_DIR", (home / "registry").c_str(), 1);
  ::setenv("VESK_BROWSER_EXTENSION_DIR", (home / "no-extension").c_str(), 1);
  ::setenv("CORVANE_ALLOWED_DOMAINS", "example.com", 1);
  std::printf("vesk-browser batch: one open line of N URL words under an allowlist "
              "(median of %d runs)\n", kRuns);
  std::printf("  %9s %12s %12s %8s\n", "N", "ours ms", "floor ms", "ratio");
  for (size_t n : {25'000u, 50'000u, 100'000u}) {
    const fs::path input = home / "input.json";
    {
      std::ofstream out(input);
      out << "[\"open";
      for (size_t i = 0; i < n; ++i) out << " https://example.com/p" << i;
      out << "\"]";
      if (!out) die("cannot write " + input.string());
    }
    const double ours = median({(bin / "vesk-browser").string(), "batch"}, input);
    const double floor = median({(self / "line_judge_bench_floor").string()}, input);
    std::printf("  %9zu %12.1f %12.1f %8.2f\n", n, ours, floor, ours / floor);
  }
  fs::remove_all(home);
  return 0;
}

// Prints, on Linux, the wall time and peak resident memory of `vesk-browser state load` refusing
// a state file too large for one native message (just under the 50 MiB cap, holding 17.4 million empty cookies), run
// as a process in a temporary home, each the median of a few runs, beside its floor: a static
// program that only reads the same file whole, measured the same way; and the ratios.
// Usage: state_refusal_bench [BIN_DIR]   (vesk-browser; default: beside state_refusal_bench)

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kRuns = 5;
// Just under the 50 MiB that any state file may have.
constexpr size_t kCookies = 17'400'000;

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "state_refusal_bench: %s\n", what.c_str());
  std::exit(1);
}

struct Run {
  double ms = 0;
  double peak_mb = 0;
};

// Runs the program in `cwd` with its output discarded; its exit code must be `expected`.
Run run(const std::vector<std::string>& words, const fs::path& cwd, int expected) {
  const auto start = Clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    std::vector<std::string> copy = words;
    std::vector<char*> argv;
    for (std::string& w : copy) argv.push_back(w.data());
    argv.push_back(nullptr);
    if (::chdir(cwd.c_str()) == 0) ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  struct rusage usage {};
  if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid) die("cannot run " + words[0]);
  const auto end = Clock::now();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != expected) die(words[0] + " exited unexpectedly");
  return {std::chrono::duration<double, std::milli>(end - start).count(),
          static_cast<double>(usage.ru_maxrss) / 1024.0};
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

}  // namespace

int main(int argc, char** argv) {
  const fs::path self = fs::canonical("/proc/self/exe").parent_path();
  const fs::path bin = argc > 1 ? fs::path(argv[1]) : self;
  const fs::path home = fs::temp_directory_path() / ("state_refusal_bench." + std::to_string(::getpid()));
  fs::create_directories(home / "work");
  ::setenv("LOCALAPPDATA", (home / "data").c_str(), 1);
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("VESK_BROWSER_REGISTRY_DIR", (home / "registry").c_str(), 1);

  const fs::path file = home / "work" / "big.json";
  {
    std::ofstream out(file, std::ios::binary);
    out << R"({"schemaVersion":1,"tool":"vesk-browser","kind":"active-origin-state","createdAt":5,)"
        << R"("source":{"url":"https://app.test/","origin":"https://app.test"},"cookies":[)";
    for (size_t i = 0; i < kCookies; ++i) out << (i == 0 ? "{}" : ",{}");
    out << "]}";
    if (!out) die("cannot write " + file.string());
  }
  const double file_mb = static_cast<double>(fs::file_size(file)) / (1024.0 * 1024.0);

  const Run ours = median({(bin / "vesk-browser").string(), "state", "load", "big.json"},
                          home / "work", 1);
  const Run floor = median({(self / "state_refusal_bench_floor").string(), file.string()},
                           home / "work", 0);
  std::printf("state load refusing a %.1f MiB state file of %zu cookies (median of %d runs)\n",
              file_mb, kCookies, kRuns);
  std::printf("  %-34s %10s %14s\n", "", "wall ms", "peak RSS MiB");
  std::printf("  %-34s %10.1f %14.1f\n", "vesk-browser state load", ours.ms, ours.peak_mb);
  std::printf("  %-34s %10.1f %14.1f\n", "floor: read the file whole", floor.ms, floor.peak_mb);
  std::printf("  %-34s %10.2f %14.2f\n", "ratio", ours.ms / floor.ms, ours.peak_mb / floor.peak_mb);
  fs::remove_all(home);
  return 0;
}

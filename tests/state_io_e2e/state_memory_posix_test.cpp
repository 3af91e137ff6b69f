// A state file too large to load is refused before its record is built: the refusal costs about
// the memory of its text, however many values the text holds. Measured on the POSIX stand-in,
// where the peak memory of a finished child is at hand.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "domain_policy/domain_policy.h"
#include "platform/platform.h"
#include "state_save_load/state_load.h"
#include "support/program_run.h"
#include "support/temp_home.h"

namespace vesk {
namespace {

namespace fs = std::filesystem;

struct Measured {
  int exit_code = -1;
  std::string err;
  uint64_t peak_bytes = 0;
};

// Runs `program` in `cwd` with this process's environment (the test's isolated one) and gives
// its exit code, standard error and peak resident memory.
Measured run_measured(const fs::path& program, const std::vector<std::string>& args,
                      const fs::path& cwd) {
  int err[2];
  if (::pipe(err) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(err[1], 2);
    ::close(err[0]);
    ::close(err[1]);
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    std::vector<std::string> words = {program.string()};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    if (::chdir(cwd.c_str()) == 0) ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(err[1]);
  Measured out;
  char buf[4096];
  for (ssize_t n; (n = ::read(err[0], buf, sizeof buf)) > 0;) {
    out.err.append(buf, static_cast<size_t>(n));
  }
  ::close(err[0]);
  int status = 0;
  struct rusage usage {};
  if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid) return out;
  out.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  out.peak_bytes = static_cast<uint64_t>(usage.ru_maxrss) * 1024;  // Linux counts in KiB
  return out;
}

using StateMemory = testing::TempHome;

TEST_F(StateMemory, ATooLargeStateIsRefusedAtAboutTheMemoryOfItsText) {
  // Four million empty cookies in 12 MB: built whole they took hundreds of megabytes.
  std::string text =
      R"({"schemaVersion":1,"tool":"vesk-browser","kind":"active-origin-state","createdAt":5,)"
      R"("source":{"url":"https://app.test/","origin":"https://app.test"},"cookies":[)";
  constexpr size_t kCookies = 4'000'000;
  text.reserve(text.size() + 3 * kCookies + 2);
  for (size_t i = 0; i < kCookies; ++i) text += i == 0 ? "{}" : ",{}";
  text += "]}";
  ASSERT_TRUE(platform::write_file(work() / "big.json", text));
  const uint64_t file_bytes = text.size();
  text = std::string();

  // What the program takes doing nearly nothing.
  const Measured idle = run_measured(testing::program("vesk-browser"), {"state", "list"}, work());
  ASSERT_EQ(idle.exit_code, 0) << idle.err;
  const Measured load =
      run_measured(testing::program("vesk-browser"), {"state", "load", "big.json"}, work());
  EXPECT_EQ(load.exit_code, 1);
  // The record without its cookies, and each cookie with its comma but the first.
  ActiveOriginStateFile head;
  head.createdAt = 5;
  head.source = {"https://app.test/", "https://app.test", std::nullopt, std::nullopt};
  const uint64_t message =
      state_import_message_bytes(state_import_request(DomainPolicy{}).value(), head) +
      3 * kCookies - 1;
  EXPECT_EQ(load.err, "invalid_args: state file big.json is " + std::to_string(file_bytes) +
                          " bytes; its import request would be " + std::to_string(message) +
                          " bytes, over the 1048576-byte limit of one native message\n");
  EXPECT_LT(load.peak_bytes, idle.peak_bytes + 2 * file_bytes)
      << "peak " << load.peak_bytes << " bytes, idle " << idle.peak_bytes << ", file "
      << file_bytes;
}

}  // namespace
}  // namespace vesk

// A state file costs about the memory of its text: refused when it is too large to load before
// its record is built, and loaded, on its own or before a browser command, without a value that
// the import does not carry, however many values the text holds. Measured on the POSIX
// stand-in, where the peak memory of a finished child is at hand.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "domain_policy/domain_policy.h"
#include "platform/platform.h"
#include "state_fixture.h"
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

// The record's fields before its cookies and storage, as a state file and an import write them.
constexpr std::string_view kHead =
    R"({"schemaVersion":1,"tool":"vesk-browser","kind":"active-origin-state","createdAt":5,)"
    R"("source":{"url":"https://app.test/","origin":"https://app.test"},)";

// Writes the record's fields, `before`, `n` times `item` with a comma between each two, then
// `after` to `path`, a piece at a time: a child starts as a copy of this process, whose heap
// would keep the room of a whole text. Gives the file's size.
uint64_t write_state(const fs::path& path, std::string_view before, std::string_view item,
                     size_t n, std::string_view after) {
  std::ofstream out(path, std::ios::binary);
  out << kHead << before;
  for (size_t i = 0; i < n; ++i) {
    if (i) out << ',';
    out << item;
  }
  out << after;
  out.close();
  return out ? fs::file_size(path) : 0;
}

TEST_F(StateMemory, ATooLargeStateIsRefusedAtAboutTheMemoryOfItsText) {
  // Four million empty cookies in 12 MB: built whole they took hundreds of megabytes.
  constexpr size_t kCookies = 4'000'000;
  const uint64_t file_bytes =
      write_state(work() / "big.json", R"("cookies":[)", "{}", kCookies, "]}");
  ASSERT_GT(file_bytes, 0u);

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

TEST_F(StateMemory, ALoadTakesAboutTheMemoryOfItsTextWhateverTheTextHolds) {
  // 12 MB each, whose import carries a few bytes: built whole they took 370 MB to 1 GB.
  struct Case {
    std::string name;
    std::string before;  // the text after the record's fields: before, n times item, after
    std::string item;
    size_t n;
    std::string after;
    std::string carried;  // what the import carries after the record's fields
  };
  const Case cases[] = {
      {"unknown.json", R"("extra":[)", "0", 6'000'000,
       R"(],"cookies":[{"value":"1","name":"sid","name":"id"}],"localStorage":{"k":"v"}})",
       R"("cookies":[{"name":"id","value":"1"}],"localStorage":{"k":"v"},"sessionStorage":{}})"},
      // Of the repeated key the last one wins.
      {"repeated.json", R"("localStorage":{)", R"("k":"0")", 1'500'000,
       R"(,"k":"last"},"sessionStorage":{"s":"1"}})",
       R"("cookies":[],"localStorage":{"k":"last"},"sessionStorage":{"s":"1"}})"},
      // A cookie's key repeated after a first value of four million empty objects.
      {"cookie.json", R"("cookies":[{"name":"a"},{"name":"sid","value":[)", "{}", 4'000'000,
       R"(],"value":"1"}]})",
       R"("cookies":[{"name":"a"},{"name":"sid","value":"1"}],"localStorage":{},)"
       R"("sessionStorage":{}})"},
  };
  const nlohmann::json snapshot = state_test::reply("snapshot", {{"ok", true}, {"result", "tree"}});
  state_test::Browser browser(root(), state_test::script({state_test::import_reply(), snapshot}));
  // What the program takes loading a small file.
  ASSERT_TRUE(platform::write_file(work() / "small.json", state_test::kStateFile));
  const Measured idle =
      run_measured(testing::program("vesk-browser"), {"state", "load", "small.json"}, work());
  ASSERT_EQ(idle.exit_code, 0) << idle.err;
  browser.next_request();

  for (const Case& c : cases) {
    const uint64_t file_bytes = write_state(work() / c.name, c.before, c.item, c.n, c.after);
    ASSERT_GT(file_bytes, 0u) << c.name;
    // Loaded on its own and as the preload of a browser command.
    const std::vector<std::string> loads[] = {{"state", "load", c.name},
                                              {"--state", c.name, "snapshot"}};
    for (const std::vector<std::string>& words : loads) {
      const bool preload = words[0] == "--state";
      const std::string run = (preload ? "--state " : "state load ") + c.name;
      const Measured load = run_measured(testing::program("vesk-browser"), words, work());
      EXPECT_EQ(load.exit_code, 0) << run << ": " << load.err;
      EXPECT_EQ(browser.next_request(),
                nlohmann::json({{"args", {"state", "import", std::string(kHead) + c.carried}}}))
          << run;
      if (preload) {
        EXPECT_EQ(browser.next_request(), nlohmann::json({{"args", {"snapshot"}}})) << run;
      }
      EXPECT_LT(load.peak_bytes, idle.peak_bytes + 3 * file_bytes)
          << run << ": peak " << load.peak_bytes << " bytes, idle " << idle.peak_bytes
          << ", file " << file_bytes;
    }
  }
}

}  // namespace
}  // namespace vesk

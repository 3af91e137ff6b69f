#include "support/temp_home.h"

#include <system_error>

#include "platform/platform.h"
#include "support/random_name.h"

namespace vesk::testing {

namespace fs = std::filesystem;

namespace {

// Unique across concurrent runs of the same test (other checkouts, the other build's tests):
// the test's name for the reader, the clock and random bytes for uniqueness.
fs::path make_test_root() {
  std::string name = "vesk-test-";
  for (char c : std::string(::testing::UnitTest::GetInstance()->current_test_info()->name())) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    name += plain ? c : '-';
  }
  name += "-" + std::to_string(platform::wall_clock_ms()) + "-" + random_hex();
  const fs::path root = fs::temp_directory_path() / name;
  for (const char* d : {"home", "work", "localappdata"}) fs::create_directories(root / d);
  return root;
}

}  // namespace

void TempHome::SetUp() {
  root_ = make_test_root();
  for (const auto& [name, value] : isolated_env(root_)) {
    const auto old = platform::get_env(name);
    saved_.emplace_back(name, old ? old->utf8 : std::nullopt);
    platform::set_env(name, value);
  }
}

void TempHome::TearDown() {
  for (const auto& [name, value] : saved_) platform::set_env(name, value);
  saved_.clear();
  std::error_code ec;
  fs::remove_all(root_, ec);
}

Env TempHome::program_env(const Env& extra) const {
  return with_overrides(isolated_env(root_), extra);
}

Outcome TempHome::run_cli(const std::vector<std::string>& args, const Env& extra,
                          const std::optional<std::string>& input, uint64_t wait_ms) const {
  return run_program(program("vesk-browser"), args, work(), program_env(extra), input, wait_ms);
}

}  // namespace vesk::testing

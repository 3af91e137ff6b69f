#include "support/temp_home.h"

#include <system_error>
#include <vector>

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

// Removes what it can of the tree, once, and leaves the rest. fs::remove_all of the MinGW build
// never returns while another process holds a file of the tree open with delete sharing: Windows
// then only marks the file for deletion, and the folder is never found empty.
void remove_tree(const fs::path& root) {
  std::error_code ec;
  std::vector<fs::path> folders;
  for (auto it = fs::recursive_directory_iterator(root, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    std::error_code kind;
    if (it->symlink_status(kind).type() == fs::file_type::directory) {
      folders.push_back(it->path());
    } else {
      fs::remove(it->path(), kind);
    }
  }
  // Deepest first: a folder comes after its parent in the walk.
  for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder) fs::remove(*folder, ec);
  fs::remove(root, ec);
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
  remove_tree(root_);
}

Env TempHome::program_env(const Env& extra) const {
  return with_overrides(isolated_env(root_), extra);
}

Outcome TempHome::run_cli(const std::vector<std::string>& args, const Env& extra,
                          const std::optional<std::string>& input, uint64_t wait_ms) const {
  return run_program(program("vesk-browser"), args, work(), program_env(extra), input, wait_ms);
}

}  // namespace vesk::testing

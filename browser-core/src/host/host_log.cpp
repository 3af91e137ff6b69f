#include "host/host_log.h"

#include <atomic>
#include <filesystem>
#include <string>

#include "platform/platform.h"
#include "session/data_dir.h"

namespace vesk {
namespace {

// The log's path, empty when there is no data directory; null until worked out. Paths replaced
// by locate_host_log are kept: a thread may still be using one, and there are only ever a few.
std::atomic<const std::filesystem::path*> g_log_path{nullptr};

const std::filesystem::path* work_out_path() {
  auto dir = data_dir();
  return new std::filesystem::path(dir ? *dir / "host.log" : std::filesystem::path());
}

const std::filesystem::path& log_path() {
  const std::filesystem::path* path = g_log_path.load(std::memory_order_acquire);
  if (path) return *path;
  const std::filesystem::path* fresh = work_out_path();
  if (g_log_path.compare_exchange_strong(path, fresh, std::memory_order_acq_rel)) return *fresh;
  delete fresh;  // another thread was first
  return *path;
}

}  // namespace

void locate_host_log() { g_log_path.store(work_out_path(), std::memory_order_release); }

void append_host_log(std::string_view message) {
  try {
    const std::filesystem::path& path = log_path();
    if (path.empty()) return;
    std::string line = std::to_string(now_ms());
    line += ' ';
    line += message;
    line += '\n';
    // The folders are made only when the file cannot be opened, which saves their system calls
    // on every line.
    if (platform::append_file(path, line)) return;
    (void)platform::create_dirs(path.parent_path());
    (void)platform::append_file(path, line);
  } catch (...) {
  }
}

}  // namespace vesk

#include "host/host_log.h"

#include <string>

#include "platform/platform.h"
#include "session/data_dir.h"

namespace vesk {

void append_host_log(std::string_view message) {
  try {
    auto dir = data_dir();
    if (!dir) return;
    const auto path = *dir / "host.log";
    std::string line = std::to_string(now_ms());
    line += ' ';
    line += message;
    line += '\n';
    // Opened and closed per line: the host holds no log handle between lines. The folders are
    // made only when the file cannot be opened, which saves their system calls on every line.
    if (platform::append_file(path, line)) return;
    if (!platform::create_dirs(path.parent_path())) return;
    (void)platform::append_file(path, line);
  } catch (...) {
  }
}

}  // namespace vesk

#include "host/host_log.h"

#include <fstream>
#include <string>

#include "platform/platform.h"
#include "session/data_dir.h"

namespace vesk {

void append_host_log(std::string_view message) {
  try {
    auto dir = data_dir();
    if (!dir) return;
    const auto path = *dir / "host.log";
    // Opened and closed per line: the host holds no log handle between lines. The folders are
    // made only when the file cannot be opened, which saves their system calls on every line.
    std::ofstream file(path, std::ios::binary | std::ios::app);
    if (!file) {
      (void)platform::create_dirs(path.parent_path());
      file.open(path, std::ios::binary | std::ios::app);
      if (!file) return;
    }
    std::string line = std::to_string(now_ms());
    line += ' ';
    line += message;
    line += '\n';
    file.write(line.data(), static_cast<std::streamsize>(line.size()));
  } catch (...) {
  }
}

}  // namespace vesk

#include <windows.h>

#include <algorithm>

#include "platform/platform.h"
#include "platform/win32/wide.h"

namespace vesk::platform {

Result<void> append_file(const std::filesystem::path& path, std::string_view bytes) {
  // Append access alone: every write lands at the end of the file, whoever else appends.
  detail::OwnedHandle file(CreateFileW(path.c_str(), FILE_APPEND_DATA,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return fail(last_os_error());
  while (!bytes.empty()) {
    DWORD n = 0;
    DWORD size = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1u << 30));
    if (!WriteFile(file.get(), bytes.data(), size, &n, nullptr)) return fail(last_os_error());
    bytes.remove_prefix(n);
  }
  return {};
}

}  // namespace vesk::platform

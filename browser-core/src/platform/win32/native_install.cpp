#include "platform/native_install.h"

namespace vesk::platform {

std::string program_file_name(std::string_view stem) { return std::string(stem) + ".exe"; }

std::string native_script_name(std::string_view windows_name) {
  return std::string(windows_name);
}

std::optional<std::filesystem::path> native_manifest_copy_path(std::string_view) {
  return std::nullopt;
}

}  // namespace vesk::platform
